/*
 * Handles the detection, capture and image commands by reading and changing the device state. The
 * switch and on/off handlers only store a word and reply without data, while the single-detect and
 * image handlers compute their frame from the state at the time of the request. For a laser type
 * the path runs from the state to a scene, from there to a profile and encoded images, and then to
 * the payload builders. Nothing is kept outside the state, so a later command sees an earlier one
 * only through the stored words.
 */
#include "sim/model/detection_model.h"

#include "sim/model/handler_list.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"

namespace tarsasim {

namespace {

// The same key as the settings model, which keeps the switch word too.
const char kSwitchKey[] = "detectType";
const char kDetectingKey[] = "detect.streaming";
const char kCapturingKey[] = "capture.streaming";
const uint32_t kNoSwitch = 0xFFFFFFFEu;  // never sent by a host: "no switch yet"

// Reads the first word of the payload; a payload under 4 bytes yields the default, and further
// bytes are ignored.
uint32_t RequestWord(Frame const& request, uint32_t defaultValue)
{
    return request.payload.size() >= 4 ? ReadU32(request.payload.data()) : defaultValue;
}

}  // namespace

uint32_t StateWord(DeviceState const& state, std::string const& key, uint32_t defaultValue)
{
    std::vector<uint8_t> const* bytes = FindValue(state, key);
    return bytes != nullptr && bytes->size() >= 4 ? ReadU32(bytes->data()) : defaultValue;
}

void SetStateWord(DeviceState& state, std::string const& key, uint32_t value)
{
    std::vector<uint8_t> bytes;
    AppendU32(bytes, value);
    state.values[key] = bytes;
}

uint32_t CurrentDetectType(DeviceState const& state)
{
    // A chosen type wins over whatever the host switched to; 0xFFFFFFFF means none was chosen.
    const uint32_t chosen = ShapeDetectType(state);
    if (chosen != 0xFFFFFFFFu) {
        return chosen;
    }
    // The host sends 0xFFFFFFFF for type 0, 0 for 17, 3 for 20 and the
    // mark word for 18 and 19.
    switch (const uint32_t word = StateWord(state, kSwitchKey, kNoSwitch)) {
    // No switch yet and the host's word for type 0 lead to the same answer, but the first needs
    // its own value because a stored 0 already means type 17.
    case kNoSwitch:
    case 0xFFFFFFFFu:
        return 0;
    case 0:
        return 17;
    case 3:
        return 20;
    default:
        (void)word;
        // Types 18 and 19 arrive as the same kind of word and cannot be told apart here, so both
        // are reported as 18.
        return 18;
    }
}

bool IsLaserDetectType(uint32_t type)
{
    return type == 0 || type == 1 || type == 17 || type == 20 || type == 21;
}

LaserScene MakeScene(DeviceState const& state, SceneConfig const& config)
{
    return LaserScene(config, state.identity.qMatrix, state.identity.fixedDistance, state.leftRegion,
                      state.rightRegion, state.identity.width, state.identity.height);
}

EncodedImages EncodeSceneImages(LaserScene const& scene, bool box, int quality)
{
    const LaserScene::EyeImages images = scene.RenderImages(box);
    EncodedImages encoded;
    encoded.left = EncodeGreyJpeg(images.left, images.leftWidth, images.leftHeight, quality);
    encoded.right = EncodeGreyJpeg(images.right, images.rightWidth, images.rightHeight, quality);
    return encoded;
}

CommandReply OnSwitchDetectType(DeviceState& state, Frame const& request)
{
    // A request without a full word is stored as 0, which CurrentDetectType reads as type 17.
    SetStateWord(state, kSwitchKey, RequestWord(request, 0));
    return CommandReply{};
}

// The first source that applies gives the payload: the stored bytes, the laser scene, the shape
// answer, the 3D answer, and last a lone zero count. Stored bytes are used whatever the detect
// type, even when they are empty.
CommandReply OnSingleDetect(DeviceState& state, Frame const& request)
{
    CommandReply reply;
    std::vector<uint8_t> payload;
    if (std::vector<uint8_t> const* given = FindValue(state, "detect.single_payload")) {
        payload = *given;
    } else if (IsLaserDetectType(CurrentDetectType(state))) {
        const LaserScene scene = MakeScene(state);
        const bool box = StateWord(state, "detect.single_box", 0) != 0;
        // Left empty when images are switched off, which makes LaserPayload drop the whole image
        // section, lengths included.
        EncodedImages images;
        if (StateWord(state, "detect.single_images", 1) != 0) {
            images = EncodeSceneImages(scene, box);
        }
        // The default leader has no marker, so the payload starts with the point count. The same
        // `box` goes to images and profile, so that they show the same scene.
        payload = LaserPayload(LaserLeader{}, scene.Profile(box), images.left, images.right);
    } else if (!MakeShapeResultPayload(state, CurrentDetectType(state), request.payload, payload) &&
               !MakeObjects3DResultPayload(state, CurrentDetectType(state), payload)) {
        // Drops anything the two attempts may have left, so the payload is exactly four zero
        // bytes.
        payload.clear();
        AppendU32(payload, 0);
    }
    // The reply triple is fixed, so both commands served by this handler get the same frame kind;
    // the request's id ties it to its request.
    reply.frames.push_back(MakeFrame(Triple{5, 3, 4}, request.uniqueId, std::move(payload)));
    return reply;
}

CommandReply OnDetectOnOff(DeviceState& state, Frame const& request)
{
    // Any non-zero word is stored as 1, so a 5 reads back as 1; a payload without a full word
    // turns detection off.
    SetStateWord(state, kDetectingKey, RequestWord(request, 0) != 0 ? 1 : 0);
    return CommandReply{};
}

CommandReply OnCaptureOn(DeviceState& state, Frame const&)
{
    SetStateWord(state, kCapturingKey, 1);
    return CommandReply{};
}

CommandReply OnCaptureOff(DeviceState& state, Frame const&)
{
    // The device's stop command ends a detection as well.
    SetStateWord(state, kCapturingKey, 0);
    SetStateWord(state, kDetectingKey, 0);
    return CommandReply{};
}

CommandReply OnImageRequest(DeviceState& state, Frame const& request)
{
    std::vector<uint8_t> payload;
    if (std::vector<uint8_t> const* given = FindValue(state, "image.payload")) {
        payload = *given;
    } else {
        // The box is never drawn here, whatever "detect.single_box" says. If encoding fails, the
        // payload still carries two zero lengths.
        const EncodedImages images = EncodeSceneImages(MakeScene(state), false);
        payload = ImagePayload(images.left, images.right);
    }
    CommandReply reply;
    reply.AddData(request, std::move(payload));
    return reply;
}

void RegisterDetectionHandlers(HandlerRegistry& registry)
{
    registry.Add({6, 16, 1}, OnSwitchDetectType);
    // Both triples share one handler, which does not look at which of them arrived, so a repeat
    // after a reconnect is answered like the first request.
    registry.Add({1, 7, 3}, OnSingleDetect);
    registry.Add({5, 17, 2}, OnSingleDetect);
    registry.Add({8, 7, 3}, OnDetectOnOff);
    registry.Add({1, 4, 3}, OnCaptureOn);
    registry.Add({1, 3, 3}, OnCaptureOff);
    registry.Add({1, 10, 3}, OnImageRequest);
}

}  // namespace tarsasim
