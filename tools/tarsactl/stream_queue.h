// Laser blocks on their way from the connection's receive thread to the
// host thread of `tarsactl stream`. The data callback only counts and queues:
// the device calls it on its receive thread, and a slow host must cost
// counted drops, never a stalled connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "stream_link.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

// What arrived, whether queued or not.
struct ArrivalStats {
    unsigned long long received = 0;
    unsigned long long queueFull = 0;        // no room in the queue: dropped by the tool
    unsigned long long pastCount = 0;        // arrived after --count profiles were taken in
    unsigned long long droppedByDevice = 0;  // gaps in the frame index while the link was up
    unsigned long long timeStampJumps = 0;   // intervals unlike the first, or going back
    bool anyFrame = false;
    unsigned long long firstFrameIndex = 0, lastFrameIndex = 0;
    StreamClock::time_point lastAt;
    // Arrival intervals while the link was up, for the rate.
    double upSeconds = 0;
    unsigned long long upIntervals = 0;

    double Rate() const { return upSeconds > 0 ? upIntervals / upSeconds : 0.0; }
};

// A stretch without frames while the link stayed up (a silent device).
struct Silence {
    StreamClock::time_point from, to;
    unsigned long long framesMissing = 0;  // the gap in the frame index across it
};

class BlockQueue final : public IKoEyeDeviceDataCallBack {
public:
    // limit: how many blocks it takes in at most (0: no limit); the rest
    // are counted as past the count.
    BlockQueue(LinkSink const& link, unsigned long long limit) : m_link(link), m_limit(limit) {}
    BlockQueue(BlockQueue const&) = delete;
    BlockQueue& operator=(BlockQueue const&) = delete;
    ~BlockQueue();

    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override;

    // The oldest block (one reference for the caller), or null when none came
    // within waitMs.
    IKoLaserEyeResultBlock* Take(int waitMs);
    size_t Queued();
    // The figures so far and, when asked, the first frames under each new
    // loss generation since the last call (in the same moment, so the two agree).
    ArrivalStats Arrivals(std::vector<Resumption>* resumptions = nullptr, std::vector<Silence>* silences = nullptr);

    // The most blocks it holds.
    static constexpr size_t kCapacity = 512;

private:
    void _Follow(unsigned long long frameIndex, unsigned long long stamp, unsigned long long generation,
                 StreamClock::time_point at);

    LinkSink const& m_link;
    const unsigned long long m_limit;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<IKoLaserEyeResultBlock*> m_blocks;
    ArrivalStats m_stats;
    std::vector<Resumption> m_resumptions;
    std::vector<Silence> m_silences;
    unsigned long long m_accepted = 0;
    unsigned long long m_generation = 0;
    unsigned long long m_lastStamp = 0;
    unsigned long long m_nominal = 0;
};

}  // namespace tarsactl
