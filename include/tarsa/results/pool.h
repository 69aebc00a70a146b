/// @file
/// Pools of result objects and their allocators.
///
/// A pool creates elements through its allocator, hands them out with one
/// reference for the caller and takes them back (cleared) when the caller's
/// last reference goes. Idle elements are handed out oldest first; elements
/// are never freed while their pool lives.
#pragma once

#include "tarsa/results/detect_result.h"
#include "tarsa/unknown.h"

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
