// The link recovery of one device's continuous detection: a worker thread,
// started when a detection starts and joined when it stops, that waits
// while the stream runs (waking for the watchdog), and once the link is lost
// reconnects with the backoff and has the device replay its settings and
// restart the stream, until the first result after the outage arrives.
//
// The device reaches its link only through the hooks; the recovery tells it
// what to tell its host through the return values of OnLinkLost and
// OnFrame (the device notifies outside the recovery's lock).
//
// Threads: Arm and Disarm on host threads; OnLinkLost on whichever thread
// found the link broken (the receive thread, a sender, or the worker itself
// through the watchdog's BreakLink); OnFrame on the receive thread. The
// hooks run on the worker with no lock of the recovery held. The
// recovery's lock is a leaf for its callers (taken alone, never around a
// hook or a wait for another thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "stream/outage_tracker.h"
#include "stream/reconnect_backoff.h"
#include "stream/stream_watchdog.h"
#include "tarsa/device/recovery.h"

class CKoStreamRecovery {
public:
    struct SKoHooks {
        // A new connection when the link is broken (0 when it is intact again).
        std::function<int()> Reconnect;
        // The settings, then the start of the stream; 0 or a status.
        std::function<int()> Replay;
        // The watchdog found the stream silent: report the link broken (the
        // loss comes back through OnLinkLost).
        std::function<void()> BreakLink;
        // Whether the watchdog watches now (a triggered device is silent).
        std::function<bool()> WatchdogApplies;
        // Ends a Replay in progress at once (its command may wait without
        // end while the stream's frames keep restarting its time-out).
        std::function<void()> Interrupt;
    };

    enum class ELoss { NotArmed, NewOutage, SameOutage };

    CKoStreamRecovery();
    ~CKoStreamRecovery();  // disarms
    CKoStreamRecovery(CKoStreamRecovery const&) = delete;
    CKoStreamRecovery& operator=(CKoStreamRecovery const&) = delete;

    // Before the first Arm; only the first call counts.
    void SetHooks(SKoHooks hooks);

    // A continuous detection started on an intact link: the worker starts
    // (nothing when the recovery is switched off). The stream's rate and
    // indices are measured afresh.
    void Arm();
    // Ends the recovery: the worker is woken and joined; a replay in
    // progress is interrupted, a connect attempt waited for (its time-out
    // bounds it). True when an outage was in progress.
    // From the worker itself (a sink called from a hook) it only asks it to
    // end; the next Disarm or the destructor joins it.
    bool Disarm();
    bool IsArmed() const;

    // The link was found broken at the steady time nowNs.
    ELoss OnLinkLost(int64_t nowNs);
    // A result frame arrived at nowNs; true when it ends an outage (its
    // figures are then in *outage).
    bool OnFrame(int64_t nowNs, uint32_t rawIndex, bool hasIndex, CKoOutageTracker::SKoOutage* outage);

    // ---- settings (the interface's operations) ----
    void Enable(bool enable);
    bool IsEnabled() const;
    int SetBackoff(uint32_t firstDelayMs, uint32_t ceilingMs);
    void GetBackoff(uint32_t& firstDelayMs, uint32_t& ceilingMs) const;
    int SetWatchdog(uint32_t silenceMs);
    uint32_t GetWatchdog() const;
    SKoStreamRecoveryStatus Status() const;

    // The host's steady clock in ns, as every time given here.
    static int64_t NowNs();

private:
    void _Run();
    // Reconnects and replays once; called with the lock held, returns with it.
    void _Attempt(std::unique_lock<std::mutex>& lock);
    void _WatchStream(std::unique_lock<std::mutex>& lock);

    SKoHooks m_Hooks;
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::thread m_Worker;
    bool m_bEnabled = true;
    bool m_bStop = false;
    EKoStreamLinkState m_eState = KoStreamLink_Idle;
    uint32_t m_nFirstDelayMs = c_nKoDefaultRecoveryFirstDelayMs;
    uint32_t m_nCeilingMs = c_nKoDefaultRecoveryCeilingMs;
    CKoReconnectBackoff m_Backoff{c_nKoDefaultRecoveryFirstDelayMs, c_nKoDefaultRecoveryCeilingMs};
    CKoStreamWatchdog m_Watchdog{c_nKoDefaultStreamWatchdogMs};
    CKoOutageTracker m_Tracker;
    int64_t m_nOutageBeginNs = 0;
    bool m_bWatchdogFired = false;  // the loss being reported is the watchdog's
    bool m_bInReplay = false;       // the worker runs the Replay hook
    SKoStreamRecoveryStatus m_Status{};
};
