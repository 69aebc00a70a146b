#include "stream_queue.h"

#include <chrono>

namespace tarsactl {

BlockQueue::~BlockQueue()
{
    for (IKoLaserEyeResultBlock* block : m_blocks) {
        block->Release();
    }
}

void BlockQueue::OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block)
{
    if (block == nullptr) {
        return;
    }
    // The generation before the time (the sink stamps its events the other
    // way round), so a frame under a new generation is later than its loss.
    const unsigned long long generation = m_link.Generation();
    const StreamClock::time_point at = StreamClock::now();
    const unsigned long long frameIndex = block->GetFrameIndex();
    const unsigned long long stamp = block->GetTimeStamp();
    std::lock_guard<std::mutex> lock(m_lock);
    _Follow(frameIndex, stamp, generation, at);
    if (m_limit != 0 && m_accepted >= m_limit) {
        ++m_stats.pastCount;
        return;
    }
    if (m_blocks.size() >= kCapacity) {
        ++m_stats.queueFull;
        return;
    }
    ++m_accepted;
    block->AddRef();
    m_blocks.push_back(block);
    m_ready.notify_one();
}

void BlockQueue::_Follow(unsigned long long frameIndex, unsigned long long stamp, unsigned long long generation,
                         StreamClock::time_point at)
{
    ArrivalStats& s = m_stats;
    if (generation != m_generation) {
        // The first frame after an outage: the gap in the index belongs to
        // the outage, and the stamps may start again.
        m_resumptions.push_back(Resumption{generation, at, s.anyFrame, s.lastFrameIndex, frameIndex});
        m_generation = generation;
        m_nominal = 0;
    } else if (s.anyFrame) {
        const unsigned long long gap = frameIndex > s.lastFrameIndex + 1 ? frameIndex - s.lastFrameIndex - 1 : 0;
        s.droppedByDevice += gap;
        const double interval = std::chrono::duration<double>(at - s.lastAt).count();
        if (interval > SilenceSeconds(s.Rate())) {
            m_silences.push_back(Silence{s.lastAt, at, gap});
        }
        s.upSeconds += interval;
        ++s.upIntervals;
        // An interval unlike the first one by more than the first one, or a
        // stamp going back, is a jump.
        if (stamp < m_lastStamp) {
            ++s.timeStampJumps;
        } else {
            const unsigned long long step = stamp - m_lastStamp;
            if (m_nominal == 0) {
                m_nominal = step;
            } else if ((step > m_nominal ? step - m_nominal : m_nominal - step) > m_nominal) {
                ++s.timeStampJumps;
            }
        }
    }
    if (!s.anyFrame) {
        s.firstFrameIndex = frameIndex;
        s.anyFrame = true;
    }
    ++s.received;
    m_lastStamp = stamp;
    s.lastFrameIndex = frameIndex;
    s.lastAt = at;
}

IKoLaserEyeResultBlock* BlockQueue::Take(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (waitMs > 0) {
        m_ready.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_blocks.empty(); });
    }
    if (m_blocks.empty()) {
        return nullptr;
    }
    IKoLaserEyeResultBlock* block = m_blocks.front();
    m_blocks.pop_front();
    return block;
}

size_t BlockQueue::Queued()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_blocks.size();
}

ArrivalStats BlockQueue::Arrivals(std::vector<Resumption>* resumptions, std::vector<Silence>* silences)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (resumptions != nullptr) {
        resumptions->clear();
        resumptions->swap(m_resumptions);
    }
    if (silences != nullptr) {
        silences->clear();
        silences->swap(m_silences);
    }
    return m_stats;
}

}  // namespace tarsactl
