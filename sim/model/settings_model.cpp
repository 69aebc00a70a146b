// The device's settings as the simulated device keeps them: every setter of
// the command table stores its payload in the state, and every query answers
// from it with the payload size the host expects (set the exposure, then read
// it back). Values a host never set answer with defaults.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/model/detection_model.h"
#include "sim/model/handler_list.h"

namespace tarsasim {

namespace {

// A setting stored as the bytes of its reply.
struct StoredSetting {
    char const* name;
    Triple set;        // action 1 or 3; {0,0,0}: no setter
    Triple get;        // the query
    int replyAction;   // 4, or 2 for the queries answered with their own triple
    size_t size;       // bytes of the reply
    uint32_t defaultWord;
};

const StoredSetting kSettings[] = {
    {"expose", {4, 16, 1}, {4, 18, 2}, 4, 8, 0},
    {"awb", {4, 13, 1}, {4, 13, 2}, 4, 4, 1},
    {"denoise", {4, 15, 1}, {4, 15, 2}, 4, 4, 0},
    {"edgeImage", {4, 17, 1}, {4, 17, 2}, 4, 4, 0},
    {"detectThres", {2, 2, 1}, {2, 2, 2}, 4, 8, 0},
    {"eyeRoi", {7, 19, 1}, {7, 18, 2}, 2, 4, 0},
    {"exposeThresType", {7, 21, 1}, {7, 20, 2}, 2, 4, 0},
    {"exposeThresValue", {7, 23, 1}, {7, 22, 2}, 2, 4, 0},
    {"transPicMode", {1, 11, 3}, {1, 11, 2}, 4, 4, 0},
    {"triggerMode", {6, 36, 1}, {6, 37, 2}, 4, 4, 0},
    {"frameRate", {6, 17, 1}, {6, 17, 2}, 4, 4, 30},
    {"cameraGain", {3, 15, 1}, {3, 15, 2}, 4, 4, 1},
    {"gap", {3, 14, 1}, {3, 14, 2}, 4, 4, 0},
    {"enhancedDetection", {6, 22, 1}, {6, 22, 2}, 4, 4, 0},
    {"lowLevelLaser", {6, 23, 1}, {6, 23, 2}, 4, 4, 0},
    {"robotCalib", {6, 32, 1}, {6, 32, 2}, 4, 128, 0},
    {"laserThres", {2, 5, 1}, {2, 5, 2}, 4, 4, 0},
    {"circleOutput", {6, 24, 1}, {6, 24, 2}, 4, 12, 0},
    {"gangueParam", {7, 33, 1}, {7, 33, 2}, 4, 24, 0},
    {"calibration", {6, 11, 1}, {6, 11, 2}, 4, 4, 0},
    {"pointInterval", {6, 34, 1}, {6, 34, 2}, 4, 4, 0},
    {"baseHeight", {6, 35, 1}, {6, 35, 2}, 4, 4, 0},
    {"thirdServerPort", {7, 10, 3}, {7, 10, 2}, 4, 4, 0},
    {"thirdTransImage", {7, 3, 1}, {7, 3, 2}, 4, 1, 0},
    {"detectParam", {6, 1, 1}, {6, 1, 2}, 4, 8, 0},
    {"circleThirdParam", {6, 25, 1}, {6, 25, 2}, 4, 8, 0},
};

// Setters without a query; the state keeps what they carried.
const std::pair<char const*, Triple> kWriteOnly[] = {
    {"acc", {6, 19, 1}},          {"dynamicRoi", {6, 18, 1}},    {"detectMode", {6, 21, 1}},
    {"laserDetectMode", {6, 33, 3}}, {"detectObjectCount", {8, 22, 1}}, {"logType", {8, 18, 1}},
    {"debugCode", {8, 8, 1}},     {"deviceName", {1, 128, 1}},   {"detectType", {6, 16, 1}},
    {"model3D", {6, 1, 3}},
};

std::vector<uint8_t> DefaultValue(StoredSetting const& s)
{
    std::vector<uint8_t> value(s.size, 0);
    for (size_t i = 0; i < 4 && i < s.size; ++i) {
        value[i] = static_cast<uint8_t>(s.defaultWord >> (8 * i));
    }
    return value;
}

std::vector<uint8_t>& Value(DeviceState& state, StoredSetting const& s)
{
    auto it = state.values.find(s.name);
    if (it == state.values.end()) {
        it = state.values.emplace(s.name, DefaultValue(s)).first;
    }
    return it->second;
}

// A fixed-size text field (zero-filled) as the device sends texts.
std::vector<uint8_t> TextField(std::string const& text, size_t size)
{
    std::vector<uint8_t> field(size, 0);
    std::memcpy(field.data(), text.data(), text.size() < size - 1 ? text.size() : size - 1);
    return field;
}

std::string DottedText(std::vector<uint8_t> const& ip)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip.size() > 0 ? ip[0] : 0, ip.size() > 1 ? ip[1] : 0,
                  ip.size() > 2 ? ip[2] : 0, ip.size() > 3 ? ip[3] : 0);
    return text;
}

std::vector<uint8_t> Stored(DeviceState& state, char const* name, std::vector<uint8_t> const& fallback)
{
    auto it = state.values.find(name);
    return it == state.values.end() ? fallback : it->second;
}

