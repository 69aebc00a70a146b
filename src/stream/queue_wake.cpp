/*
 * Binds the wait's sleep and wake to one shared futex word.
 */
#include "stream/queue_wake.h"

#include "foundation/futex.h"

void CKoQueueWake::NotifyOne() { KoFutexWake(m_nSequence, 1); }

void CKoQueueWake::_Sleep(uint32_t seen, int64_t nanoseconds) { KoFutexWait(m_nSequence, seen, nanoseconds); }
