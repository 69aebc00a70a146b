#include "stream/result_ring.h"

#include <utility>

namespace {
// Room first taken: a queue that waits at all usually waits for a few.
constexpr std::size_t c_nFirstCapacity = 16;
}  // namespace

void CKoResultRing::push_back(IKoDetectResult* result)
{
    if (m_nSize == capacity()) {
        Grow();
    }
    m_slots[(m_nHead + m_nSize) & (capacity() - 1)] = result;
    ++m_nSize;
}

void CKoResultRing::pop_front()
{
    m_nHead = (m_nHead + 1) & (capacity() - 1);
    --m_nSize;
}

void CKoResultRing::pop_back() { --m_nSize; }

void CKoResultRing::clear()
{
    m_nHead = 0;
    m_nSize = 0;
}

void CKoResultRing::swap(CKoResultRing& other)
{
    m_slots.swap(other.m_slots);
    std::swap(m_nHead, other.m_nHead);
    std::swap(m_nSize, other.m_nSize);
}

void CKoResultRing::Grow()
{
    // Unwrapped into the new room, oldest at slot 0.
    std::vector<IKoDetectResult*> slots(capacity() == 0 ? c_nFirstCapacity : capacity() * 2, nullptr);
    for (std::size_t i = 0; i < m_nSize; ++i) {
        slots[i] = (*this)[i];
    }
    m_slots.swap(slots);
    m_nHead = 0;
}
