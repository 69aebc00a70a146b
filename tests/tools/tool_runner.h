// Runs the tarsactl program as a user would, and reads what it wrote: its
// exit code, standard output and error, PLY and PNG files.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarsa/base/image_utils.h"
#include "tarsa/base/surface.h"

namespace tarsactl_test {

// The path is put together from TARSA_BINARY_DIR, which the build has to define as a string; the
// run helpers below all start the program from here.
inline std::string ToolPath()
{
    return std::string(TARSA_BINARY_DIR) + "/tools/tarsactl/tarsactl";
}

inline std::string ReadFile(std::string const& path)
{
    // Binary mode keeps every byte as written, which DecodePng needs. A file that cannot be opened
    // gives an empty string, the same as an empty file, so callers that care must check FileExists
    // first.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileExists(std::string const& path)
{
    // stat follows symbolic links, so a link to a regular file counts; a folder or a missing path
    // does not.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A scratch folder removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal. The result points into it, hence the copy into m_path.
        char pattern[] = "/tmp/tarsactl-test-XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made != nullptr ? made : "/tmp";
    }
    ~TempDir()
    {
        // Only a path with the scratch prefix is deleted. When mkdtemp failed, m_path is the
        // fallback "/tmp", which does not match, so the shared folder is left alone.
        if (m_path.rfind("/tmp/tarsactl-test-", 0) == 0) {
            // Depth first, without following links; no shell involved.
            nftw(m_path.c_str(), [](char const* path, struct stat const*, int, FTW*) { return ::remove(path); }, 16,
                 FTW_DEPTH | FTW_PHYS);
        }
    }
    std::string const& Path() const { return m_path; }
    std::string operator/(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct ToolRun {
    int exitCode = -1;  // -1: killed, or could not run
    std::string out;
    std::string err;
};

// Runs tarsactl with the arguments in the folder cwd (empty: this one) and
// waits for it (at most timeoutSeconds, then it is killed).
inline ToolRun RunTool(std::vector<std::string> const& args, std::string const& cwd = "", int timeoutSeconds = 60)
{
    ToolRun run;
    if (!FileExists(ToolPath())) {
        ADD_FAILURE() << "tarsactl is not built at " << ToolPath() << " (cmake --build builds it with the tests)";
        return run;
    }
    // The output goes to files, not pipes: the child can write any amount without blocking while
    // the parent only polls for its end. The folder lasts until the return, after both files are
    // read.
    TempDir scratch;
    const std::string outPath = scratch / "stdout";
    const std::string errPath = scratch / "stderr";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            // _exit leaves the forked copy at once, without running the test program's exit
            // handlers or flushing its inherited stdio buffers a second time. The caller sees exit
            // code 127 for a failed set-up or a failed execv.
            _exit(127);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        const std::string path = ToolPath();
        // execv takes non-const pointers but does not change the strings. With no shell between,
        // spaces and quotes in an argument reach the program unchanged.
        argv.push_back(const_cast<char*>(path.c_str()));
        for (std::string const& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the
        // deadline.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // A blocking wait after SIGKILL reaps the child and fills in status; a killed child is
            // not WIFEXITED, so exitCode stays -1.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "tarsactl did not finish within " << timeoutSeconds << " s";
            break;
        }
        usleep(10 * 1000);
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// A tarsactl running in the background with its standard output on a pipe.
class BackgroundTool {
public:
    explicit BackgroundTool(std::vector<std::string> const& args)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // Only standard output is redirected; standard error stays that of the test. Once
            // descriptor 1 refers to the pipe, both original descriptors can be closed.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            std::vector<char*> argv;
            const std::string path = ToolPath();
            argv.push_back(const_cast<char*>(path.c_str()));
            for (std::string const& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would never report the end of
        // the output after the child exits.
        close(pipeFds[1]);
        m_fd = pipeFds[0];
    }
    ~BackgroundTool()
    {
        // m_pid is positive only while the child has not been reaped. Wait sets it to -1, so a
        // process number that may have been reused is not signalled here.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // The next line of its output ("" after the time-out or at its end).
    std::string ReadLine(int timeoutMs)
    {
        // One deadline covers the whole call, so output arriving in small pieces does not extend
        // the time-out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Lines already buffered are served before the clock or the pipe is looked at. With
            // "a\nb" in the buffer the call returns "a" and keeps "b" until its newline arrives.
            const size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0 || m_fd < 0) {
                return "";
            }
            pollfd poller{m_fd, POLLIN, 0};
            // poll also wakes when the write end closes; read then returns 0 and the call gives
            // "".
            if (poll(&poller, 1, left) <= 0) {
                return "";
            }
            char chunk[4096];
            const ssize_t got = read(m_fd, chunk, sizeof(chunk));
            if (got <= 0) {
                return "";
            }
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    // Sends SIGINT and waits for the exit code (-1 when it did not end in time).
    int Interrupt(int timeoutMs)
    {
        // kill with -1 would signal every process the user may signal, so it must not be reached
        // without a child.
        if (m_pid <= 0) {
            return -1;
        }
        kill(m_pid, SIGINT);
        return Wait(timeoutMs);
    }
    // Sends a signal to it (false when it has ended).
    bool Signal(int number) { return m_pid > 0 && kill(m_pid, number) == 0; }
    // Polls until the child ends and returns its exit code, or -1 if a signal ended it. On a
    // time-out m_pid is kept, so the destructor still kills and reaps it.
    int Wait(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10 * 1000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
};

struct PlyVertex {
    double x, y, z;
    unsigned index;
    int leftX, leftY, rightX, rightY;
};

// Parses the binary little-endian PLY tarsactl writes (float x, y, z, uint
// index, int pixels); false (with a failure) when the file does not follow
// its header. (It parsed the ASCII double PLY tarsactl wrote before the
// profile files moved onto the library's export.)
inline bool ReadPly(std::string const& path, std::vector<PlyVertex>& vertices)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "ply") {
        ADD_FAILURE() << path << ": no ply magic";
        return false;
    }
    // Stays -1 when the header has no vertex element, which differs from a valid count of 0.
    long declared = -1;
    bool binary = false;
    std::vector<std::string> properties;
    while (std::getline(in, line) && line != "end_header") {
        if (line.rfind("element vertex ", 0) == 0) {
            // "element vertex " is 15 characters long, so "element vertex 12" gives 12.
            declared = std::stol(line.substr(15));
        } else if (line.rfind("property ", 0) == 0) {
            properties.push_back(line.substr(9));
        } else if (line == "format binary_little_endian 1.0") {
            binary = true;
        }
    }
    // Names, types and order must all match, because the records below are read at fixed offsets.
    const std::vector<std::string> expected = {"float x", "float y", "float z", "uint index", "int left_x",
                                               "int left_y", "int right_x", "int right_y"};
    if (line != "end_header" || declared < 0 || !binary || properties != expected) {
        ADD_FAILURE() << path << ": bad header";
        return false;
    }
    vertices.clear();
    for (long i = 0; i < declared; ++i) {
        // Eight fields of 4 bytes each make one 32-byte record, without padding.
        unsigned char record[32];
        if (!in.read(reinterpret_cast<char*>(record), sizeof(record))) {
            ADD_FAILURE() << path << ": vertex " << i << " missing";
            return false;
        }
        uint32_t words[8];
        for (int w = 0; w < 8; ++w) {
            // Building each word from its bytes gives the same value on any host byte order: 01 02
            // 00 00 becomes 0x0201, or 513.
            words[w] = uint32_t(record[4 * w]) | uint32_t(record[4 * w + 1]) << 8 | uint32_t(record[4 * w + 2]) << 16 |
                       uint32_t(record[4 * w + 3]) << 24;
        }
        float xyz[3];
        // The first three words hold float bit patterns; memcpy reinterprets them without a
        // numeric conversion.
        std::memcpy(xyz, words, sizeof(xyz));
        PlyVertex v{};
        v.x = xyz[0];
        v.y = xyz[1];
        v.z = xyz[2];
        v.index = words[3];
        // The cast restores the sign: 0xFFFFFFFF becomes -1.
        v.leftX = static_cast<int32_t>(words[4]);
        v.leftY = static_cast<int32_t>(words[5]);
        v.rightX = static_cast<int32_t>(words[6]);
        v.rightY = static_cast<int32_t>(words[7]);
        vertices.push_back(v);
    }
    // Leftover bytes mean that the header's count and the body disagree, so they fail the parse
    // just as a missing vertex does.
    if (in.peek() != std::char_traits<char>::eof()) {
        ADD_FAILURE() << path << ": data after the declared vertices";
        return false;
    }
    return true;
}

// Decodes a PNG file with the base layer; null when it does not decode.
inline IKoSurface* DecodePng(std::string const& path)
{
    std::string bytes = ReadFile(path);
    // A PNG signature is 8 bytes long with the letters "PNG" at offsets 1 to 3. The size test
    // comes first, so compare and &bytes[0] have bytes to work on.
    if (bytes.size() < 8 || bytes.compare(1, 3, "PNG") != 0) {
        return nullptr;
    }
    // Starts as null, so a decode that sets no surface returns null.
    IKoSurface* surface = nullptr;
    const SKoNL2DPoint origin{0, 0};
    KoImageUtils::CompressData2Surface(reinterpret_cast<unsigned char*>(&bytes[0]),
                                       static_cast<unsigned int>(bytes.size()), origin, nullptr, &surface);
    return surface;
}

}  // namespace tarsactl_test
