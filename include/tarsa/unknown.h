/// @file
/// The reference-counted object model every tarsa object follows.
///
/// Every object the library hands to a host derives from IKoUnknown. A fresh
/// object holds one reference; AddRef returns the count before the increment,
/// Release the count after the decrement, and the object destroys itself when
/// the count drops from 1 to 0. Give references back with KoSafeRelease.
///
/// Creation convention: each implementation class has a static CreateInstance
/// that constructs the object with one reference and runs its private _Init; on
/// failure the object is released and the output is null. Exported creators
/// (KoCreate...) return whether the output is non-null.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarsa/export.h"

/// The base of every tarsa object: an atomic reference count.
///
/// Ownership: whoever receives an object from the library (a creator's output,
/// a result, an image) holds one reference and gives it back with Release or
/// KoSafeRelease; AddRef takes a further one. Both are safe from any thread.
class TARSA_INTERFACE IKoUnknown {
public:
    IKoUnknown() = default;
    IKoUnknown(const IKoUnknown&) = delete;
    IKoUnknown& operator=(const IKoUnknown&) = delete;

    virtual ~IKoUnknown() = default;

    /// Increments the count; returns the count as it was before.
    virtual uint32_t AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_seq_cst); }

    /// Decrements the count; returns the count after. Destroys the object when
    /// the count was 1. Only pool elements override this (they go back to
    /// their pool instead of being destroyed).
    virtual uint32_t Release()
    {
        const uint32_t before = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst);
        if (before == 1) {
            delete this;
        }
        return before - 1;
    }

protected:
    std::atomic<uint32_t> m_nRefCount{1};  ///< references held; 1 for a new object
};

/// Releases *pp (when both the address and the pointer are set) and nulls it.
template <typename T>
inline void KoSafeRelease(T** pp)
{
    if (pp != nullptr && *pp != nullptr) {
        (*pp)->Release();
        *pp = nullptr;
    }
}

/// Adds a reference when the pointer is set.
template <typename T>
inline void KoSafeAddRef(T* p)
{
    if (p != nullptr) {
        p->AddRef();
    }
}

/// Frees an array allocated with new[] and nulls the pointer.
template <typename T>
inline void KoSafeDeleteArray(T** pp)
{
    if (pp != nullptr && *pp != nullptr) {
        delete[] *pp;
        *pp = nullptr;
    }
}

/// printf-style formatting into buffer; never writes more than capacity bytes,
/// always terminates when capacity > 0; writes nothing when capacity is 0.
TARSA_EXTERN_C int _kosprintf(char* buffer, unsigned int capacity, char const* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/// strncpy into a field of `size` bytes: zero-fills the rest; a source of size
/// characters or more fills the field without a terminator. Does nothing when
/// either pointer is null or size is 0.
TARSA_EXTERN_C void _kostrcpy(char* destination, unsigned int size, char const* source);

/// Suspends the calling thread for the given milliseconds.
TARSA_EXTERN_C void KoSleep(unsigned int milliseconds);
