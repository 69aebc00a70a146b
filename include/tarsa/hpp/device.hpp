// tarsa::device: one Tarsa device, opened and driven.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "tarsa/hpp/detectors.hpp"
#include "tarsa/hpp/device_core.hpp"
#include "tarsa/hpp/discovery.hpp"
#include "tarsa/hpp/health.hpp"
#include "tarsa/hpp/link.hpp"
#include "tarsa/hpp/profile.hpp"
#include "tarsa/hpp/recovery.hpp"
#include "tarsa/hpp/results.hpp"
#include "tarsa/hpp/stream.hpp"
#include "tarsa/results/detect_type.h"

namespace tarsa {

/// Exposure mode.
enum class exposure_mode : uint32_t {
    automatic = KoExposeAuto,  ///< the device chooses the exposure time
    manual = KoExposeManual,   ///< the exposure time set is used
};

/// The exposure setting of both eyes.
struct exposure {
    /// Automatic or manual.
    exposure_mode mode = exposure_mode::manual;
    /// Exposure time in µs (for the manual mode).
    uint32_t time_us = 0;
};

/// How the device times its frames during continuous detection.
enum class trigger_mode : uint32_t {
    free_run = 0,  ///< one frame every 1 / frame rate
    software = 1,  ///< one frame per device::software_trigger()
};

/// A detection region of one eye, in pixels of its full image.
struct region {
    int32_t x = 0;       ///< left edge
    int32_t y = 0;       ///< top edge
    int32_t width = 0;   ///< width
    int32_t height = 0;  ///< height
};

/// The detection regions of both eyes.
struct regions {
    /// The left eye's region.
    region left;
    /// The right eye's region.
    region right;
};

/// The two detection thresholds, in the device algorithm's units.
struct thresholds {
    /// The first threshold.
    int first = 0;
    /// The second threshold.
    int second = 0;
};

/// A connected Tarsa device. Made from a discovery record or an address, it
/// connects at once (the first connection also runs the device's start-up
/// commands) and disconnects when destroyed. Move-only.
///
/// Every operation sends one or a few commands and blocks until the device
/// has answered; a failed status throws tarsa::error naming the operation.
/// One command runs at a time: calls from several threads queue. The streams
/// and detectors made from a device keep its connection alive while they live.
class device {
public:
    /// Connects to the device of a discovery record. Throws tarsa::error when
    /// the record is refused or the device cannot be reached.
    explicit device(device_record const& record) : m_core(std::make_shared<detail::device_core>(record)) { open(); }
    /// Connects to the device at a dotted IPv4 address, without a search
    /// (see device_record::at). Throws tarsa::error: c_nKoInvalidArgument for
    /// an address that is not dotted IPv4, c_nKoConnectFailed when nothing
    /// answers there.
    explicit device(std::string const& address) : device(device_record::at(checked_address(address))) {}
    /// Moves the handle (the source is left empty); copies are refused: one owner.
    /// A moved-from device may only be destroyed or assigned to.
    device(device&&) noexcept = default;
    /// Moves the handle (the source is left empty).
    device& operator=(device&&) noexcept = default;
    device(device const&) = delete;
    device& operator=(device const&) = delete;
    /// Stops a running stream and disconnects (once the streams and detectors
    /// made from it are gone too).
    ~device() = default;

    // ---- connection ----

    /// Connects again after close() or a broken link. Throws tarsa::error
    /// (c_nKoConnectFailed when nothing answers at the address).
    void open()
    {
        const uint32_t width = m_core->record.width != 0 ? m_core->record.width : 1280u;
        const uint32_t height = m_core->record.height != 0 ? m_core->record.height : 1024u;
        uint32_t parameter[4] = {width, height, 0, 0};
        check(core().device->Open(parameter), "device::open");
    }
    /// Drops the connection (a running stream is stopped first).
    void close() noexcept
    {
        core().end_stream();
        core().device->Close();
    }
    /// Whether the connection is held and intact.
    bool is_open() const noexcept { return m_core && m_core->device->IsOpen(); }
    /// The record the device was made from.
    device_record const& record() const noexcept { return core().record; }
    /// The device's address (dotted IPv4).
    std::string const& address() const noexcept { return core().record.address; }
    /// The device's own record after opening (identifier from its DevID version).
    device_record info() const { return device_record::from(*core().device->GetDeviceInfo()); }
    /// Width and height of the device's images in pixels.
    std::pair<uint32_t, uint32_t> resolution() const
    {
        SKoVideoResolution r{0, 0};
        core().device->GetResolution(r);
        return {r.nWidth, r.nHeight};
    }

