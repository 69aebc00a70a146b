// CKoResultRing: the device's queue of waiting results, a ring of pointers.
//
// The ring doubles when full and otherwise keeps its room, so a queue that
// rises and falls within what it has held before never allocates (a deque
// took a new node about every 64 results). It holds pointers only: whoever
// fills it owns the references it holds.
//
// A ring grown by a stall gives its room back once the stall is over: when
// it has drained many times (c_nDrainWindow) and none of those rounds came
// near its room, the next drain shrinks it to what they needed.
//
// Each entry carries the bytes its result holds (0 when its filler gave none),
// and the ring keeps their sum, so a byte bound needs no walk of the queue.
//
// Threads: none of its own; the device uses it under its detect lock.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // The bytes of the entries held (the sum of their weights).
    uint64_t bytes() const { return m_nBytes; }

    // Oldest first, i from 0 to size() - 1.
    IKoDetectResult* operator[](std::size_t i) const { return m_slots[Slot(i)]; }
    IKoDetectResult* front() const { return (*this)[0]; }
    IKoDetectResult* back() const { return (*this)[m_nSize - 1]; }
    // The weight of entry i (oldest first).
    uint64_t weight(std::size_t i) const { return m_weights[Slot(i)]; }

    // Drains counted before the room is weighed against their peaks, and
    // the room below which a ring never shrinks.
    static constexpr std::size_t c_nDrainWindow = 64;
    static constexpr std::size_t c_nKeptCapacity = 64;

    void push_back(IKoDetectResult* result, uint64_t bytes = 0);
    // Both require a ring that is not empty.
    void pop_front();
    void pop_back();
    // Forgets every pointer (releases nothing); keeps the room (it may shrink as after any drain).
    void clear();
    // Takes other's pointers and room, giving it these.
    void swap(CKoResultRing& other);

private:
    std::size_t Slot(std::size_t i) const { return (m_nHead + i) & (capacity() - 1); }
    void Grow();
    void Drained();

    std::vector<IKoDetectResult*> m_slots;  // capacity 0 or a power of two
    std::vector<uint64_t> m_weights;        // beside m_slots, the same size
    uint64_t m_nBytes = 0;
    std::size_t m_nHead = 0;                // slot of the oldest
    std::size_t m_nSize = 0;
    std::size_t m_nRoundPeak = 0;   // deepest since the last drain
    std::size_t m_nWindowPeak = 0;  // deepest over the drains of this window
    std::size_t m_nDrains = 0;      // drains in this window
};
