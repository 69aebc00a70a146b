// The discovery side of a simulated device: a UDP socket on port 6679 that
// answers each discovery request ((9, 1, 2) frame) with its description.
//
//   tarsasim::Simulator sim;                       // the TCP side
//   ASSERT_TRUE(sim.Start());
//   tarsasim::DiscoveryResponder discovery;
//   discovery.SetReplies({tarsasim::DescriptionOf(sim.Identity(), sim.Address())});
//   ASSERT_TRUE(discovery.Start({sim.Address()}));  // answers datagrams sent to that address
//
// Bound to the wildcard address (the default, as a device is) it answers
// broadcasts; bound to one address it answers what is sent to that address
// only, which keeps parallel tests apart on loopback. Sockets are bound with
// SO_REUSEADDR and SO_REUSEPORT, so several simulated devices can listen on
// one machine at once (all wildcard-bound ones see a broadcast).
//
// All operations are thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/discovery/description.h"

namespace tarsasim {

class DiscoveryResponder {
public:
    struct Options {
        std::string bindAddress = "0.0.0.0";
        uint16_t port = kDiscoveryPort;
        // Pause before each reply after the first one to the same request
        // (a device that keeps talking).
        int replyIntervalMs = 0;
    };

    DiscoveryResponder();
    DiscoveryResponder(DiscoveryResponder const&) = delete;
    DiscoveryResponder& operator=(DiscoveryResponder const&) = delete;
    ~DiscoveryResponder();  // stops

    bool Start(Options const& options, std::string* error = nullptr);
    void Stop();

    // Each request is answered with one reply per description, in order
    // (default: one reply with the default description).
    void SetReplies(std::vector<DiscoveryDescription> replies);
    // Datagrams sent as they are instead of the descriptions (malformed
    // replies); an empty list goes back to the descriptions.
    void SetRawReplies(std::vector<std::vector<uint8_t>> datagrams);

    // Discovery requests received (exact datagrams), answered or being answered.
    std::vector<std::vector<uint8_t>> Requests() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    // Datagrams that were not discovery requests (not answered).
    size_t IgnoredCount() const;
    // Replies sent since Start.
    size_t RepliesSent() const;

private:
    void _Run();
    bool _WaitInterval(int milliseconds);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Options m_options;
    int m_fd = -1;
    bool m_stop = false;
    std::thread m_thread;
    std::vector<DiscoveryDescription> m_replies;
    std::vector<std::vector<uint8_t>> m_rawReplies;
    std::vector<std::vector<uint8_t>> m_requests;
    size_t m_ignored = 0;
    size_t m_sent = 0;
};

}  // namespace tarsasim
