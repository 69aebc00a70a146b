// Recordings in the C++ layer: tarsa::recorder writes a device's stream to
// a file, tarsa::recording reads its profiles back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/hpp/device.hpp"
#include "tarsa/hpp/discovery.hpp"
#include "tarsa/hpp/error.hpp"
#include "tarsa/hpp/profile.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/record/playback.h"
#include "tarsa/record/recorder.h"

namespace tarsa {

/// Records everything a device receives into a recording file
/// (docs/recording-format.md) while the host uses the device as usual.
/// Made for an open tarsa::device before its stream starts, so that the
/// recording holds the whole stream: the device reconnects once, because a
/// recorder sees a device's connections from the next one on. Destroying
/// it stops the recording. Move-only.
class recorder {
public:
    /// Starts recording `dev` into `path` (a file of that name is replaced).
    /// Throws tarsa::error: c_nKoRecordingIoError when the file cannot be made.
    recorder(device& dev, std::string const& path, SKoRecordingOptions const* options = nullptr)
    {
        check(KoCreateTarsaRecorder(dynamic_cast<IKoDevice*>(dev.raw()), &m_recorder.put()), "recorder");
        dev.close();
        dev.open();
        check(m_recorder->Start(path.c_str(), options), "recorder");
    }
    /// Moves the recorder (the source is left empty).
    recorder(recorder&&) noexcept = default;
    /// Stops the recording held, then takes `other`'s.
    recorder& operator=(recorder&& other) noexcept
    {
        if (this != &other) {
            stop();
            m_recorder = std::move(other.m_recorder);
        }
        return *this;
    }
    recorder(recorder const&) = delete;
    recorder& operator=(recorder const&) = delete;
    /// Stops the recording (see stop()).
    ~recorder() { stop(); }

    /// Writes what is queued, the index and the closing record and closes
    /// the file: the status of the writing (0 when all went well).
    /// Idempotent.
    int stop() noexcept
    {
        if (!m_recorder || !m_recorder->IsRecording()) {
            return ok;
        }
        return m_recorder->Stop();
    }
    /// The counts of the recording so far (or of the stopped one).
    SKoRecordingStats stats() const noexcept
    {
        SKoRecordingStats s{};
        if (m_recorder) {
            m_recorder->GetStats(s);
        }
        return s;
    }

private:
    ref<IKoTarsaRecorder> m_recorder;
};

namespace detail {

// Takes the played-back profiles for recording::next. The playback runs as
// fast as this receiver takes blocks, so a full queue makes the playback
// thread wait (nothing is dropped) until the host takes one or the
// recording closes.
class recording_sink final : public IKoEyeDeviceDataCallBack {
public:
    explicit recording_sink(std::size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}
    recording_sink(recording_sink const&) = delete;
    recording_sink& operator=(recording_sink const&) = delete;
    ~recording_sink() { close(); }

    // Wakes the playback thread and the host for good; drops what is queued.
    void close()
    {
        std::deque<IKoLaserEyeResultBlock*> dropped;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_closed = true;
            dropped.swap(m_queue);
        }
        m_changed.notify_all();
        for (IKoLaserEyeResultBlock* block : dropped) {
            block->Release();
        }
    }

    // The oldest block, waiting at most `timeout`; false when none is queued.
    bool pop(ref<IKoLaserEyeResultBlock>& out, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, timeout, [this] { return !m_queue.empty() || m_closed; });
        if (m_queue.empty()) {
            return false;
        }
        out = ref<IKoLaserEyeResultBlock>::adopt(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        if (block == nullptr) {
            return;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_queue.size() < m_capacity || m_closed; });
        if (m_closed) {
            return;
        }
        block->AddRef();
        m_queue.push_back(block);
        lock.unlock();
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<IKoLaserEyeResultBlock*> m_queue;  // one reference each
    std::size_t m_capacity;
    bool m_closed = false;
};

struct recording_core {
    // Declared first, destroyed last: the playback (stopped below) calls it.
    recording_sink sink;
    ref<IKoSurfacePool> surfaces;
    ref<IKoRandomMemBlockPool> blocks;
    ref<IKoDevice> device;
    IKoTarsaDevice* tarsa = nullptr;        // the same object as `device`
    IKoPlaybackControl* control = nullptr;  // the same object as `device`
    bool playing = false;
    bool finished = false;

    recording_core(std::string const& path, std::size_t capacity) : sink(capacity)
    {
        if (!KoCreateSurfacePool(&surfaces.put()) || !KoCreateRandomMemBlockPool(&blocks.put())) {
            throw error(c_nKoNoMemBlock, "recording");
        }
        const SKoPlaybackOptions options{sizeof(SKoPlaybackOptions), KoPlaybackAsFastAsTaken, 0, 0};
        check(KoCreatePlaybackDevice(path.c_str(), &options, surfaces.get(), blocks.get(), &device.put()),
              "recording");
        tarsa = dynamic_cast<IKoTarsaDevice*>(device.get());
        control = dynamic_cast<IKoPlaybackControl*>(device.get());
        if (tarsa == nullptr || control == nullptr) {
            throw error(c_nKoNotSupported, "recording");
        }
        check(device->Open(nullptr), "recording");
    }
    recording_core(recording_core const&) = delete;
    recording_core& operator=(recording_core const&) = delete;

