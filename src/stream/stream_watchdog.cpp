/*
 * Reports whether the silence limit has passed since the last feed or, if not, when it will, with
 * 0 as off.
 */
#include "stream/stream_watchdog.h"

bool CKoStreamWatchdog::Expired(int64_t nowNs, int64_t* dueNs) const
{
    const uint32_t silence = m_nSilenceMs.load();
    if (silence == 0) {
        return false;
    }
    const int64_t due = m_nLastFeedNs.load() + static_cast<int64_t>(silence) * 1000000;
    if (nowNs >= due) {
        return true;
    }
    if (dueNs != nullptr) {
        *dueNs = due;
    }
    return false;
}
