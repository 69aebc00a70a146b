// Pieces the benchmarks share: the raw side of the baselines (a plain socket
// that speaks the frame format with no library code), CPU and memory
// readings of this process, and a simulated device run in a child process so
// that its threads, CPU and allocations stay out of the host's figures.
//
// Header only: every .cpp in bench/ is a program of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/model/result_stream.h"
#include "sim/protocol/frame.h"
#include "sim/sim.h"

namespace tarsabench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// CPU seconds of every thread of this process, user and system.
inline double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A number of kB from /proc/self/status ("VmRSS", "VmHWM"); 0 if missing.
inline double StatusKb(char const* key)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    double kb = 0;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            kb = std::strtod(line + keyLength + 1, nullptr);
            break;
        }
    }
    std::fclose(file);
    return kb;
}

inline double RssMb()
{
    return StatusKb("VmRSS") / 1024.0;
}

// ---- the raw side: a plain TCP socket and the frame format ----

// The 20 bytes before a frame's payload and the 4 after it.
struct RawHeader {
    uint32_t uniqueId = 0;
    int group = 0;
    int item = 0;
    int action = 0;
    uint32_t length = 0;
};

inline bool SendAll(int fd, uint8_t const* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The receiving socket's options the library's TCP client sets: no Nagle
// delay, and a 4 MiB receive buffer, so that a baseline is not held back by
// a smaller window than the library gets.
inline void SetLikeTheLibrary(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const int receiveBuffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
}

// A connected TCP socket to ip:port, set up as the library's client's,
// -1 on failure.
inline int RawConnect(std::string const& ip, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    SetLikeTheLibrary(fd);
    return fd;
}

// Receives a framed stream the way a minimal host would: one recv per
// readiness into a staging buffer, frames cut from it with their head,
// length and tail checked, each frame's payload handed out in place.
class RawFrameReader {
public:
    explicit RawFrameReader(int fd, size_t staging = 256 * 1024) : m_fd(fd), m_buffer(staging) {}

    // The next whole frame: its header and a pointer to its payload (valid
    // until the next call). False when the link ends or carries a bad frame.
    bool Next(RawHeader& header, uint8_t const*& payload)
    {
        for (;;) {
            const size_t have = m_end - m_start;
            if (have >= tarsasim::kFrameOverhead) {
                uint8_t const* p = m_buffer.data() + m_start;
                if (std::memcmp(p, "cmds", 4) != 0) {
                    return false;
                }
                header.length = tarsasim::ReadU32(p + 16);
                if (header.length > tarsasim::kMaxPayload) {
                    return false;
                }
                const size_t whole = tarsasim::kFrameOverhead + header.length;
                if (have >= whole) {
                    if (std::memcmp(p + whole - 4, "cmde", 4) != 0) {
                        return false;
                    }
                    header.uniqueId = tarsasim::ReadU32(p + 4);
                    header.item = p[8] | (p[9] << 8);
                    header.action = p[10];
                    header.group = p[11];
                    payload = p + 20;
                    m_start += whole;
                    return true;
                }
                if (whole > m_buffer.size()) {
                    m_buffer.resize(whole);
                }
            }
            if (!_Fill()) {
                return false;
            }
        }
    }

private:
    bool _Fill()
    {
        if (m_start > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
            m_end -= m_start;
            m_start = 0;
        }
        const ssize_t n = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
        if (n <= 0) {
            return false;
        }
        m_end += static_cast<size_t>(n);
        return true;
    }

    int m_fd;
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
    size_t m_end = 0;
};

// Sends a request and reads the device's exchange for it: acknowledgement,
// begin, the data frames and the end (9, 3, 6) with its status. Returns the
// frames read (0 on failure).
inline int RawCommand(int fd, RawFrameReader& reader, std::vector<uint8_t> const& request, uint32_t uniqueId)
{
    if (!SendAll(fd, request.data(), request.size())) {
        return 0;
    }
    int frames = 0;
    RawHeader header;
    uint8_t const* payload = nullptr;
    while (reader.Next(header, payload)) {
        if (header.uniqueId != uniqueId) {
            continue;  // a frame the device sends on its own
        }
        ++frames;
        if (header.group == 9 && header.item == 3 && header.action == 6) {
            return frames;
        }
    }
    return 0;
}

inline std::vector<uint8_t> RequestBytes(tarsasim::Triple triple, uint32_t uniqueId, std::vector<uint8_t> payload = {})
{
    return tarsasim::EncodeFrame(tarsasim::MakeFrame(triple, uniqueId, std::move(payload)));
}

// ---- a simulated device in a child process ----

// Runs `serve(addresses)` in a forked child: the child starts its devices
// (serve returns once they listen, with the addresses written, false on
// failure), tells the parent, and keeps them running until the parent calls
// Stop or is destroyed. The child's CPU time and allocations are its own, so
// this process's getrusage and allocation counts are the host's alone.
//
// Fork before this process has threads of its own: the child only runs the
// simulator's code.
class ChildDevices {
public:
    // serve(count, addresses): start `count` devices, write their addresses,
    // keep them alive until `wait()` returns; then stop them.
    using Serve = std::function<bool(int count, std::vector<std::string>& addresses, std::function<void()> const& wait)>;

    ChildDevices(int count, Serve const& serve)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe2(toParent, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(toChild, O_CLOEXEC) != 0) {
            ::close(toParent[0]);
            ::close(toParent[1]);
            return;
        }
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            const int out = toParent[1];
            const int in = toChild[0];
            std::vector<std::string> addresses;
            const bool ok = serve(count, addresses, [&] {
                std::string line;
                for (std::string const& a : addresses) {
                    line += a + "\n";
                }
                line += ".\n";
                SendAllPipe(out, line);
                char byte = 0;
                while (::read(in, &byte, 1) > 0) {
                }
            });
            if (!ok) {
                SendAllPipe(out, "!\n");
            }
            ::_exit(ok ? 0 : 1);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_control = toChild[1];
        if (m_pid < 0) {
            ::close(toParent[0]);
            return;
        }
        std::string text;
        char chunk[256];
        for (;;) {
            const ssize_t n = ::read(toParent[0], chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<size_t>(n));
            if (text.back() == '\n') {
                const size_t previous = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
                const std::string last = text.substr(previous == std::string::npos ? 0 : previous + 1);
                if (last == ".\n" || last == "!\n") {
                    break;
                }
            }
        }
        ::close(toParent[0]);
        size_t begin = 0;
        while (begin < text.size()) {
            const size_t end = text.find('\n', begin);
            const std::string line = text.substr(begin, end - begin);
            begin = end == std::string::npos ? text.size() : end + 1;
            if (line == ".") {
                m_ready = static_cast<int>(m_addresses.size()) == count;
                break;
            }
            if (line == "!") {
                break;
            }
            m_addresses.push_back(line);
        }
    }
    ChildDevices(ChildDevices const&) = delete;
    ChildDevices& operator=(ChildDevices const&) = delete;
    ~ChildDevices() { Stop(); }

    bool Ready() const { return m_ready; }
    std::vector<std::string> const& Addresses() const { return m_addresses; }

    void Stop()
    {
        if (m_control >= 0) {
            ::close(m_control);
            m_control = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    // Free addresses 127.0.X.1 ... 127.0.X.count for one child's devices:
    // a random X, so that runs outside a network namespace rarely meet.
    static std::string Address(int block, int index)
    {
        return "127.0." + std::to_string(block) + "." + std::to_string(index + 1);
    }
    static int RandomBlock()
    {
        std::random_device seed;
        return 10 + static_cast<int>(seed() % 240);
    }

private:
    static void SendAllPipe(int fd, std::string const& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    pid_t m_pid = -1;
    int m_control = -1;
    bool m_ready = false;
    std::vector<std::string> m_addresses;
};

// A ChildDevices::Serve that starts `count` simulated devices streaming with
// `config` at 127.0.X.1 ... 127.0.X.count (another X while one is taken).
inline ChildDevices::Serve StreamingDevices(tarsasim::StreamConfig const& config)
{
    return [config](int count, std::vector<std::string>& addresses, std::function<void()> const& wait) {
        std::vector<std::unique_ptr<tarsasim::Simulator>> sims;
        std::vector<std::unique_ptr<tarsasim::ResultStream>> streams;
        for (int attempt = 0; attempt < 20 && static_cast<int>(sims.size()) < count; ++attempt) {
            sims.clear();
            addresses.clear();
            const int block = ChildDevices::RandomBlock();
            for (int i = 0; i < count; ++i) {
                auto sim = std::make_unique<tarsasim::Simulator>();
                const std::string address = ChildDevices::Address(block, i);
                if (!sim->Start(address)) {
                    break;
                }
                sims.push_back(std::move(sim));
                addresses.push_back(address);
            }
        }
        if (static_cast<int>(sims.size()) < count) {
            return false;
        }
        for (auto& sim : sims) {
            streams.push_back(std::make_unique<tarsasim::ResultStream>(*sim));
            streams.back()->Configure(config);
        }
        wait();
        streams.clear();  // before their devices
        sims.clear();
        return true;
    };
}

}  // namespace tarsabench
