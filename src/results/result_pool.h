// CKoPool: the pool every result object of one kind lives in.
//
// The pool owns one reference on every element it ever created (the
// all-elements queue); idle elements also sit in the idle queue, oldest
// first. A host's last Release of an element (its count going from 2 to 1)
// calls RecoveryResource, which clears the element on the releasing thread
// and only then makes it idle, so no other thread can draw an element that is
// still being cleared. The arrays idle elements keep are bounded by the
// process's idle budget (KoSetResultPoolIdleBudget): beyond it an element is
// trimmed as it goes idle.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "foundation/ko_ref.h"
#include "foundation/element_footprint.h"
#include "tarsa/results/pool.h"

// The idle queue: first in, first out, in a ring that grows only when the
// pool creates elements, so taking and parking elements never allocates.
class CKoIdleRing {
public:
    bool empty() const { return m_nCount == 0; }
    // Makes room for `capacity` entries (never shrinks). It grows at least
    // twofold, so a pool that creates one element after another reallocates
    // a logarithmic number of times, not once per element.
    void reserve(size_t capacity)
    {
        if (capacity <= m_slots.size()) {
            return;
        }
        capacity = std::max(capacity, m_slots.size() * 2);
        std::vector<IKoPoolElement*> slots(capacity, nullptr);
        for (size_t i = 0; i < m_nCount; ++i) {
            slots[i] = m_slots[(m_nHead + i) % m_slots.size()];
        }
        m_slots.swap(slots);
        m_nHead = 0;
    }
    void push_back(IKoPoolElement* element)
    {
        if (m_nCount == m_slots.size()) {
            reserve(m_slots.empty() ? 8 : m_slots.size() * 2);
        }
        m_slots[(m_nHead + m_nCount) % m_slots.size()] = element;
        ++m_nCount;
    }
    void push_front(IKoPoolElement* element)
    {
        if (m_nCount == m_slots.size()) {
            reserve(m_slots.empty() ? 8 : m_slots.size() * 2);
        }
        m_nHead = (m_nHead + m_slots.size() - 1) % m_slots.size();
        m_slots[m_nHead] = element;
        ++m_nCount;
    }
    IKoPoolElement* pop_front()
    {
        IKoPoolElement* element = m_slots[m_nHead];
        m_nHead = (m_nHead + 1) % m_slots.size();
        --m_nCount;
        return element;
    }
    // Removes one entry wherever it is; false when it is not queued.
    bool erase(IKoPoolElement* element)
    {
        for (size_t i = 0; i < m_nCount; ++i) {
            if (m_slots[(m_nHead + i) % m_slots.size()] == element) {
                for (size_t j = i; j + 1 < m_nCount; ++j) {
                    m_slots[(m_nHead + j) % m_slots.size()] = m_slots[(m_nHead + j + 1) % m_slots.size()];
                }
                --m_nCount;
                return true;
            }
        }
        return false;
    }
    void clear()
    {
        m_nHead = 0;
        m_nCount = 0;
    }
    size_t size() const { return m_nCount; }
    // Copies the entries into out (room for size() of them).
    void CopyTo(IKoPoolElement** out) const
    {
        for (size_t i = 0; i < m_nCount; ++i) {
            out[i] = m_slots[(m_nHead + i) % m_slots.size()];
        }
    }

private:
    std::vector<IKoPoolElement*> m_slots;
    size_t m_nHead = 0;
    size_t m_nCount = 0;
};

template <typename T>
class CKoPool final : public IKoPool<T> {
public:
    // Fails (null output) for a null allocator or a capacity of 0.
    static bool CreateInstance(IKoElementAlloc* alloc, unsigned int capacity, IKoPool<T>** pool)
    {
        if (pool == nullptr) {
            return false;
        }
        CKoPool* object = new (std::nothrow) CKoPool();
        if (object != nullptr && !object->_Init(alloc, capacity)) {
            KoSafeRelease(&object);
        }
        *pool = object;
        return *pool != nullptr;
    }

