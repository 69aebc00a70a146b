// The stream watchdog: a continuous detection whose device sent no result
// frame for the silence time is taken for a lost link (a cable pulled
// without a reset never breaks the socket on its own). Plain state, no
// thread: the stream recovery's worker asks it when to look and whether the
// time has passed; the receive thread feeds it every frame.
#pragma once

#include <atomic>
#include <cstdint>

class CKoStreamWatchdog {
public:
    // silenceMs 0: the watchdog never fires.
    explicit CKoStreamWatchdog(uint32_t silenceMs = 0) : m_nSilenceMs(silenceMs) {}

    void SetSilenceMs(uint32_t silenceMs) { m_nSilenceMs.store(silenceMs); }
    uint32_t SilenceMs() const { return m_nSilenceMs.load(); }

    // A frame arrived (or the watch begins) at the steady time nowNs.
    void Feed(int64_t nowNs) { m_nLastFeedNs.store(nowNs); }
    int64_t LastFeedNs() const { return m_nLastFeedNs.load(); }

    // Whether the silence time has passed since the last feed. When not, and
    // the watchdog is on, *dueNs receives the steady time it would be.
    bool Expired(int64_t nowNs, int64_t* dueNs) const;

private:
    std::atomic<uint32_t> m_nSilenceMs;
    std::atomic<int64_t> m_nLastFeedNs{0};
};
