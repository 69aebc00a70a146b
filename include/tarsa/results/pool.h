/// @file
/// Pools of result objects and their allocators.
///
/// A pool creates elements through its allocator, hands them out with one
/// reference for the caller and takes them back (cleared) when the caller's
/// last reference goes. Idle elements are handed out oldest first; elements
/// are never freed while their pool lives.
///
/// Memory budget: a cleared element keeps its arrays (a laser result's points
/// and pixels), so that the next frame decodes without allocating. The arrays
/// kept by the idle elements of one pool stay within the idle budget; an
/// element going idle beyond it gives its arrays back (it grows them again
/// when it is next used). So after a burst that queued many results, the
/// memory of the drained queue returns to the heap, down to the budget.
#pragma once

#include <cstdint>

#include "tarsa/export.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/unknown.h"

/// Default idle budget of each result pool, in bytes: 64 MiB, a few hundred idle
/// laser results of 2048 points with their pixels.
static const uint64_t c_nKoDefaultResultPoolIdleBytes = 64ull * 1024 * 1024;

/// Sets the idle budget of every result pool of the process, in bytes (0:
/// idle elements keep nothing). Applies to elements going idle from then on;
/// safe from any thread.
TARSA_EXTERN_C void KoSetResultPoolIdleBudget(uint64_t bytes);
/// The idle budget in force (c_nKoDefaultResultPoolIdleBytes until set).
TARSA_EXTERN_C uint64_t KoGetResultPoolIdleBudget();

// IKoPoolUnknown, the part of a pool its elements know, is declared with
// IKoPoolElement in tarsa/results/detect_result.h.

template <typename T>
/// A pool of result elements of type T: elements go back to it on their last
/// Release and are handed out again. Thread-safe.
class TARSA_INTERFACE IKoPool : public IKoPoolUnknown {
public:
    /// Hands out an idle element (or a new one while below capacity) with one
    /// reference for the caller. The number is ignored; callers pass 0.
    virtual bool QueryPoolElement(unsigned int number, void* allocParam, T** element) = 0;
};

/// Makes the elements of a pool.
class TARSA_INTERFACE IKoElementAlloc : public IKoUnknown {
public:
    /// Constructs one element (count 1) into *element.
    virtual bool AllocElement(void* allocParam, IKoPoolElement** element) = 0;
    /// Prepares an idle element that is being handed out again.
    virtual void SetElementParam(IKoPoolElement* element, void* allocParam)
    {
        (void)element;
        (void)allocParam;
    }
};
