// The byte layout of a Tarsa recording file (see docs/recording-format.md).
//
// A recording is one file: a 16-byte preamble, then records. Every record
// has a 24-byte record header followed by its body; the records are the head
// (exactly one, first), chunks of received frames, the chunk index and the
// closing record (the last two only when the writer closed the file).
// Every integer is little-endian; the structures below have exactly the
// stated sizes and no padding, so a little-endian host may copy them whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarsa/device/device_types.h"
#include "tarsa/results/roi_rect.h"

/// The eight bytes a recording begins with.
static const char c_szKoRecordingMagic[8] = {'T', 'A', 'R', 'S', 'A', 'R', 'E', 'C'};
/// Format version this library writes. A reader accepts every file of the
/// same major version (later minor versions only append fields it skips) and
/// refuses a newer major version.
static const uint16_t c_nKoRecordingFormatMajor = 1;
static const uint16_t c_nKoRecordingFormatMinor = 0;

/// The file's first 16 bytes.
struct SKoRecordingPreamble {
    char szMagic[8];         ///< 0: c_szKoRecordingMagic
    uint16_t nFormatMajor;   ///< 8
    uint16_t nFormatMinor;   ///< 10
    uint32_t nPreambleSize;  ///< 12: 16; the first record starts here
};
static_assert(sizeof(SKoRecordingPreamble) == 16, "preamble is 16 bytes");

/// Record tags: four ASCII letters, first letter in the lowest byte.
enum : uint32_t {
    c_nKoRecordTagHead = 0x44414548u,   ///< "HEAD"
    c_nKoRecordTagChunk = 0x4B4E4843u,  ///< "CHNK"
    c_nKoRecordTagIndex = 0x58444E49u,  ///< "INDX"
    c_nKoRecordTagClose = 0x534F4C43u,  ///< "CLOS"
};

/// Record flag: the chunk's frame area is one zstd frame.
static const uint32_t c_nKoRecordFlagZstd = 1u;

/// The 24 bytes before every record body.
struct SKoRecordingRecordHeader {
    uint32_t nTag;           ///< 0: one of the record tags
    uint32_t nFlags;         ///< 4: c_nKoRecordFlagZstd or 0
    uint32_t nStoredLength;  ///< 8: bytes of the body in the file
    uint32_t nRawLength;     ///< 12: bytes of the body once decompressed (= stored when not compressed)
    uint32_t nBodyCrc;       ///< 16: CRC-32C of the stored body bytes
    uint32_t nHeaderCrc;     ///< 20: CRC-32C of bytes 0..19 of this header
};
static_assert(sizeof(SKoRecordingRecordHeader) == 24, "record header is 24 bytes");

/// The fixed part of the head record's body. Setting entries follow it
/// (nSettingCount of them, each an SKoRecordingSettingHeader and its value).
struct SKoRecordingHead {
    uint32_t nHeadSize;            ///<    0: bytes of this fixed part (1592 in format 1.0)
    uint32_t nLibraryVersion[3];   ///<    4: major, minor, patch of the writing library
    int64_t nStartWallNs;          ///<   16: wall clock at the start, ns since 1970
    int64_t nStartMonoNs;          ///<   24: host monotonic clock at the start, ns
    SKoNLTarsaDeviceInfoEx DeviceInfo;  ///< 32: the device record (736 bytes)
    SKoNLVersionInfo Version;      ///<  768: the device's versions (648 bytes)
    double QMatrix[16];            ///< 1416: reprojection matrix, row by row
    SKoNLROIRect LeftROI;          ///< 1544
    SKoNLROIRect RightROI;         ///< 1560
    uint32_t nFixDisparity;        ///< 1576
    uint32_t nDetectType;          ///< 1580: detect type of the recorded stream
    uint32_t nRecordFlags;         ///< 1584: c_nKoRecordingHasImages ...
    uint32_t nSettingCount;        ///< 1588
};
static_assert(sizeof(SKoRecordingHead) == 1592, "head is 1592 bytes");
static_assert(offsetof(SKoRecordingHead, DeviceInfo) == 32, "layout");
static_assert(offsetof(SKoRecordingHead, Version) == 768, "layout");
static_assert(offsetof(SKoRecordingHead, QMatrix) == 1416, "layout");
static_assert(offsetof(SKoRecordingHead, LeftROI) == 1544, "layout");
static_assert(offsetof(SKoRecordingHead, nFixDisparity) == 1576, "layout");
static_assert(offsetof(SKoRecordingHead, nSettingCount) == 1588, "layout");

