// The memory file used to build and read payloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsa/base/mem_file.h"

namespace {

// Drives the memory file both ways it can start: empty and grown by writes, or built over given
// bytes for reading. Writes land at the current position and extend the size only where they pass
// the end; reads take what is left and report a shortfall. Open picks the mode and also moves the
// position, to the start for reading and to the end for writing, so the order of Open, Seek and
// the transfers decides which bytes are touched.
TEST(MemFileTest, WritesAppendAndGrowPastTheCapacity)
{
    // A capacity of 4 is below the 15 bytes written (4 + 8 + 3), so the buffer has to grow between
    // writes. The pointer is fetched only after the last of them.
    CKoMemFile file(4);
    ASSERT_TRUE(file.Open(CKoMemFile::c_nModeWrite));
    const int32_t number = -7;
    const double value = 2.5;
    file << number << value;
    const unsigned char tail[3] = {1, 2, 3};
    ASSERT_TRUE(file.Write(tail, sizeof(tail)));
    ASSERT_EQ(sizeof(number) + sizeof(value) + 3, file.GetFileSize());
    EXPECT_EQ(file.GetFileSize(), file.GetPos());
    unsigned char const* bytes = file.GetBuffer(0);
    int32_t readNumber = 0;
    double readValue = 0;
    std::memcpy(&readNumber, bytes, 4);
    // The double starts at offset 4, which need not be aligned for it, so it is copied out rather
    // than read through a cast pointer.
    std::memcpy(&readValue, bytes + 4, 8);
    EXPECT_EQ(number, readNumber);
    EXPECT_EQ(value, readValue);
    EXPECT_EQ(3, bytes[14]);
    EXPECT_EQ(bytes + 12, file.GetBuffer(12));
    EXPECT_EQ(nullptr, file.GetBuffer(file.GetFileSize())) << "past the end";

    file.Clear();  // reused for the next command
    EXPECT_EQ(0u, file.GetFileSize());
    EXPECT_EQ(0u, file.GetPos());
    file << number;
    EXPECT_EQ(4u, file.GetFileSize());
}

TEST(MemFileTest, ReadsAreBoundedAndShortReadsReported)
{
    const unsigned char payload[6] = {1, 0, 0, 0, 0xAA, 0xBB};
    CKoMemFile file(payload, sizeof(payload));
    ASSERT_TRUE(file.Open(CKoMemFile::c_nModeRead));
    uint32_t first = 0;
    file >> first;
    EXPECT_EQ(1u, first);
    EXPECT_FALSE(file.IsFailed());
    EXPECT_EQ(2u, file.GetRemain());

    uint32_t second = 0x12345678;
    file >> second;  // only 2 bytes left
    EXPECT_EQ(0x12345678u, second) << "a short read leaves the value alone";
    EXPECT_TRUE(file.IsFailed());

    file.Open(CKoMemFile::c_nModeRead);  // back to the start, mark cleared
    EXPECT_FALSE(file.IsFailed());
    unsigned char out[10] = {};
    // The size goes in as the bytes wanted and comes out as the bytes read: 10 becomes 6, and the
    // call still returns false. It must be set again before the next read.
    unsigned int size = sizeof(out);
    EXPECT_FALSE(file.Read(out, size));
    EXPECT_EQ(6u, size) << "the count actually read";
    EXPECT_EQ(0xBB, out[5]);
    EXPECT_EQ(0, out[6]) << "nothing written past what was read";
    size = 1;
    EXPECT_FALSE(file.Read(out, size));
    EXPECT_EQ(0u, size);
}

TEST(MemFileTest, ReadModeRefusesWritesAndOpenRefusesOtherModes)
{
    const unsigned char payload[2] = {5, 6};
    CKoMemFile file(payload, sizeof(payload));
    EXPECT_FALSE(file.Write(payload, 1)) << "opened over bytes for reading";
    EXPECT_EQ(2u, file.GetFileSize());
    EXPECT_FALSE(file.Open(3));
    ASSERT_TRUE(file.Open(CKoMemFile::c_nModeWrite));
    EXPECT_EQ(2u, file.GetPos()) << "write mode appends";
    ASSERT_TRUE(file.Write(payload, 2));
    EXPECT_EQ(4u, file.GetFileSize());
}

TEST(MemFileTest, SeekIsClampedAndWritesOverwriteInPlace)
{
    CKoMemFile file;
    const unsigned char bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(file.Write(bytes, 4));
    // A seek past the end stops at the size, so no gap of unwritten bytes can arise.
    file.Seek(100);
    EXPECT_EQ(4u, file.GetPos());
    file.Seek(1);
    const unsigned char patch[4] = {9, 9, 9, 9};
    // Four bytes from position 1 replace offsets 1 to 3 and append one at offset 4, giving size 5
    // rather than 8.
    ASSERT_TRUE(file.Write(patch, 4));
    EXPECT_EQ(5u, file.GetFileSize());
    EXPECT_EQ(1, file.GetBuffer(0)[0]);
    EXPECT_EQ(9, file.GetBuffer(0)[4]);
}

TEST(MemFileTest, EmptyAndNullInputsAreHandled)
{
    // A null source counts as empty, whatever length is passed with it.
    CKoMemFile empty(nullptr, 10);
    EXPECT_EQ(0u, empty.GetFileSize());
    EXPECT_EQ(nullptr, empty.GetBuffer(1));
    CKoMemFile file;
    EXPECT_FALSE(file.Write(nullptr, 3));
    // Null is refused only when there is something to copy; a write of zero bytes succeeds.
    EXPECT_TRUE(file.Write(nullptr, 0));
    unsigned int size = 4;
    EXPECT_FALSE(file.Read(nullptr, size));
    EXPECT_EQ(0u, size);
}

}  // namespace
