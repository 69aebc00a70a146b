// Continuous laser profiles: tarsa::frame_queue and tarsa::callback_stream.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tarsa/hpp/device_core.hpp"
#include "tarsa/hpp/profile.hpp"

namespace tarsa {

/// How a stream queues profiles.
struct stream_options {
    /// Profiles kept for the host at most; when full the oldest is dropped
    /// (and counted in stream_stats::dropped).
    std::size_t capacity = 256;
};

/// Continuous detection on a device, delivering laser profiles into a queue
/// the host takes them from. Made by device::stream(); move-only. The stream
/// keeps the device's connection alive while it lives; destroying it stops
/// it. wait() and try_pop() may be called from any one thread while another
/// calls stop().
class frame_queue {
public:
    /// Moves the stream; the source is left stopped and empty.
    frame_queue(frame_queue&& other) noexcept
        : m_core(std::move(other.m_core)), m_number(other.m_number), m_stopped(other.m_stopped.load())
    {
    }
    /// Stops the stream held, then takes `other`'s.
    frame_queue& operator=(frame_queue&& other) noexcept
    {
        if (this != &other) {
            stop();
            m_core = std::move(other.m_core);
            m_number = other.m_number;
            m_stopped = other.m_stopped.load();
        }
        return *this;
    }
    /// One owner: no copies.
    frame_queue(frame_queue const&) = delete;
    frame_queue& operator=(frame_queue const&) = delete;
    /// Stops the stream (see stop()).
    ~frame_queue() { stop(); }

    /// The oldest queued profile, waiting at most `timeout` for one. Throws
    /// tarsa::error with c_nKoTimeOut when none came in time, with
    /// c_nKoLinkLost when the connection broke, and with
    /// c_nKoResultQueueEmpty once the stream is stopped and drained.
    profile wait(std::chrono::milliseconds timeout)
    {
        profile p;
        check(wait(p, timeout), "frame_queue::wait");
        return p;
    }

    /// The hot-path form of wait(): 0 with the profile in `out`, otherwise the
    /// status (`out` untouched). Never throws.
    int wait(profile& out, std::chrono::milliseconds timeout) noexcept
    {
        if (!m_core || m_stopped) {
            return c_nKoResultQueueEmpty;
        }
        ref<IKoLaserEyeResultBlock> block;
        std::optional<receive_time> received;
        switch (m_core->sink.pop(block, received, timeout, m_number)) {
        case detail::stream_sink::taken::profile:
            out = profile(std::move(block), received);
            return ok;
        case detail::stream_sink::taken::ended:
            return c_nKoResultQueueEmpty;
        case detail::stream_sink::taken::timeout:
            break;
        }
        return m_core->device->IsOpen() ? c_nKoTimeOut : c_nKoLinkLost;
    }

    /// The oldest queued profile without waiting; empty when none is queued.
    std::optional<profile> try_pop() noexcept
    {
        profile p;
        if (m_core && wait(p, std::chrono::milliseconds(0)) == ok) {
            return p;
        }
        return std::nullopt;
    }

    /// Ends continuous detection and drops the profiles still queued. Returns
    /// the device's status of the stop command (the stream is stopped on this
    /// side whatever it is). Idempotent.
    int stop() noexcept
    {
        if (!m_core || m_stopped) {
            return ok;
        }
        m_stopped = true;
        return m_core->end_stream(m_number);
    }
    /// Whether the stream still takes profiles.
    bool running() const noexcept { return m_core && !m_stopped && m_core->sink.accepting(m_number); }
    /// The stream's figures so far.
    stream_stats stats() const { return m_core ? m_core->sink.stats() : stream_stats{}; }

private:
    friend class device;
    frame_queue(std::shared_ptr<detail::device_core> core, uint64_t number) noexcept
        : m_core(std::move(core)), m_number(number)
    {
    }