    // ---- link, stream recovery and health ----

    /// The link's time-outs and keepalive. Throws tarsa::error
    /// (c_nKoNotSupported for a device without them).
    tarsa::link_settings link_settings() const { return detail::read_link_settings(core().device.get()); }
    /// Sets the link's time-outs and keepalive: the connect time-out and the
    /// keepalive apply to the next connection, the others to the next
    /// command. Throws tarsa::error (c_nKoInvalidArgument for a value out of
    /// range; nothing is changed then).
    void set_link_settings(tarsa::link_settings const& settings)
    {
        detail::write_link_settings(core().device.get(), settings);
    }

    /// How a stream recovers from a lost link.
    tarsa::recovery_settings recovery_settings() const { return detail::read_recovery_settings(core().device.get()); }
    /// Sets how a stream recovers from a lost link (from the next stream; the
    /// watchdog also for a running one). Throws tarsa::error
    /// (c_nKoInvalidArgument for a delay out of range; nothing is changed then).
    void set_recovery_settings(tarsa::recovery_settings const& settings)
    {
        detail::write_recovery_settings(core().device.get(), settings);
    }
    /// What the recovery did so far, and the stream's link now.
    tarsa::recovery_status recovery_status() const { return detail::read_recovery_status(core().device.get()); }

    /// The device's stream counters, all of one moment (cheap: fit for 100
    /// calls a second). Throws tarsa::error.
    stream_health health() const { return detail::read_stream_health(core().device.get()); }
    /// Sets the counters of health() to 0.
    void reset_health()
    {
        check(detail::health_interface(core().device.get(), "device::reset_health")->ResetStreamHealth(),
              "device::reset_health");
    }
    /// Bounds the library's own result queue (the one raw()->GetAutoDetectResult
    /// takes from; this layer's streams have stream_options::capacity) to
    /// `limit` results, 0 for none (the default); `policy` says which result
    /// goes when it is full. Drops are counted in health().
    void set_result_queue_limit(uint32_t limit, queue_policy policy = queue_policy::keep_newest)
    {
        char const* operation = "device::set_result_queue_limit";
        check(detail::health_interface(core().device.get(), operation)
                  ->SetResultQueueLimit(limit, static_cast<EKoResultQueuePolicy>(policy)),
              operation);
    }
    /// The bound of the library's result queue (0: none) and its policy.
    std::pair<uint32_t, queue_policy> result_queue_limit() const
    {
        char const* operation = "device::result_queue_limit";
        unsigned int limit = 0;
        EKoResultQueuePolicy policy = KoResultQueue_KeepNewest;
        check(detail::health_interface(core().device.get(), operation)->GetResultQueueLimit(&limit, &policy),
              operation);
        return {limit, static_cast<queue_policy>(policy)};
    }
    /// Bounds the bytes the results waiting in the library's result queue
    /// keep alive (their frames, arrays and images), 0 for none (the
    /// default), beside the count bound; the policy of
    /// set_result_queue_limit says which results go. Drops are counted in
    /// health(). Throws tarsa::error.
    void set_result_queue_byte_limit(uint64_t bytes)
    {
        char const* operation = "device::set_result_queue_byte_limit";
        check(detail::health_interface(core().device.get(), operation)->SetResultQueueByteLimit(bytes), operation);
    }
    /// The byte bound of the library's result queue (0: none).
    uint64_t result_queue_byte_limit() const
    {
        return detail::health_interface(core().device.get(), "device::result_queue_byte_limit")
            ->GetResultQueueByteLimit();
    }
    /// The longest frame the receive path believes, in bytes (longer claims
    /// are taken as damage and skipped); 0 restores the default, which
    /// follows the device's resolution. Throws tarsa::error
    /// (c_nKoInvalidArgument below 4096).
    void set_max_frame_length(uint32_t bytes)
    {
        char const* operation = "device::set_max_frame_length";
        check(detail::health_interface(core().device.get(), operation)->SetMaxFrameLength(bytes), operation);
    }
    /// The longest frame the receive path believes, in bytes.
    uint32_t max_frame_length() const
    {
        return detail::health_interface(core().device.get(), "device::max_frame_length")->GetMaxFrameLength();
    }

