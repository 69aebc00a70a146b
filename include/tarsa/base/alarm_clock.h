/// @file
/// The alarm clock: a count-down that a waiter sleeps on.
///
/// Start arms a count-down; Restart puts it back to its full length (every
/// received frame of a command does so); Stop releases the waiter. Wait returns
/// true once Stop has been called after the last Start -- even when Stop came
/// before Wait -- and false when the count-down ran out first.
#pragma once

#include "tarsa/base/kernel.h"
#include "tarsa/unknown.h"

/// A count-down a thread waits on (the command transfer's silence time-out):
/// one thread waits, any thread restarts or stops it.
class TARSA_INTERFACE IKoAlarmClock : public IKoUnknown {
public:
    /// 1: restarts the running count-down from its full length (no effect when
    /// none runs).
    virtual void Restart() = 0;
    /// 2: starts a count-down of the given milliseconds (c_nKoInfinite: no
    /// limit) and clears any earlier stop.
    virtual void Start(unsigned int milliseconds) = 0;
    /// 3: stops the count-down and releases the waiter.
    virtual void Stop() = 0;
    /// 4: waits for Stop (true) or the end of the count-down (false). Without
    /// a Start or a Stop since the last expiry it returns false at once. The
    /// waiting thread first keeps its core for up to 300 microseconds
    /// (yielding it to any other runnable thread), so that a quick Stop
    /// releases it without a thread wake-up, and then sleeps.
    virtual bool Wait() = 0;
};

/// Creates an alarm clock; true when *clock holds a new one with one reference.
TARSA_BASE_API bool KoCreateAlarmClock(IKoAlarmClock** clock);
