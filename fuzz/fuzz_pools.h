// What the fuzz targets share: the largest input worth decoding, and the
// pools the decoders take, made once per process.
#pragma once

#include <cstddef>

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"

// Inputs beyond this size are skipped: they only slow the fuzzer down.
const size_t c_nFuzzMaxInput = 1u << 20;

inline IKoSurfacePool* FuzzSurfacePool()
{
    static IKoSurfacePool* pool = [] {
        IKoSurfacePool* p = nullptr;
        KoCreateSurfacePool(&p, 4);
        return p;
    }();
    return pool;
}

inline IKoRandomMemBlockPool* FuzzBlockPool()
{
    static IKoRandomMemBlockPool* pool = [] {
        IKoRandomMemBlockPool* p = nullptr;
        KoCreateRandomMemBlockPool(&p);
        return p;
    }();
    return pool;
}