    // ---- settings ----

    /// The exposure of both eyes.
    tarsa::exposure exposure() const
    {
        EKoNLExposeMode mode = KoExposeManual;
        unsigned int value = 0;
        check(core().tarsa->GetExpose(mode, value), "device::exposure");
        return tarsa::exposure{static_cast<exposure_mode>(mode), value};
    }
    /// Sets the exposure of both eyes.
    void set_exposure(tarsa::exposure const& e)
    {
        check(core().tarsa->SetExpose(static_cast<EKoNLExposeMode>(e.mode), e.time_us), "device::set_exposure");
    }
    /// Sets a manual exposure time in µs.
    void set_exposure_time(uint32_t time_us) { set_exposure(tarsa::exposure{exposure_mode::manual, time_us}); }

    /// The camera gain (the device's gain steps).
    uint16_t gain() const
    {
        unsigned short g = 0;
        check(core().tarsa->GetCameraGain(0, g), "device::gain");
        return g;
    }
    /// Sets the camera gain.
    void set_gain(uint16_t g) { check(core().tarsa->SetCameraGain(0, g), "device::set_gain"); }

    /// The frame rate in frames per second.
    uint16_t frame_rate() const
    {
        unsigned short r = 0;
        check(core().tarsa->GetFrameRate(r), "device::frame_rate");
        return r;
    }
    /// Sets the frame rate in frames per second.
    void set_frame_rate(uint16_t frames_per_second)
    {
        check(core().tarsa->SetFrameRate(frames_per_second), "device::set_frame_rate");
    }

    /// The trigger mode (free_run, software, or another word a device defines).
    tarsa::trigger_mode trigger_mode() const
    {
        unsigned int m = 0;
        check(core().tarsa->GetTriggerMode(m), "device::trigger_mode");
        return static_cast<tarsa::trigger_mode>(m);
    }
    /// Sets the trigger mode; it applies from the next start of a stream.
    void set_trigger_mode(tarsa::trigger_mode mode)
    {
        check(core().tarsa->SetTriggerMode(static_cast<uint32_t>(mode)), "device::set_trigger_mode");
    }
    /// With trigger_mode::software and a stream running: makes the device take
    /// one frame (one profile for the stream).
    void software_trigger()
    {
        check(core().tarsa->ExecuteCmd(KoTarsaCmd_DetectReserved90, nullptr, 0, true, 0xFFFFFFFFu),
              "device::software_trigger");
    }

    /// The detection regions of both eyes (pixels).
    tarsa::regions regions() const
    {
        SKoNLROIRect l{};
        SKoNLROIRect r{};
        check(core().tarsa->GetDetectROI(l, r), "device::regions");
        return tarsa::regions{from_rect(l), from_rect(r)};
    }
    /// Sets the detection regions of both eyes (pixels).
    void set_regions(tarsa::regions const& rs)
    {
        check(core().tarsa->SetDetectROI(to_rect(rs.left), to_rect(rs.right)), "device::set_regions");
    }

    /// The two detection thresholds.
    tarsa::thresholds thresholds() const
    {
        tarsa::thresholds t;
        check(core().tarsa->GetDetectThres(t.first, t.second), "device::thresholds");
        return t;
    }
    /// Sets the two detection thresholds.
    void set_thresholds(tarsa::thresholds const& t)
    {
        check(core().tarsa->SetDetectThres(t.first, t.second), "device::set_thresholds");
    }

    /// The 4x4 reprojection matrix, row by row.
    std::array<double, 16> q_matrix() const
    {
        std::array<double, 16> q{};
        check(core().tarsa->GetQMatrix(q.data()), "device::q_matrix");
        return q;
    }

