// Packing and parsing of command frames.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/package_parser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Calls _PackageCommand twice: the first call, without a buffer, reports the frame size, and the
// second writes the frame into a buffer of that size. The caller gives the id first, unlike the
// SKoCommand constructor, which takes it last.
Bytes Pack(unsigned int id, int group, int item, int action, Bytes const& payload)
{
    int size = 0;
    EXPECT_TRUE(CKoPackageParser::_PackageCommand(static_cast<int>(id), group, item, action, nullptr,
                                                  static_cast<int>(payload.size()), nullptr, &size));
    // The 0xEE filler makes a byte the packer skipped show up in the byte comparisons.
    Bytes frame(static_cast<size_t>(size), 0xEE);
    // An empty vector's data() need not be null, so the empty case is passed as an explicit null
    // pointer.
    void* data = payload.empty() ? nullptr : const_cast<unsigned char*>(payload.data());
    EXPECT_TRUE(CKoPackageParser::_PackageCommand(static_cast<int>(id), group, item, action, data,
                                                  static_cast<int>(payload.size()), frame.data(), &size));
    return frame;
}

// A block over a byte vector, for ParseData(IKoMemBlock*).
class VectorBlock : public IKoMemBlock {
public:
    VectorBlock(Bytes bytes, bool lockable) : m_bytes(std::move(bytes)), m_lockable(lockable) {}
    bool LockMemory(SKoLockMemory& lock) override
    {
        // A refused lock returns before the counter and the lock structure are touched, so m_locks
        // counts granted locks.
        if (!m_lockable) {
            return false;
        }
        ++m_locks;
        lock.pData = m_bytes.data();
        lock.nLength = static_cast<uint32_t>(m_bytes.size());
        return true;
    }
    void UnLockMemory() override { ++m_unlocks; }

    Bytes m_bytes;
    bool m_lockable;
    int m_locks = 0;
    int m_unlocks = 0;
};

TEST(PackageCommand, SizeQueryAddsTheFrameOverhead)
{
    struct {
        int payload;
        int size;
    } const cases[] = {{0, 24}, {100, 124}, {1, 25}};
    for (auto const& c : cases) {
        // Starting at -1 shows that the query wrote the size, even for the smallest result of 24.
        int size = -1;
        EXPECT_TRUE(CKoPackageParser::_PackageCommand(1, 1, 1, 1, nullptr, c.payload, nullptr, &size));
        EXPECT_EQ(size, c.size);
    }
    // A size query without a size pointer still succeeds; a buffer without one does not.
    EXPECT_TRUE(CKoPackageParser::_PackageCommand(1, 1, 1, 1, nullptr, 0, nullptr, nullptr));
    // Exactly one empty frame fits here, so the refusal below comes from the missing size pointer
    // and not from lack of room.
    unsigned char out[24];
    EXPECT_FALSE(CKoPackageParser::_PackageCommand(1, 1, 1, 1, nullptr, 0, out, nullptr));
    // A negative payload length cannot describe a frame.
    int size = 0;
    EXPECT_FALSE(CKoPackageParser::_PackageCommand(1, 1, 1, 1, nullptr, -1, nullptr, &size));
}

TEST(PackageCommand, WritesTheFrameLayoutByteForByte)
{
    // In order: the marker "cmds", the id in little-endian order, the item in two bytes (12 is 0C
    // 00), the action, the group, four 0xFF bytes, the payload length in four bytes and the marker
    // "cmde". That is 24 bytes with no payload.
    const Bytes expected = {0x63, 0x6D, 0x64, 0x73, 0x04, 0x03, 0x02, 0x01, 0x0C, 0x00, 0x02, 0x01,
                            0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x63, 0x6D, 0x64, 0x65};
    EXPECT_EQ(Pack(0x01020304u, 1, 12, 2, {}), expected);

    const Bytes withPayload = Pack(0xFFFFFFFFu, 4, 18, 2, {0xAA, 0xBB, 0xCC});
    ASSERT_EQ(withPayload.size(), 27u);
    EXPECT_EQ(Bytes(withPayload.begin() + 4, withPayload.begin() + 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // The length field starts at offset 16 and the payload at 20, so with three payload bytes the
    // tail marker starts at 23 and the frame ends at 27.
    EXPECT_EQ(Bytes(withPayload.begin() + 16, withPayload.end()),
              Bytes({0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x63, 0x6D, 0x64, 0x65}));
}

TEST(PackageCommand, CutsOversizedFieldsToTheirLowBits)
{
    // The item keeps 16 bits, so 0x12345 becomes 0x2345 and is stored as 45 23. Action and group
    // keep 8 bits each: 0x2AB becomes 0xAB and 0x1FF becomes 0xFF. Packing still succeeds, so a
    // caller gets no sign that a value was cut.
    const Bytes frame = Pack(1, 0x1FF, 0x12345, 0x2AB, {});
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 12), Bytes({0x45, 0x23, 0xAB, 0xFF}));
}

