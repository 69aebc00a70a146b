// A raw host for simulator tests: a plain socket that sends request frames
// and reads what the simulated device answers.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sim/protocol/frame.h"
#include "support/send_all.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

class RawHost {
public:
    ~RawHost() { Close(); }

    bool Connect(std::string const& ip, uint16_t port = tarsasim::kDevicePort)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    bool Send(Bytes const& bytes) { return tarsa_test::SendAll(m_fd, bytes); }
    bool SendRequest(tarsasim::Triple triple, uint32_t uniqueId, Bytes payload = {})
    {
        return Send(tarsasim::EncodeFrame(tarsasim::MakeFrame(triple, uniqueId, std::move(payload))));
    }
    // Reads until `count` frames arrived, the device closed, or the time ran out.
    std::vector<tarsasim::ReceivedFrame> ReadFrames(size_t count, int ms = 10000)
    {
        std::vector<tarsasim::ReceivedFrame> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        tarsasim::ReceivedFrame frame;
        while (m_decoder.Next(frame)) Keep(out, frame);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (!ReadSome(50)) break;
            while (m_decoder.Next(frame)) Keep(out, frame);
        }
        return out;
    }
    // Reads raw bytes for as long as they come within `ms` (or until `size`).
    Bytes ReadBytes(size_t size, int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_raw.size() < size && std::chrono::steady_clock::now() < deadline) {
            if (!ReadSome(50, false)) break;
        }
        return m_raw;
    }
    // Sizes of the pieces in which the bytes arrived (raw reads only).
    std::vector<size_t> const& Pieces() const { return m_pieces; }
    // True when the device closed the connection within the time.
    bool SeesClose(int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_closed && std::chrono::steady_clock::now() < deadline) {
            ReadSome(50);
        }
        return m_closed;
    }
    size_t Junk() const { return m_decoder.JunkBytes(); }
    void Close()
    {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    static void Keep(std::vector<tarsasim::ReceivedFrame>& out, tarsasim::ReceivedFrame& frame)
    {
        out.push_back(frame);
        frame = tarsasim::ReceivedFrame();
    }
    // False once the connection is closed.
    bool ReadSome(int ms, bool decode = true)
    {
        if (m_closed) return false;
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, ms) <= 0) return true;
        uint8_t buffer[65536];
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        if (decode) {
            m_decoder.Feed(buffer, static_cast<size_t>(n));
        } else {
            m_raw.insert(m_raw.end(), buffer, buffer + n);
            m_pieces.push_back(static_cast<size_t>(n));
        }
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    tarsasim::FrameStreamDecoder m_decoder;
    Bytes m_raw;
    std::vector<size_t> m_pieces;
};

}  // namespace simtest
