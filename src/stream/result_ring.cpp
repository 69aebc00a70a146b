#include "stream/result_ring.h"

#include <utility>

namespace {
// Room first taken: a queue that waits at all usually waits for a few.
constexpr std::size_t c_nFirstCapacity = 16;
}  // namespace

void CKoResultRing::push_back(IKoDetectResult* result, uint64_t bytes)
{
    if (m_nSize == capacity()) {
        Grow();
    }
    m_slots[Slot(m_nSize)] = result;
    m_weights[Slot(m_nSize)] = bytes;
    m_nBytes += bytes;
    ++m_nSize;
    if (m_nSize > m_nRoundPeak) {
        m_nRoundPeak = m_nSize;
    }
}

void CKoResultRing::pop_front()
{
    m_nBytes -= m_weights[m_nHead];
    m_nHead = (m_nHead + 1) & (capacity() - 1);
    if (--m_nSize == 0) {
        Drained();
    }
}

void CKoResultRing::pop_back()
{
    m_nBytes -= m_weights[Slot(m_nSize - 1)];
    if (--m_nSize == 0) {
        Drained();
    }
}

void CKoResultRing::clear()
{
    m_nHead = 0;
    m_nSize = 0;
    m_nBytes = 0;
    Drained();
}

void CKoResultRing::Drained()
{
    m_nHead = 0;
    if (m_nRoundPeak > m_nWindowPeak) {
        m_nWindowPeak = m_nRoundPeak;
    }
    m_nRoundPeak = 0;
    if (++m_nDrains < c_nDrainWindow) {
        return;
    }
    // Far above what the window needed (8 times its peak): down to twice
    // that peak, so a queue that keeps the same rounds does not grow again.
    if (capacity() > c_nKeptCapacity && capacity() / 8 >= m_nWindowPeak) {
        std::size_t room = c_nKeptCapacity;
        while (room < 2 * m_nWindowPeak) {
            room *= 2;
        }
        std::vector<IKoDetectResult*>(room, nullptr).swap(m_slots);
        std::vector<uint64_t>(room, 0).swap(m_weights);
    }
    m_nWindowPeak = 0;
    m_nDrains = 0;
}

void CKoResultRing::swap(CKoResultRing& other)
{
    m_slots.swap(other.m_slots);
    m_weights.swap(other.m_weights);
    std::swap(m_nBytes, other.m_nBytes);
    std::swap(m_nHead, other.m_nHead);
    std::swap(m_nSize, other.m_nSize);
    std::swap(m_nRoundPeak, other.m_nRoundPeak);
    std::swap(m_nWindowPeak, other.m_nWindowPeak);
    std::swap(m_nDrains, other.m_nDrains);
}

void CKoResultRing::Grow()
{
    // Unwrapped into the new room, oldest at slot 0.
    const std::size_t room = capacity() == 0 ? c_nFirstCapacity : capacity() * 2;
    std::vector<IKoDetectResult*> slots(room, nullptr);
    std::vector<uint64_t> weights(room, 0);
    for (std::size_t i = 0; i < m_nSize; ++i) {
        slots[i] = (*this)[i];
        weights[i] = weight(i);
    }
    m_slots.swap(slots);
    m_weights.swap(weights);
    m_nHead = 0;
}
