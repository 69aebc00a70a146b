// The receiver a device hands its continuous laser profiles to, and the
// queue they wait in for the host's threads (internal to the C++ layer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tarsa/device/device_callbacks.h"
#include "tarsa/hpp/health.hpp"
#include "tarsa/hpp/profile.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/results/laser_block.h"

namespace tarsa {

/// Figures of one stream.
struct stream_stats {
    /// Profiles the device delivered since the start.
    uint64_t received = 0;
    /// Profiles dropped because the queue was full (the oldest goes first).
    uint64_t dropped = 0;
    /// Frames missing between delivered ones, by their frame index.
    uint64_t gaps = 0;
    /// The frame index of the last delivered profile.
    uint64_t last_frame_index = 0;
};

namespace detail {

// Called by the device on its receive thread (under the device's detect
// lock): it only counts and queues. Once ended it takes nothing more, so a
// device whose stop command failed (and still holds the pointer) changes
// nothing here; it lives as long as the device object.
class stream_sink final : public IKoEyeDeviceDataCallBack {
public:
    stream_sink() = default;
    stream_sink(stream_sink const&) = delete;
    stream_sink& operator=(stream_sink const&) = delete;
    ~stream_sink() { end(); }

    // Starts taking profiles for stream `number` of `device` (whose receive
    // times each profile gets, when it keeps them).
    void begin(std::size_t capacity, uint64_t number, IKoDevice* device = nullptr)
    {
        auto* health = dynamic_cast<IKoTarsaStreamHealthInterface*>(device);
        std::lock_guard<std::mutex> lock(m_lock);
        m_health = health;
        m_number = number;
        m_capacity = capacity > 0 ? capacity : 1;
        m_accepting = true;
        m_stats = stream_stats{};
    }

    // Stops taking profiles, wakes every waiter and gives the queued ones back.
    void end()
    {
        std::deque<entry> dropped;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_accepting = false;
            dropped.swap(m_queue);
        }
        m_ready.notify_all();
        for (entry const& e : dropped) {
            e.block->Release();
        }
    }

    enum class taken { profile, timeout, ended };

    // The oldest queued profile of stream `number` with its receive time,
    // waiting at most `timeout` for one; `ended` once that stream is over
    // (stopped, or followed by another stream).
    taken pop(ref<IKoLaserEyeResultBlock>& out, std::optional<receive_time>& received,
              std::chrono::milliseconds timeout, uint64_t number)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto const over = [this, number] { return !m_accepting || m_number != number; };
        if (timeout.count() > 0) {
            m_ready.wait_for(lock, timeout, [this, &over] { return !m_queue.empty() || over(); });
        }
        if (m_number != number) {
            return taken::ended;
        }
        if (m_queue.empty()) {
            return m_accepting ? taken::timeout : taken::ended;
        }
        out = ref<IKoLaserEyeResultBlock>::adopt(m_queue.front().block);
        received = m_queue.front().received;
        m_queue.pop_front();
        return taken::profile;
    }

    stream_stats stats() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stats;
    }

    // Whether stream `number` still takes profiles.
    bool accepting(uint64_t number) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_accepting && m_number == number;
    }

    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        if (block == nullptr) {
            return;
        }
        const uint64_t index = block->GetFrameIndex();
        IKoLaserEyeResultBlock* oldest = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_accepting) {
                return;
            }
            // Asked here, on the receive thread: the device keeps the times
            // of its latest blocks only.
            std::optional<receive_time> received = detail::block_receive_time(m_health, block);
            if (m_stats.received > 0 && index > m_stats.last_frame_index + 1) {
                m_stats.gaps += index - m_stats.last_frame_index - 1;
            }
            ++m_stats.received;
            m_stats.last_frame_index = index;
            if (m_queue.size() >= m_capacity) {
                oldest = m_queue.front().block;
                m_queue.pop_front();
                ++m_stats.dropped;
            }
            block->AddRef();
            m_queue.push_back(entry{block, received});
        }
        m_ready.notify_one();
        if (oldest != nullptr) {
            oldest->Release();
        }
    }

private:
    struct entry {
        IKoLaserEyeResultBlock* block;  // one reference
        std::optional<receive_time> received;
    };

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<entry> m_queue;
    IKoTarsaStreamHealthInterface* m_health = nullptr;  // the device's, while it streams
    std::size_t m_capacity = 1;
    uint64_t m_number = 0;  // the stream being taken
    bool m_accepting = false;
    stream_stats m_stats;
};

}  // namespace detail
}  // namespace tarsa
