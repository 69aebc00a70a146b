// The simulator's own frame codec against hand-written byte fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/protocol/frame.h"

namespace {

using tarsasim::DecodeFrame;
using tarsasim::DecodeResult;
using tarsasim::EncodeFrame;
using tarsasim::Frame;
using tarsasim::FrameStreamDecoder;
using tarsasim::MakeFrame;
using tarsasim::ReceivedFrame;
using Bytes = std::vector<uint8_t>;

// Group 1, item 12, action 2, unique id 0x01020304, no payload.
const Bytes kStatusQuery = {0x63, 0x6D, 0x64, 0x73, 0x04, 0x03, 0x02, 0x01, 0x0C, 0x00, 0x02, 0x01,
                            0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x63, 0x6D, 0x64, 0x65};
// Group 9, item 3, action 6 (end), unique id 7, status -10014 (0xFFFFD8E2).
const Bytes kBusyEnd = {0x63, 0x6D, 0x64, 0x73, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x06, 0x09, 0xFF, 0xFF,
                        0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00, 0xE2, 0xD8, 0xFF, 0xFF, 0x63, 0x6D, 0x64, 0x65};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Next returns false once no complete frame is left, so a call after each Feed takes out all that
// can be cut so far and leaves a partial frame in the decoder for the next Feed.
std::vector<ReceivedFrame> Drain(FrameStreamDecoder& decoder)
{
    std::vector<ReceivedFrame> out;
    ReceivedFrame frame;
    while (decoder.Next(frame)) out.push_back(frame);
    return out;
}

TEST(SimFrameCodec, EncodesTheFixturesByteForByte)
{
    // The triple is written group, item, action, but goes out as item in two bytes, then action,
    // then group: {1, 12, 2} becomes 0C 00 02 01. The id 0x01020304 goes out low byte first, as 04
    // 03 02 01.
    EXPECT_EQ(EncodeFrame(MakeFrame({1, 12, 2}, 0x01020304)), kStatusQuery);
    EXPECT_EQ(EncodeFrame(MakeFrame({9, 3, 6}, 7, {0xE2, 0xD8, 0xFF, 0xFF})), kBusyEnd);
}

TEST(SimFrameCodec, CutsWideFieldsToTheirWireSize)
{
    // Item 0x1ABCD -> 0xABCD, action 0x106 -> 0x06, group 0x209 -> 0x09.
    const Bytes bytes = EncodeFrame(MakeFrame({0x209, 0x1ABCD, 0x106}, 1));
    // Offsets 8 to 11 hold the item, low byte first, then one byte each for action and group. They
    // follow the 4-byte head marker and the 4-byte unique id.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{0xCD, 0xAB, 0x06, 0x09}));
}

TEST(SimFrameCodec, DecodesOrRejectsOneFrame)
{
    Bytes badTail = kBusyEnd;
    // The length field still fits the buffer, so the closing marker is the only thing wrong with
    // this frame.
    badTail.back() = 'x';
    Bytes badHead = kStatusQuery;
    badHead[0] = 'C';
    Bytes negative = kStatusQuery;
    // Byte 19 is the top byte of the little-endian length at offsets 16 to 19. Setting it to 0x80
    // gives 0x80000000, which is negative as a signed number and must be refused as a length, not
    // taken for a frame that is still too short.
    negative[19] = 0x80;
    struct Case {
        char const* name;
        Bytes bytes;
        DecodeResult expected;
    };
    // A frame without payload is 24 bytes, so 23 is too short whatever it holds. The busy end
    // needs 24 + 4 = 28 bytes and gets 27. One byte too many is an error as well, because
    // DecodeFrame expects the buffer to hold exactly one frame.
    const std::vector<Case> cases = {
        {"status query", kStatusQuery, DecodeResult::kOk},
        {"busy end", kBusyEnd, DecodeResult::kOk},
        {"23 bytes", Bytes(kStatusQuery.begin(), kStatusQuery.end() - 1), DecodeResult::kTooShort},
        {"payload cut short", Bytes(kBusyEnd.begin(), kBusyEnd.end() - 1), DecodeResult::kTooShort},
        {"bytes after the tail", Concat({kStatusQuery, {0}}), DecodeResult::kBadLength},
        {"negative length", negative, DecodeResult::kBadLength},
        {"wrong head", badHead, DecodeResult::kBadHead},
        {"wrong tail", badTail, DecodeResult::kBadTail},
    };
    for (Case const& c : cases) {
        Frame frame;
        EXPECT_EQ(DecodeFrame(c.bytes.data(), c.bytes.size(), frame), c.expected) << c.name;
    }
    Frame end;
    // The table above compares only the result code, so one frame with a payload is decoded again
    // to look at its fields.
    ASSERT_EQ(DecodeFrame(kBusyEnd.data(), kBusyEnd.size(), end), DecodeResult::kOk);
    EXPECT_EQ(end.group, 9);
    EXPECT_EQ(end.item, 3);
    EXPECT_EQ(end.action, 6);
    EXPECT_EQ(end.uniqueId, 7u);
    EXPECT_EQ(end.reserved, 0xFFFFFFFFu);
    EXPECT_EQ(end.payload, (Bytes{0xE2, 0xD8, 0xFF, 0xFF}));
}

TEST(SimFrameStream, CutsFramesFedInAnyPieces)
{
    const Bytes stream = Concat({kStatusQuery, kBusyEnd, kStatusQuery});
    // The stream is 24 + 28 + 24 = 76 bytes. Pieces of 1 and 3 cut through markers and header
    // fields, 23 stops one byte before the first frame ends, 24 ends exactly on it, 25 takes the
    // first byte of the next frame along, and the last size feeds everything at once.
    for (size_t piece : {size_t(1), size_t(3), size_t(23), size_t(24), size_t(25), stream.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        FrameStreamDecoder decoder;
        std::vector<ReceivedFrame> frames;
        for (size_t offset = 0; offset < stream.size(); offset += piece) {
            // The last piece is cut to what is left: with pieces of 25 the offsets are 0, 25, 50
            // and 75, and the final Feed gets one byte.
            decoder.Feed(stream.data() + offset, std::min(piece, stream.size() - offset));
            for (ReceivedFrame& frame : Drain(decoder)) frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].bytes, kStatusQuery);
        EXPECT_EQ(frames[1].bytes, kBusyEnd);
        EXPECT_EQ(frames[2].bytes, kStatusQuery);
        EXPECT_EQ(decoder.JunkBytes(), 0u);
        EXPECT_EQ(decoder.Buffered(), 0u);
    }
}

TEST(SimFrameStream, SkipsJunkAndImpossibleLengths)
{
    // The last four bytes are the length 0x7FFFFFFF. A decoder that believed it would wait for 2
    // GiB of payload and swallow the good frame behind it.
    Bytes hugeLength = {'c', 'm', 'd', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    struct Case {
        char const* name;
        Bytes junk;
    };
    const std::vector<Case> cases = {
        {"three bytes", {1, 2, 3}},
        {"a partial marker", {'c', 'm', 'd'}},
        {"a repeated partial marker", {'c', 'm', 'c', 'm', 'd'}},
        {"a marker with a length beyond 64 MiB", hugeLength},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameStreamDecoder decoder;
        const Bytes stream = Concat({c.junk, kBusyEnd});
        // Fed in two pieces split inside the junk's end, to test the kept tail.
        const size_t split = c.junk.size() - 1;
        // For the partial marker this feeds "cm", then "d" followed by the real "cmds". The
        // decoder has to hold on to "cm", since it could begin a marker, and still give it up as
        // junk later.
        decoder.Feed(stream.data(), split);
        EXPECT_TRUE(Drain(decoder).empty());
        decoder.Feed(stream.data() + split, stream.size() - split);
        const auto frames = Drain(decoder);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, kBusyEnd);
        EXPECT_TRUE(frames[0].tailOk);
        // Each junk byte is counted once, kept tail included, and no byte of the good frame is:
        // the marker with the huge length adds all its 20 bytes.
        EXPECT_EQ(decoder.JunkBytes(), c.junk.size());
    }
}

TEST(SimFrameStream, ReportsABadTailAndGoesOn)
{
    Bytes bad = kStatusQuery;
    // Offset 22 is the third byte of the closing marker in a 24-byte frame. Head and length stay
    // valid, so the decoder still knows where the frame ends and where the next one begins.
    bad[22] = '?';
    FrameStreamDecoder decoder;
    const Bytes stream = Concat({bad, kBusyEnd});
    decoder.Feed(stream.data(), stream.size());
    const auto frames = Drain(decoder);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].tailOk);
    EXPECT_EQ(frames[0].bytes, bad);
    EXPECT_EQ(frames[0].frame.item, 12);  // identity still readable
    EXPECT_TRUE(frames[1].tailOk);
}

}  // namespace
