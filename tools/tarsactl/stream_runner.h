// Continuous detection for a number of seconds: laser blocks arrive on the
// connection's receive thread through the data callback, are queued (a bounded
// queue: a host that cannot keep up drops blocks and counts them) and decoded
// on the calling thread, which prints a live line with the link's state and
// hands each profile to a writer thread when they are saved. The device
// object's notify sink and IsOpen() tell when the link is lost; an outage is
// printed when it begins and when the stream resumes.
//
// Every profile is counted once: the device's frames are received, dropped by
// the device (gaps in the frame index while the link is up) or lost in an
// outage; what is received is taken, dropped by the tool (its queue was full)
// or past --count; what is taken with --out is saved or not saved (dropped by
// the tool too).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output.h"
#include "stream_device.h"
#include "stream_link.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

struct StreamOptions {
    double seconds = 5.0;
    unsigned long long count = 0;  // stop after this many profiles (0: no limit)
    std::string folder;  // empty: profiles are not saved
    bool csv = false;
    bool live = true;    // the live line (human output only)
    RecoveryChoice recovery;  // the device object's recovery of a lost link
    // When set, every block goes here instead of being decoded into a
    // Profile (the scan command builds its scan straight from the blocks);
    // false ends the stream with the error as a file error.
    std::function<bool(IKoLaserEyeResultBlock*, std::string&)> takeBlock;
};

// A stretch without profiles while the link stayed up.
struct StreamSilence {
    double start = 0;    // seconds into the stream
    double seconds = 0;
    unsigned long long framesMissing = 0;  // the frame index's gap across it
};

struct StreamStats {
    bool started = false;                 // continuous detection was started
    double seconds = 0.0;                 // measured from the start command's return
    unsigned long long received = 0;      // blocks the data callback was given
    unsigned long long profiles = 0;      // taken and decoded (or handed to takeBlock)
    unsigned long long points = 0;
    unsigned long long bytes = 0;         // point records received, 32 bytes a point as on the wire
    unsigned long long droppedByDevice = 0;  // gaps in the frame index while the link was up
    unsigned long long queueFull = 0;     // received but the tool's queue had no room
    unsigned long long notSaved = 0;      // taken with --out but not written
    unsigned long long pastCount = 0;     // received after --count profiles were taken in
    unsigned long long lostInOutages = 0;
    bool lostEstimated = false;           // an outage's loss is estimated from its length
    unsigned long long timeStampJumps = 0;   // intervals unlike the first, or going back
    unsigned long long jumpNotices = 0;      // the device object's time-stamp jump notices
    unsigned long long saved = 0;
    unsigned long long firstFrameIndex = 0, lastFrameIndex = 0;
    std::vector<Outage> outages;
    std::vector<StreamSilence> silences;
    bool deviceLost = false;  // an outage was open when the stream ended
    std::string lostReason;
    bool recoveryOn = false;  // the device object recovered lost links by itself
    LibraryCounters library;  // the device object's own counters over the stream

    unsigned long long DroppedByTool() const { return queueFull + notSaved; }
    double ProfilesPerSecond() const { return seconds > 0 ? profiles / seconds : 0.0; }
    double MegabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e6 : 0.0; }
    nlohmann::json Json() const;
};

// How a stream failed (code kExitOk when it did not).
struct StreamFailure {
    int code = kExitOk;
    std::string message;
    bool hasStatus = false;
    int status = 0;

    // Reports it through out and returns its exit code.
    int Report(Output& out) const;
};

// Runs the stream. The figures are filled in whatever happens once the
// detection started; a device lost and not recovered by the end fails with
// kExitDeviceStatus and the reason.
StreamFailure RunStream(IKoTarsaDevice* device, StreamOptions const& options, Output& out, StreamStats& stats);

// The summary lines (human output).
void PrintStreamSummary(Output& out, StreamStats const& stats);

// Set by SIGINT / SIGTERM while a stream or the simulator runs: ends it early.
// A second one also gives up saving the profiles still queued.
void InstallStopSignals();
bool StopRequested();
bool GiveUpRequested();

}  // namespace tarsactl
