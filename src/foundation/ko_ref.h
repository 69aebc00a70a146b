// KoRef<T>: one counted reference to an IKoUnknown object that gives itself
// back when it goes, and KoLockedMemory: one LockMemory of a memory block
// (KoLockedMemoryOf<T>: of anything locked the same way) that ends itself.
// Used inside the library in place of hand-matched KoSafeRelease calls and
// LockMemory/UnLockMemory pairs; the objects handed across the exported
// interfaces stay raw pointers with their references.
#pragma once

#include <cstdint>
#include <utility>

#include "tarsa/base/mem_block.h"
#include "tarsa/unknown.h"

template <typename T>
class KoRef {
public:
    KoRef() = default;
    // Takes over a reference the caller already holds (a creator's output).
    static KoRef Adopt(T* object)
    {
        KoRef ref;
        ref.m_pObject = object;
        return ref;
    }
    // Adds a reference of its own to an object someone else holds.
    static KoRef Share(T* object)
    {
        KoSafeAddRef(object);
        return Adopt(object);
    }

    ~KoRef() { Reset(); }
    KoRef(KoRef const& other) : m_pObject(other.m_pObject) { KoSafeAddRef(m_pObject); }
    KoRef(KoRef&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
    KoRef& operator=(KoRef other) noexcept
    {
        std::swap(m_pObject, other.m_pObject);
        return *this;
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

    // Gives the reference back (and holds nothing), or takes over another.
    void Reset(T* adopt = nullptr)
    {
        T* old = m_pObject;
        m_pObject = adopt;
        KoSafeRelease(&old);
    }
    // The slot for a creator's output (KoCreate...(&ref.Put())); whatever
    // was held is given back first.
    T** Put()
    {
        Reset();
        return &m_pObject;
    }
    // Hands the reference to the caller (an output parameter); holds nothing.
    T* Detach()
    {
        T* object = m_pObject;
        m_pObject = nullptr;
        return object;
    }

private:
    T* m_pObject = nullptr;
};

// Locks a block's memory for its lifetime. A null block, or one whose lock
// fails, gives Ok() false and no data; nothing is unlocked then. A lock that
// succeeded may still give no bytes (Data() null, Length() 0). TBlock is any
// type with LockMemory(IKoMemBlock::SKoLockMemory&) and UnLockMemory() (a
// memory block, a result's payload container).
template <typename TBlock>
class KoLockedMemoryOf {
public:
    KoLockedMemoryOf() = default;
    explicit KoLockedMemoryOf(TBlock* block) { Lock(block); }
    // Ends a lock held, then locks block; returns Ok().
    bool Lock(TBlock* block)
    {
        UnLock();
        if (block != nullptr && block->LockMemory(m_lock)) {
            m_pBlock = block;
        } else {
            m_lock = IKoMemBlock::SKoLockMemory{nullptr, 0};
        }
        return Ok();
    }
    ~KoLockedMemoryOf() { UnLock(); }
    KoLockedMemoryOf(KoLockedMemoryOf const&) = delete;
    KoLockedMemoryOf& operator=(KoLockedMemoryOf const&) = delete;

    bool Ok() const { return m_pBlock != nullptr; }
    unsigned char* Data() const { return m_lock.pData; }
    uint32_t Length() const { return m_lock.nLength; }
    // Ends the lock early; the data may not be used afterwards.
    void UnLock()
    {
        if (m_pBlock != nullptr) {
            m_pBlock->UnLockMemory();
            m_pBlock = nullptr;
        }
        m_lock = IKoMemBlock::SKoLockMemory{nullptr, 0};
    }

private:
    TBlock* m_pBlock = nullptr;
    IKoMemBlock::SKoLockMemory m_lock{nullptr, 0};
};

using KoLockedMemory = KoLockedMemoryOf<IKoMemBlock>;
