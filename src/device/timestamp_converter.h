// Turns the device's raw 32-bit time stamps and frame indices into monotonic
// 64-bit values.
//
// Both raw counters wrap: the stamp at a wrap value that depends on the
// device model (the time-stamp kind of its property word), the frame index at
// 4096. A device may also report a stamp slightly behind the previous one; a
// step back of fewer than 20 nominal intervals is followed, anything else is
// taken as a forward wrap. The nominal interval is the tick distance between
// the first two frames; a later interval that differs from it by more than
// itself is a jump, which the device reports to its notify sink.
#pragma once

#include <cstdint>

// Per-kind tables (kinds 0, 1 and 2).
static const unsigned int c_nTarsaTimeStampKinds = 3;
extern const uint32_t g_nTarsaMaxTimeStamp[c_nTarsaTimeStampKinds];
extern const uint32_t g_nTarsaMaxFrameIndex[c_nTarsaTimeStampKinds];
extern const double g_dTarsaTimeStampFactor[c_nTarsaTimeStampKinds];

// A step back is followed only when it is shorter than this many nominal
// intervals.
static const uint32_t c_nTarsaMaxBackwardIntervals = 20;

class CKoTimeStampConverter {
public:
    // A kind beyond the tables is treated as kind 0 (see IsKnownKind).
    explicit CKoTimeStampConverter(uint32_t kind = 0);

    static bool IsKnownKind(uint32_t kind) { return kind < c_nTarsaTimeStampKinds; }

    uint32_t GetKind() const { return m_nKind; }

    // Back to the first-frame state (continuous detection starts).
    void Reset();
    // Forgets the nominal interval only (capture starts).
    void ResetInterval() { m_nInterval = 0; }

    // Converts one frame. logOwner is printed as the "Device %p" of the log
    // lines; the jump line is logged only when reportJump is set (the device
    // has a notify sink). Returns true when a jump is to be reported.
    bool Process(uint32_t stamp, uint32_t frameIndex, uint64_t& outStamp, uint64_t& outIndex,
                 void const* logOwner, bool reportJump);

    // Ticks to output units: microseconds for kinds 1 and 2, ticks times one
    // million for kind 0; rounded half away from zero, saturated at the top of
    // the 64-bit range.
    uint64_t Convert(uint64_t ticks) const;

    // State, for the device's fields and for tests.
    uint32_t GetLastStamp() const { return m_nLastStamp; }
    uint32_t GetLastFrameIndex() const { return m_nLastFrameIndex; }
    uint64_t GetTicks() const { return m_nTicks; }
    uint64_t GetFrameIndex() const { return m_nFrameIndex; }
    uint32_t GetInterval() const { return m_nInterval; }

private:
    uint32_t m_nKind;
    uint32_t m_nLastStamp = 0xFFFFFFFFu;
    uint32_t m_nLastFrameIndex = 0xFFFFFFFFu;
    uint64_t m_nTicks = 0;
    uint64_t m_nFrameIndex = 0;
    uint32_t m_nInterval = 0;
};
