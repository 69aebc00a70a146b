/// @file
/// Memory blocks and the block pool of the base runtime layer.
///
/// A block is a counted buffer whose locked length is exactly the size it was
/// allocated with (its buffer may be larger; only that length may be used).
/// The pool recycles released buffers by power-of-two size class (64 bytes to
/// 64 MiB; larger buffers are never cached), keeping at most a given number of
/// cached bytes, and is safe to use from any thread. A block handed out from a
/// cached buffer makes no heap allocation (the block object is kept with its
/// buffer). A block gives its buffer
/// back on its last Release; a block may outlive its pool, and its buffer is
/// then simply freed. A recycled buffer is not cleared.
#pragma once

#include <cstdint>

#include "tarsa/unknown.h"

/// One block of memory holding a received frame (from an IKoRandomMemBlockPool).
/// One reference per holder; the last Release gives the buffer back to its pool.
class TARSA_INTERFACE IKoMemBlock : public IKoUnknown {
public:
    /// The data and length a lock exposes.
    struct SKoLockMemory {
        unsigned char* pData;  ///< first byte of the block
        uint32_t nLength;      ///< bytes that may be read or written
    };

    /// 1: fills the record with the block's data and length; always succeeds
    /// for a block of this layer (locks need no pairing to stay valid).
    virtual bool LockMemory(SKoLockMemory& lock) = 0;
    /// 2: ends a lock taken by LockMemory.
    virtual void UnLockMemory() = 0;
};

/// Hands out memory blocks of any size and keeps released buffers for reuse;
/// thread-safe.
class TARSA_INTERFACE IKoRandomMemBlockPool : public IKoUnknown {
public:
    /// 1: blocks handed out and not yet released.
    virtual uint32_t GetBusyBlockCount() = 0;
    /// 2: released buffers kept for reuse.
    virtual uint32_t GetCachedBlockCount() = 0;
    /// 3: frees every cached buffer.
    virtual void FreeCache() = 0;
    /// 4: a block of exactly size bytes, with one reference. A size of 0 gives
    /// a valid empty block (a non-null address and length 0). False, with a
    /// null block, when memory runs out or block is null.
    virtual bool Allocate(unsigned int size, IKoMemBlock** block) = 0;
};

/// Default bound of the bytes a pool keeps cached for reuse.
static const uint64_t c_nKoDefaultPoolCacheBytes = 64ull * 1024 * 1024;

/// Creates a block pool keeping at most maxCachedBytes of released buffers.
TARSA_BASE_API bool KoCreateRandomMemBlockPool(IKoRandomMemBlockPool** pool,
                                               uint64_t maxCachedBytes = c_nKoDefaultPoolCacheBytes);
