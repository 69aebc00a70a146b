// The simulated device's streams: continuous results while the host has
// detection on (8, 7, 3 with word 1), image frames while capture is on
// (1, 4, 3), and notices and rebar counts on demand.
//
//   tarsasim::Simulator sim;  sim.Start();
//   tarsasim::ResultStream stream(sim);          // hooks the on/off commands
//   tarsasim::StreamConfig config;
//   config.framesPerSecond = 200;                // 0: as fast as the link takes them
//   config.images = true;                        // JPEG eye images in every result
//   config.stampEvents = {{10, 5000}, {20, -3000}};  // jump / step back at frames 10 and 20
//   stream.Configure(config);
//   ... host: StartDetect ...
//   stream.WaitForResults(100, 5000);
//
// The device's own settings lead: the frame rate a host set (6, 17, 1)
// replaces config.framesPerSecond, which Configure writes into the device's
// frame rate (a whole number of 1 to 65535), so a host reads the rate that
// is played. With trigger mode 1 (software trigger, kTriggerSoftware) at the
// start of detection, no result is timed: each detection trigger (1, 7, 3)
// the host sends while detection runs releases one result frame (and gets
// no single result). Both are read at each start of detection.
//
// Each result frame (5, 6, 4) carries a laser profile of the synthetic scene
// (sim/model/laser_scene.h: a box that passes under the line every
// cycleFrames frames) with, by default, the leading marker 0x01000000, the
// raw time stamp and the raw frame index. Frame n (counted from 0 at each
// start) has the raw stamp firstStamp + n * tick plus the stamp events up to
// n, modulo stampWrap (when non-zero), and the raw index (firstFrameIndex + n)
// mod 4096. The frame's unique id is its raw stamp, which is where a host of
// protocol version 2 or less reads its time stamp. When the current detect
// type (CurrentDetectType, sim/model/detection_model.h) is not a laser type,
// every frame carries that type's payload from sim/model/shape_detect.h or
// objects3d_detect.h instead (after the leading words for 12, 18 and 19).
//
// The stream is owned by the test; it must be destroyed before the
// Simulator (its destructor puts the model's own on/off handlers back).
// All operations are thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/model/laser_scene.h"
#include "sim/sim.h"

namespace tarsasim {

struct StreamConfig {
    double framesPerSecond = 100.0;   // result frames; 0 = no pause between frames
    uint64_t maxFrames = 0;           // frames per start (0: until stopped)
    bool images = false;              // JPEG images of both eyes in every result frame
    int jpegQuality = 85;
    bool marker = true;               // leading marker and time words
    uint32_t markerWord = 0x01000000u;
    uint32_t firstStamp = 1000;
    uint32_t tick = 1000;             // raw stamp step from one frame to the next
    uint32_t stampWrap = 0;           // raw stamps run modulo this (0: modulo 2^32)
    uint32_t firstFrameIndex = 0;
    // Extra raw stamp distance added at a frame number (negative: a step back).
    std::map<uint64_t, int64_t> stampEvents;
    // Frame numbers the device drops: they are counted (their stamps and
    // frame indices are skipped) but not sent, as when the device loses frames.
    std::set<uint64_t> droppedFrames;
    bool objectNotices = false;       // (5, 18, 4) / (5, 19, 4) when the box comes and goes
    double captureFramesPerSecond = 30.0;  // image frames (6, 2, 4) while capturing
    SceneConfig scene;
};

class ResultStream {
public:
    explicit ResultStream(Simulator& sim);
    ResultStream(ResultStream const&) = delete;
    ResultStream& operator=(ResultStream const&) = delete;
    ~ResultStream();

    // Takes effect at the next start of detection or capture.
    void Configure(StreamConfig const& config);
    StreamConfig Config() const;

    bool IsDetecting() const;
    bool IsCapturing() const;

    // Result / image frames written to the host since the stream was made.
    uint64_t ResultsSent() const;
    uint64_t ImagesSent() const;
    bool WaitForResults(uint64_t count, int timeoutMs) const;
    bool WaitForImages(uint64_t count, int timeoutMs) const;
    // Payload bytes of the result frames sent (for rates).
    uint64_t ResultBytesSent() const;

    // The raw stamp and frame index that frame n of a start carries.
    static uint32_t RawStamp(StreamConfig const& config, uint64_t n);
    static uint32_t RawFrameIndex(StreamConfig const& config, uint64_t n);

private:
    void _Run();
    void _OnDetect(bool on);
    void _OnCapture(bool on, bool stopsDetection);
    void _OnTrigger();
    void _Install();

    Simulator& m_sim;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    StreamConfig m_config;
    bool m_detecting = false;
    bool m_capturing = false;
    uint64_t m_detectStarts = 0;  // counts starts, so a restart begins at frame 0
    uint64_t m_triggers = 0;      // software triggers not yet answered with a result
    bool m_stopping = false;
    uint64_t m_results = 0;
    uint64_t m_images = 0;
    uint64_t m_resultBytes = 0;
    std::thread m_thread;
};

// Frames the device sends on its own, on demand (false when no host is
// connected).
bool PushRebarResult(Simulator& sim, std::vector<uint8_t> const& payload);
bool PushObjectNotice(Simulator& sim, bool arrives, std::vector<uint8_t> const& payload = {});
bool PushContinuousResult(Simulator& sim, uint32_t uniqueId, std::vector<uint8_t> const& payload);
bool PushSingleResult(Simulator& sim, uint32_t uniqueId, std::vector<uint8_t> const& payload);
bool PushImage(Simulator& sim, std::vector<uint8_t> const& payload);  // (6, 2, 4)

}  // namespace tarsasim
