/// @file
/// Threads and events of the base runtime layer.
#pragma once

#include <cstdint>

#include "tarsa/unknown.h"

/// An event: manual reset (stays set until Reset) or auto reset (a successful
/// Wait consumes the signal).
class TARSA_INTERFACE IKoEvent : public IKoUnknown {
public:
    /// 1: signal the event.
    virtual void Set() = 0;
    /// 2: clear the event.
    virtual void Reset() = 0;
    /// 3: true when the event is set within the time (measured on the steady
    /// clock). 0 polls, c_nKoInfinite waits without limit. An auto-reset event
    /// is cleared by the wait that sees it, so one Set wakes one waiter.
    virtual bool Wait(unsigned int milliseconds) = 0;
};

/// The function a thread runs: the user pointer given to Start and the
/// thread's stop event. It must return once the stop event is set.
typedef unsigned int (*KoThreadProc)(void* user, IKoEvent* stopEvent);

/// A wait without a time limit.
static const unsigned int c_nKoInfinite = 0xFFFFFFFFu;

/// A thread with a stop event. Start prepares it, Run launches it, Stop sets the
/// stop event and Wait joins it with a time limit. The thread object must stay
/// alive while the thread runs: destroying it stops and joins the thread (when
/// the last reference is dropped by the thread's own function, the thread is
/// left to end on its own instead).
class TARSA_INTERFACE IKoThread : public IKoUnknown {
public:
    /// 1: operating system thread id of the running thread, 0 before Run.
    virtual uint64_t GetThreadID() = 0;
    /// 2: whether the thread function is running.
    virtual bool IsRunning() = 0;
    /// 3: function, name (for debuggers, up to 15 characters used) and user
    /// pointer; clears the stop event. False for a null function or while the
    /// thread still runs (a thread object may be started again once it ended).
    virtual bool Start(KoThreadProc function, char const* name, void* user) = 0;
    /// 4: launches the thread; flags are reserved (0). One Run for each Start;
    /// false when not started, already running or no thread could be made.
    /// On return the thread id is known.
    virtual bool Run(unsigned int flags) = 0;
    /// 5: sets the stop event.
    virtual void Stop() = 0;
    /// 6: true when the function has ended within the time (at once when it
    /// ended earlier or no thread was launched); joins the thread.
    virtual bool Wait(unsigned int milliseconds) = 0;
    /// 7: scheduling setting, 0 (lowest) to 6 (highest), 3 normal; may be given
    /// before Run. Only a hint: it sets the thread's nice value (19, 10, 5, 0,
    /// -5, -10, -20), which above normal needs the privilege to raise it.
    virtual void SetPriority(int priority) = 0;
};

namespace KoKernel {

/// Creates a thread object; affinity is a mask of CPUs 0 to 31 (0 or
/// 0xFFFFFFFF: any CPU), applied best effort when the thread starts.
TARSA_BASE_API bool KoCreateThread(IKoThread** thread, unsigned int affinity);

/// Creates an event.
TARSA_BASE_API bool KoCreateEvent(bool manualReset, bool initiallySet, IKoEvent** event);

}  // namespace KoKernel
