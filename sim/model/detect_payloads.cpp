/*
 * Builds the byte payloads of detection and image replies, and encodes the grey pictures that go
 * into them. A laser payload is made in two steps: the profile is turned into fixed-size records,
 * then leader, count, records and images are appended in that order, so a caller that sends the
 * same profile repeatedly can make the records once and reuse them. Pictures pass through a
 * temporary surface of the base layer, and an empty result stands for a failed encoding. The
 * functions share no mutable state.
 */
#include "sim/model/detect_payloads.h"

#include <cstring>

#include "sim/protocol/frame.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/surface.h"

namespace tarsasim {

namespace {

// 4 bytes of number, 4 reserved and three 8-byte doubles.
const size_t kRecordSize = 32;
const uint32_t kMarkerLowMask = 0x00FFFFFFu;

void AppendBytes(std::vector<uint8_t>& out, std::vector<uint8_t> const& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> LaserRecords(std::vector<ScenePoint> const& profile)
{
    // The zero fill supplies the reserved word at bytes 4 to 7, which the loop does not write.
    // Points are numbered from 0: point 2 starts at byte 64 and its x is at byte 72.
    std::vector<uint8_t> records(profile.size() * kRecordSize, 0);
    for (size_t i = 0; i < profile.size(); ++i) {
        uint8_t* record = records.data() + i * kRecordSize;
        PutU32(record, static_cast<uint32_t>(i));
        PutDouble(record + 8, profile[i].x);
        PutDouble(record + 16, profile[i].y);
        PutDouble(record + 24, profile[i].z);
    }
    return records;
}

void AppendLeader(std::vector<uint8_t>& out, LaserLeader const& leader)
{
    if (leader.marker) {
        AppendU32(out, leader.markerWord);
        // The default marker 0x01000000 has zero low bits, so stamp and frame index follow and the
        // leader is 12 bytes. With 0x01000005 the masked value is 5 and the leader is the marker's
        // 4 bytes alone.
        if ((leader.markerWord & kMarkerLowMask) == 0) {
            AppendU32(out, leader.stamp);
            AppendU32(out, leader.frameIndex);
        }
    }
}

// `pointCount` is written as given and not compared with `records`; the caller must pass exactly
// 32 bytes for each point. Existing content of `out` is kept. Two points without marker or images
// add 4 + 64 = 68 bytes.
void AppendLaserPayload(std::vector<uint8_t>& out, LaserLeader const& leader, uint32_t pointCount,
                        std::vector<uint8_t> const& records, std::vector<uint8_t> const& leftImage,
                        std::vector<uint8_t> const& rightImage)
{
    AppendLeader(out, leader);
    AppendU32(out, pointCount);
    AppendBytes(out, records);
    // One image is enough to bring in both length words, so a reader can tell left from right.
    // With only a right image of 10 bytes the section is 0, 10 and the bytes.
    if (!leftImage.empty() || !rightImage.empty()) {
        AppendU32(out, static_cast<uint32_t>(leftImage.size()));
        AppendBytes(out, leftImage);
        AppendU32(out, static_cast<uint32_t>(rightImage.size()));
        AppendBytes(out, rightImage);
    }
}

std::vector<uint8_t> LaserPayload(LaserLeader const& leader, std::vector<ScenePoint> const& profile,
                                  std::vector<uint8_t> const& leftImage, std::vector<uint8_t> const& rightImage)
{
    std::vector<uint8_t> out;
    AppendLaserPayload(out, leader, static_cast<uint32_t>(profile.size()), LaserRecords(profile), leftImage,
                       rightImage);
    return out;
}

// Both lengths are written even when there is nothing to send, so two empty images give eight zero
// bytes, where a laser payload would leave the section out.
std::vector<uint8_t> ImagePayload(std::vector<uint8_t> const& leftImage, std::vector<uint8_t> const& rightImage)
{
    std::vector<uint8_t> out;
    AppendU32(out, static_cast<uint32_t>(leftImage.size()));
    AppendBytes(out, leftImage);
    AppendU32(out, static_cast<uint32_t>(rightImage.size()));
    AppendBytes(out, rightImage);
    return out;
}

// The total length follows from version and count. Two items at version 3 give 8 + 2 x 48 + 104 +
// 56 = 264 bytes; at version 4 the extra leading word and the longer items make it 12 + 2 x 56 +
// 104 + 56 = 284.
std::vector<uint8_t> RebarPayload(uint32_t protocolVersion, uint32_t count, uint32_t resultWord)
{
    const bool longItems = protocolVersion > 3;
    std::vector<uint8_t> out;
    if (longItems) {
        AppendU32(out, 1);
    }
    AppendU32(out, count);
    AppendU32(out, resultWord);
    for (uint32_t n = 1; n <= count; ++n) {
        std::vector<uint8_t> item(longItems ? 56 : 48, 0);
        // The three doubles fill the last 24 bytes of either item form: 32 + 24 = 56 and 24 + 24 =
        // 48. Bytes between the two number fields and the doubles stay zero.
        const size_t coordinates = longItems ? 32 : 24;
        PutU32(item.data(), n);       // field a
        PutU32(item.data() + 4, n);   // field b
        PutDouble(item.data() + coordinates, n);
        PutDouble(item.data() + coordinates + 8, 2.0 * n);
        PutDouble(item.data() + coordinates + 16, 3.0 * n);
        AppendBytes(out, item);
    }
    // Fixed, mostly distinct values let a test tell which offset a parsed field came from; offsets
    // not written here stay zero.
    std::vector<uint8_t> position(104, 0);
    PutU32(position.data(), 7);
    PutDouble(position.data() + 8, 10.5);
    PutDouble(position.data() + 16, 20.5);
    PutDouble(position.data() + 32, 30.5);
    PutDouble(position.data() + 40, 20.5);
    PutDouble(position.data() + 56, 1.0);
    PutDouble(position.data() + 64, 2.0);
    PutDouble(position.data() + 72, 3.0);
    AppendBytes(out, position);
    // resize fills only the added bytes, so the block is 56 bytes of 0xAB and what precedes it is
    // untouched.
    out.resize(out.size() + 56, 0xAB);
    return out;
}

namespace {

// The pixels in a grey surface of the base layer, encoded as PNG or, with
// `jpeg`, as JPEG of the given quality; empty on failure.
std::vector<uint8_t> EncodeGrey(std::vector<uint8_t> const& pixels, int32_t width, int32_t height, bool jpeg,
                                int quality)
{
    std::vector<uint8_t> out;
    // The product is formed in size_t because two large int32_t values could overflow. A buffer
    // longer than needed is accepted and its tail ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return out;
    }
    IKoSurfacePool* pool = nullptr;
    if (!KoCreateSurfacePool(&pool, 0)) {
        return out;
    }
    IKoSurface* surface = nullptr;
    if (pool->AllocSurface(width, height, KoPixelGray8, &surface)) {
        unsigned char* data = surface->GetData();
        const int32_t stride = surface->GetStride();
        // Copied row by row because the surface's stride may differ from the width. With width 5
        // and stride 8, row 2 is read from byte 10 and written to byte 16.
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(data + static_cast<size_t>(row) * static_cast<size_t>(stride),
                        pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                        static_cast<size_t>(width));
        }
        unsigned char* encoded = nullptr;
        unsigned int size = 0;
        const bool encodedOk = jpeg ? KoImageUtils::EncodeJpeg(surface, quality, &encoded, &size)
                                    : KoImageUtils::EncodePng(surface, &encoded, &size);
        if (encodedOk) {
            // The encoder's buffer is copied out before it goes back through FreeEncoded.
            out.assign(encoded, encoded + size);
            KoImageUtils::FreeEncoded(encoded);
        }
        // The surface is released before the pool it came from.
        surface->Release();
    }
    pool->Release();
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeGreyJpeg(std::vector<uint8_t> const& pixels, int32_t width, int32_t height, int quality)
{
    return EncodeGrey(pixels, width, height, true, quality);
}

std::vector<uint8_t> EncodeGreyPng(std::vector<uint8_t> const& pixels, int32_t width, int32_t height)
{
    // The quality of 0 is a filler; EncodeGrey reads it for JPEG only.
    return EncodeGrey(pixels, width, height, false, 0);
}

}  // namespace tarsasim