    // A cleared element keeps its arrays while the idle elements' arrays fit
    // in the budget (KoGetResultPoolIdleBudget); beyond it they are freed, so
    // a queue that drained after a burst gives its memory back.
    bool RecoveryResource(IKoPoolElement* element) override
    {
        if (element == nullptr) {
            return false;
        }
        element->ClearResource();
        element->SetParent(nullptr);
        IKoElementFootprint* footprint = dynamic_cast<IKoElementFootprint*>(element);
        uint64_t held = footprint != nullptr ? footprint->HeldBytes() : 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (held == 0 || m_nIdleHeldBytes + held <= KoGetResultPoolIdleBudget()) {
                m_nIdleHeldBytes += held;
                m_idleElements.push_back(element);
                return true;
            }
        }
        footprint->Trim();
        held = footprint->HeldBytes();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nIdleHeldBytes += held;
        ++m_nTrimmed;
        m_idleElements.push_back(element);
        return true;
    }

    // What the idle elements keep, and how many were trimmed since creation.
    uint64_t IdleHeldBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nIdleHeldBytes;
    }
    uint64_t TrimmedCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nTrimmed;
    }
    // Elements created, and those idle now.
    size_t ElementCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allElements.size();
    }
    size_t IdleCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_idleElements.size();
    }

    bool QueryPoolElement(unsigned int number, void* allocParam, T** output) override
    {
        (void)number;
        if (output == nullptr || !m_pAlloc) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        IKoPoolElement* entry = nullptr;
        bool fromIdle = false;
        if (!m_idleElements.empty()) {
            entry = m_idleElements.pop_front();
            fromIdle = true;
            if (IKoElementFootprint const* footprint = dynamic_cast<IKoElementFootprint*>(entry)) {
                const uint64_t held = footprint->HeldBytes();
                m_nIdleHeldBytes -= held < m_nIdleHeldBytes ? held : m_nIdleHeldBytes;
            }
            m_pAlloc->SetElementParam(entry, allocParam);
        } else {
            if (m_nCapacity <= m_allElements.size()) {
                return false;
            }
            if (!m_pAlloc->AllocElement(allocParam, &entry) || entry == nullptr) {
                return false;
            }
            m_allElements.push_back(entry);  // the allocator's reference
            m_idleElements.reserve(m_allElements.size());
        }
        T* typed = dynamic_cast<T*>(entry);
        if (typed == nullptr) {
            // An allocator that makes the wrong kind: keep the element idle
            // rather than losing it in a state nobody can release.
            if (fromIdle) {
                if (IKoElementFootprint const* footprint = dynamic_cast<IKoElementFootprint*>(entry)) {
                    m_nIdleHeldBytes += footprint->HeldBytes();
                }
                m_idleElements.push_front(entry);
            } else {
                m_idleElements.push_back(entry);
            }
            *output = nullptr;
            return false;
        }
        entry->SetParent(this);
        typed->AddRef();
        *output = typed;
        return true;
    }

private:
    CKoPool() = default;

    // Elements are released in creation order. An idle element is deleted.
    // An element with one outside holder is cleared and detached, and its
    // holder's last Release deletes it. An element held more than once is
    // detached with its content, and its holders' releases delete it. The
    // parent pointer is taken atomically first, so no release reaches this
    // pool after it has dealt with the element; an element whose release is
    // recovering it right now is waited for until it is idle.
    //
    // Whether a detached element is idle is looked up in a sorted copy of the
    // idle queue, taken again only when an element is still being recovered:
    // erasing each from the ring was quadratic (0.64 s for 30 000 results).
    ~CKoPool() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<IKoPoolElement*> idle;
        const bool sorted = _SnapshotIdle(idle);
        while (!m_allElements.empty()) {
            IKoPoolElement* element = m_allElements.front();
            m_allElements.pop_front();
            IKoPoolUnknown* parent = element->m_pParent.exchange(nullptr, std::memory_order_acq_rel);
            if (parent == nullptr) {
                while (sorted ? !std::binary_search(idle.begin(), idle.end(), element)
                              : !m_idleElements.erase(element)) {
                    lock.unlock();
                    std::this_thread::yield();
                    lock.lock();
                    if (sorted) {
                        _SnapshotIdle(idle);
                    }
                }
            } else if (element->m_nRefCount.load(std::memory_order_acquire) == 2) {
                element->ClearResource();
            }
            lock.unlock();
            KoSafeRelease(&element);
            lock.lock();
        }
        m_idleElements.clear();
        // The allocator goes after every element (a member, after this body).
    }

    // The idle queue's entries, sorted; false (the ring is searched instead)
    // when there is no memory for the copy.
    bool _SnapshotIdle(std::vector<IKoPoolElement*>& idle)
    {
        try {
            idle.resize(m_idleElements.size());
        } catch (std::exception const&) {
            return false;
        }
        m_idleElements.CopyTo(idle.data());
        std::sort(idle.begin(), idle.end());
        return true;
    }

    bool _Init(IKoElementAlloc* alloc, unsigned int capacity)
    {
        if (alloc == nullptr || capacity == 0) {
            return false;
        }
        m_pAlloc = KoRef<IKoElementAlloc>::Share(alloc);
        m_nCapacity = capacity;
        return true;
    }

    std::mutex m_mutex;
    std::deque<IKoPoolElement*> m_allElements;   // one reference each, creation order
    CKoIdleRing m_idleElements;                  // not counted, oldest first
    unsigned int m_nCapacity = 0xFFFFFFFFu;
    KoRef<IKoElementAlloc> m_pAlloc;
    uint64_t m_nIdleHeldBytes = 0;  // arrays kept by the idle elements
    uint64_t m_nTrimmed = 0;
};
