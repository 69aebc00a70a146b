/*
 * Returns the stored delay, then advances it for the next call.
 */
#include "stream/reconnect_backoff.h"

// A first delay of 0 becomes 1, since a stored 0 marks the first attempt.
CKoReconnectBackoff::CKoReconnectBackoff(uint32_t firstDelayMs, uint32_t ceilingMs)
    : m_nFirstMs(firstDelayMs == 0 ? 1 : firstDelayMs), m_nCeilingMs(ceilingMs < m_nFirstMs ? m_nFirstMs : ceilingMs)
{
}

uint32_t CKoReconnectBackoff::NextDelayMs()
{
    // With 100 and 500, calls return 0, 100, 200, 400, 500, 500.
    const uint32_t delay = m_nNextMs;
    if (m_nNextMs == 0) {
        m_nNextMs = m_nFirstMs;
    } else if (m_nNextMs < m_nCeilingMs) {
        // Doubled without overflow: the ceiling is reached before 2^31.
        m_nNextMs = m_nNextMs > m_nCeilingMs / 2 ? m_nCeilingMs : m_nNextMs * 2;
    }
    return delay;
}

void CKoReconnectBackoff::Reset() { m_nNextMs = 0; }
