// Heap memory for the plain records of the 3D object block decoders.
//
// The records are handed to hosts through a C interface and freed by the
// matching release functions, so they come from calloc/free rather than new.
// Tests can make allocations fail to check that a decoder that runs out of
// memory part-way frees what it built.
#pragma once

#include <cstddef>

namespace objects3d {

// count zero-filled elements of size bytes, or null (also when count is 0 or
// the product overflows).
void* AllocRecords(std::size_t count, std::size_t size);
void FreeRecords(void* records);

template <typename T>
T* AllocRecord()
{
    return static_cast<T*>(AllocRecords(1, sizeof(T)));
}

// Lets the next `successes` allocations succeed and fails every one after;
// a negative value lifts the limit. For tests only.
void SetAllocationLimitForTesting(long successes);

}  // namespace objects3d