    ~recording_core()
    {
        sink.close();  // first: a playback thread waiting in the sink goes on, and stops
        if (playing) {
            tarsa->EndGetAutoDetect();
        }
        device->Close();
        device.reset();
    }
};

}  // namespace detail

/// A recording file read as a stream of profiles (docs/recording-format.md).
///
/// The file is played back by the library's playback device as fast as the
/// profiles are taken, not looped; the profiles are those the live host
/// got, with the same points, images, frame indices and device stamps, as
/// zero-copy tarsa::profile views. Move-only; one thread takes profiles at a
/// time.
///
///     tarsa::recording rec("run.tarsa");
///     for (tarsa::profile const& p : rec) { ... p.points() ... }
class recording {
public:
    /// Opens the recording at `path`; at most `capacity` decoded profiles
    /// wait for the host (the playback waits for room, nothing is dropped).
    /// Throws tarsa::error with c_nKoRecordingIoError,
    /// c_nKoRecordingNotARecording, c_nKoRecordingNewerVersion or
    /// c_nKoRecordingHeadDamaged.
    explicit recording(std::string const& path, std::size_t capacity = 64)
        : m_core(std::make_unique<detail::recording_core>(path, capacity))
    {
    }
    /// Moves the recording (the source is left empty).
    recording(recording&&) noexcept = default;
    /// Closes the recording held, then takes `other`'s.
    recording& operator=(recording&&) noexcept = default;
    recording(recording const&) = delete;
    recording& operator=(recording const&) = delete;
    /// Stops the playback and closes the file.
    ~recording() = default;

    /// The recorded device's record (identity, address, resolution, ...).
    device_record record() const { return device_record::from(*m_core->device->GetDeviceInfo()); }
    /// What the file holds and where the playback is: frame counts (every
    /// recorded frame, profiles and others), damaged chunks, cut bytes.
    SKoPlaybackState state() const
    {
        SKoPlaybackState s{};
        m_core->control->GetState(s);
        return s;
    }
    /// The number of recorded frames (profiles and the device's other
    /// frames): an upper bound of the profiles.
    uint64_t frame_count() const { return state().nFrameCount; }

    /// The next profile of the recording: 0 with it in `out`,
    /// c_nKoResultQueueEmpty after the last (`out` untouched), or the status
    /// of starting the playback. Never throws.
    int next(profile& out) noexcept
    {
        if (!m_core) {
            return c_nKoResultQueueEmpty;
        }
        detail::recording_core& c = *m_core;
        if (!c.playing && !c.finished) {
            const int status = c.tarsa->BeginGetAutoDetect(&c.sink, nullptr);
            if (status != ok) {
                return status;
            }
            c.playing = true;
        }
        ref<IKoLaserEyeResultBlock> block;
        for (;;) {
            // The playback hands every block over before it says it finished,
            // so a queue empty after it finished stays empty.
            const bool done = c.finished || c.control->WaitFinished(0);
            if (c.sink.pop(block, done ? std::chrono::milliseconds(0) : std::chrono::milliseconds(20))) {
                out = profile(std::move(block));
                return ok;
            }
            if (done) {
                if (c.playing) {
                    c.playing = false;
                    c.finished = true;
                    c.tarsa->EndGetAutoDetect();
                }
                return c_nKoResultQueueEmpty;
            }
        }
    }

    /// The next profile, or nothing after the last. Throws tarsa::error when
    /// the playback cannot start.
    std::optional<profile> next()
    {
        profile p;
        const int status = next(p);
        if (status == c_nKoResultQueueEmpty) {
            return std::nullopt;
        }
        check(status, "recording::next");
        return p;
    }

    /// An input iterator over the profiles not yet taken.
    class iterator {
    public:
        /// The end iterator.
        iterator() = default;
        /// The current profile.
        profile const& operator*() const noexcept { return m_current; }
        /// The current profile's members.
        profile const* operator->() const noexcept { return &m_current; }
        /// Takes the next profile (throws tarsa::error as recording::next).
        iterator& operator++()
        {
            std::optional<profile> p = m_owner->next();
            if (p) {
                m_current = std::move(*p);
            } else {
                m_owner = nullptr;
                m_current = profile();
            }
            return *this;
        }
        /// Whether both are the end, or both iterate the same recording.
        bool operator==(iterator const& o) const noexcept { return m_owner == o.m_owner; }
        /// The opposite of ==.
        bool operator!=(iterator const& o) const noexcept { return m_owner != o.m_owner; }

    private:
        friend class recording;
        explicit iterator(recording* owner) : m_owner(owner) { ++*this; }
        recording* m_owner = nullptr;
        profile m_current;
    };

    /// Starts (or goes on with) the iteration: the next profile.
    iterator begin() { return iterator(this); }
    /// The end of the profiles.
    iterator end() noexcept { return iterator(); }

private:
    std::unique_ptr<detail::recording_core> m_core;
};

}  // namespace tarsa
