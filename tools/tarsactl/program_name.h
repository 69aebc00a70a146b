// One simulator program: tarsa-sim is tarsactl under another name (a link
// installed next to it), and `tarsa-sim ARGS` runs `tarsactl sim ARGS`, with
// the same options, output and exit codes.
#pragma once

#include <vector>

namespace tarsactl {

// The arguments to parse: argv itself, or with "sim" put after the program
// name when the program was started as tarsa-sim.
std::vector<char const*> ProgramArguments(int argc, char const* const* argv);

}  // namespace tarsactl
