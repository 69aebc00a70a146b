/*
 * Keeps the latest laser block in a one-place slot between the device's callback and whoever sends
 * frames, and turns a block into the page's binary message. OnLaserEyeResultBlock puts a
 * referenced block in the slot and _Follow updates the counters under the same m_lock; TakeNewest
 * empties the slot and passes that reference on. EncodeFrame works on the block alone, without the
 * feed's lock, so a slow encoding does not make the callback wait for it.
 */
#include "view_feed.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tarsactl {

namespace {

// Shifting the value out byte by byte gives little-endian order on any host: 0x01020304 goes out
// as 04 03 02 01.
void Put32(std::string& out, uint32_t value)
{
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    out.append(bytes, 4);
}

void Put64(std::string& out, uint64_t value)
{
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

void PutFloat(std::string& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Put32(out, bits);
}

void PutImage(std::string& out, IKoSurface* surface, int maxWidth)
{
    // A missing image still takes its five header words, all zero, so the reader finds the other
    // eye's header where it expects it.
    if (surface == nullptr || surface->GetWidth() <= 0 || surface->GetHeight() <= 0) {
        for (int i = 0; i < 5; ++i) {
            Put32(out, 0);
        }
        return;
    }
    const int width = surface->GetWidth();
    const int height = surface->GetHeight();
    int scale = 1;
    // Takes the smallest whole divisor that fits: 2048 wide with a limit of 640 gives 682 at 3,
    // then 512 at 4. Columns and rows left over at the right and bottom, fewer than scale, are
    // left out.
    while (width / scale > maxWidth) {
        ++scale;
    }
    const int outWidth = width / scale;
    const int outHeight = height / scale;
    Put32(out, static_cast<uint32_t>(outWidth));
    Put32(out, static_cast<uint32_t>(outHeight));
    Put32(out, static_cast<uint32_t>(scale));
    Put32(out, static_cast<uint32_t>(surface->GetOrigin().x));
    Put32(out, static_cast<uint32_t>(surface->GetOrigin().y));
    unsigned char const* data = surface->GetData();
    const int stride = surface->GetStride();
    const int channels = surface->GetChannels();
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
    char* pixels = &out[start];
    // The brightest pixel of each scale x scale cell keeps a thin laser line visible.
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            unsigned char best = 0;
            for (int dy = 0; dy < scale; ++dy) {
                unsigned char const* row = data + static_cast<ptrdiff_t>(y * scale + dy) * stride;
                for (int dx = 0; dx < scale; ++dx) {
                    const unsigned char value = row[static_cast<ptrdiff_t>(x * scale + dx) * channels];
                    best = value > best ? value : best;
                }
            }
            *pixels++ = static_cast<char>(best);
        }
    }
}

}  // namespace

FrameFeed::~FrameFeed()
{
    KoSafeRelease(&m_newest);
}

void FrameFeed::OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block)
{
    if (block == nullptr) {
        return;
    }
    int count = 0;
    block->Get3DResult(KoResultData3DPosition, count);
    // The slot needs a reference of its own, as the block stays there after this call returns.
    block->AddRef();
    IKoLaserEyeResultBlock* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        _Follow(block->GetFrameIndex(), block->GetTimeStamp(), count);
        replaced = m_newest;
        m_newest = block;
        if (replaced != nullptr) {
            ++m_health.skipped;
        }
    }
    // Released after the lock is dropped, so that freeing a block does not hold up TakeNewest or
    // Health.
    KoSafeRelease(&replaced);
}

void FrameFeed::_Follow(unsigned long long frameIndex, unsigned long long stamp, int points)
{
    if (m_health.arrived > 0 && !m_restart) {
        // The device counts frames in 32 bits: a step across the wrap is one frame.
        const uint32_t step = static_cast<uint32_t>(frameIndex - m_health.lastFrameIndex);
        // A step from 10 to 14 counts 3 lost frames. A step of 0 is a repeated index, and one of
        // 0x80000000 or more is an index that went back, so neither counts.
        if (step > 1 && step < 0x80000000u) {
            m_health.droppedByDevice += step - 1;
        }
        if (stamp < m_lastStamp) {
            ++m_health.timeStampJumps;
        } else {
            const unsigned long long interval = stamp - m_lastStamp;
            if (m_nominal == 0) {
                // The first interval after a start becomes the measure. If it is 100, one up to
                // 200 passes and 201 is a jump; a shorter one cannot differ by more than 100, so
                // only long intervals count here.
                m_nominal = interval;
            } else if ((interval > m_nominal ? interval - m_nominal : m_nominal - interval) > m_nominal) {
                ++m_health.timeStampJumps;
            }
        }
    }
    m_restart = false;
    ++m_health.arrived;
    m_health.points += static_cast<unsigned long long>(points > 0 ? points : 0);
    m_health.lastFrameIndex = frameIndex;
    m_lastStamp = stamp;
}

IKoLaserEyeResultBlock* FrameFeed::TakeNewest()
{
    std::lock_guard<std::mutex> lock(m_lock);
    IKoLaserEyeResultBlock* block = m_newest;
    m_newest = nullptr;
    return block;
}

ViewHealth FrameFeed::Health()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_health;
}

void FrameFeed::CountLinkLoss()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_health.linkLosses;
}

void FrameFeed::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A new stream starts its own frame count and stamps: no gap or jump
    // is counted across a stop and start.
    m_restart = true;
    m_nominal = 0;
}

void LinkWatch::OnDeviceNotify(IKoDevice*, unsigned int code)
{
    if (code == 4) {
        m_feed.CountLinkLoss();
    }
}

std::shared_ptr<std::string const> EncodeFrame(IKoLaserEyeResultBlock* block, bool withImages, int maxImageWidth)
{
    auto out = std::make_shared<std::string>();
    int count = 0;
    auto const* positions = static_cast<SKoNL3DPosition const*>(block->Get3DResult(KoResultData3DPosition, count));
    if (positions == nullptr || count < 0) {
        count = 0;
    }
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    if (withImages) {
        block->QuerySurface(&left, &right);
    }
    const bool images = left != nullptr || right != nullptr;
    // The header takes 28 bytes and each point 8, so this covers a frame without images; images
    // make the string grow.
    out->reserve(32 + static_cast<size_t>(count) * 8);
    out->append("TVF1", 4);
    Put32(*out, images ? 1u : 0u);
    Put64(*out, block->GetFrameIndex());
    Put64(*out, block->GetTimeStamp());
    Put32(*out, static_cast<uint32_t>(count));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < count; ++i) {
        // A point with all three coordinates zero counts as undefined, like a non-finite one, and
        // goes out as NaN to keep its place in the row.
        const bool defined = std::isfinite(positions[i].x) && std::isfinite(positions[i].z) &&
                             !(positions[i].x == 0 && positions[i].y == 0 && positions[i].z == 0);
        PutFloat(*out, defined ? static_cast<float>(positions[i].x) : nan);
        PutFloat(*out, defined ? static_cast<float>(positions[i].z) : nan);
    }
    if (images) {
        PutImage(*out, left, maxImageWidth);
        PutImage(*out, right, maxImageWidth);
    }
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    return out;
}

}  // namespace tarsactl
