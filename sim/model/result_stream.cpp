#include "sim/model/result_stream.h"

#include <chrono>

#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"

namespace tarsasim {

namespace {

using Clock = std::chrono::steady_clock;

const uint32_t kFrameIndexWrap = 4096;
const Triple kContinuousResult{5, 6, 4};
const Triple kSingleResult{5, 3, 4};
const Triple kRebarCount{5, 7, 4};
const Triple kObjectCome{5, 18, 4};
const Triple kObjectLeave{5, 19, 4};
const Triple kTransImage{6, 2, 4};
// Where an encoded frame holds its unique id and its payload, and the
// marker bits that say time words follow it.
const size_t kUniqueIdOffset = 4;
const size_t kPayloadOffset = 20;
const uint32_t kMarkerLowMask = 0x00FFFFFFu;

// The device's frame rate word as a whole number of frames per second, or 0
// when the configured rate is not one.
uint32_t FrameRateWord(double perSecond)
{
    return perSecond >= 1.0 && perSecond <= 65535.0 && perSecond == static_cast<double>(static_cast<uint32_t>(perSecond))
               ? static_cast<uint32_t>(perSecond)
               : 0;
}

// Makes the device's frame rate the configured one. A rate that is no
// device value (0: as fast as the link takes them, or a fraction) clears
// the device's, so that the configured one is played.
void WriteFrameRate(Simulator& sim, double perSecond, bool onlyWhenUnset)
{
    const uint32_t word = FrameRateWord(perSecond);
    sim.UpdateState([&](DeviceState& state) {
        const bool unset = state.values.find("frameRate") == state.values.end();
        if (onlyWhenUnset && !unset) {
            return;
        }
        if (word != 0) {
            SetStateWord(state, "frameRate", word);
        } else {
            state.values.erase("frameRate");
        }
    });
}

Clock::duration Period(double perSecond)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
}

// What a start of detection sends, made once: the records of both shapes
// of the scene and their images.
struct PreparedResults {
    StreamConfig config;
    LaserScene scene;
    std::vector<uint8_t> records[2];
    EncodedImages images[2];
    // For a detect type that is not a laser type: its payload, sent in
    // every frame (after the leading words for the types whose results skip
    // them: circles and infrared marks).
    bool fixed = false;
    bool fixedTakesLeader = false;
    std::vector<uint8_t> fixedPayload;
    bool softwareTrigger = false;  // results on trigger commands, not on time
    // The whole result frame of each shape (the fixed payload's in [0]),
    // encoded once with a zero unique id, stamp and index: every frame sent
    // is one of these with those words patched in place, so a frame costs no
    // copy of its payload (records and images run to hundreds of kilobytes).
    std::vector<uint8_t> frames[2];
    bool timeWords = false;  // the payload begins with the marker, the stamp and the index

    PreparedResults(StreamConfig const& c, DeviceState const& state) : config(c), scene(MakeScene(state, c.scene))
    {
        const uint32_t rate = StateWord(state, "frameRate", 0);
        if (rate != 0) {
            config.framesPerSecond = rate;
        }
        softwareTrigger = StateWord(state, "triggerMode", kTriggerFreeRun) == kTriggerSoftware;
        LaserLeader leader;
        leader.marker = config.marker;
        leader.markerWord = config.markerWord;
        timeWords = leader.marker && (leader.markerWord & kMarkerLowMask) == 0;
        const uint32_t type = CurrentDetectType(state);
        if (!IsLaserDetectType(type) && (MakeShapeResultPayload(state, type, {}, fixedPayload) ||
                                         MakeObjects3DResultPayload(state, type, fixedPayload))) {
            fixed = true;
            fixedTakesLeader = type == 12 || type == 18 || type == 19;
            timeWords = timeWords && fixedTakesLeader;
            std::vector<uint8_t> payload;
            if (fixedTakesLeader) {
                AppendLeader(payload, leader);
            }
            payload.insert(payload.end(), fixedPayload.begin(), fixedPayload.end());
            frames[0] = EncodeFrame(MakeFrame(kContinuousResult, 0, std::move(payload)));
            return;
        }
        for (int box = 0; box < 2; ++box) {
            records[box] = LaserRecords(scene.Profile(box != 0));
            if (config.images) {
                images[box] = EncodeSceneImages(scene, box != 0, config.jpegQuality);
            }
            std::vector<uint8_t> payload;
            AppendLaserPayload(payload, leader, static_cast<uint32_t>(scene.Profile(box != 0).size()), records[box],
                               images[box].left, images[box].right);
            frames[box] = EncodeFrame(MakeFrame(kContinuousResult, 0, std::move(payload)));
        }
    }

