/// @file
/// IKoTarsaStreamHealthInterface: what happened to a device's stream, when
/// each frame reached the host, and bounds on the result queue.
///
/// A network device implements this interface beside IKoTarsaDevice; a host
/// reaches it with dynamic_cast, as IKoTarsaDataExInterface:
/// @code
/// auto* health = dynamic_cast<IKoTarsaStreamHealthInterface*>(device);
/// SKoStreamHealth snapshot;
/// snapshot.nSize = sizeof(snapshot);
/// if (health != nullptr && health->GetStreamHealth(&snapshot) == c_nKoSuccess) { ... }
/// @endcode
/// The guide to every counter is docs/stream-health.md.
#pragma once

#include <cstdint>

#include "tarsa/export.h"

class IKoDetectResult;
class IKoLaserEyeResultBlock;

/// The layout version GetStreamHealth writes into SKoStreamHealth::nVersion.
/// A later version only appends fields.
static const uint32_t c_nKoStreamHealthVersion = 3;

/// Notify code (IKoDeviceNotify::OnDeviceNotify) sent when the receive path
/// skipped bytes to find the next frame: a damaged or false frame header, a
/// frame longer than the device sends, or a frame whose tail marker is not
/// where its length says. Sent once per episode (until the next good frame);
/// the counters say how much was skipped. Far above the device's own work
/// codes (1 to 14).
static const unsigned int c_nKoNotifyStreamResynchronised = 0x1001;

/// A snapshot of a device's stream counters, taken all at once.
///
/// Counters count from the device object's creation (or the last
/// ResetStreamHealth) and only grow; the device's start and stop of
/// detection, Close and Open do not reset them. Times are nanoseconds: "steady"
/// values are the host's monotonic clock (std::chrono::steady_clock, the
/// same epoch as CLOCK_MONOTONIC), "wall" values the system clock since
/// 1970-01-01 UTC. A field a host's older record does not have is not
/// written (see nSize).
struct SKoStreamHealth {
    /// Set by the caller: the size of its record (sizeof(SKoStreamHealth) of
    /// the header it was built with). Fields past it are not written.
    uint32_t nSize;
    /// Written: c_nKoStreamHealthVersion of the library that filled it.
    uint32_t nVersion;

    /// Whole frames the host received on the link (every frame: replies,
    /// results, images, notices), after the receive path cut them out.
    uint64_t nFramesReceived;
    /// Bytes of those frames (headers and tails included).
    uint64_t nBytesReceived;
    /// Result frames of a continuous detection taken in while it ran.
    uint64_t nResultFrames;
    /// Results handed to the host: taken with GetAutoDetectResult, or passed
    /// to the data callback as laser blocks.
    uint64_t nResultsHandedOut;
    /// Frames the device did not send: the gaps in the frame indices of the
    /// result frames (the index counts modulo 4096; a gap of 4096 frames or
    /// more is not seen). Frames lost while the link was down are counted in
    /// nFramesLostInOutages, a gap right after a resynchronisation in
    /// nFramesLostInResync instead.
    uint64_t nFramesDroppedByDevice;
    /// Results the host's queue bounds dropped (SetResultQueueLimit,
    /// SetResultQueueByteLimit), and
    /// result frames of which no result object could be made.
    uint64_t nResultsDroppedByHost;
    /// Time-stamp jumps: an interval between two result frames that differs
    /// from the first interval of the detection by more than that interval.
    uint64_t nStampJumps;
    /// Time stamps behind the previous frame's.
    uint64_t nStampStepsBack;
    /// Times the link to the device was lost while the stream ran.
    uint64_t nLinkLosses;
    /// Times the stream came back after a loss (a reconnect of recovery).
    uint64_t nReconnects;
    /// Total length of the outages that ended (loss to resume), in ns.
    uint64_t nOutageNs;
    /// Frames the device sent while the link was down, as recovery counted
    /// them at resume.
    uint64_t nFramesLostInOutages;
    /// Episodes of resynchronisation: the receive path lost the frame
    /// boundary and searched for the next frame.
    uint64_t nResyncEvents;
    /// Bytes skipped by resynchronisation (including those of false frames).
    uint64_t nResyncBytesSkipped;
    /// Frame headers taken as false and skipped: a length the device does not
    /// send (SetMaxFrameLength) or a tail marker not at the claimed end.
    uint64_t nResyncFramesSkipped;
    /// Results waiting in the result queue now.
    uint64_t nQueueDepth;
    /// The most results that waited at once.
    uint64_t nQueuePeak;
    /// Steady-clock time the last frame came off the link (0: none yet).
    int64_t nLastFrameSteadyNs;
    /// Wall-clock time of the same frame (0: none yet).
    int64_t nLastFrameWallNs;
    /// 1 while the link is down during a stream (between a loss and its
    /// resume), else 0.
    uint32_t bLinkDown;
    /// Zero.
    uint32_t nReserved;

    // ---- version 2 ----
    /// Result frames lost to damaged frames: a gap in the frame indices that
    /// follows a resynchronisation (since the previous result frame) is
    /// counted here, not in nFramesDroppedByDevice.
    uint64_t nFramesLostInResync;

    // ---- version 3 ----
    /// Bytes the results waiting in the result queue hold now (their frames,
    /// arrays and images: what SetResultQueueByteLimit bounds), beside
    /// nQueueDepth.
    uint64_t nQueueBytes;
};

