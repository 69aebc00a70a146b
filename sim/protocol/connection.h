// One accepted connection of the simulated device: a reader thread that cuts
// the host's byte stream into frames, and writes from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/protocol/frame.h"

namespace tarsasim {

class Connection {
public:
    using FrameCallback = std::function<void(ReceivedFrame&&)>;
    using ClosedCallback = std::function<void()>;

    explicit Connection(int fd);  // takes the descriptor
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    // Closes the connection and joins the reader.
    ~Connection();

    // Starts the reader: onFrame for each frame received, onClosed once when
    // the host closes the connection, it fails, or Close is called.
    void Start(FrameCallback onFrame, ClosedCallback onClosed);

    // Writes all bytes in one piece (under the write lock); false once closed.
    bool Write(std::vector<uint8_t> const& bytes);
    // Writes in pieces of `chunk` bytes with a pause between them (and
    // before the first one when pauseFirst is set), holding the write lock
    // throughout so that no other write lands between the pieces.
    bool WriteSplit(std::vector<uint8_t> const& bytes, size_t chunk, int pauseMilliseconds, bool pauseFirst = false);
    // Shuts the connection down (the host sees the close); the descriptor is
    // closed when the connection is destroyed.
    void Close();
    bool IsOpen() const { return m_open.load(); }
    // Bytes of the host's stream that were not part of a frame.
    size_t JunkBytes() const { return m_junk.load(); }

private:
    void _ReadLoop();
    bool _WriteLocked(uint8_t const* data, size_t size);

    int m_fd;
    std::atomic<bool> m_open{true};
    std::atomic<size_t> m_junk{0};
    std::mutex m_writeLock;
    std::thread m_reader;
    FrameCallback m_onFrame;
    ClosedCallback m_onClosed;
};

}  // namespace tarsasim
