// The payload window onto a received frame's memory block.
#pragma once

#include "tarsa/results/result_data_mem_block.h"

class CKoTarsaResultDataMemBlock final : public IKoTarsaResultDataMemBlock {
public:
    static bool CreateInstance(IKoMemBlock* block, unsigned int offset, unsigned int length,
                               IKoTarsaResultDataMemBlock** container);

    bool LockMemory(IKoMemBlock::SKoLockMemory& lock) override;
    void UnLockMemory() override;

private:
    CKoTarsaResultDataMemBlock() = default;
    ~CKoTarsaResultDataMemBlock() override;
    bool _Init(IKoMemBlock* block, unsigned int offset, unsigned int length);

    IKoMemBlock* m_pBlock = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nLength = 0xFFFFFFFFu;  // no window set
};