void RegisterStored(HandlerRegistry& registry, StoredSetting const& s)
{
    if (s.set.group != 0) {
        registry.Add(s.set, [s](DeviceState& state, Frame const& request) {
            std::vector<uint8_t>& value = Value(state, s);
            if (s.size == 1) {
                // A word that the device reports back as one byte.
                value.assign(1, request.payload.empty() ? 0 : request.payload[0]);
            } else if (std::string(s.name) == "detectParam" || std::string(s.name) == "circleThirdParam") {
                value = request.payload;  // variable length: kept as sent
            } else {
                std::vector<uint8_t> stored(request.payload);
                stored.resize(s.size, 0);
                value = stored;
            }
            return CommandReply{};
        });
    }
    registry.Add(s.get, [s](DeviceState& state, Frame const& request) {
        CommandReply reply;
        reply.AddData(request, Value(state, s), s.replyAction);
        return reply;
    });
}

}  // namespace

void RegisterSettingsHandlers(HandlerRegistry& registry)
{
    for (StoredSetting const& s : kSettings) {
        RegisterStored(registry, s);
    }
    // Trigger mode: 0 runs free at the frame rate, 1 is the software
    // trigger (one continuous result per detection trigger, ResultStream).
    // Other modes (hardware lines the simulated device does not have) are
    // accepted with status 0 and not applied: the mode read back stays, as
    // a device answers a mode it does not offer.
    registry.Add({6, 36, 1}, [](DeviceState& state, Frame const& request) {
        const uint32_t mode = request.payload.size() >= 4 ? ReadU32(request.payload.data()) : 0xFFFFFFFFu;
        if (mode == kTriggerFreeRun || mode == kTriggerSoftware) {
            std::vector<uint8_t> word(4, 0);
            PutU32(word.data(), mode);
            state.values["triggerMode"] = word;
        }
        return CommandReply{};
    });
    for (auto const& w : kWriteOnly) {
        const std::string name = w.first;
        registry.Add(w.second, [name](DeviceState& state, Frame const& request) {
            state.values[name] = request.payload;
            return CommandReply{};
        });
    }

    // Detection regions: 32 bytes, left then right; read back by (2, 7, 3).
    registry.Add({2, 3, 1}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        if (request.payload.size() != 32) {
            reply.status = -79993;
            return reply;
        }
        for (int i = 0; i < 4; ++i) {
            state.leftRegion.words[static_cast<size_t>(i)] = static_cast<int32_t>(ReadU32(&request.payload[4 * i]));
            state.rightRegion.words[static_cast<size_t>(i)] =
                static_cast<int32_t>(ReadU32(&request.payload[16 + 4 * i]));
        }
        return reply;
    });

    // Third server address: 4 bytes in, a 16-byte dotted text out.
    registry.Add({7, 1, 3}, [](DeviceState& state, Frame const& request) {
        state.values["thirdServerIP"] = request.payload;
        return CommandReply{};
    });
    registry.Add({7, 1, 2}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        reply.AddData(request, TextField(DottedText(Stored(state, "thirdServerIP", {0, 0, 0, 0})), 16));
        return reply;
    });

    // Second adapter: a 16-byte text in, a 64-byte text out.
    registry.Add({7, 32, 1}, [](DeviceState& state, Frame const& request) {
        state.values["secondAdapter"] = request.payload;
        return CommandReply{};
    });
    registry.Add({7, 32, 2}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> text = Stored(state, "secondAdapter", {'0', '.', '0', '.', '0', '.', '0'});
        std::string value(text.begin(), text.end());
        value = value.c_str();  // up to the first NUL
        CommandReply reply;
        reply.AddData(request, TextField(value, 64));
        return reply;
    });

    // Wired network: address (3, 3, 1), value (3, 4, 1), gateway (3, 5, 1),
    // kept as sent and reported in the 30-byte record A B C D E F.
    registry.Add({3, 3, 1}, [](DeviceState& state, Frame const& request) {
        state.values["netAddress"] = request.payload;
        return CommandReply{};
    });
    registry.Add({3, 4, 1}, [](DeviceState& state, Frame const& request) {
        state.values["netValue"] = request.payload;
        return CommandReply{};
    });
    registry.Add({3, 5, 1}, [](DeviceState& state, Frame const& request) {
        state.values["netGateway"] = request.payload;
        return CommandReply{};
    });
    registry.Add({1, 124, 2}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> record(30, 0);
        auto put = [&record](size_t offset, std::vector<uint8_t> const& bytes, size_t size) {
            for (size_t i = 0; i < size && i < bytes.size(); ++i) {
                record[offset + i] = bytes[i];
            }
        };
        put(0, Stored(state, "netAddress", {}), 4);
        put(8, Stored(state, "netValue", {}), 6);
        put(20, Stored(state, "netGateway", {}), 4);
        CommandReply reply;
        reply.AddData(request, record);
        return reply;
    });

    // Wireless list: the text the host configured, after the device's own
    // "koltaserver" entry.
    registry.Add({7, 5, 3}, [](DeviceState& state, Frame const& request) {
        state.values["wifi"] = request.payload;
        return CommandReply{};
    });
    registry.Add({7, 5, 2}, [](DeviceState& state, Frame const& request) {
        std::string text = "koltaserver\tkolta\t00:00:00:00:00:00\topen\t\n";
        std::vector<uint8_t> configured = Stored(state, "wifi", {});
        text.append(configured.begin(), configured.end());
        CommandReply reply;
        reply.AddData(request, std::vector<uint8_t>(text.begin(), text.end()));
        return reply;
    });
}

}  // namespace tarsasim
