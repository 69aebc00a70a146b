// The length of a stream's outage and the frames the device produced while
// its link was down. The frame index the device puts on each frame counts
// modulo 4096 and runs on while the link is down, so the gap between the
// last index before and the first after is the loss, up to whole turns of
// 4096; the rate the frames came at before the outage gives the expected
// loss, which picks the turn (and stands alone for frames without an index,
// or when the device's count started again and the gap tells nothing).
// Plain state, no lock: its owner serialises the calls.
#pragma once

#include <cstdint>

class CKoOutageTracker {
public:
    static constexpr uint32_t c_nIndexWrap = 4096;

    struct SKoOutage {
        uint64_t nLengthMs = 0;    // from the last frame before to the first after
        uint64_t nFramesLost = 0;  // frames the device produced meanwhile
    };

    // A new stream: nothing known of its rate or indices.
    void Reset();
    // A frame of the running stream at the steady time nowNs.
    void OnFrame(int64_t nowNs, uint32_t rawIndex, bool hasIndex);
    // The link was found lost at nowNs.
    void BeginOutage(int64_t nowNs);
    // The first frame after the link came back; the tracking goes on from it.
    SKoOutage EndOutage(int64_t nowNs, uint32_t rawIndex, bool hasIndex);
    // The steady time of the last frame of the stream, 0 when none came yet.
    int64_t LastFrameNs() const { return m_nFrames > 0 ? m_nLastNs : 0; }

    // Frames lost between two frames: the pure rule, for tests and benches.
    // lastIndex / index: the raw indices (hasIndex: both carried one);
    // expected: the loss the rate predicts, negative when unknown.
    static uint64_t FramesLost(uint32_t lastIndex, uint32_t index, bool hasIndex, double expected);

private:
    int64_t m_nFirstNs = 0;
    int64_t m_nLastNs = 0;
    uint64_t m_nFrames = 0;  // frames since the stream or the last outage began
    uint32_t m_nLastIndex = 0;
    bool m_bLastHasIndex = false;
    int64_t m_nOutageBeginNs = 0;
};