/// Head flag: the stream carried eye images.
static const uint32_t c_nKoRecordingHasImages = 1u;

/// One setting of the head: a key and nLength value bytes after it.
struct SKoRecordingSettingHeader {
    uint32_t nKey;     ///< one of the setting keys
    uint32_t nLength;  ///< bytes of the value that follow
};
static_assert(sizeof(SKoRecordingSettingHeader) == 8, "setting header is 8 bytes");

/// Setting keys and their values (32-bit little-endian words). A reader
/// skips keys it does not know.
enum : uint32_t {
    c_nKoSettingExpose = 1,          ///< mode, value
    c_nKoSettingGainLeft = 2,        ///< gain
    c_nKoSettingGainRight = 3,       ///< gain
    c_nKoSettingFrameRate = 4,       ///< rate
    c_nKoSettingTriggerMode = 5,     ///< mode
    c_nKoSettingDetectThres = 6,     ///< first, second (signed)
    c_nKoSettingImageQuality = 7,    ///< EKoNLImageCompress
    c_nKoSettingGap = 8,             ///< gap
    c_nKoSettingExposeThres = 9,     ///< type, value
    c_nKoSettingSystemStatus = 10,   ///< status word
};

/// The first 32 bytes of a chunk body, never compressed: a reader finds a
/// chunk's frames and times without decompressing it.
struct SKoRecordingChunkSummary {
    uint64_t nFirstFrame;  ///<  0: number of the chunk's first frame in the recording (from 0)
    uint32_t nFrameCount;  ///<  8: frames in the chunk (at least 1)
    uint32_t nReserved;    ///< 12: 0
    int64_t nFirstMonoNs;  ///< 16: receive time of the first frame (host monotonic, ns)
    int64_t nLastMonoNs;   ///< 24: receive time of the last frame
};
static_assert(sizeof(SKoRecordingChunkSummary) == 32, "chunk summary is 32 bytes");

/// Before each frame in a chunk's frame area; the frame's bytes follow.
struct SKoRecordingFrameHeader {
    int64_t nMonoNs;   ///<  0: host monotonic clock when the frame was received, ns
    int64_t nWallNs;   ///<  8: host wall clock, ns since 1970
    uint32_t nLength;  ///< 16: bytes of the frame ("cmds" ... "cmde", as the device sent it)
    uint32_t nReserved;  ///< 20: 0
};
static_assert(sizeof(SKoRecordingFrameHeader) == 24, "frame header is 24 bytes");

/// One entry of the index record (the body is nothing but entries).
struct SKoRecordingIndexEntry {
    uint64_t nOffset;      ///<  0: file offset of the chunk's record header
    uint64_t nFirstFrame;  ///<  8
    uint32_t nFrameCount;  ///< 16
    uint32_t nReserved;    ///< 20: 0
    int64_t nFirstMonoNs;  ///< 24
    int64_t nLastMonoNs;   ///< 32
};
static_assert(sizeof(SKoRecordingIndexEntry) == 40, "index entry is 40 bytes");

/// Body of the closing record, the file's last 64 bytes with its header.
struct SKoRecordingClose {
    uint64_t nFrameCount;     ///<  0: frames written
    uint64_t nDroppedFrames;  ///<  8: frames the recorder could not write
    uint64_t nIndexOffset;    ///< 16: file offset of the index record's header
    int64_t nEndWallNs;       ///< 24
    int64_t nEndMonoNs;       ///< 32
};
static_assert(sizeof(SKoRecordingClose) == 40, "closing record is 40 bytes");
