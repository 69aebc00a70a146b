// The private data areas and the algorithm libraries of the simulated
// device (layout and state keys in sim/model/private_data.h).
#include <cstring>
#include <string>

#include "sim/model/handler_list.h"
#include "sim/model/private_data.h"

namespace tarsasim {

namespace {

const size_t kAreaNameSize = 64;
const size_t kHeaderSize = 8;

std::string AreaName(std::vector<uint8_t> const& payload)
{
    const size_t n = payload.size() < kAreaNameSize ? payload.size() : kAreaNameSize;
    // The field need not hold a NUL: a name that fills all 64 bytes is used whole. Bytes after the
    // first NUL are dropped, so two fields that differ only there name the same area.
    std::string name(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    return name.c_str();  // up to the first NUL
}

// Write of the key or kernel area: u32 0, u32 length, the scrambled data.
CommandHandler WriteWholeArea(std::string key)
{
    // The key is captured by value because the handler lives on in the registry long after this
    // function has returned.
    return [key](DeviceState& state, Frame const& request) {
        CommandReply reply;
        std::vector<uint8_t> const& p = request.payload;
        // The size test must stay first: it keeps the two reads inside the payload and the
        // subtraction from wrapping below zero. A payload of 12 bytes is accepted only with a
        // length word of 4.
        if (p.size() < kHeaderSize || ReadU32(p.data()) != 0 || ReadU32(p.data() + 4) != p.size() - kHeaderSize) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        // Replaces the old area completely, so a shorter write leaves no tail of the earlier data.
        // The bytes are stored as they came, still scrambled.
        state.values[key].assign(p.begin() + kHeaderSize, p.end());
        return reply;
    };
}

// Read of the key or kernel area: the whole area, whatever the host's
// capacity; nothing when it was never written.
CommandHandler ReadWholeArea(std::string key)
{
    return [key](DeviceState& state, Frame const& request) {
        CommandReply reply;
        // An area without a value is no error: the reply has no data frame and status 0.
        if (std::vector<uint8_t> const* data = FindValue(state, key)) {
            reply.AddData(request, *data);
        }
        return reply;
    };
}

}  // namespace

std::vector<uint8_t> ScrambleWithDevId(std::string const& devId, size_t start, std::vector<uint8_t> bytes)
{
    if (devId.empty()) {
        return bytes;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The DevID byte is chosen by the position in the area and not in this piece. With a DevID
        // of 5 characters and start 7, the first byte uses character 2, just as it would in a pass
        // over the whole area from 0. Applying the same XOR twice gives the original bytes.
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ static_cast<uint8_t>(devId[(start + i) % devId.size()]));
    }
    return bytes;
}

std::vector<uint8_t> AlgoLibRecord(std::string const& name)
{
    std::vector<uint8_t> record(kAlgoLibRecordSize, 0);
    // A longer name is cut at 108 bytes, and a name that fills the record has no NUL after it.
    std::memcpy(record.data(), name.data(), name.size() < kAlgoLibRecordSize ? name.size() : kAlgoLibRecordSize);
    return record;
}

// Both the list command and the data command use these names, so each default library listed also
// has data.
std::vector<std::string> DefaultAlgoLibNames() { return {"laserline", "shape", "model3d"}; }

// The name must not be empty, since its size is the divisor in the loop. The lengths are 650 bytes
// for laserline, 450 for shape and 550 for model3d.
std::vector<uint8_t> DefaultAlgoData(std::string const& name)
{
    // A recognisable pattern of a length that differs per library.
    std::vector<uint8_t> data(200 + 50 * name.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // Adding the index makes the repeats of the name differ, and the cast wraps the sum at
        // 256. For shape the first two bytes are 115 and 105 ('s' + 0, 'h' + 1).
        data[i] = static_cast<uint8_t>(name[i % name.size()] + i);
    }
    return data;
}

void RegisterPrivateDataHandlers(HandlerRegistry& registry)
{
    // Named areas: the 64-byte name field, then the data.
    registry.Add({7, 31, 1}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        if (request.payload.size() < kAreaNameSize) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        // Creates the area or replaces it whole. A payload of just the name field stores an empty
        // area.
        state.values[kPrivateAreaPrefix + AreaName(request.payload)].assign(
            request.payload.begin() + kAreaNameSize, request.payload.end());
        return reply;
    });
    registry.Add({7, 31, 2}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        if (request.payload.size() < kAreaNameSize) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        // The reply starts with the name field exactly as the host sent it, including bytes after
        // the NUL. For an unknown area it is these 64 bytes alone, still with status 0.
        std::vector<uint8_t> payload(request.payload.begin(), request.payload.begin() + kAreaNameSize);
        if (std::vector<uint8_t> const* data = FindValue(state, kPrivateAreaPrefix + AreaName(request.payload))) {
            payload.insert(payload.end(), data->begin(), data->end());
        }
        reply.AddData(request, payload);
        return reply;
    });

    // Read and write of an area have different item numbers; only the shared key ties them
    // together, so both lines of a pair must name the same one.
    registry.Add({6, 51, 1}, WriteWholeArea(kKeyDataKey));
    registry.Add({6, 50, 2}, ReadWholeArea(kKeyDataKey));
    registry.Add({6, 53, 1}, WriteWholeArea(kKernelDataKey));
    registry.Add({6, 52, 2}, ReadWholeArea(kKernelDataKey));

    // Custom area: u32 offset, u32 length, the data (scrambled by position).
    registry.Add({6, 49, 1}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        std::vector<uint8_t> const& p = request.payload;
        if (p.size() < kHeaderSize) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        const size_t offset = ReadU32(p.data());
        const size_t length = ReadU32(p.data() + 4);
        // The length word must match the data really sent, which also bounds the copy below. The
        // end of the write may reach the capacity but not pass it: offset 1048570 with 10 bytes
        // ends at 1048580, over 1048576, and is refused.
        if (length != p.size() - kHeaderSize || offset + length > kCustomAreaCapacity) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        std::vector<uint8_t>& area = state.values[kCustomDataKey];
        // The area only grows. Writing 4 bytes at offset 100 into an empty area makes it 104 bytes
        // long with zeros in the first 100, while a write inside it changes just its own bytes.
        if (area.size() < offset + length) {
            area.resize(offset + length, 0);
        }
        std::memcpy(area.data() + offset, p.data() + kHeaderSize, length);
        return reply;
    });
    // The bytes that exist from the offset, at most the length asked for;
    // nothing when none exist there.
    registry.Add({6, 48, 2}, [](DeviceState& state, Frame const& request) {
        CommandReply reply;
        std::vector<uint8_t> const& p = request.payload;
        if (p.size() < kHeaderSize) {
            reply.status = kPrivateDataRefused;
            return reply;
        }
        const size_t offset = ReadU32(p.data());
        const size_t length = ReadU32(p.data() + 4);
        std::vector<uint8_t> const* area = FindValue(state, kCustomDataKey);
        // The offset test comes first so that the subtraction below cannot wrap.
        if (area != nullptr && offset < area->size()) {
            // Sends the smaller of what is left and what was asked for: an area of 104 bytes read
            // from offset 100 with length 50 gives 4 bytes. The header words are not changed into
            // an error when the host asks for too much.
            const size_t n = area->size() - offset < length ? area->size() - offset : length;
            reply.AddData(request, std::vector<uint8_t>(area->begin() + static_cast<std::ptrdiff_t>(offset),
                                                        area->begin() + static_cast<std::ptrdiff_t>(offset + n)));
        }
        return reply;
    });

    // Algorithm libraries: u32 count, then the 108-byte records.
    registry.Add({6, 38, 2}, [](DeviceState& state, Frame const& request) {
        std::vector<uint8_t> records;
        // A stored list replaces the default one completely; the two are never merged.
        if (std::vector<uint8_t> const* stored = FindValue(state, kAlgoLibsKey)) {
            records = *stored;
        } else {
            for (std::string const& name : DefaultAlgoLibNames()) {
                std::vector<uint8_t> record = AlgoLibRecord(name);
                records.insert(records.end(), record.begin(), record.end());
            }
        }
        std::vector<uint8_t> payload;
        // The count is derived from the bytes, so a stored list must consist of whole 108-byte
        // records. The three defaults take 324 bytes, giving a count of 3 and a payload of 328
        // bytes.
        AppendU32(payload, static_cast<uint32_t>(records.size() / kAlgoLibRecordSize));
        payload.insert(payload.end(), records.begin(), records.end());
        CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });
    // The data of one library, named by a NUL-terminated text.
    registry.Add({6, 39, 2}, [](DeviceState& state, Frame const& request) {
        std::string name(request.payload.begin(), request.payload.end());
        // Cuts the name at the first NUL, so padding after it does not spoil the lookup.
        name = name.c_str();
        CommandReply reply;
        // Stored data wins, even for a default library. The built-in data is used only while no
        // list is stored, so a library in a stored list that has no data of its own is answered
        // without a data frame, even if it shares a default name.
        if (std::vector<uint8_t> const* data = FindValue(state, kAlgoDataPrefix + name)) {
            reply.AddData(request, *data);
        } else if (FindValue(state, kAlgoLibsKey) == nullptr) {
            for (std::string const& known : DefaultAlgoLibNames()) {
                if (known == name) {
                    reply.AddData(request, DefaultAlgoData(name));
                }
            }
        }
        return reply;
    });
}

}  // namespace tarsasim
