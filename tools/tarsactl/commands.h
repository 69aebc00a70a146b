// The subcommands of tarsactl. Each Add...Command registers one subcommand
// with its options and sets `exitCode` when it runs.
#pragma once

#include <CLI/CLI.hpp>

#include "device_session.h"
#include "output.h"

namespace tarsactl {

struct GlobalOptions {
    bool json = false;
    int logLevel = 0;  // the library's own log lines on standard error (0: none)
};

// ADDRESS, --protocol-version and --no-search of every command that opens a device.
void AddDeviceOptions(CLI::App* command, ConnectOptions& options);

void AddDiscoverCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddInfoCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddDetectCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddStreamCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddSettingsCommands(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddSimCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddDemoCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddRecordCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddScanCommand(CLI::App& app, GlobalOptions& global, int& exitCode);
void AddViewCommand(CLI::App& app, GlobalOptions& global, int& exitCode);

}  // namespace tarsactl
