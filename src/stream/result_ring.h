// CKoResultRing: the device's queue of waiting results, a ring of pointers.
//
// The ring doubles when full and otherwise keeps its room, so a queue that
// rises and falls within what it has held before never allocates (a deque
// took a new node about every 64 results). It holds pointers only: whoever
// fills it owns the references it holds.
//
// Threads: none of its own; the device uses it under its detect lock.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsa/results/detect_result.h"

class CKoResultRing {
public:
    CKoResultRing() = default;
    CKoResultRing(CKoResultRing const&) = delete;
    CKoResultRing& operator=(CKoResultRing const&) = delete;

    bool empty() const { return m_nSize == 0; }
    std::size_t size() const { return m_nSize; }
    std::size_t capacity() const { return m_slots.size(); }

    // Oldest first, i from 0 to size() - 1.
    IKoDetectResult* operator[](std::size_t i) const { return m_slots[(m_nHead + i) & (capacity() - 1)]; }
    IKoDetectResult* front() const { return (*this)[0]; }
    IKoDetectResult* back() const { return (*this)[m_nSize - 1]; }

    void push_back(IKoDetectResult* result);
    // Both require a ring that is not empty.
    void pop_front();
    void pop_back();
    // Forgets every pointer (releases nothing) and keeps the room.
    void clear();
    // Takes other's pointers and room, giving it these.
    void swap(CKoResultRing& other);

private:
    void Grow();

    std::vector<IKoDetectResult*> m_slots;  // capacity 0 or a power of two
    std::size_t m_nHead = 0;                // slot of the oldest
    std::size_t m_nSize = 0;
};
