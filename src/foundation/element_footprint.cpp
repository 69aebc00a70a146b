#include "foundation/element_footprint.h"

uint64_t KoPayloadBytes(IKoTarsaResultDataMemBlock* payload)
{
    IKoMemBlock::SKoLockMemory lock{};
    if (payload == nullptr || !payload->LockMemory(lock)) {
        return 0;
    }
    payload->UnLockMemory();
    // The window is the payload; its frame adds a header and a tail (and the
    // block object in front of the buffer). The rest of a block's size class
    // is never written, so it costs no memory.
    return static_cast<uint64_t>(lock.nLength) + 128;
}
