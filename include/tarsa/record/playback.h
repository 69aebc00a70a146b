/// @file
/// Playing a recording back as a device.
///
/// KoCreatePlaybackDevice gives an IKoDevice (also an IKoEyeDevice and an
/// IKoTarsaDevice, reached with dynamic_cast as for a live device) that plays
/// a recording file: no socket is opened. A host drives it as it drives a
/// live device: Open, StartDetect, GetAutoDetectResult or BeginGetAutoDetect
/// with a data callback, StopDetect, StartCapture and GetCaptureImage, the
/// object notices through SetCallBack. Its results are made from the recorded
/// frames by the same decoding as a live device's, so they are the same byte
/// for byte, with the same frame indices and device stamps, provided the
/// recording began before the live host started its detection (a recording
/// begun mid-stream converts stamps from its own first frame).
///
/// Getters are answered from what was recorded (identity, versions, Q matrix,
/// regions, fixed disparity, detect type, the settings of the head); a value
/// the recording does not hold gives c_nKoRecordingNotRecorded. Setters,
/// commands and single detections give c_nKoRecordingReadOnly: a recording
/// cannot change what was recorded.
///
/// IKoPlaybackControl (dynamic_cast from the device) steps, seeks and reports
/// the state of the playback.
#pragma once

#include <cstdint>

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/device.h"
#include "tarsa/export.h"

/// How fast a playback device hands out its recorded frames.
enum EKoPlaybackPacing : uint32_t {
    /// At the recorded rate: each frame when its receive time, counted from
    /// the start of the detection, has passed.
    KoPlaybackRecordedRate = 0,
    /// As fast as the host takes results: the next result is made once the
    /// queue is empty (with a data callback: as fast as the callback returns).
    KoPlaybackAsFastAsTaken = 1,
    /// One frame per IKoPlaybackControl::Step.
    KoPlaybackStepped = 2,
};

/// Options of KoCreatePlaybackDevice.
struct SKoPlaybackOptions {
    uint32_t nSize;    ///< sizeof(SKoPlaybackOptions)
    uint32_t nPacing;  ///< EKoPlaybackPacing
    uint32_t bLoop;    ///< 1: start again at the first frame after the last
    uint32_t nReserved;  ///< 0
};
static_assert(sizeof(SKoPlaybackOptions) == 16, "playback options are 16 bytes");

/// What a playback device knows about its recording and where it is.
struct SKoPlaybackState {
    uint64_t nFrameCount;     ///< frames in the recording's intact chunks
    uint64_t nChunkCount;  ///< intact chunks of the recording
    uint64_t nNextFrame;      ///< number of the next frame to be played
    uint64_t nPlayedFrames;   ///< frames played since creation
    uint64_t nLoops;          ///< times playback started again at the first frame
    uint64_t nDamagedChunks;  ///< chunks found damaged and skipped so far
    uint64_t nCutBytes;       ///< bytes at the end of the file that held no whole record
    uint64_t nDroppedFrames;  ///< frames the recorder could not write (from the closing record)
    uint32_t bClosed;         ///< 1: the recording was closed by its writer (0: the writer was stopped)
    uint32_t bFinished;       ///< 1: playback reached the end (not looped)
};

/// Control of a playback device; reach it with dynamic_cast from the device.
class TARSA_INTERFACE IKoPlaybackControl {
public:
    /// 1: with stepped pacing, lets `frames` more frames be played.
    virtual int Step(unsigned int frames) = 0;
    /// 2: the next frame played is frame `frame` (numbered from 0);
    /// c_nKoRecordingEnd when there is no such frame.
    virtual int SeekFrame(uint64_t frame) = 0;
    /// 3: the next frame played is the first received at or after `monoNs`
    /// (the host's monotonic clock of the recording, ns).
    virtual int SeekTime(int64_t monoNs) = 0;
    /// 4
    virtual int GetState(SKoPlaybackState& state) = 0;
    /// 5: waits until playback reached its end (true) or the time passed.
    virtual bool WaitFinished(unsigned int milliseconds) = 0;

protected:
    ~IKoPlaybackControl() = default;
};

/// Creates a playback device for the recording at `path` (options may be
/// null: recorded rate, not looped). The device holds a reference to each
/// pool. Returns 0 with *device holding one reference, or
/// c_nKoRecordingIoError, c_nKoRecordingNotARecording,
/// c_nKoRecordingNewerVersion, c_nKoRecordingHeadDamaged or
/// c_nKoInvalidArgument, with *device null.
TARSA_EXTERN_C int KoCreatePlaybackDevice(char const* path, SKoPlaybackOptions const* options,
                                          IKoSurfacePool* surfacePool, IKoRandomMemBlockPool* memPool,
                                          IKoDevice** device);