    // Frame n's bytes: its shape's frame with the raw stamp as unique id and,
    // after the marker, the raw stamp and frame index.
    std::vector<uint8_t> const& FrameBytes(bool box, uint32_t stamp, uint32_t frameIndex)
    {
        std::vector<uint8_t>& bytes = frames[fixed || !box ? 0 : 1];
        PutU32(bytes.data() + kUniqueIdOffset, stamp);
        if (timeWords) {
            PutU32(bytes.data() + kPayloadOffset + 4, stamp);
            PutU32(bytes.data() + kPayloadOffset + 8, frameIndex);
        }
        return bytes;
    }
};

}  // namespace

ResultStream::ResultStream(Simulator& sim) : m_sim(sim)
{
    _Install();
    WriteFrameRate(m_sim, m_config.framesPerSecond, true);
    m_thread = std::thread([this] { _Run(); });
}

ResultStream::~ResultStream()
{
    // The model's own handlers first: once SetHandler returned, no handler
    // of this stream runs or will run.
    m_sim.SetHandler({8, 7, 3}, OnDetectOnOff);
    m_sim.SetHandler({1, 4, 3}, OnCaptureOn);
    m_sim.SetHandler({1, 3, 3}, OnCaptureOff);
    m_sim.SetHandler({1, 7, 3}, OnSingleDetect);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ResultStream::_Install()
{
    // These run under the simulator's model lock: they only record and wake
    // the stream thread.
    m_sim.SetHandler({8, 7, 3}, [this](DeviceState& state, Frame const& request) {
        CommandReply reply = OnDetectOnOff(state, request);
        _OnDetect(StateWord(state, "detect.streaming", 0) != 0);
        return reply;
    });
    m_sim.SetHandler({1, 4, 3}, [this](DeviceState& state, Frame const& request) {
        CommandReply reply = OnCaptureOn(state, request);
        _OnCapture(true, false);
        return reply;
    });
    m_sim.SetHandler({1, 3, 3}, [this](DeviceState& state, Frame const& request) {
        CommandReply reply = OnCaptureOff(state, request);
        _OnCapture(false, true);
        return reply;
    });
    m_sim.SetHandler({1, 7, 3}, [this](DeviceState& state, Frame const& request) {
        if (StateWord(state, "detect.streaming", 0) != 0 &&
            StateWord(state, "triggerMode", kTriggerFreeRun) == kTriggerSoftware) {
            _OnTrigger();  // the stream answers with one continuous result
            return CommandReply{};
        }
        return OnSingleDetect(state, request);
    });
}

void ResultStream::_OnTrigger()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_triggers;
    }
    m_changed.notify_all();
}

void ResultStream::_OnDetect(bool on)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (on && !m_detecting) {
            ++m_detectStarts;
            m_triggers = 0;
        }
        m_detecting = on;
    }
    m_changed.notify_all();
}

void ResultStream::_OnCapture(bool on, bool stopsDetection)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_capturing = on;
        if (stopsDetection) {
            m_detecting = false;
        }
    }
    m_changed.notify_all();
}

void ResultStream::Configure(StreamConfig const& config)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_config = config;
    }
    // Outside the stream's lock: the model lock comes first (handlers run
    // under it and take the stream's lock).
    WriteFrameRate(m_sim, config.framesPerSecond, false);
}

StreamConfig ResultStream::Config() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config;
}

bool ResultStream::IsDetecting() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_detecting;
}

bool ResultStream::IsCapturing() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_capturing;
}

uint64_t ResultStream::ResultsSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_results;
}

uint64_t ResultStream::ImagesSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_images;
}

uint64_t ResultStream::ResultBytesSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resultBytes;
}

bool ResultStream::WaitForResults(uint64_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_results >= count; });
}

bool ResultStream::WaitForImages(uint64_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_images >= count; });
}

uint32_t ResultStream::RawStamp(StreamConfig const& config, uint64_t n)
{
    int64_t extra = 0;
    for (auto const& event : config.stampEvents) {
        if (event.first > n) {
            break;
        }
        extra += event.second;
    }
    // Unsigned arithmetic wraps modulo 2^32, which is the device's counter.
    uint64_t stamp = static_cast<uint64_t>(config.firstStamp) + n * config.tick + static_cast<uint64_t>(extra);
    stamp &= 0xFFFFFFFFull;
    if (config.stampWrap != 0) {
        stamp %= config.stampWrap;
    }
    return static_cast<uint32_t>(stamp);
}

uint32_t ResultStream::RawFrameIndex(StreamConfig const& config, uint64_t n)
{
    return static_cast<uint32_t>((config.firstFrameIndex + n) % kFrameIndexWrap);
}