    /// Chooses the detection the device runs for detect_result() (codes in
    /// tarsa/results/detect_type.h; 0 for laser profiles).
    void set_detect_type(unsigned int type)
    {
        check(core().tarsa->SwitchDetectType(type, nullptr, 0), "device::set_detect_type");
    }

    // ---- detection ----

    /// One laser detection: the profile of the frame. Throws tarsa::error.
    profile detect()
    {
        profile p;
        check(detect(p), "device::detect");
        return p;
    }
    /// The hot-path form of detect(): the status (0 with the profile in
    /// `out`; `out` untouched otherwise). Never throws. c_nKoNoResultObject
    /// when the device answered without a profile.
    int detect(profile& out) noexcept
    {
        ref<IKoLaserEyeResultBlock> block;
        const int status = core().tarsa->DetectLaser(&block.put());
        if (status != ok) {
            return status;
        }
        if (!block) {
            return c_nKoNoResultObject;
        }
        out = profile(std::move(block));
        return ok;
    }
    /// One detection of the current detect type (set_detect_type) as a result
    /// object; `payload` goes with the command (the detection's targets).
    /// Throws tarsa::error (c_nKoNoResultObject when no result came).
    result detect_result(std::vector<unsigned char> payload = {})
    {
        ref<IKoDetectResult> r;
        check(core().tarsa->Detect(payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()),
                                   &r.put()),
              "device::detect_result");
        if (!r) {
            throw error(c_nKoNoResultObject, "device::detect_result");
        }
        return result(std::move(r));
    }
    /// One image of each eye, waiting at most `timeout`.
    std::pair<image, image> images(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        ref<IKoSurface> l;
        ref<IKoSurface> r;
        check(core().tarsa->GetImage(&l.put(), &r.put(), static_cast<unsigned int>(timeout.count())),
              "device::images");
        return {image(std::move(l)), image(std::move(r))};
    }

    /// Starts continuous detection into a queue. One stream runs at a time
    /// per device (c_nKoAutoDetecting otherwise). Throws tarsa::error.
    frame_queue stream(stream_options const& options = {})
    {
        uint64_t number = 0;
        check(core().begin_stream(options.capacity, number), "device::stream");
        return frame_queue(m_core, number);
    }
    /// Starts continuous detection calling `fn` with every profile, on a
    /// thread the stream owns. Throws tarsa::error.
    callback_stream stream(callback_stream::callback fn, stream_options const& options = {})
    {
        uint64_t number = 0;
        check(core().begin_stream(options.capacity, number), "device::stream");
        try {
            return callback_stream(m_core, number, std::move(fn));
        } catch (...) {
            core().end_stream(number);
            throw;
        }
    }

    /// A detector of kind D (such as tarsa::line_detector), attached to this device.
    template <typename D>
    D make_detector()
    {
        ref<IKoDetectFactory> factory;
        ref<IKoDetect> d;
        if (!KoCreateDetectFactory(&factory.put()) ||
            !factory->CreateDetectObj(D::code, core().device.get(), &d.put()) ||
            dynamic_cast<typename D::interface*>(d.get()) == nullptr) {
            throw error(c_nKoNoResultObject, "device::make_detector");
        }
        return D(std::move(d));
    }

    /// The library's device object, borrowed (for operations this layer does not cover).
    IKoTarsaDevice* raw() const noexcept { return core().tarsa; }

private:
    static std::string const& checked_address(std::string const& address)
    {
        unsigned char bytes[4];
        if (!IPString2Byte(address.c_str(), bytes)) {
            throw error(c_nKoInvalidArgument, "device");
        }
        return address;
    }
    static region from_rect(SKoNLROIRect const& r) { return region{r.nX, r.nY, r.nWidth, r.nHeight}; }
    static SKoNLROIRect to_rect(region const& r) { return SKoNLROIRect{r.x, r.width, r.y, r.height}; }

    detail::device_core& core() const noexcept { return *m_core; }

    std::shared_ptr<detail::device_core> m_core;
};

}  // namespace tarsa
