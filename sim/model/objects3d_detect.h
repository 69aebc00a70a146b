// The simulated device's 3D model detection (detect type 11) and infrared
// mark detections (types 18 and 19): their result payloads, exactly as the
// device lays them out.
//
// The scene, in the device's 3D coordinates, lies at the distance z set under
// "objects3d.distance" (a little-endian double; 600 without one):
//   3D model: "objects3d.objects" boxes (u32, default 2) of 40 x 40 x 40, box
//     j centred at x = 100 j - 50 (n - 1), y = 0, its top face at z - 20. Each
//     box: one grab point (the top face's centre), its 8 corners, 12 edges
//     (corner number pairs), 6 faces (4 corner numbers each), type j + 1, and
//     in the 2D section the projections of grab point and corners with the
//     device's Q matrix; one measured line per box (the top face's front
//     edge) in the line section. H is the offset of the line section.
//   infrared marks: "objects3d.marks" marks (u32, default 6) on a grid of 3
//     columns 60 apart and rows 80 apart, centred on x = y = 0, sent in
//     reverse order (the host sorts them); K = 5 x the number of marks.
// With "objects3d.images" set (1 byte, non-zero) the payloads carry PNG
// images: the 3D model one 160 x 120 image, the infrared marks a left and a
// right image of the eye regions' size in which every mark is a bright 5 x 5
// square at its projected pixel (relative to the region's origin).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/model/device_state.h"

namespace tarsasim {

extern char const* const kObjects3DDistanceKey;
extern char const* const kObjects3DObjectsKey;
extern char const* const kObjects3DMarksKey;
extern char const* const kObjects3DImagesKey;

// The result payload for detect type 11, 18 or 19 (false for other types).
bool MakeObjects3DResultPayload(DeviceState const& state, uint32_t detectType, std::vector<uint8_t>& payload);

}  // namespace tarsasim
