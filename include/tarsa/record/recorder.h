/// @file
/// Recording a live device's stream to a file (docs/recording-format.md).
///
/// A recorder is made for a device created by KoCreateTarsaDevice, before
/// the device is opened: it puts itself between the device and its
/// connection and sees every frame the device sends, without changing what
/// the device does with it. Start writes the head (the device's record,
/// versions, Q matrix, regions, detect type and the settings it can query)
/// and from then on every received frame, with its host receive times, until
/// Stop. A recorder made for a device already open records from its next
/// connection.
///
/// The frames are handed to a writer thread through a bounded queue, so the
/// device's receive thread never waits for the file: a frame that finds the
/// queue full is dropped, counted and reported (GetStats, and the closing
/// record of the file), never lost silently.
///
/// Start queries the device (regions, settings): call it while the device is
/// open and before its detection starts, so that the recording holds the
/// whole stream and plays back with the same frame indices and stamps.
#pragma once

#include <cstdint>

#include "tarsa/device/device.h"
#include "tarsa/export.h"
#include "tarsa/unknown.h"

/// Options of IKoTarsaRecorder::Start (all fields 0 give the defaults).
struct SKoRecordingOptions {
    uint32_t nSize;          ///< sizeof(SKoRecordingOptions)
    uint32_t bNoCompress;    ///< 1: store every chunk uncompressed
    int32_t nLevel;          ///< zstd level (0: 1)
    uint32_t nQueueMBytes;   ///< frames waiting for the writer, at most (0: 256 MiB)
    uint32_t nChunkKBytes;   ///< raw bytes of a chunk (0: 1024 KiB)
    uint32_t nChunkMs;       ///< longest receive-time span of a chunk (0: 250 ms)
};
static_assert(sizeof(SKoRecordingOptions) == 24, "recording options are 24 bytes");

/// What a recorder has done since its Start.
struct SKoRecordingStats {
    uint64_t nFramesSeen;     ///< frames received while recording
    uint64_t nFramesWritten;  ///< frames in chunks written to the file
    uint64_t nFramesDropped;  ///< frames that found the queue full or the file failing
    uint64_t nRawBytes;       ///< bytes of the written frame areas before compression
    uint64_t nStoredBytes;    ///< the same as stored in the file
    uint64_t nFileBytes;      ///< bytes written to the file
    uint64_t nQueuedBytes;    ///< bytes waiting for the writer now
    int32_t nWriteStatus;     ///< 0, or the first failure of the file
    uint32_t bRecording;      ///< 1 between Start and Stop
};

/// Records what a device receives into a recording file, on a writer thread of
/// its own (made by KoCreateTarsaRecorder); its operations may be called from any
/// thread.
class TARSA_INTERFACE IKoTarsaRecorder : public IKoUnknown {
public:
    /// 1: creates the file (replacing one of the name), writes the head and
    /// records from now on. options may be null. c_nKoAutoDetecting when
    /// already recording; c_nKoRecordingIoError when the file cannot be made.
    virtual int Start(char const* path, SKoRecordingOptions const* options) = 0;
    /// 2: writes what is queued, the index and the closing record, and
    /// closes the file; the status of the writing (0 when all went well).
    /// c_nKoRecordingNotOpen when not recording.
    virtual int Stop() = 0;
    /// 3
    virtual bool IsRecording() = 0;
    /// 4: the counts of the running (or last) recording.
    virtual void GetStats(SKoRecordingStats& stats) = 0;
};

/// Makes a recorder for a device of KoCreateTarsaDevice (one reference each
/// is held by the recorder). 0 with *recorder holding one reference;
/// c_nKoInvalidArgument for a null argument or a device of another kind.
TARSA_EXTERN_C int KoCreateTarsaRecorder(IKoDevice* device, IKoTarsaRecorder** recorder);
