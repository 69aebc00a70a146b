// The command frame as the simulated device reads and writes it.
//
// This codec is written apart from the library's own so that the simulator is
// an independent check of the bytes the library sends:
//
//   offset 0   4  "cmds"
//          4   4  unique id (little-endian)
//          8   2  item
//         10   1  action
//         11   1  group
//         12   4  reserved (0xFFFFFFFF)
//         16   4  payload length N (signed)
//         20   N  payload
//       20+N   4  "cmde"
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsasim {

// The device's TCP command port.
constexpr uint16_t kDevicePort = 6677;
// Bytes of a frame around its payload (head, identity, length, tail).
constexpr size_t kFrameOverhead = 24;
// Largest payload the simulator's decoder accepts; a longer length field is
// taken as junk.
constexpr uint32_t kMaxPayload = 64u * 1024u * 1024u;

// Group, item and action of a command or frame.
struct Triple {
    int group = 0;
    int item = 0;
    int action = 0;

    bool operator<(Triple const& other) const;
    bool operator==(Triple const& other) const;
    bool operator!=(Triple const& other) const { return !(*this == other); }
};

struct Frame {
    uint32_t uniqueId = 0;
    int group = 0;   // 8 bits on the wire
    int item = 0;    // 16 bits on the wire
    int action = 0;  // 8 bits on the wire
    uint32_t reserved = 0xFFFFFFFFu;
    std::vector<uint8_t> payload;

    Triple triple() const { return Triple{group, item, action}; }
};

// Builds a frame of the given identity and payload.
Frame MakeFrame(Triple triple, uint32_t uniqueId, std::vector<uint8_t> payload = {});

// The exact bytes of a frame (24 + payload size).
std::vector<uint8_t> EncodeFrame(Frame const& frame);

enum class DecodeResult {
    kOk,
    kTooShort,   // fewer than 24 bytes, or fewer than the length field announces
    kBadHead,    // does not begin with "cmds"
    kBadLength,  // negative length field, or one that disagrees with the size given
    kBadTail,    // does not end with "cmde"
};

// Decodes exactly one frame of `size` bytes.
DecodeResult DecodeFrame(uint8_t const* data, size_t size, Frame& frame);

// One frame cut out of a byte stream, with its exact bytes.
struct ReceivedFrame {
    std::vector<uint8_t> bytes;
    Frame frame;
    bool tailOk = false;  // false: the frame's last four bytes are not "cmde"
};

// Cuts frames out of a byte stream fed in arbitrary pieces. Bytes before a
// head marker are skipped as junk (and counted); a length field that is
// negative or larger than kMaxPayload makes the decoder skip that marker.
class FrameStreamDecoder {
public:
    void Feed(uint8_t const* data, size_t size);
    // Takes the next whole frame; false when none is complete yet.
    bool Next(ReceivedFrame& out);
    // Bytes skipped so far because they were not part of a frame.
    size_t JunkBytes() const { return m_junk; }
    // Bytes waiting for the rest of their frame.
    size_t Buffered() const { return m_buffer.size() - m_start; }

private:
    void _Compact();

    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
    size_t m_junk = 0;
};

// Little-endian helpers for payload builders and handlers.
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendI32(std::vector<uint8_t>& out, int32_t value);
void AppendDouble(std::vector<uint8_t>& out, double value);
// The same, overwriting the bytes at `out`.
void PutU32(uint8_t* out, uint32_t value);
void PutDouble(uint8_t* out, double value);
uint32_t ReadU32(uint8_t const* data);

}  // namespace tarsasim