void ResultStream::_Run()
{
    std::unique_ptr<PreparedResults> prepared;
    uint64_t preparedStart = 0;
    uint64_t frame = 0;
    Clock::time_point nextResult = Clock::now();

    std::vector<uint8_t> capturePayload;
    bool captureActive = false;
    double captureRate = 30.0;
    Clock::time_point nextImage = Clock::now();

    for (;;) {
        bool detecting = false;
        bool capturing = false;
        uint64_t start = 0;
        uint64_t triggers = 0;
        StreamConfig config;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_stopping || m_detecting || m_capturing; });
            if (m_stopping) {
                return;
            }
            detecting = m_detecting;
            capturing = m_capturing;
            start = m_detectStarts;
            triggers = m_triggers;
            config = m_config;
        }

        // Payloads are made outside the lock, from a copy of the model.
        if (detecting && (!prepared || start != preparedStart)) {
            prepared.reset(new PreparedResults(config, m_sim.State()));
            preparedStart = start;
            frame = 0;
            nextResult = Clock::now();
        }
        if (capturing && !captureActive) {
            const EncodedImages images = EncodeSceneImages(MakeScene(m_sim.State(), config.scene), false,
                                                           config.jpegQuality);
            capturePayload = ImagePayload(images.left, images.right);
            captureRate = config.captureFramesPerSecond > 0 ? config.captureFramesPerSecond : 30.0;
            nextImage = Clock::now();
        }
        captureActive = capturing;

        Clock::time_point now = Clock::now();
        const StreamConfig* c = prepared ? &prepared->config : nullptr;
        const bool triggered = prepared && prepared->softwareTrigger;
        const bool resultsLeft = detecting && c != nullptr && (c->maxFrames == 0 || frame < c->maxFrames) &&
                                 (!triggered || triggers > 0);
        if (resultsLeft && (triggered || now >= nextResult)) {
            LaserScene const& scene = prepared->scene;
            const bool box = scene.BoxAt(frame);
            if (c->objectNotices && (frame == 0 ? box : box != scene.BoxAt(frame - 1))) {
                PushObjectNotice(m_sim, box);
            }
            const bool dropped = c->droppedFrames.count(frame) != 0;
            std::vector<uint8_t> const& bytes =
                prepared->FrameBytes(box, RawStamp(*c, frame), RawFrameIndex(*c, frame));
            const bool sent = !dropped && m_sim.PushRaw(bytes);
            ++frame;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (triggered && m_triggers > 0) {
                    --m_triggers;
                }
                if (sent) {
                    ++m_results;
                    m_resultBytes += bytes.size() - kFrameOverhead;
                }
            }
            m_changed.notify_all();
            if (!triggered && c->framesPerSecond > 0) {
                nextResult += Period(c->framesPerSecond);
                // A stream that fell far behind starts again from now.
                if (now - nextResult > std::chrono::seconds(1)) {
                    nextResult = now;
                }
            }
        }
        if (capturing && now >= nextImage) {
            const bool sent = PushImage(m_sim, capturePayload);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (sent) {
                    ++m_images;
                }
            }
            m_changed.notify_all();
            nextImage += Period(captureRate);
            if (now - nextImage > std::chrono::seconds(1)) {
                nextImage = now;
            }
        }

        // Sleep until the next frame is due or the on/off state changes.
        // (A software-triggered stream waits for the next trigger.)
        const bool resultsDue =
            resultsLeft && (triggered ? triggers > 1 : c->framesPerSecond <= 0 || Clock::now() >= nextResult);
        if (resultsDue) {
            continue;
        }
        Clock::time_point wake = Clock::time_point::max();
        if (resultsLeft && !triggered) {
            wake = nextResult;
        }
        if (capturing && nextImage < wake) {
            wake = nextImage;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        const bool framesRemain = c != nullptr && (c->maxFrames == 0 || frame < c->maxFrames);
        auto changed = [&] {
            return m_stopping || m_detecting != detecting || m_capturing != capturing || m_detectStarts != start ||
                   (triggered && detecting && framesRemain && m_triggers > 0);
        };
        if (wake == Clock::time_point::max()) {
            m_changed.wait(guard, changed);
        } else {
            m_changed.wait_until(guard, wake, changed);
        }
    }
}

bool PushRebarResult(Simulator& sim, std::vector<uint8_t> const& payload)
{
    return sim.Push(MakeFrame(kRebarCount, 1, payload));
}

bool PushObjectNotice(Simulator& sim, bool arrives, std::vector<uint8_t> const& payload)
{
    return sim.Push(MakeFrame(arrives ? kObjectCome : kObjectLeave, 1, payload));
}

bool PushContinuousResult(Simulator& sim, uint32_t uniqueId, std::vector<uint8_t> const& payload)
{
    return sim.Push(MakeFrame(kContinuousResult, uniqueId, payload));
}

bool PushSingleResult(Simulator& sim, uint32_t uniqueId, std::vector<uint8_t> const& payload)
{
    return sim.Push(MakeFrame(kSingleResult, uniqueId, payload));
}

bool PushImage(Simulator& sim, std::vector<uint8_t> const& payload)
{
    return sim.Push(MakeFrame(kTransImage, 1, payload));
}

}  // namespace tarsasim
