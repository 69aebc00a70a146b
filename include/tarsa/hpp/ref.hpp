// tarsa::ref<T>: the owning handle of one reference of a counted object.
#pragma once

#include <cstddef>
#include <utility>

#include "tarsa/unknown.h"

namespace tarsa {

/// Owns one reference of a counted library object (anything derived from
/// IKoUnknown) and gives it back with Release when destroyed or reset.
///
/// Copying adds a reference (AddRef): every copy is a shared owner of the same
/// object. Moving passes the reference on and leaves the source empty.
template <typename T>
class ref {
public:
    /// An empty handle.
    ref() noexcept = default;
    /// An empty handle.
    ref(std::nullptr_t) noexcept {}  // NOLINT: implicit from nullptr on purpose
    /// Takes over one reference the caller already holds (does not AddRef).
    static ref adopt(T* object) noexcept
    {
        ref r;
        r.m_p = object;
        return r;
    }
    /// Adds a reference of its own to an object someone else owns.
    static ref share(T* object) noexcept
    {
        KoSafeAddRef(object);
        return adopt(object);
    }

    /// A second owner of the same object (AddRef).
    ref(ref const& other) noexcept : m_p(other.m_p) { KoSafeAddRef(m_p); }
    /// Takes the reference over; the source is left empty.
    ref(ref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    /// Gives back what it held and shares `other`'s object (AddRef).
    ref& operator=(ref const& other) noexcept
    {
        if (this != &other) {
            ref(other).swap(*this);
        }
        return *this;
    }
    /// Gives back what it held and takes `other`'s reference over.
    ref& operator=(ref&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    /// Gives the reference back.
    ~ref() { reset(); }

    /// Gives the reference back and leaves the handle empty.
    void reset() noexcept { KoSafeRelease(&m_p); }
    /// Passes the reference to the caller, who must Release it; the handle is left empty.
    T* release() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    /// Where a creator writes its new object: the handle is emptied first and
    /// owns what is written (for `KoCreate...(&h.put())`-style outputs).
    T*& put() noexcept
    {
        reset();
        return m_p;
    }
    /// Exchanges the two handles' objects.
    void swap(ref& other) noexcept { std::swap(m_p, other.m_p); }

    /// The object, borrowed (no reference added); null for an empty handle.
    T* get() const noexcept { return m_p; }
    /// The object, borrowed (the handle must not be empty).
    T* operator->() const noexcept { return m_p; }
    /// The object, borrowed (the handle must not be empty).
    T& operator*() const noexcept { return *m_p; }
    /// Whether the handle holds an object.
    explicit operator bool() const noexcept { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace tarsa
