#include "foundation/element_footprint.h"

uint64_t KoPayloadBytes(IKoTarsaResultDataMemBlock* payload)
{
    IKoMemBlock::SKoLockMemory lock{};
    if (payload == nullptr || !payload->LockMemory(lock)) {
        return 0;
    }
    payload->UnLockMemory();
    // The window is the payload; its frame adds a header and a tail, and the
    // block pool rounds the frame up to a power of two (64 bytes at least).
    const uint64_t frame = static_cast<uint64_t>(lock.nLength) + 64;
    uint64_t buffer = 64;
    while (buffer < frame) {
        buffer *= 2;
    }
    return buffer;
}
