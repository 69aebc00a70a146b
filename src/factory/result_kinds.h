// The result kinds the detect factory knows: one registration per kind
// (result_kinds.cpp) names its result class, its pool's interface, the detect
// type codes whose frames make it and how a frame's payload is handed to it.
// The factory creates one pool per registration and dispatches on the codes,
// so adding a kind is one row of that table and nothing else.
//
// This is the only place that sees the result classes of results/, detect/
// and objects3d/ together; those subsystems do not include each other's
// result headers (see docs/ownership.md, "Layers").
#pragma once

#include <cstddef>

#include "tarsa/results/detect_factory.h"
#include "tarsa/results/detect_result.h"

class IKoTarsaResultDataMemBlock;
class IKoSurfacePool;

// What one result frame gives the result made from it.
struct SKoResultInput {
    IKoTarsaResultDataMemBlock* payload;
    IKoSurfacePool* surfaces;
    IKoDetectFactory::SKoCreateDetectResultParam const& param;
};

struct SKoResultKind {
    // The type the kind's results report from GetType (a name for lookups,
    // not a dispatch code: several codes may make one kind).
    unsigned int resultType;
    // The detect type codes whose result frames make this kind.
    unsigned int codes[5];
    unsigned int codeCount;
    // Creates the kind's pool (unbounded), holding the only reference on its
    // allocator; false (null output) when it cannot be made.
    bool (*createPool)(IKoPoolUnknown** pool);
    // Draws an element from the pool and hands it the frame; true when
    // *result holds a result carrying one reference for the caller.
    bool (*draw)(IKoPoolUnknown* pool, SKoResultInput const& input, IKoDetectResult** result);

    bool Makes(unsigned int code) const
    {
        for (unsigned int i = 0; i < codeCount; ++i) {
            if (codes[i] == code) {
                return true;
            }
        }
        return false;
    }
};

// The factory keeps its pools in an array of this size.
static const size_t c_nKoMaxResultKinds = 16;

// The registrations, in the order their pools are created.
extern SKoResultKind const g_koResultKinds[];
extern size_t const g_nKoResultKindCount;
