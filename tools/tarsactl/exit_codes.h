// Exit codes of tarsactl; scripts rely on them (listed in --help and README).
#pragma once

namespace tarsactl {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,         // bad command line (unknown option, bad value, missing argument)
    kExitNoDevice = 2,      // device not found, or it cannot be connected
    kExitDeviceStatus = 3,  // the device or the library reported a failing status
    kExitFileError = 4,     // a file or folder could not be written
    kExitIgnored = 5,       // set: the device accepted the value but holds another one
};

// The text --help prints about them.
inline char const* ExitCodesHelp()
{
    return "Exit codes: 0 ok, 1 usage error, 2 device not found or cannot connect,\n"
           "            3 device status error, 4 I/O error writing files,\n"
           "            5 the device accepted a setting but ignores it (set).";
}

}  // namespace tarsactl
