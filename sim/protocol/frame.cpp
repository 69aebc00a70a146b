/*
 * Converts frames to and from their little-endian wire form, as whole buffers or out of a byte
 * stream. A frame is a head marker, id, item, action, group, reserved word, payload length,
 * payload and tail marker. EncodeFrame and DecodeFrame handle exactly one frame, while
 * FrameStreamDecoder collects chunks of any size and cuts frames out of them. After each Feed,
 * Next is to be called until it returns false, since one chunk can complete several frames.
 */
#include "sim/protocol/frame.h"

#include <cstring>
#include <tuple>

namespace tarsasim {

namespace {

const uint8_t kHead[4] = {'c', 'm', 'd', 's'};
const uint8_t kTail[4] = {'c', 'm', 'd', 'e'};
const size_t kLengthOffset = 16;
const size_t kPayloadOffset = 20;

int32_t ReadI32(uint8_t const* data)
{
    return static_cast<int32_t>(ReadU32(data));
}

}  // namespace

bool Triple::operator<(Triple const& other) const
{
    // Compares group first, then item, then action, so {6, 12, 1} sorts before {7, 13, 1}.
    return std::tie(group, item, action) < std::tie(other.group, other.item, other.action);
}

bool Triple::operator==(Triple const& other) const
{
    return group == other.group && item == other.item && action == other.action;
}

Frame MakeFrame(Triple triple, uint32_t uniqueId, std::vector<uint8_t> payload)
{
    Frame frame;
    frame.uniqueId = uniqueId;
    frame.group = triple.group;
    frame.item = triple.item;
    frame.action = triple.action;
    frame.payload = std::move(payload);
    return frame;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Shifting puts the low byte first whatever the host's byte order: 0x01020304 becomes 04
        // 03 02 01.
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void AppendI32(std::vector<uint8_t>& out, int32_t value)
{
    AppendU32(out, static_cast<uint32_t>(value));
}

void AppendDouble(std::vector<uint8_t>& out, double value)
{
    uint64_t bits = 0;
    // Copying the bits is the defined way to see a double as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

void PutU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutDouble(uint8_t* out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

uint32_t ReadU32(uint8_t const* data)
{
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // not fit a signed int.
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

std::vector<uint8_t> EncodeFrame(Frame const& frame)
{
    std::vector<uint8_t> out;
    out.reserve(kFrameOverhead + frame.payload.size());
    out.insert(out.end(), kHead, kHead + 4);
    AppendU32(out, frame.uniqueId);
    // The wire order differs from the triple's: item in two bytes, then action, then group. {6,
    // 12, 1} becomes 0C 00 01 06. Higher bits of action and group are dropped.
    out.push_back(static_cast<uint8_t>(frame.item & 0xFF));
    out.push_back(static_cast<uint8_t>((frame.item >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(frame.action & 0xFF));
    out.push_back(static_cast<uint8_t>(frame.group & 0xFF));
    AppendU32(out, frame.reserved);
    AppendU32(out, static_cast<uint32_t>(frame.payload.size()));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    out.insert(out.end(), kTail, kTail + 4);
    return out;
}

DecodeResult DecodeFrame(uint8_t const* data, size_t size, Frame& frame)
{
    if (data == nullptr || size < kFrameOverhead) {
        return DecodeResult::kTooShort;
    }
    if (std::memcmp(data, kHead, 4) != 0) {
        return DecodeResult::kBadHead;
    }
    const int32_t length = ReadI32(data + kLengthOffset);
    // Tested while still signed; after the cast to size_t a negative length would look enormous.
    if (length < 0) {
        return DecodeResult::kBadLength;
    }
    const size_t whole = kFrameOverhead + static_cast<size_t>(length);
    if (size < whole) {
        return DecodeResult::kTooShort;
    }
    // Missing bytes were reported above as too short, so here the buffer has bytes beyond the
    // frame.
    if (size != whole) {
        return DecodeResult::kBadLength;
    }
    if (std::memcmp(data + whole - 4, kTail, 4) != 0) {
        return DecodeResult::kBadTail;
    }
    // The fields are filled after the last check, so a failed decode leaves the caller's frame
    // untouched.
    frame.uniqueId = ReadU32(data + 4);
    frame.item = data[8] | (data[9] << 8);
    frame.action = data[10];
    frame.group = data[11];
    frame.reserved = ReadU32(data + 12);
    frame.payload.assign(data + kPayloadOffset, data + kPayloadOffset + length);
    return DecodeResult::kOk;
}

void FrameStreamDecoder::Feed(uint8_t const* data, size_t size)
{
    if (data != nullptr && size > 0) {
        m_buffer.insert(m_buffer.end(), data, data + size);
    }
}

void FrameStreamDecoder::_Compact()
{
    // Erasing moves the unread bytes, so it waits until 65536 bytes or half of the buffer have
    // been consumed. It can invalidate pointers into the buffer, which is why Next fetches begin
    // again afterwards.
    if (m_start > 0 && (m_start >= 65536 || m_start * 2 >= m_buffer.size())) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
}

bool FrameStreamDecoder::Next(ReceivedFrame& out)
{
    for (;;) {
        const size_t available = m_buffer.size() - m_start;
        uint8_t const* begin = m_buffer.data() + m_start;
        // Skip to the first head marker; keep a trailing partial marker.
        size_t position = 0;
        while (position < available) {
            // Near the end fewer than 4 bytes are compared, so a buffer ending in "cm" keeps those
            // two until the next Feed completes or disproves the marker.
            const size_t compared = available - position < 4 ? available - position : 4;
            if (std::memcmp(begin + position, kHead, compared) == 0) {
                break;
            }
            ++position;
        }
        m_junk += position;
        m_start += position;
        _Compact();
        begin = m_buffer.data() + m_start;
        const size_t remaining = m_buffer.size() - m_start;
        if (remaining < kPayloadOffset) {
            return false;
        }
        const int32_t length = ReadI32(begin + kLengthOffset);
        // The upper limit keeps a damaged length from making the decoder wait for data that never
        // comes. Stepping a single byte lets a real marker inside the rejected bytes still be
        // found.
        if (length < 0 || static_cast<uint32_t>(length) > kMaxPayload) {
            // Not a frame: step over this marker and look for the next one.
            m_junk += 1;
            m_start += 1;
            continue;
        }
        const size_t whole = kFrameOverhead + static_cast<size_t>(length);
        if (remaining < whole) {
            return false;
        }
        out.bytes.assign(begin, begin + whole);
        // Head and length have been checked by now and the size is exact, so the tail is the one
        // thing that can still fail.
        out.tailOk = DecodeFrame(out.bytes.data(), whole, out.frame) == DecodeResult::kOk;
        if (!out.tailOk) {
            // Still report what it holds so that tests can see the bad frame.
            out.frame.uniqueId = ReadU32(begin + 4);
            out.frame.item = begin[8] | (begin[9] << 8);
            out.frame.action = begin[10];
            out.frame.group = begin[11];
            out.frame.reserved = ReadU32(begin + 12);
            out.frame.payload.assign(begin + kPayloadOffset, begin + kPayloadOffset + length);
        }
        // A frame with a bad tail is consumed whole as well, and its bytes do not count as junk.
        m_start += whole;
        _Compact();
        return true;
    }
}

}  // namespace tarsasim
