// Continuous detection for a number of seconds: laser blocks arrive on the
// connection's receive thread through the data callback, are queued (a bounded
// queue: a host that cannot keep up drops blocks and counts them) and decoded
// on the calling thread, which prints a live line and may save each profile.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "output.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

struct StreamOptions {
    double seconds = 5.0;
    unsigned long long count = 0;  // stop after this many profiles (0: no limit)
    std::string folder;  // empty: profiles are not saved
    bool csv = false;
    bool live = true;    // the live line (human output only)
    // When set, every block goes here instead of being decoded into a
    // Profile (the scan command builds its scan straight from the blocks);
    // false ends the stream with the error as a file error.
    std::function<bool(IKoLaserEyeResultBlock*, std::string&)> takeBlock;
};

struct StreamStats {
    double seconds = 0.0;          // measured from the start command's return
    unsigned long long profiles = 0;
    unsigned long long points = 0;
    unsigned long long bytes = 0;  // point records received, 32 bytes a point as on the wire
    unsigned long long droppedByDevice = 0;  // gaps in the frame index
    unsigned long long droppedByHost = 0;    // blocks the queue had no room for
    unsigned long long timeStampJumps = 0;   // intervals unlike the first, or going back
    unsigned long long jumpNotices = 0;      // the device object's time-stamp jump notices
    unsigned long long saved = 0;
    unsigned long long firstFrameIndex = 0, lastFrameIndex = 0;

    double ProfilesPerSecond() const { return seconds > 0 ? profiles / seconds : 0.0; }
    double MegabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e6 : 0.0; }
    nlohmann::json Json() const;
};

// Returns kExitOk or the exit code of the failure (reported through out).
int RunStream(IKoTarsaDevice* device, StreamOptions const& options, Output& out, StreamStats& stats);

// Set by SIGINT / SIGTERM while a stream or the simulator runs: ends it early.
void InstallStopSignals();
bool StopRequested();

}  // namespace tarsactl
