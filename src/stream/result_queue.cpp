#include "stream/result_queue.h"

#include <cstddef>

#include "foundation/element_footprint.h"

namespace {

// A result that does not report what it holds: its object and a little more.
const uint64_t c_nUnweighedResultBytes = 1024;

}  // namespace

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

uint64_t CKoResultQueueLimit::Weigh(IKoDetectResult* result)
{
    IKoElementFootprint const* footprint = dynamic_cast<IKoElementFootprint*>(result);
    return footprint != nullptr ? footprint->InUseBytes() : c_nUnweighedResultBytes;
}

uint32_t CKoResultQueueLimit::Push(CKoResultRing& queue, IKoDetectResult* result)
{
    const uint32_t limit = Limit();
    const uint64_t bytes = ByteLimit();
    const std::size_t before = m_dropped.size();
    // Every result is weighed, bound or not: the stream counters tell the
    // bytes waiting, and a bound set later finds them weighed.
    const uint64_t weight = Weigh(result);
    if (limit == 0 && bytes == 0) {
        queue.push_back(result, weight);
        return 0;
    }
    if (Policy() == KoResultQueue_KeepOldest) {
        // The newest go: what waits beyond the bounds (set lower while it
        // waited; the oldest stays), then the new result when there is no
        // room for it.
        while (queue.size() > 1 && Over(queue, limit, bytes)) {
            m_dropped.push_back(queue.back());
            queue.pop_back();
        }
        const bool room = queue.empty() || ((limit == 0 || queue.size() < limit) &&
                                            (bytes == 0 || queue.bytes() + weight <= bytes));
        if (room) {
            queue.push_back(result, weight);
        } else {
            m_dropped.push_back(result);
        }
    } else {
        // The oldest go until the new result fits (alone, if need be).
        while (!queue.empty() &&
               ((limit != 0 && queue.size() >= limit) || (bytes != 0 && queue.bytes() + weight > bytes))) {
            m_dropped.push_back(queue.front());
            queue.pop_front();
        }
        queue.push_back(result, weight);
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
