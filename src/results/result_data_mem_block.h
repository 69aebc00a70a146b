// The payload window onto a received frame's memory block.
#pragma once

#include <memory>

#include "foundation/recycle_bin.h"
#include "tarsa/results/result_data_mem_block.h"

class CKoTarsaResultDataMemBlock final : public IKoTarsaResultDataMemBlock {
public:
    using Bin = CKoRecycleBin<CKoTarsaResultDataMemBlock>;

    // A container from the process's bin (KoCreateTarsaDataMemBlock).
    static bool CreateInstance(IKoMemBlock* block, unsigned int offset, unsigned int length,
                               IKoTarsaResultDataMemBlock** container);
    // The same, reusing a container kept in `bin` when it holds one; the
    // container goes back to the bin at its last Release (its block at once).
    // A null bin makes a new one each time.
    static bool CreateInstance(std::shared_ptr<Bin> const& bin, IKoMemBlock* block, unsigned int offset,
                               unsigned int length, IKoTarsaResultDataMemBlock** container);

    uint32_t Release() override;
    bool LockMemory(IKoMemBlock::SKoLockMemory& lock) override;
    void UnLockMemory() override;

private:
    friend Bin;
    CKoTarsaResultDataMemBlock() = default;
    ~CKoTarsaResultDataMemBlock() override;
    bool _Init(IKoMemBlock* block, unsigned int offset, unsigned int length);

    IKoMemBlock* m_pBlock = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nLength = 0xFFFFFFFFu;  // no window set
    std::shared_ptr<Bin> m_pBin;       // where it goes back to; none for a container made alone
};
