// CKoRecycleBin<T>: a bounded free list of the objects of one counted class,
// so that an object made for every received frame is made once and reused.
//
// The bin is shared (std::shared_ptr) by whoever hands objects out of it and
// by every object out of it, so it outlives both: an object whose last
// Release comes after its maker has gone is still kept or freed here. Kept
// objects hold no share of the bin (the bin frees them when it goes). Safe
// from any thread; Take and Keep allocate nothing (the list's room is taken
// at creation).
//
// T makes the bin a friend (the bin deletes what it keeps) and, at its last
// Release, gives back what it references, then offers itself to Keep and
// deletes itself when the bin is full.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/no_throw.h"

template <typename T>
class CKoRecycleBin {
public:
    // A bin keeping at most `capacity` objects; null when memory runs out.
    static std::shared_ptr<CKoRecycleBin> Create(size_t capacity)
    {
        return KoCallNoThrow<std::shared_ptr<CKoRecycleBin>>(nullptr, [capacity] {
            auto bin = std::make_shared<CKoRecycleBin>(Private{});
            bin->m_kept.reserve(capacity);
            bin->m_nCapacity = capacity;
            return bin;
        });
    }

    struct Private {};
    explicit CKoRecycleBin(Private) {}
    CKoRecycleBin(CKoRecycleBin const&) = delete;
    CKoRecycleBin& operator=(CKoRecycleBin const&) = delete;

    ~CKoRecycleBin()
    {
        for (T* object : m_kept) {
            delete object;
        }
    }

    // A kept object (the last one given back, warmest in the cache), or null.
    T* Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_kept.empty()) {
            return nullptr;
        }
        T* object = m_kept.back();
        m_kept.pop_back();
        return object;
    }

    // Keeps an object for a later Take; false when the bin is full (the
    // caller deletes it).
    bool Keep(T* object)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_kept.size() >= m_nCapacity) {
            return false;
        }
        m_kept.push_back(object);
        return true;
    }

    // Deletes every kept object (they are made again when needed).
    void Empty()
    {
        while (T* object = Take()) {
            delete object;
        }
    }

    size_t KeptCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_kept.size();
    }

private:
    std::mutex m_lock;
    std::vector<T*> m_kept;
    size_t m_nCapacity = 0;
};
