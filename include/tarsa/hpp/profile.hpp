// tarsa::profile: the laser result of one frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "tarsa/hpp/image.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/hpp/view.hpp"
#include "tarsa/results/laser_block.h"

namespace tarsa {

namespace detail {
/// One of a few locks, chosen by a block's address: what a block computes on
/// first asking (a profile's pixels) is computed once however many copies of
/// the profile ask at once, with no lock object per block.
inline std::mutex& block_lock(void const* block) noexcept
{
    static std::mutex locks[64];
    return locks[(reinterpret_cast<std::uintptr_t>(block) >> 6) % 64];
}
}  // namespace detail

/// When a frame came off the link, on the host's two clocks.
struct receive_time {
    /// The host's monotonic clock (std::chrono::steady_clock, whose epoch is
    /// CLOCK_MONOTONIC's): the one to measure latency with.
    std::chrono::steady_clock::time_point steady;
    /// The host's wall clock: the one to relate profiles to other sensors.
    std::chrono::system_clock::time_point wall;
};

/// One laser profile: the 3D points the device found along its laser line,
/// the eye pixels each point came from, the two eye images and the frame's
/// numbers.
///
/// A profile holds one reference on the library's laser result block and
/// decodes it, when made, into numbered points (SKoNL3DPosition: nIndex, x,
/// y, z in mm). The numbered pixel pairs (SKoNL2DPosition: nIndex, left x, y,
/// right x, y in pixels) are projected from them on the first pixels() call of
/// the profile or any copy of it: a host that reads only points (most do)
/// does not pay for them. The views it hands out are zero-copy and keep the
/// block alive: they stay valid after the profile, the stream or the device
/// is gone. Copies share the block. One profile may be read from several
/// threads at once, pixels() included.
class profile {
public:
    /// An empty profile (no points, no images, frame index 0).
    profile() noexcept = default;
    /// Takes over one reference on a laser result block and decodes it;
    /// `received` is when its frame reached the host, when known.
    explicit profile(ref<IKoLaserEyeResultBlock> block, std::optional<receive_time> received = std::nullopt) noexcept
        : m_block(std::move(block)), m_received(received)
    {
        if (!m_block) {
            return;
        }
        int count3 = 0;
        auto const* points =
            static_cast<SKoNL3DPosition const*>(m_block->Get3DResult(KoResultData3DPosition, count3));
        m_points = make_view(points, count3, m_block.get());
        ref<IKoSurface> left;
        ref<IKoSurface> right;
        m_block->QuerySurface(&left.put(), &right.put());
        m_left = image(std::move(left));
        m_right = image(std::move(right));
        m_frameIndex = m_block->GetFrameIndex();
        m_stamp = m_block->GetTimeStamp();
        m_rawFrameIndex = m_block->GetOriFrameIndex();
        m_rawStamp = m_block->GetOriTimeStamp();
    }

    /// Whether the profile holds no result block.
    bool empty() const noexcept { return !m_block; }
    /// The number of points.
    std::size_t size() const noexcept { return m_points.size(); }

    /// The points: nIndex (the point's number on the line), x, y, z in mm in
    /// the device's coordinates. Element i matches pixels()[i].
    array_view<SKoNL3DPosition> const& points() const noexcept { return m_points; }
    /// The eye pixels of each point: nIndex, then left x, y and right x, y in
    /// pixels of the full eye images. The first call (of this profile or any
    /// copy) projects them; take the view once rather than per point.
    array_view<SKoNL2DPosition> pixels() const noexcept
    {
        if (!m_block) {
            return {};
        }
        // The block projects its pixels on its first Get2DResult and hands
        // out the same array after; copies of a profile share the block, so
        // two threads asking at once are kept apart by a lock of the block's.
        int count = 0;
        void const* pixels = nullptr;
        {
            std::lock_guard<std::mutex> guard(detail::block_lock(m_block.get()));
            pixels = m_block->Get2DResult(KoResultData3DPosition, count);
        }
        return make_view(static_cast<SKoNL2DPosition const*>(pixels), count, m_block.get());
    }
    /// The number the device gave point i (unchecked).
    uint32_t point_number(std::size_t i) const noexcept { return m_points[i].nIndex; }

    /// The left eye image (empty when the frame carried none).
    image const& left_image() const noexcept { return m_left; }
    /// The right eye image (empty when the frame carried none).
    image const& right_image() const noexcept { return m_right; }

    /// The frame's index, counted on from the device's 12-bit counter
    /// (monotonic within one stream; 0 for a single detection).
    uint64_t frame_index() const noexcept { return m_frameIndex; }
    /// The device's time stamp of the frame, made monotonic by the library
    /// (the device's clock units, microseconds on current devices).
    uint64_t device_stamp() const noexcept { return m_stamp; }
    /// The frame index exactly as the device sent it.
    uint64_t raw_frame_index() const noexcept { return m_rawFrameIndex; }
    /// The time stamp exactly as the device sent it.
    uint64_t raw_device_stamp() const noexcept { return m_rawStamp; }
    /// When the frame came off the link on the host (profiles of a device's
    /// stream; empty for a single detection, a recording, or a device that
    /// does not keep receive times).
    std::optional<receive_time> const& received() const noexcept { return m_received; }

    /// The laser result block, borrowed (for the library's own queries; a
    /// query of another point format decodes again and ends the validity of
    /// this profile's views).
    IKoLaserEyeResultBlock* raw() const noexcept { return m_block.get(); }

private:
    ref<IKoLaserEyeResultBlock> m_block;
    array_view<SKoNL3DPosition> m_points;
    image m_left;
    image m_right;
    uint64_t m_frameIndex = 0;
    uint64_t m_stamp = 0;
    uint64_t m_rawFrameIndex = 0;
    uint64_t m_rawStamp = 0;
    std::optional<receive_time> m_received;
};

}  // namespace tarsa
