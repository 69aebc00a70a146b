// The delays between reconnect attempts of a stream that lost its link: the
// first attempt at once, then a first delay that doubles after each failed
// attempt up to a ceiling, where it stays until the link is back.
#pragma once

#include <cstdint>

class CKoReconnectBackoff {
public:
    CKoReconnectBackoff(uint32_t firstDelayMs, uint32_t ceilingMs);

    // The wait before the next attempt (0 for the first after a reset).
    uint32_t NextDelayMs();
    // The link came back: the next outage starts again with an attempt at once.
    void Reset();

    uint32_t FirstDelayMs() const { return m_nFirstMs; }
    uint32_t CeilingMs() const { return m_nCeilingMs; }

private:
    uint32_t m_nFirstMs;
    uint32_t m_nCeilingMs;
    uint32_t m_nNextMs = 0;  // 0: the next attempt is the outage's first
};
