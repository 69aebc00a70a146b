#include "stream/stream_recovery.h"

#include <chrono>
#include <utility>

#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {
// How often a watchdog that is on but waits (a triggered device) looks
// whether it applies again.
const int c_nWatchdogPausedPollMs = 250;
}  // namespace

CKoStreamRecovery::CKoStreamRecovery() = default;

CKoStreamRecovery::~CKoStreamRecovery()
{
    Disarm();
    // A worker asked to end from inside its own hook is joined here; one
    // that is this thread (its sink released the device) can only be let go.
    if (m_Worker.joinable()) {
        if (m_Worker.get_id() == std::this_thread::get_id()) {
            m_Worker.detach();
        } else {
            m_Worker.join();
        }
    }
}

int64_t CKoStreamRecovery::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CKoStreamRecovery::SetHooks(SKoHooks hooks)
{
    // Set once, before any worker reads them; later calls change nothing.
    if (!m_Hooks.Reconnect) {
        m_Hooks = std::move(hooks);
    }
}

void CKoStreamRecovery::Arm()
{
    std::thread old;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_bEnabled || m_eState != KoStreamLink_Idle) {
            return;
        }
        if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id()) {
            old = std::move(m_Worker);  // ended from inside a hook, not joined yet
        }
    }
    if (old.joinable()) {
        old.join();
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_eState != KoStreamLink_Idle || m_Worker.joinable()) {
        return;
    }
    m_bStop = false;
    m_eState = KoStreamLink_Up;
    m_Tracker.Reset();
    m_Watchdog.Feed(NowNs());
    m_Worker = std::thread([this] { _Run(); });
}

bool CKoStreamRecovery::Disarm()
{
    std::thread worker;
    bool outage = false;
    bool inReplay = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        outage = m_eState == KoStreamLink_Lost || m_eState == KoStreamLink_Replaying ||
                 m_eState == KoStreamLink_AwaitingFrame;
        m_bStop = true;
        m_eState = KoStreamLink_Idle;
        if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id()) {
            worker = std::move(m_Worker);
            inReplay = m_bInReplay;
        }
    }
    m_Wake.notify_all();
    if (inReplay && m_Hooks.Interrupt) {
        m_Hooks.Interrupt();
    }
    if (worker.joinable()) {
        worker.join();
    }
    return outage;
}

bool CKoStreamRecovery::IsArmed() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_eState != KoStreamLink_Idle;
}

CKoStreamRecovery::ELoss CKoStreamRecovery::OnLinkLost(int64_t nowNs)
{
    ELoss loss = ELoss::SameOutage;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        switch (m_eState) {
        case KoStreamLink_Idle:
            return ELoss::NotArmed;
        case KoStreamLink_Up:
            loss = ELoss::NewOutage;
            m_eState = KoStreamLink_Lost;
            // The outage is the time the host had no frame: it began with the
            // last one, however it was found (a silence the watchdog found, or
            // a break the receive thread saw later than it happened).
            {
                const int64_t last = m_bWatchdogFired ? m_Watchdog.LastFeedNs() : m_Tracker.LastFrameNs();
                if (last > 0 && last < nowNs) {
                    nowNs = last;
                }
            }
            m_nOutageBeginNs = nowNs;
            m_Tracker.BeginOutage(nowNs);
            m_Backoff = CKoReconnectBackoff(m_nFirstDelayMs, m_nCeilingMs);
            ++m_Status.nOutages;
            break;
        case KoStreamLink_Replaying:
        case KoStreamLink_AwaitingFrame:
            m_eState = KoStreamLink_Lost;  // the same outage goes on
            break;
        case KoStreamLink_Lost:
            return ELoss::SameOutage;
        }
        m_bWatchdogFired = false;
    }
    m_Wake.notify_all();
    return loss;
}

bool CKoStreamRecovery::OnFrame(int64_t nowNs, uint32_t rawIndex, bool hasIndex, CKoOutageTracker::SKoOutage* outage)
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        switch (m_eState) {
        case KoStreamLink_Up:
            m_Watchdog.Feed(nowNs);
            m_Tracker.OnFrame(nowNs, rawIndex, hasIndex);
            return false;
        case KoStreamLink_Replaying:
        case KoStreamLink_AwaitingFrame: {
            m_Watchdog.Feed(nowNs);
            const CKoOutageTracker::SKoOutage ended = m_Tracker.EndOutage(nowNs, rawIndex, hasIndex);
            m_eState = KoStreamLink_Up;
            ++m_Status.nRecoveries;
            m_Status.nLastOutageMs = ended.nLengthMs;
            m_Status.nLastFramesLost = ended.nFramesLost;
            m_Status.nTotalOutageMs += ended.nLengthMs;
            m_Status.nTotalFramesLost += ended.nFramesLost;
            if (outage != nullptr) {
                *outage = ended;
            }
            break;
        }
        default:
            // Not armed, or a frame of the old connection still on its way
            // while the link is counted lost: it ends nothing.
            return false;
        }
    }
    m_Wake.notify_all();
    return true;
}

void CKoStreamRecovery::_Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_bStop) {
        if (m_eState == KoStreamLink_Lost) {
            _Attempt(lock);
        } else {
            _WatchStream(lock);
        }
    }
}

