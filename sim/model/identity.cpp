// The commands a host sends when it opens the device: initialise (1, 1, 1),
// status (1, 12, 2), versions (7, 11, 2), detection regions (2, 7, 3),
// Q matrix (8, 3, 2) and fixed distance (3, 16, 2).
#include <cstring>
#include <string>

#include "sim/model/handler_list.h"

namespace tarsasim {

namespace {

// Every version text takes a fixed 100 bytes, so the host can find the n-th one at offset 100 n.
const size_t kVersionRecordSize = 100;

void AppendVersionRecord(std::vector<uint8_t>& out, std::string const& text)
{
    const size_t begin = out.size();
    out.resize(begin + kVersionRecordSize, 0);
    // At most 99 bytes are copied, so the last byte of the record stays 0 and ends the text. A
    // text of 120 characters is cut to 99; one of 10 leaves 90 zero bytes behind it.
    const size_t copied = text.size() < kVersionRecordSize - 1 ? text.size() : kVersionRecordSize - 1;
    std::memcpy(out.data() + begin, text.data(), copied);
}

void AppendRegion(std::vector<uint8_t>& out, RegionWords const& region)
{
    // The words go out in their stored order, which the scene code reads as x, width, y, height.
    for (int32_t word : region.words) {
        AppendI32(out, word);
    }
}

}  // namespace

// The read handlers below look at the state when a request arrives, not at registration, so later
// changes to the state show up in the next reply. They ignore the request's payload and use the
// frame only to address the reply.
void RegisterIdentityHandlers(HandlerRegistry& registry)
{
    // An empty reply means no data frame and end status 0, and the state is left as it is.
    registry.Add({1, 1, 1}, [](DeviceState&, Frame const&) { return CommandReply{}; });

    registry.Add({1, 12, 2}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        std::vector<uint8_t> payload;
        AppendU32(payload, state.systemStatus);
        reply.AddData(request, payload);
        return reply;
    });

    registry.Add({7, 11, 2}, [](DeviceState& state, Frame const& request) {
        DeviceIdentity const& id = state.identity;
        std::vector<uint8_t> payload;
        // The order of this list is the layout of the reply: ten records, 1000 bytes in all.
        // Moving an entry would make the host read one version as another.
        for (std::string const* text : {&id.appVersion, &id.cameraVersion, &id.algoVersion, &id.apkVersion,
                                        &id.devId, &id.wifiVersion, &id.hdmiVersion, &id.reservedVersion,
                                        &id.koltaEyeVersion, &id.additionalVersion}) {
            AppendVersionRecord(payload, *text);
        }
        CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });

    registry.Add({2, 7, 3}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> payload;
        AppendRegion(payload, state.leftRegion);
        AppendRegion(payload, state.rightRegion);
        CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });

    registry.Add({8, 3, 2}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> payload;
        // Sixteen doubles, 128 bytes. The simulated detections project with this same matrix, so
        // the host can reproduce their pixels.
        for (double value : state.identity.qMatrix) {
            AppendDouble(payload, value);
        }
        CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });

    registry.Add({3, 16, 2}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> payload;
        AppendU32(payload, state.identity.fixedDistance);
        CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });
}

}  // namespace tarsasim
