#include "stream/stream_health.h"


namespace {

int64_t Nanoseconds(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

int64_t Nanoseconds(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void CKoStreamHealth::OnFrame(uint64_t bytes, SKoHostReceiveTime const& time)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_counts.nFramesReceived;
    m_counts.nBytesReceived += bytes;
    m_counts.nLastFrameSteadyNs = Nanoseconds(time.steady);
    m_counts.nLastFrameWallNs = Nanoseconds(time.wall);
    m_current = time;
    m_bInResync = false;  // a good frame ends an episode
}

SKoHostReceiveTime CKoStreamHealth::CurrentFrameTime() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_current;
}

bool CKoStreamHealth::OnResync(uint64_t episodes, uint64_t bytes, uint64_t falseFrames)
{
    if (episodes == 0 && bytes == 0 && falseFrames == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_counts.nResyncEvents += episodes;
    m_counts.nResyncBytesSkipped += bytes;
    m_counts.nResyncFramesSkipped += falseFrames;
    const bool first = !m_bInResync;
    m_bInResync = true;
    m_bSkippedSinceResult = true;
    return first;
}

void CKoStreamHealth::OnStreamStart()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bHaveLast = false;
    m_nInterval = 0;
}

void CKoStreamHealth::OnResultFrame(uint64_t frameIndex, uint64_t stamp)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_counts.nResultFrames;
    if (m_bHaveLast) {
        // The converted index has the 4096 wrap undone already; a frame that
        // repeats an index (or a device that sends none) is no gap.
        if (frameIndex > m_nLastIndex + 1) {
            // The receive path skipped bytes since the last result: the
            // missing frames are most likely the damaged ones.
            (m_bSkippedSinceResult ? m_counts.nFramesLostInResync : m_counts.nFramesDroppedByDevice) +=
                frameIndex - m_nLastIndex - 1;
        }
        if (stamp < m_nLastStamp) {
            ++m_counts.nStampStepsBack;
        } else {
            const uint64_t interval = stamp - m_nLastStamp;
            if (m_nInterval == 0) {
                m_nInterval = interval;
            } else {
                // Frames the device dropped widen the interval honestly: the
                // expected distance is the nominal interval per index step.
                const uint64_t steps = frameIndex > m_nLastIndex ? frameIndex - m_nLastIndex : 1;
                const uint64_t expected = m_nInterval * steps;
                const uint64_t difference = interval > expected ? interval - expected : expected - interval;
                if (difference > m_nInterval) {
                    ++m_counts.nStampJumps;
                }
            }
        }
    }
    m_bHaveLast = true;
    m_bSkippedSinceResult = false;
    m_nLastIndex = frameIndex;
    m_nLastStamp = stamp;
}

void CKoStreamHealth::OnResultsHandedOut(uint64_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_counts.nResultsHandedOut += count;
}

void CKoStreamHealth::OnResultsDropped(uint64_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_counts.nResultsDroppedByHost += count;
}

void CKoStreamHealth::OnQueueChange(uint64_t depth, uint64_t bytes, uint64_t handedOut, uint64_t dropped)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_counts.nResultsHandedOut += handedOut;
    m_counts.nResultsDroppedByHost += dropped;
    m_counts.nQueueDepth = depth;
    m_counts.nQueueBytes = bytes;
    if (depth > m_counts.nQueuePeak) {
        m_counts.nQueuePeak = depth;
    }
}

void CKoStreamHealth::OnLinkLost()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_counts.nLinkLosses;
    m_counts.bLinkDown = 1;
}

void CKoStreamHealth::OnLinkRestored(uint64_t outageNs, uint64_t framesLost)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_counts.nReconnects;
    m_counts.nOutageNs += outageNs;
    m_counts.nFramesLostInOutages += framesLost;
    m_counts.bLinkDown = 0;
    m_bHaveLast = false;
    m_nInterval = 0;
}

void CKoStreamHealth::Snapshot(SKoStreamHealth& out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    out = m_counts;
    out.nSize = sizeof(SKoStreamHealth);
    out.nVersion = c_nKoStreamHealthVersion;
    out.nReserved = 0;
}

void CKoStreamHealth::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    SKoStreamHealth kept{};
    kept.nQueueDepth = m_counts.nQueueDepth;
    kept.nQueuePeak = m_counts.nQueueDepth;
    kept.nQueueBytes = m_counts.nQueueBytes;
    kept.nLastFrameSteadyNs = m_counts.nLastFrameSteadyNs;
    kept.nLastFrameWallNs = m_counts.nLastFrameWallNs;
    kept.bLinkDown = m_counts.bLinkDown;
    m_counts = kept;
}
