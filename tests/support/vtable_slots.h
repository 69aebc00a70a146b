// Table positions of virtual operations, for tests of the order in which an
// interface declares them (the binary contract with hosts compiled against
// an earlier header: calls by name keep working when an operation moves, so
// only the positions show a reordered, inserted or removed operation).
//
// Itanium C++ ABI (g++ and clang on Linux): a pointer to a virtual member
// function holds 1 + the byte offset of its entry in the class's table; a
// virtual destructor takes two entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarsa_test {

// The entries of IKoUnknown: destructor (two), AddRef, Release.
static const long c_nFirstSlotAfterUnknown = 4;

// What Slot gives for a member function that is not virtual.
static const long c_nNotVirtualSlot = -1;

// The table position of a virtual member function; c_nNotVirtualSlot when it
// is not virtual.
template <typename F>
long Slot(F function)
{
    struct SRepresentation {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } r;
    static_assert(sizeof(r) == sizeof(function), "Itanium member function pointer");
    std::memcpy(&r, &function, sizeof(r));
    if ((r.ptr & 1u) == 0) {
        return c_nNotVirtualSlot;
    }
    return static_cast<long>((r.ptr - 1) / sizeof(void*));
}

template <typename... F>
std::vector<long> Slots(F... functions)
{
    return {Slot(functions)...};
}

// first, first + 1, ... for n operations.
inline std::vector<long> ConsecutiveSlots(long first, size_t n)
{
    std::vector<long> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(first + static_cast<long>(i));
    }
    return out;
}

}  // namespace tarsa_test
