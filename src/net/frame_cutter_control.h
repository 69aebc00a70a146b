// IKoFrameCutterControl: what the receive path's frame cutter lets the
// layers above see and set, through whatever wraps the TCP client.
//
// CKoTCPClient implements it; CKoTCPClientDecorator forwards it to the
// client it wraps, so a wrapper anywhere in a stack reaches the plain
// client's cutter with dynamic_cast<IKoFrameCutterControl*>(client).
#pragma once

#include <cstdint>

// The cutter's counts of what it skipped (since the client was made).
struct SKoCutterCounts {
    uint64_t nResyncEpisodes = 0;  // times the frame boundary was lost and searched for
    uint64_t nSkippedBytes = 0;    // bytes dropped to find the next frame (false frames included)
    uint64_t nFalseFrames = 0;     // headers taken as false: implausible length or no tail at the end
};

class IKoFrameCutterControl {
public:
    // The longest frame believed from the next frame on (0: the largest the
    // client can hold). Safe from any thread.
    virtual void SetMaxFrameLength(uint32_t bytes) = 0;
    // The counts, safe from any thread (the receive thread publishes them
    // after every read).
    virtual SKoCutterCounts GetCutterCounts() = 0;

protected:
    ~IKoFrameCutterControl() = default;
};
