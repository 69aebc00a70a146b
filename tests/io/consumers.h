// The programs that check our files as their users would load them: PCL's
// command-line tools (Debian pcl-tools) and Python with Open3D and numpy
// (python3-open3d, python3-numpy), run without a shell.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace io_test {

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

inline bool Executable(std::string const& path)
{
    return access(path.c_str(), X_OK) == 0;
}

// The program's full path: /usr/bin first (Debian's packages), then PATH.
inline std::string FindProgram(std::string const& name)
{
    if (Executable("/usr/bin/" + name)) {
        return "/usr/bin/" + name;
    }
    char const* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && Executable(folder + "/" + name)) {
            return folder + "/" + name;
        }
    }
    return "";
}

inline ProgramRun RunProgram(std::vector<std::string> const& args)
{
    ProgramRun run;
    tarsactl_test::TempDir scratch;
    const std::string outPath = scratch / "output";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (std::string const& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.output = tarsactl_test::ReadFile(outPath);
    return run;
}

// A Python that imports the modules (Debian's /usr/bin/python3 first: that
// is where python3-open3d installs); empty when none does.
inline std::string PythonWith(std::string const& modules)
{
    for (std::string const& candidate : {std::string("/usr/bin/python3"), FindProgram("python3")}) {
        if (!candidate.empty() && Executable(candidate) &&
            RunProgram({candidate, "-c", "import " + modules}).exitCode == 0) {
            return candidate;
        }
    }
    return "";
}

// The points of an ASCII PCD file: the first three fields of every data line.
inline bool ReadAsciiPcd(std::string const& path, std::vector<std::array<float, 3>>& points, std::string& header)
{
    std::ifstream in(path);
    std::string line;
    header.clear();
    while (std::getline(in, line)) {
        header += line + "\n";
        if (line.rfind("DATA", 0) == 0) {
            break;
        }
    }
    if (line != "DATA ascii") {
        return false;
    }
    points.clear();
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::array<float, 3> p{};
        char const* at = line.c_str();
        char* end = nullptr;
        for (int a = 0; a < 3; ++a) {
            p[a] = std::strtof(at, &end);
            if (end == at) {
                return false;
            }
            at = end;
        }
        points.push_back(p);
    }
    return true;
}

}  // namespace io_test
