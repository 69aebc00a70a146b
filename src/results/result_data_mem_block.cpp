#include "results/result_data_mem_block.h"

#include <new>

bool CKoTarsaResultDataMemBlock::CreateInstance(IKoMemBlock* block, unsigned int offset, unsigned int length,
                                                IKoTarsaResultDataMemBlock** container)
{
    if (container == nullptr) {
        return false;
    }
    CKoTarsaResultDataMemBlock* object = new (std::nothrow) CKoTarsaResultDataMemBlock();
    if (object != nullptr && !object->_Init(block, offset, length)) {
        KoSafeRelease(&object);
    }
    *container = object;
    return *container != nullptr;
}

CKoTarsaResultDataMemBlock::~CKoTarsaResultDataMemBlock()
{
    KoSafeRelease(&m_pBlock);
}

bool CKoTarsaResultDataMemBlock::_Init(IKoMemBlock* block, unsigned int offset, unsigned int length)
{
    KoSafeRelease(&m_pBlock);
    m_pBlock = block;
    KoSafeAddRef(m_pBlock);
    m_nOffset = offset;
    m_nLength = length;
    return m_pBlock != nullptr;
}

bool CKoTarsaResultDataMemBlock::LockMemory(IKoMemBlock::SKoLockMemory& lock)
{
    const bool locked = m_pBlock->LockMemory(lock);
    // A window that does not fit inside the block is cut to what the block
    // holds, so that no holder reads past the received bytes.
    uint32_t length = m_nLength;
    if (locked) {
        const uint32_t available = lock.nLength > m_nOffset ? lock.nLength - m_nOffset : 0;
        if (length > available) {
            length = available;
        }
    }
    lock.pData = lock.pData == nullptr ? nullptr : lock.pData + m_nOffset;
    lock.nLength = length;
    return locked;
}

void CKoTarsaResultDataMemBlock::UnLockMemory()
{
    m_pBlock->UnLockMemory();
}

TARSA_EXTERN_C bool KoCreateTarsaDataMemBlock(IKoMemBlock* block, unsigned int offset, unsigned int length,
                                              IKoTarsaResultDataMemBlock** container)
{
    return CKoTarsaResultDataMemBlock::CreateInstance(block, offset, length, container);
}
