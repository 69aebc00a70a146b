/*
 * Carries one socket's traffic in both directions. The reader thread polls, receives and feeds a
 * FrameStreamDecoder, then runs the frame callback on that same thread, while writers on other
 * threads take turns through m_writeLock. The shared flag m_open is cleared by Close or by the
 * reader when the stream ends, and from then on writes are refused.
 */
#include "sim/protocol/connection.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarsasim {

Connection::Connection(int fd) : m_fd(fd) {}

Connection::~Connection()
{
    // Has to come before the join: the shutdown and the cleared flag are what make the reader
    // leave its loop.
    Close();
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id()) {
            m_reader.detach();
        } else {
            m_reader.join();
        }
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void Connection::Start(FrameCallback onFrame, ClosedCallback onClosed)
{
    // The callbacks are set before the thread exists, so the reader can use them without a lock.
    m_onFrame = std::move(onFrame);
    m_onClosed = std::move(onClosed);
    m_reader = std::thread([this] { _ReadLoop(); });
}

void Connection::_ReadLoop()
{
    FrameStreamDecoder decoder;
    std::vector<uint8_t> buffer(256 * 1024);
    for (;;) {
        pollfd entry{};
        entry.fd = m_fd;
        entry.events = POLLIN;
        // The timeout bounds how long a quiet connection goes without looking at m_open, to about
        // 100 ms.
        const int ready = poll(&entry, 1, 100);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            if (!m_open.load()) {
                break;
            }
            continue;
        }
        const ssize_t received = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        decoder.Feed(buffer.data(), static_cast<size_t>(received));
        ReceivedFrame frame;
        while (decoder.Next(frame)) {
            // Stored before the callback so that JunkBytes already covers the bytes skipped ahead
            // of this frame.
            m_junk.store(decoder.JunkBytes());
            if (m_onFrame) {
                m_onFrame(std::move(frame));
            }
            frame = ReceivedFrame();
        }
        m_junk.store(decoder.JunkBytes());
    }
    m_open.store(false);
    if (m_onClosed) {
        m_onClosed();
    }
}

bool Connection::_WriteLocked(uint8_t const* data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        // send may accept part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // peer into an error instead of a SIGPIPE.
        const ssize_t result = send(m_fd, data + written, size - written, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

bool Connection::Write(std::vector<uint8_t> const& bytes)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (!m_open.load()) {
        return false;
    }
    return _WriteLocked(bytes.data(), bytes.size());
}

bool Connection::WriteSplit(std::vector<uint8_t> const& bytes, size_t chunk, int pauseMilliseconds, bool pauseFirst)
{
    // A chunk of 0 would never advance the loop. Ten bytes in chunks of 4 go out as 4, 4 and 2.
    if (chunk == 0) {
        chunk = 1;
    }
    std::lock_guard<std::mutex> guard(m_writeLock);
    for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
        if (pauseMilliseconds > 0 && (offset > 0 || pauseFirst)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
        }
        // Checked for each piece, because Close does not take the write lock and can run during a
        // pause.
        if (!m_open.load()) {
            return false;
        }
        const size_t size = bytes.size() - offset < chunk ? bytes.size() - offset : chunk;
        if (!_WriteLocked(bytes.data() + offset, size)) {
            return false;
        }
    }
    return true;
}

void Connection::Close()
{
    // The exchange lets just one caller reach shutdown, however many threads call Close.
    if (m_open.exchange(false)) {
        shutdown(m_fd, SHUT_RDWR);
    }
}

}  // namespace tarsasim