/// When the frame of a result or laser block reached the host, beside the
/// device's own stamp of it.
struct SKoHostReceiveStamp {
    /// Steady-clock time (ns, CLOCK_MONOTONIC epoch) the frame came off the link.
    int64_t nSteadyNs;
    /// Wall-clock time (ns since 1970-01-01 UTC) of the same moment.
    int64_t nWallNs;
    /// The device's converted stamp (GetTimeStamp of the result): for the
    /// device models with a known tick (time-stamp kinds 1 and 2 of the
    /// property word) microseconds of the device clock since the first frame
    /// of the detection was stamped (the first frame carries its own raw
    /// stamp converted, so the epoch is the device's stamp counter, not the
    /// start); for kind 0 the raw tick count times one million. With
    /// protocol version 2 or less it is the frame's unique id.
    uint64_t nDeviceStamp;
    /// The frame index (GetFrameIndex), counting from the first frame of the
    /// detection with the 4096 wrap undone.
    uint64_t nFrameIndex;
};

/// What a bounded result queue keeps when it is full.
enum EKoResultQueuePolicy : uint32_t {
    KoResultQueue_KeepNewest = 0,  ///< the oldest waiting result is dropped for the new one
    KoResultQueue_KeepOldest = 1,  ///< the new result is dropped
};

/// Stream counters, host receive times and the result queue's bounds of a
/// device. No base: reach it from a device with dynamic_cast. Every operation
/// is safe from any host thread, and from inside the device's callbacks;
/// none sends a command. Not reference counted apart from the device: it
/// lives as long as the device object.
class TARSA_INTERFACE IKoTarsaStreamHealthInterface {
public:
    /// 1: fills *health with one consistent snapshot (all counters as of one
    /// moment). health->nSize must be set; fields past it are not written.
    /// Cheap (a short copy under a lock the receive path holds only for a
    /// few stores): fit for 100 calls a second. Returns c_nKoSuccess,
    /// c_nKoInvalidArgument for null, c_nKoStreamHealthTooSmall when nSize
    /// does not reach the end of version 1's nLastFrameWallNs (a record of
    /// version 1 is filled up to its end).
    virtual int GetStreamHealth(SKoStreamHealth* health) = 0;
    /// 2: sets every counter to 0, and the queue peak to the queue's depth
    /// now; the depth, the last frame's times and bLinkDown stay (they are
    /// states, not counts). Returns c_nKoSuccess.
    virtual int ResetStreamHealth() = 0;
    /// 3: when the frame of a result this device made reached the host.
    /// Kept for the last 8192 results and blocks the device made; a result
    /// of another device, or one whose entry was overwritten since, gives
    /// c_nKoHostTimeUnknown. Returns c_nKoSuccess, c_nKoInvalidArgument for
    /// a null argument.
    virtual int GetResultReceiveTime(IKoDetectResult* result, SKoHostReceiveStamp* time) = 0;
    /// 4: the same for a laser block handed to the data callback (it may be
    /// called from inside the callback).
    virtual int GetBlockReceiveTime(IKoLaserEyeResultBlock* block, SKoHostReceiveStamp* time) = 0;
    /// 5: bounds the result queue of GetAutoDetectResult to limit results (0:
    /// no bound, the default); when full, policy says which result goes. A
    /// dropped result goes back to its pool and is counted in
    /// nResultsDroppedByHost. A lower bound set while results wait drops the
    /// surplus at the next result. Returns c_nKoSuccess, or
    /// c_nKoInvalidArgument for an unknown policy.
    virtual int SetResultQueueLimit(unsigned int limit, EKoResultQueuePolicy policy) = 0;
    /// 6: the bound and policy set (0 and KoResultQueue_KeepNewest by
    /// default). Returns c_nKoSuccess, c_nKoInvalidArgument for null.
    virtual int GetResultQueueLimit(unsigned int* limit, EKoResultQueuePolicy* policy) = 0;
    /// 7: the longest frame (bytes, header and tail included) the receive
    /// path believes: a header claiming more is taken as damaged and skipped
    /// at once (resynchronisation) instead of waiting for the bytes it
    /// claims. 0 restores the default, which follows the device's resolution
    /// (twice the bytes of both eye images at 3 bytes a pixel, plus 1 MiB,
    /// at most 64 MiB). Values below 4096 give c_nKoInvalidArgument. Applies
    /// from the next frame of the link (and to the links of later opens).
    virtual int SetMaxFrameLength(unsigned int bytes) = 0;
    /// 8: the bound in force (the default's value when none was set).
    virtual unsigned int GetMaxFrameLength() = 0;
    /// 9: bounds the bytes the results waiting in the queue of
    /// GetAutoDetectResult hold (0: no bound, the default), beside the count
    /// bound of SetResultQueueLimit, whose policy applies to both: when a
    /// result would take the queue over, the oldest waiting results are
    /// dropped until it fits (KoResultQueue_KeepNewest), or the new one is
    /// (KoResultQueue_KeepOldest). A result's bytes are what it keeps alive
    /// while it waits: its frame's bytes, the arrays it has and any images
    /// it holds.
    /// A result that finds the queue empty is queued whatever it weighs, so
    /// the queue holds at most one result over the bound. Drops go back to
    /// their pools and are counted in nResultsDroppedByHost; a lower bound
    /// set while results wait drops the surplus at the next result. Always
    /// returns c_nKoSuccess. (Appended after 8: the earlier entries keep
    /// their places.)
    virtual int SetResultQueueByteLimit(uint64_t bytes) = 0;
    /// 10: the byte bound set (0: none, the default).
    virtual uint64_t GetResultQueueByteLimit() = 0;

protected:
    /// Not deleted through this interface: the device's own Release frees it.
    ~IKoTarsaStreamHealthInterface() = default;
};