    std::shared_ptr<detail::device_core> m_core;
    uint64_t m_number = 0;        // the device's number of this stream
    std::atomic<bool> m_stopped{false};
};

/// Continuous detection delivering every profile to a function, called on a
/// thread the stream owns (so the function may use the device; profiles come
/// in order, one call at a time). Made by device::stream(callback);
/// move-only; destroying it stops it.
///
/// stop() joins that thread: once it has returned, the function is not
/// called again. stop() and the destructor must not be called from inside
/// the function (stop() throws std::logic_error there). An exception thrown
/// by the function ends the stream; it is kept for failure().
class callback_stream {
public:
    /// The function a profile is given to.
    using callback = std::function<void(profile const&)>;

    /// Moves the stream (the calling thread goes with it); no copies, no assignment.
    callback_stream(callback_stream&&) noexcept = default;
    callback_stream& operator=(callback_stream&&) = delete;
    callback_stream(callback_stream const&) = delete;
    callback_stream& operator=(callback_stream const&) = delete;
    /// Stops the stream (see stop()).
    ~callback_stream()
    {
        if (m_state && std::this_thread::get_id() != m_state->thread.get_id()) {
            stop();
        }
    }

    /// Ends continuous detection, then joins the calling thread. Returns the
    /// device's status of the stop command. Idempotent.
    int stop()
    {
        if (!m_state) {
            return ok;
        }
        if (std::this_thread::get_id() == m_state->thread.get_id()) {
            throw std::logic_error("tarsa::callback_stream::stop called from its own callback");
        }
        const int status = m_state->core->end_stream(m_state->number);
        if (m_state->thread.joinable()) {
            m_state->thread.join();
        }
        return status;
    }
    /// Whether profiles are still being delivered.
    bool running() const noexcept
    {
        return m_state && m_state->thread.joinable() && !m_state->finished.load() && m_state->core->sink.accepting(m_state->number);
    }
    /// The stream's figures so far.
    stream_stats stats() const { return m_state ? m_state->core->sink.stats() : stream_stats{}; }
    /// Profiles handed to the function so far.
    uint64_t delivered() const noexcept { return m_state ? m_state->delivered.load() : 0; }
    /// What the function threw, if it threw (the stream then stopped).
    std::exception_ptr failure() const
    {
        if (!m_state) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_state->failure_lock);
        return m_state->failure;
    }

private:
    friend class device;

    struct state {
        std::shared_ptr<detail::device_core> core;
        uint64_t number = 0;  // the device's number of this stream
        callback fn;
        std::atomic<bool> finished{false};
        std::thread thread;
        std::atomic<uint64_t> delivered{0};
        mutable std::mutex failure_lock;
        std::exception_ptr failure;  // under failure_lock

        void run()
        {
            loop();
            finished = true;
        }

        void loop()
        {
            for (;;) {
                ref<IKoLaserEyeResultBlock> block;
                std::optional<receive_time> received;
                const auto taken = core->sink.pop(block, received, std::chrono::milliseconds(200), number);
                if (taken == detail::stream_sink::taken::ended) {
                    return;
                }
                if (taken != detail::stream_sink::taken::profile) {
                    continue;
                }
                try {
                    fn(profile(std::move(block), received));
                    delivered.fetch_add(1);
                } catch (...) {
                    {
                        std::lock_guard<std::mutex> lock(failure_lock);
                        failure = std::current_exception();
                    }
                    core->sink.end();  // the device side is stopped by stop() or the destructor
                    return;
                }
            }
        }
    };

    callback_stream(std::shared_ptr<detail::device_core> core, uint64_t number, callback fn) : m_state(new state())
    {
        m_state->core = std::move(core);
        m_state->number = number;
        m_state->fn = std::move(fn);
        state* s = m_state.get();
        m_state->thread = std::thread([s] { s->run(); });
    }

    std::unique_ptr<state> m_state;
};

}  // namespace tarsa
