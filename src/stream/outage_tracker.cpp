#include "stream/outage_tracker.h"

#include <cmath>

void CKoOutageTracker::Reset()
{
    m_nFirstNs = 0;
    m_nLastNs = 0;
    m_nFrames = 0;
    m_nLastIndex = 0;
    m_bLastHasIndex = false;
    m_nOutageBeginNs = 0;
}

void CKoOutageTracker::OnFrame(int64_t nowNs, uint32_t rawIndex, bool hasIndex)
{
    if (m_nFrames == 0) {
        m_nFirstNs = nowNs;
    }
    ++m_nFrames;
    m_nLastNs = nowNs;
    m_nLastIndex = rawIndex;
    m_bLastHasIndex = hasIndex;
}

void CKoOutageTracker::BeginOutage(int64_t nowNs) { m_nOutageBeginNs = nowNs; }

CKoOutageTracker::SKoOutage CKoOutageTracker::EndOutage(int64_t nowNs, uint32_t rawIndex, bool hasIndex)
{
    SKoOutage outage;
    if (nowNs > m_nOutageBeginNs) {
        outage.nLengthMs = static_cast<uint64_t>((nowNs - m_nOutageBeginNs) / 1000000);
    }
    double expected = -1.0;
    if (m_nFrames >= 2 && m_nLastNs > m_nFirstNs && nowNs > m_nLastNs) {
        const double interval = static_cast<double>(m_nLastNs - m_nFirstNs) / static_cast<double>(m_nFrames - 1);
        expected = static_cast<double>(nowNs - m_nLastNs) / interval - 1.0;
        if (expected < 0) {
            expected = 0;
        }
    }
    if (m_nFrames > 0) {
        outage.nFramesLost = FramesLost(m_nLastIndex, rawIndex, hasIndex && m_bLastHasIndex, expected);
    }
    // The rate is measured afresh: the outage's gap is no frame interval.
    m_nFrames = 0;
    OnFrame(nowNs, rawIndex, hasIndex);
    return outage;
}

uint64_t CKoOutageTracker::FramesLost(uint32_t lastIndex, uint32_t index, bool hasIndex, double expected)
{
    if (!hasIndex) {
        return expected > 0 ? static_cast<uint64_t>(std::llround(expected)) : 0;
    }
    const uint64_t gap = (static_cast<uint64_t>(index % c_nIndexWrap) + c_nIndexWrap -
                          static_cast<uint64_t>(lastIndex % c_nIndexWrap) - 1) %
                         c_nIndexWrap;
    if (expected < 0) {
        return gap;
    }
    // The turn of 4096 that brings the gap nearest the expected loss.
    double turns = std::floor((expected - static_cast<double>(gap)) / c_nIndexWrap + 0.5);
    if (turns < 0) {
        turns = 0;
    }
    const double lost = static_cast<double>(gap) + turns * c_nIndexWrap;
    // Host receive times jitter by a few frames; a gap far from any turn near
    // the expectation means the device's count started again.
    const double tolerance = 8.0 + expected / 4.0;
    if (std::fabs(lost - expected) > tolerance) {
        return static_cast<uint64_t>(std::llround(expected));
    }
    return static_cast<uint64_t>(lost);
}