void CKoStreamRecovery::_WatchStream(std::unique_lock<std::mutex>& lock)
{
    const EKoStreamLinkState state = m_eState;
    int64_t due = 0;
    bool watching = m_Watchdog.SilenceMs() != 0;
    if (watching) {
        // The hook reads the device's own state: asked without the lock.
        lock.unlock();
        watching = !m_Hooks.WatchdogApplies || m_Hooks.WatchdogApplies();
        lock.lock();
        if (m_bStop || m_eState != state) {
            return;
        }
    }
    if (watching && m_Watchdog.Expired(NowNs(), &due)) {
        ++m_Status.nWatchdogExpiries;
        m_bWatchdogFired = true;
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Stream silent for %u ms: link taken for lost",
                             m_Watchdog.SilenceMs());
        lock.unlock();
        if (m_Hooks.BreakLink) {
            m_Hooks.BreakLink();
        }
        lock.lock();
        m_bWatchdogFired = m_bWatchdogFired && m_eState == state;
        if (!m_bStop && m_eState == state) {
            // Nothing reported the loss (no link left to break): counted here.
            lock.unlock();
            OnLinkLost(NowNs());
            lock.lock();
        }
        return;
    }
    auto changed = [&] { return m_bStop || m_eState != state; };
    if (watching) {
        // Woken early by a setting change too (notify), then looks again.
        m_Wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
    } else if (m_Watchdog.SilenceMs() != 0) {
        // On, but waiting (a triggered device): looks again now and then.
        m_Wake.wait_for(lock, std::chrono::milliseconds(c_nWatchdogPausedPollMs), changed);
    } else {
        m_Wake.wait(lock, [&] { return changed() || m_Watchdog.SilenceMs() != 0; });
    }
}

void CKoStreamRecovery::_Attempt(std::unique_lock<std::mutex>& lock)
{
    const uint32_t delay = m_Backoff.NextDelayMs();
    if (delay > 0) {
        m_Wake.wait_for(lock, std::chrono::milliseconds(delay), [this] { return m_bStop; });
        if (m_bStop) {
            return;
        }
    }
    ++m_Status.nReconnectAttempts;
    // From here a frame can only come over the new connection (the old one's
    // receive thread is joined before it is made), and the first one ends
    // the outage, even before the replay is through.
    m_eState = KoStreamLink_Replaying;
    lock.unlock();
    int r = m_Hooks.Reconnect ? m_Hooks.Reconnect() : c_nKoLinkLost;
    lock.lock();
    if (m_bStop) {
        return;
    }
    if (r != 0) {
        m_Status.nLastError = r;
        if (m_eState == KoStreamLink_Replaying) {
            m_eState = KoStreamLink_Lost;  // the next attempt after the next delay
        }
        return;
    }
    if (m_eState == KoStreamLink_Lost || m_eState == KoStreamLink_Idle) {
        return;  // broke again at once: the next attempt
    }
    m_bInReplay = true;
    lock.unlock();
    r = m_Hooks.Replay ? m_Hooks.Replay() : c_nKoLinkLost;
    lock.lock();
    m_bInReplay = false;
    if (m_bStop) {
        return;
    }
    if (r != 0) {
        m_Status.nLastError = r;
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Stream restart after reconnect failed: %d", r);
        if (m_eState == KoStreamLink_Replaying) {
            m_eState = KoStreamLink_Lost;  // tried again after the next delay
        }
        return;
    }
    m_Status.nLastRestartMs = static_cast<uint64_t>((NowNs() - m_nOutageBeginNs) / 1000000);
    if (m_eState == KoStreamLink_Replaying) {
        m_eState = KoStreamLink_AwaitingFrame;
        m_Watchdog.Feed(NowNs());  // the restarted stream gets the whole silence
    }
}

void CKoStreamRecovery::Enable(bool enable)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bEnabled = enable;
}

bool CKoStreamRecovery::IsEnabled() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_bEnabled;
}

int CKoStreamRecovery::SetBackoff(uint32_t firstDelayMs, uint32_t ceilingMs)
{
    if (firstDelayMs == 0 || ceilingMs < firstDelayMs || ceilingMs > c_nKoMaxRecoveryDelayMs) {
        return c_nKoInvalidArgument;
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nFirstDelayMs = firstDelayMs;
    m_nCeilingMs = ceilingMs;
    return 0;
}

void CKoStreamRecovery::GetBackoff(uint32_t& firstDelayMs, uint32_t& ceilingMs) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    firstDelayMs = m_nFirstDelayMs;
    ceilingMs = m_nCeilingMs;
}

int CKoStreamRecovery::SetWatchdog(uint32_t silenceMs)
{
    if (silenceMs > c_nKoMaxRecoveryDelayMs) {
        return c_nKoInvalidArgument;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Watchdog.SetSilenceMs(silenceMs);
    }
    m_Wake.notify_all();
    return 0;
}

uint32_t CKoStreamRecovery::GetWatchdog() const { return m_Watchdog.SilenceMs(); }

SKoStreamRecoveryStatus CKoStreamRecovery::Status() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    SKoStreamRecoveryStatus status = m_Status;
    status.eState = m_eState;
    return status;
}
