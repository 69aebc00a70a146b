#include "results/result_data_mem_block.h"

#include <new>

namespace {

// Containers kept for reuse, shared by every device of the process (a frame
// made one each): about 64 KiB at most. The holder is never destroyed, so
// that a receive thread still running at exit, or a result released by a
// static object of the host, finds it whole; the bin itself goes when the
// process does (it stays reachable from here).
const size_t c_nKeptContainers = 1024;

std::shared_ptr<CKoTarsaResultDataMemBlock::Bin> const& ProcessBin()
{
    using Holder = std::shared_ptr<CKoTarsaResultDataMemBlock::Bin>;
    alignas(Holder) static unsigned char storage[sizeof(Holder)];
    static Holder const* const holder =
        ::new (static_cast<void*>(storage)) Holder(CKoTarsaResultDataMemBlock::Bin::Create(c_nKeptContainers));
    return *holder;
}

}  // namespace

bool CKoTarsaResultDataMemBlock::CreateInstance(IKoMemBlock* block, unsigned int offset, unsigned int length,
                                                IKoTarsaResultDataMemBlock** container)
{
    return CreateInstance(ProcessBin(), block, offset, length, container);
}

bool CKoTarsaResultDataMemBlock::CreateInstance(std::shared_ptr<Bin> const& bin, IKoMemBlock* block,
                                                unsigned int offset, unsigned int length,
                                                IKoTarsaResultDataMemBlock** container)
{
    if (container == nullptr) {
        return false;
    }
    CKoTarsaResultDataMemBlock* object = bin ? bin->Take() : nullptr;
    if (object != nullptr) {
        object->m_nRefCount.store(1);
    } else {
        object = new (std::nothrow) CKoTarsaResultDataMemBlock();
    }
    if (object != nullptr) {
        object->m_pBin = bin;
        if (!object->_Init(block, offset, length)) {
            KoSafeRelease(&object);
        }
    }
    *container = object;
    return *container != nullptr;
}

CKoTarsaResultDataMemBlock::~CKoTarsaResultDataMemBlock()
{
    KoSafeRelease(&m_pBlock);
}

uint32_t CKoTarsaResultDataMemBlock::Release()
{
    const uint32_t before = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 1) {
        // The frame goes back to its pool now, whether or not the container is kept.
        KoSafeRelease(&m_pBlock);
        m_nOffset = 0;
        m_nLength = 0xFFFFFFFFu;
        // The bin may go with this last share, deleting what it keeps (this
        // container too): nothing of this object is touched after Keep.
        const std::shared_ptr<Bin> bin = std::move(m_pBin);
        if (!bin || !bin->Keep(this)) {
            delete this;
        }
    }
    return before - 1;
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
