// The simulated device's discovery socket.
#include "sim/discovery/responder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/protocol/frame.h"

namespace tarsasim {

namespace {

const Triple kDiscoveryRequest{9, 1, 2};
// The longest an idle poll holds up the check of m_stop, and so roughly how long Stop waits for an
// idle thread.
const int kPollMs = 20;

}  // namespace

// Starts with one default description, so a request is answered even if SetReplies was not called.
DiscoveryResponder::DiscoveryResponder() : m_replies{DiscoveryDescription()} {}

DiscoveryResponder::~DiscoveryResponder() { Stop(); }

bool DiscoveryResponder::Start(Options const& options, std::string* error)
{
    // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
    // process. A Start that then fails leaves the responder stopped.
    Stop();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error != nullptr) {
            *error = std::string("socket: ") + std::strerror(errno);
        }
        return false;
    }
    // The reuse options must be set before bind to have an effect on it; they let several sockets
    // share the discovery port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (::inet_pton(AF_INET, options.bindAddress.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        if (error != nullptr) {
            *error = "bind " + options.bindAddress + ":" + std::to_string(options.port) + ": " + std::strerror(errno);
        }
        ::close(fd);
        return false;
    }
    // The new thread begins by taking this lock, so it sees the descriptor and options stored
    // here.
    std::lock_guard<std::mutex> guard(m_lock);
    m_options = options;
    m_fd = fd;
    // Stop leaves the flag set, so without this reset the new thread would return at once.
    m_stop = false;
    m_thread = std::thread([this] { _Run(); });
    return true;
}

void DiscoveryResponder::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    // Joined with the lock released, because _Run needs it to see m_stop; holding it here would
    // deadlock.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Closed only after the join, since the thread uses its own copy of the descriptor and the
    // system may reuse a closed number.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void DiscoveryResponder::SetReplies(std::vector<DiscoveryDescription> replies)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies = std::move(replies);
}

void DiscoveryResponder::SetRawReplies(std::vector<std::vector<uint8_t>> datagrams)
{
    // A non-empty list takes precedence over the descriptions; an empty one brings them back.
    std::lock_guard<std::mutex> guard(m_lock);
    m_rawReplies = std::move(datagrams);
}

std::vector<std::vector<uint8_t>> DiscoveryResponder::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

bool DiscoveryResponder::WaitForRequests(size_t count, int timeoutMs) const
{
    // Returns the condition's value at the timeout. Neither Start nor Stop clears the requests, so
    // the count spans restarts.
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

size_t DiscoveryResponder::IgnoredCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ignored;
}

size_t DiscoveryResponder::RepliesSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

// True when the full time has passed, false as soon as Stop sets the flag and notifies.
bool DiscoveryResponder::_WaitInterval(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_stop; });
}

void DiscoveryResponder::_Run()
{
    int fd;
    int interval;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fd = m_fd;
        interval = m_options.replyIntervalMs;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop) {
                return;
            }
        }
        pollfd readable = {fd, POLLIN, 0};
        // A timeout or an error goes back to the stop check.
        if (::poll(&readable, 1, kPollMs) <= 0) {
            continue;
        }
        uint8_t buffer[2048];
        sockaddr_in sender;
        socklen_t senderLength = sizeof(sender);
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got <= 0) {
            continue;
        }
        Frame request;
        const bool isRequest = DecodeFrame(buffer, static_cast<size_t>(got), request) == DecodeResult::kOk &&
                               request.triple() == kDiscoveryRequest;
        std::vector<std::vector<uint8_t>> datagrams;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!isRequest) {
                ++m_ignored;
                continue;
            }
            // Recorded and announced before the replies go out, so a caller woken by
            // WaitForRequests may still find RepliesSent unchanged.
            m_requests.emplace_back(buffer, buffer + got);
            m_changed.notify_all();
            if (!m_rawReplies.empty()) {
                // Copied under the lock and sent without it, so the setters and Stop are not held
                // up by the pauses between replies.
                datagrams = m_rawReplies;
            } else {
                for (DiscoveryDescription const& description : m_replies) {
                    datagrams.push_back(EncodeDiscoveryReply(description, request.uniqueId));
                }
            }
        }
        for (size_t i = 0; i < datagrams.size(); ++i) {
            // Pauses between datagrams but not before the first: three replies at an interval of
            // 50 leave at about 0, 50 and 100 ms.
            if (i > 0 && interval > 0 && !_WaitInterval(interval)) {
                return;
            }
            if (::sendto(fd, datagrams[i].data(), datagrams[i].size(), 0, reinterpret_cast<sockaddr*>(&sender),
                         senderLength) >= 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                // Counts the datagrams sendto accepted, which does not prove delivery.
                ++m_sent;
            }
        }
    }
}

}  // namespace tarsasim
