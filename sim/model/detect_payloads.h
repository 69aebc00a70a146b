// Payloads of the simulated device's detection path, byte for byte as the
// device sends them (little-endian).
//
// Laser result (single (5, 3, 4) and continuous (5, 6, 4) frames):
//   [marker word [raw stamp, raw frame index]]  N  N x 32-byte records
//   [L1 left image  [L2 right image]]
// A marker word has a non-zero top byte; when its low 24 bits are zero the
// two time words follow. A record is: u32 point number, u32 reserved, x, y,
// z doubles.
//
// Image (frames (1, 10, 4), (8, 10, 4), (6, 2, 4)):  L1 left  L2 right.
//
// Rebar count (5, 7, 4): [item form flag when protocol > 3]  C  result word
//   C items (56 or 48 bytes)  104-byte position  56-byte block  [image].
#pragma once

#include <cstdint>
#include <vector>

#include "sim/model/laser_scene.h"

namespace tarsasim {

// The leading words of a laser payload.
struct LaserLeader {
    bool marker = false;          // no marker: the payload starts with N
    uint32_t markerWord = 0x01000000u;
    uint32_t stamp = 0;           // written only when the marker's low 24 bits are zero
    uint32_t frameIndex = 0;
};

// The leading words alone (nothing without a marker).
void AppendLeader(std::vector<uint8_t>& out, LaserLeader const& leader);

// The N point records of a profile.
std::vector<uint8_t> LaserRecords(std::vector<ScenePoint> const& profile);

// A whole laser payload: leader, N, records, then the images when either is
// non-empty (an empty image goes out with length 0).
std::vector<uint8_t> LaserPayload(LaserLeader const& leader, std::vector<ScenePoint> const& profile,
                                  std::vector<uint8_t> const& leftImage, std::vector<uint8_t> const& rightImage);
// The same from records made once by LaserRecords (the streaming path).
void AppendLaserPayload(std::vector<uint8_t>& out, LaserLeader const& leader, uint32_t pointCount,
                        std::vector<uint8_t> const& records, std::vector<uint8_t> const& leftImage,
                        std::vector<uint8_t> const& rightImage);

// L1, left, L2, right.
std::vector<uint8_t> ImagePayload(std::vector<uint8_t> const& leftImage, std::vector<uint8_t> const& rightImage);

// A rebar payload of `count` items (item fields numbered from 1, x, y, z =
// item number, 2 x, 3 x) with the given result word, no image.
std::vector<uint8_t> RebarPayload(uint32_t protocolVersion, uint32_t count, uint32_t resultWord);

// A grey image (width x height bytes, row by row) as JPEG through the base
// layer's encoder; empty on failure.
std::vector<uint8_t> EncodeGreyJpeg(std::vector<uint8_t> const& pixels, int32_t width, int32_t height, int quality);
// The same as PNG.
std::vector<uint8_t> EncodeGreyPng(std::vector<uint8_t> const& pixels, int32_t width, int32_t height);

}  // namespace tarsasim
