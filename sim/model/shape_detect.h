// The simulated device's shape and produce algorithms: the parameter commands
// of the detectors (line, rectangle, triangle, workpiece slot, cow teat, red
// dates, asparagus), stored in the device state, and the result payloads of
// detect types 4 to 10 and 12.
//
// Parameters are kept in DeviceState::values:
//   "detect.param.<first word>"   last (6, 1, 3) payload by its first word
//                                 (1 line, 3 triangle, 4 rectangle ranges;
//                                 0 the cow teat range, or a 3D model range)
//   "detect.slot.distance"        (6, 12, 1) text, with its NUL
//   "detect.catchDirect"          (7, 16, 1) byte
//   "detect.machineDataFile"      (7, 13, 1) content
//   "detect.workpieceStandardFile" (8, 17, 1) content
// A test chooses the kind of the (1, 7, 3) answers with "detect.type" (4 bytes,
// little-endian) and asks for images with "detect.images" (1 byte, non-zero).
//
// The scene: every 3D point lies at the distance z of the range last set for
// the kind (the middle of minimum and maximum; 600 without one) and its image
// positions are its projections with the device's Q matrix, so that the host
// finds the pixels it would compute itself.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/model/device_state.h"
#include "sim/model/handler_registry.h"

namespace tarsasim {

// The state key naming the detect type of the shape answers.
extern char const* const kShapeDetectTypeKey;
// The state key asking for images in the shape answers.
extern char const* const kShapeDetectImagesKey;

// The detect type set under kShapeDetectTypeKey, or 0xFFFFFFFF.
uint32_t ShapeDetectType(DeviceState const& state);

// The result payload for the detect type (4 to 10 or 12); false for other
// types. `request` is the detection command's payload (the shape kind and the
// targets of the rectangle and triangle detections).
bool MakeShapeResultPayload(DeviceState const& state, uint32_t detectType, std::vector<uint8_t> const& request,
                            std::vector<uint8_t>& payload);

// The (6, 1, 3), (6, 12, 1), (7, 16, 1), (7, 16, 2), (7, 13, 1) and (8, 17, 1)
// handlers.
void RegisterShapeDetectHandlers(HandlerRegistry& registry);

}  // namespace tarsasim
