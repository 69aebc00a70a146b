/// @file
/// The result payload container: a counted window onto a received frame's
/// memory block that covers only the payload.
///
/// Results keep a reference on the container (and through it on the received
/// block) until they are cleared, so a payload is decoded later without being
/// copied. The container is immutable after creation.
#pragma once

#include "tarsa/base/mem_block.h"
#include "tarsa/export.h"
#include "tarsa/unknown.h"

/// A payload inside a received frame's memory block, without a copy: it holds a
/// reference to the block, and results hold a reference to it.
class TARSA_INTERFACE IKoTarsaResultDataMemBlock : public IKoUnknown {
public:
    /// 1: fills the record with the payload's address and length. Returns what
    /// the underlying block's lock reported; check it before using the record.
    virtual bool LockMemory(IKoMemBlock::SKoLockMemory& lock) = 0;
    /// 2: ends the lock.
    virtual void UnLockMemory() = 0;
};

/// Creates a container over [offset, offset + length) of the block's data,
/// holding a reference on the block. Fails (null output) for a null block.
TARSA_EXTERN_C bool KoCreateTarsaDataMemBlock(IKoMemBlock* block, unsigned int offset, unsigned int length,
                                              IKoTarsaResultDataMemBlock** container);
