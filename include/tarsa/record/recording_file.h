/// @file
/// Reading a recording's frames directly (docs/recording-format.md): for
/// tools that convert, inspect or serve a recording. To get results from a
/// recording, play it back as a device instead (tarsa/record/playback.h).
#pragma once

#include <cstdint>

#include "tarsa/export.h"
#include "tarsa/record/recording_format.h"
#include "tarsa/unknown.h"

/// One recorded frame, as the device sent it.
struct SKoRecordedFrame {
    uint64_t nNumber;        ///< frame number in the recording, from 0
    int64_t nMonoNs;         ///< host monotonic clock when it was received
    int64_t nWallNs;         ///< host wall clock, ns since 1970
    uint8_t const* pData;    ///< "cmds" ... "cmde"; valid until the next NextFrame or SeekFrame
    uint32_t nLength;  ///< bytes at pData
    uint32_t nReserved;  ///< 0
};

/// What the file holds and what reading it found.
struct SKoRecordingFileInfo {
    uint64_t nFrameCount;     ///< frames in the chunks found
    uint64_t nChunkCount;  ///< intact chunks found
    uint64_t nDamaged;        ///< damaged records reported so far (skipped)
    uint64_t nCutBytes;       ///< bytes at the end that held no whole record
    uint64_t nDroppedFrames;  ///< frames the recorder could not write (closed files)
    uint32_t bClosed;         ///< 1: closed by its writer
    uint16_t nFormatMajor;  ///< major version of the file's format
    uint16_t nFormatMinor;  ///< minor version of the file's format
};

/// A recording file opened for reading (made by KoOpenRecording): its head,
/// its frames one by one and a seek by frame number. One thread uses it at a time.
class TARSA_INTERFACE IKoRecordingFile : public IKoUnknown {
public:
    /// 1: the head's fixed part, valid while the object lives.
    virtual SKoRecordingHead const* GetHead() = 0;
    /// 2: a setting of the head as `count` 32-bit words;
    /// c_nKoRecordingNotRecorded when absent.
    virtual int GetSetting(uint32_t key, uint32_t* words, uint32_t count) = 0;
    /// 3
    virtual void GetInfo(SKoRecordingFileInfo& info) = 0;
    /// 4: the next frame (the first after opening or after SeekFrame);
    /// c_nKoRecordingEnd after the last. Damaged chunks are skipped.
    virtual int NextFrame(SKoRecordedFrame& frame) = 0;
    /// 5: NextFrame gives frame `frame` next; c_nKoRecordingEnd when there is none.
    virtual int SeekFrame(uint64_t frame) = 0;
};

/// Opens a recording: 0 with *file holding one reference, or
/// c_nKoRecordingIoError, c_nKoRecordingNotARecording,
/// c_nKoRecordingNewerVersion, c_nKoRecordingHeadDamaged,
/// c_nKoInvalidArgument.
TARSA_EXTERN_C int KoOpenRecording(char const* path, IKoRecordingFile** file);
