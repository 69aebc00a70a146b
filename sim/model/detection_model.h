// The simulated device's detection commands (registered by
// RegisterDetectionHandlers, sim/model/handler_list.h):
//
//   (6, 16, 1)  detect type switch: the 32-bit word is kept ("detectType")
//   (1, 7, 3)   single detection, and (5, 17, 2) its repeat after a reconnect:
//               one (5, 3, 4) result frame of the current detect type
//   (8, 7, 3)   continuous detection on (word 1) or off (word 0)
//   (1, 4, 3)   capture on;  (1, 3, 3) capture and detection off
//   (1, 10, 3)  single image: one (1, 10, 4) image frame
//
// The result of a single detection has the format of the current detect
// type (CurrentDetectType): a laser profile of the synthetic scene
// (sim/model/laser_scene.h) for the laser types, the shape and 3D answers of
// sim/model/shape_detect.h and objects3d_detect.h for theirs, and a payload
// holding only a zero count for any other type. The streams themselves are played by tarsasim::ResultStream
// (sim/model/result_stream.h), which watches the on/off state kept here.
//
// Values a test may set in DeviceState::values (little-endian words):
//   "detect.single_payload"  bytes: the (5, 3, 4) payload instead of the scene's
//   "detect.single_images"   word: 0 sends the single result without images (default 1)
//   "detect.single_box"      word: 1 puts the box under the line (default 0)
//   "image.payload"          bytes: the (1, 10, 4) payload instead of the scene's images
// and read back:
//   "detectType"  the last switch word;  "detect.streaming", "capture.streaming"  0 or 1
#pragma once

#include <cstdint>
#include <string>

#include "sim/model/detect_payloads.h"
#include "sim/model/handler_registry.h"

namespace tarsasim {

// A word of the free store, or the default when it is missing or short.
uint32_t StateWord(DeviceState const& state, std::string const& key, uint32_t defaultValue);
void SetStateWord(DeviceState& state, std::string const& key, uint32_t value);

// The detect type of the single-detect answers: the one a test chose under
// "detect.type" (sim/model/shape_detect.h), else the one the last switch
// word names (0 before any switch; 18 for a mark word).
uint32_t CurrentDetectType(DeviceState const& state);
// Types whose results are laser profiles: 0, 1, 17, 20, 21.
bool IsLaserDetectType(uint32_t type);

// The scene as the device's current identity, regions and Q matrix see it.
LaserScene MakeScene(DeviceState const& state, SceneConfig const& config = SceneConfig{});

// The grey eye images of the scene as JPEG (left, right); empty on failure.
struct EncodedImages {
    std::vector<uint8_t> left, right;
};
EncodedImages EncodeSceneImages(LaserScene const& scene, bool box, int quality = 85);

// Trigger mode words (6, 36, 1) the simulated device applies: free run at
// the frame rate, or the software trigger (one continuous result per
// detection trigger (1, 7, 3) while continuous detection is on).
constexpr uint32_t kTriggerFreeRun = 0;
constexpr uint32_t kTriggerSoftware = 1;

// The handlers, for ResultStream, which wraps the on/off ones.
CommandReply OnSwitchDetectType(DeviceState& state, Frame const& request);
CommandReply OnSingleDetect(DeviceState& state, Frame const& request);
CommandReply OnDetectOnOff(DeviceState& state, Frame const& request);
CommandReply OnCaptureOn(DeviceState& state, Frame const& request);
CommandReply OnCaptureOff(DeviceState& state, Frame const& request);
CommandReply OnImageRequest(DeviceState& state, Frame const& request);

}  // namespace tarsasim
