#include "stream/result_queue.h"

#include <cstddef>

CKoResultQueueLimit::CKoResultQueueLimit()
{
    // Room for a few drops per push, so a full queue does not allocate per frame.
    m_dropped.reserve(8);
}

CKoResultQueueLimit::~CKoResultQueueLimit() { ReleaseDropped(); }

bool CKoResultQueueLimit::Set(uint32_t limit, EKoResultQueuePolicy policy)
{
    if (!IsPolicy(static_cast<uint32_t>(policy))) {
        return false;
    }
    m_nPolicy.store(static_cast<uint32_t>(policy), std::memory_order_relaxed);
    m_nLimit.store(limit, std::memory_order_relaxed);
    return true;
}

uint32_t CKoResultQueueLimit::Push(CKoResultRing& queue, IKoDetectResult* result)
{
    const uint32_t limit = Limit();
    const std::size_t before = m_dropped.size();
    if (limit == 0) {
        queue.push_back(result);
        return 0;
    }
    if (Policy() == KoResultQueue_KeepOldest) {
        // The newest go: what waits beyond the bound, then the new result
        // when there is no room for it.
        while (queue.size() > limit) {
            m_dropped.push_back(queue.back());
            queue.pop_back();
        }
        if (queue.size() < limit) {
            queue.push_back(result);
        } else {
            m_dropped.push_back(result);
        }
    } else {
        while (queue.size() >= limit) {
            m_dropped.push_back(queue.front());
            queue.pop_front();
        }
        queue.push_back(result);
    }
    return static_cast<uint32_t>(m_dropped.size() - before);
}

void CKoResultQueueLimit::ReleaseDropped()
{
    for (IKoDetectResult*& result : m_dropped) {
        KoSafeRelease(&result);
    }
    m_dropped.clear();
}
