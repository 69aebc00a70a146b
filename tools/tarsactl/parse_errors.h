// Command-line errors reported like every other tarsactl error: one line on
// standard error and, with --json anywhere on the line, the {"error": {...}}
// document on standard output, exit code 1. A first word that names no
// command is reported as an unknown command.
#pragma once

#include <CLI/CLI.hpp>

namespace tarsactl {

// Whether --json is among the arguments (before a "--"). Parse errors can
// come before the parser has set the flag.
bool JsonRequested(int argc, char const* const* argv);

// The first argument that stands where a command belongs and names none
// (empty when there is none). Global options and their values are passed over.
std::string UnknownCommand(CLI::App const& app, int argc, char const* const* argv);

// Reports the error and returns the exit code (0 for --help and --version,
// which CLI11 also raises as parse errors).
int ReportParseError(CLI::App& app, CLI::ParseError const& error, int argc, char const* const* argv);

}  // namespace tarsactl
