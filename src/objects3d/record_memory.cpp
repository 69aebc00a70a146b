/*
 * Allocates zero-filled records with calloc once a non-empty request has passed a shared atomic
 * countdown that can force failures.
 */
#include "objects3d/record_memory.h"

#include <atomic>
#include <cstdlib>

namespace objects3d {
namespace {

// Allocations still allowed; negative means no limit.
std::atomic<long> g_allocationsLeft{-1};

bool AllocationAllowed()
{
    long left = g_allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            return false;
        }
        // A failed exchange reloads left, so two threads racing for the last allocation cannot
        // both win.
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

}  // namespace

void* AllocRecords(std::size_t count, std::size_t size)
{
    // Empty requests return before the countdown and use none of it.
    if (count == 0 || size == 0 || !AllocationAllowed()) {
        return nullptr;
    }
    return std::calloc(count, size);
}

void FreeRecords(void* records)
{
    std::free(records);
}

void SetAllocationLimitForTesting(long successes)
{
    // Zero stays zero, so the next non-empty request fails.
    g_allocationsLeft.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

}  // namespace objects3d