TEST(PackageCommand, NullPayloadWithLengthSendsZeroBytesAndKeepsTheTailInPlace)
{
    unsigned char out[30];
    // Prefilling with 0xEE proves that the six payload bytes are really written as zeros and not
    // merely left as they were.
    std::memset(out, 0xEE, sizeof(out));
    int size = 0;
    ASSERT_TRUE(CKoPackageParser::_PackageCommand(1, 1, 1, 1, nullptr, 6, out, &size));
    EXPECT_EQ(Bytes(out + 20, out + 26), Bytes(6, 0));
    // The tail follows the six announced bytes, at 20 + 6 = 26, which makes the frame 30 bytes
    // long.
    EXPECT_EQ(std::memcmp(out + 26, "cmde", 4), 0);
    // With no outputs requested, _ParseCmd serves as a plain validity check; null output pointers
    // are allowed.
    EXPECT_TRUE(CKoPackageParser::_ParseCmd(out, 30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(ParseCmd, RoundTripsIdentityAndPointsIntoTheFrame)
{
    // These are the largest values the one-byte and two-byte fields hold. A parser that read them
    // as signed would return -1 for group, item and action.
    Bytes frame = Pack(0xDEADBEEFu, 255, 65535, 255, {1, 2, 3, 4, 5});
    unsigned int id = 0;
    int group = 0, item = 0, action = 0, length = -1;
    void* payload = nullptr;
    ASSERT_TRUE(CKoPackageParser::_ParseCmd(frame.data(), static_cast<int>(frame.size()), &id, &group, &item,
                                            &action, &payload, &length));
    EXPECT_EQ(id, 0xDEADBEEFu);
    EXPECT_EQ(group, 255);
    EXPECT_EQ(item, 65535);
    EXPECT_EQ(action, 255);
    // The payload is not copied: the pointer leads into the caller's frame and is good only as
    // long as that buffer is.
    EXPECT_EQ(payload, frame.data() + 20);
    EXPECT_EQ(length, 5);

    Bytes empty = Pack(7, 9, 3, 6, {});
    ASSERT_TRUE(CKoPackageParser::_ParseCmd(empty.data(), 24, &id, &group, &item, &action, &payload, &length));
    // An empty payload still gives a non-null pointer, here to the first byte of the tail marker.
    // The length, not the pointer, tells whether there is data.
    EXPECT_EQ(payload, empty.data() + 20);
    EXPECT_EQ(length, 0);
}

TEST(ParseCmd, RefusesMalformedFramesAndLeavesOutputsUntouched)
{
    const Bytes good = Pack(5, 1, 16, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case {
        char const* name;
        Bytes frame;
        int length;  // c_whole: the frame's size
    };
    // A marker value that no case passes as a real length; it must differ from the -5 of the
    // negative length case.
    const int c_whole = -1000;
    auto mutate = [&](size_t at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    auto lengthField = [&](uint32_t value) {
        Bytes b = good;
        std::memcpy(b.data() + 16, &value, 4);  // little-endian host
        return b;
    };
    // The good frame has 24 + 12 = 36 bytes, and each entry breaks one rule. Given a length of 35,
    // the parser looks for the tail one byte early and finds 12, 'c', 'm', 'd'. A length field of
    // 13 claims one byte more than is present, 0x7FFFFFFF would overflow an int once the overhead
    // is added, and 0xFFFFFFFF reads as -1.
    const Case cases[] = {
        {"shorter than a frame", Bytes(good.begin(), good.begin() + 23), c_whole},
        {"empty", Bytes(), c_whole},
        {"wrong head marker", mutate(3, 'x'), c_whole},
        {"wrong tail marker", mutate(good.size() - 1, 'x'), c_whole},
        {"tail looked for at the given length", good, static_cast<int>(good.size()) - 1},
        {"length field beyond the frame", lengthField(13), c_whole},
        {"length field far beyond the frame", lengthField(0x7FFFFFFF), c_whole},
        {"negative length field", lengthField(0xFFFFFFFF), c_whole},
        {"negative frame length", good, -5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = c.frame;
        const int length = c.length == c_whole ? static_cast<int>(frame.size()) : c.length;
        unsigned int id = 77;
        int group = 78, item = 79, action = 80, payloadLength = 81;
        // The outputs start with distinct values, and the payload with a non-null address, so that
        // a partial write before the refusal is noticed.
        void* payload = &id;
        EXPECT_FALSE(CKoPackageParser::_ParseCmd(frame.empty() ? nullptr : frame.data(), length, &id, &group,
                                                 &item, &action, &payload, &payloadLength));
        EXPECT_EQ(id, 77u);
        EXPECT_EQ(group, 78);
        EXPECT_EQ(item, 79);
        EXPECT_EQ(action, 80);
        EXPECT_EQ(payloadLength, 81);
        EXPECT_EQ(payload, &id);
    }
}

TEST(ParseCmd, ShortLengthFieldStaysWithinTheFrame)
{
    // A length field smaller than the bytes present is read as it stands: the
    // payload it describes lies inside the frame.
    Bytes frame = Pack(5, 1, 16, 4, {1, 2, 3, 4});
    const uint32_t two = 2;
    std::memcpy(frame.data() + 16, &two, 4);
    int length = 0;
    ASSERT_TRUE(CKoPackageParser::_ParseCmd(frame.data(), static_cast<int>(frame.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr, &length));
    EXPECT_EQ(length, 2);
}

class Parser : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CKoPackageParser::CreateInstance(&m_parser)); }
    // CreateInstance hands over a reference that the fixture has to release.
    void TearDown() override { KoSafeRelease(&m_parser); }
    CKoPackageParser* m_parser = nullptr;
};

TEST_F(Parser, PackageDataAndParseDataAgree)
{
    const unsigned char payload[] = {9, 8, 7};
    SKoCommand command(6, 1, 3, 0x11223344u);
    int size = 0;
    ASSERT_TRUE(m_parser->PackageData(command, const_cast<unsigned char*>(payload), 3, nullptr, &size));
    ASSERT_EQ(size, 27);
    Bytes frame(27);
    ASSERT_TRUE(m_parser->PackageData(command, const_cast<unsigned char*>(payload), 3, frame.data(), &size));
    // The member function keeps the rule of the static one: writing into a buffer requires a size
    // pointer.
    EXPECT_FALSE(m_parser->PackageData(command, nullptr, 0, frame.data(), nullptr));

    SKoCommand parsed;
    void* data = nullptr;
    int length = 0;
    ASSERT_TRUE(m_parser->ParseData(frame.data(), 27, &parsed, &data, &length));
    EXPECT_EQ(parsed, command);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, payload, 3), 0);
}

TEST_F(Parser, ParseDataFromABlockLocksAndUnlocks)
{
    VectorBlock block(Pack(42, 9, 3, 6, {0, 0, 0, 0}), true);
    SKoCommand parsed;
    void* data = nullptr;
    int length = -1;
    ASSERT_TRUE(m_parser->ParseData(&block, &parsed, &data, &length));
    EXPECT_EQ(parsed, SKoCommand(9, 3, 6, 42));
    // The pointer leads into the block's own bytes although the lock has been given back by now.
    // It can still be used here because the vector keeps its storage.
    EXPECT_EQ(data, block.m_bytes.data() + 20);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(block.m_locks, 1);
    EXPECT_EQ(block.m_unlocks, 1);

    // A frame that fails to parse must be unlocked as well, or the block would stay locked after
    // the error.
    VectorBlock broken(Pack(42, 9, 3, 6, {}), true);
    broken.m_bytes[1] = 'X';
    EXPECT_FALSE(m_parser->ParseData(&broken, &parsed, &data, &length));
    EXPECT_EQ(broken.m_unlocks, 1);

    VectorBlock locked(Pack(42, 9, 3, 6, {}), false);
    EXPECT_FALSE(m_parser->ParseData(&locked, &parsed, &data, &length));
    EXPECT_FALSE(m_parser->ParseData(static_cast<IKoMemBlock*>(nullptr), &parsed, &data, &length));
}

TEST(Command, EqualityComparesAllFourFieldsAndCopyKeepsThem)
{
    // Each inequality below changes a single field, so a comparison that left one out would fail
    // on exactly that line.
    const SKoCommand base(1, 12, 2, 99);
    EXPECT_EQ(base, SKoCommand(1, 12, 2, 99));
    EXPECT_NE(base, SKoCommand(2, 12, 2, 99));
    EXPECT_NE(base, SKoCommand(1, 13, 2, 99));
    EXPECT_NE(base, SKoCommand(1, 12, 6, 99));
    EXPECT_NE(base, SKoCommand(1, 12, 2, 98));
    SKoCommand copy;
    EXPECT_EQ(copy, SKoCommand(0, 0, 0, 0));
    copy = base;
    EXPECT_EQ(copy, base);
}

}  // namespace
