/// @file
/// Base interfaces of every result object.
///
/// A result lives in a pool (see tarsa/results/pool.h). While a host holds it,
/// the pool holds one reference too; when the last outside reference goes
/// (the count drops from 2 to 1) the result is cleared and parked in its pool
/// for the next frame of its kind, instead of being deleted. A result created
/// outside a pool behaves as a plain counted object.
///
/// A result is not locked: one result must not be used from two threads at
/// once. Counting and recycling are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarsa/unknown.h"

class IKoPoolElement;
class IKoSurface;
template <typename T>
class CKoPool;

/// What an element knows of its pool: where it goes back to.
class TARSA_INTERFACE IKoPoolUnknown : public IKoUnknown {
public:
    /// Takes an element back: clears it, detaches it, parks it as idle.
    virtual bool RecoveryResource(IKoPoolElement* element) = 0;
};

/// An object that lives in a pool: its last Release returns it to the pool
/// (cleared) instead of destroying it; it is destroyed with its pool.
class TARSA_INTERFACE IKoPoolElement : public IKoUnknown {
public:
    ~IKoPoolElement() override = default;

    /// Returns the count after the decrement. From 2 with a parent pool, the
    /// element goes back to that pool (whose reference is the last one); from
    /// 1 it is deleted.
    ///
    /// The last outside holder takes the parent pointer before it gives up its
    /// reference, so the element is still alive while it does; a pool being
    /// destroyed takes the parent pointer the same way, and whichever comes
    /// first deals with the element. Nothing is touched after a decrement
    /// that leaves the element to someone else.
    uint32_t Release() override
    {
        uint32_t count = m_nRefCount.load(std::memory_order_acquire);
        for (;;) {
            if (count == 2 && m_pParent.load(std::memory_order_acquire) != nullptr) {
                IKoPoolUnknown* parent = m_pParent.exchange(nullptr, std::memory_order_acq_rel);
                if (parent != nullptr) {
                    // The other reference is the pool's, which it keeps
                    // until this element is idle again.
                    m_nRefCount.fetch_sub(1, std::memory_order_acq_rel);
                    parent->RecoveryResource(this);
                    return 1;
                }
            }
            if (m_nRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                if (count == 1) {
                    delete this;
                }
                return count - 1;
            }
        }
    }

    /// Drops the frame's data; called when the element returns to its pool.
    virtual void ClearResource() = 0;

    /// Stores the parent pool (null detaches); takes no reference.
    virtual void SetParent(IKoPoolUnknown* parent) { m_pParent.store(parent, std::memory_order_release); }

private:
    template <typename T>
    friend class CKoPool;

    std::atomic<IKoPoolUnknown*> m_pParent{nullptr};
};

/// One result of the device, of the kind GetType names. Ownership: whoever
/// takes a result holds one reference and gives it back with KoSafeRelease; the
/// arrays it hands out belong to it and stay valid until then. A result is
/// used by one thread at a time.
class TARSA_INTERFACE IKoDetectResult : public IKoPoolElement {
public:
    /// The detect type code of the result kind (tarsa/results/detect_type.h).
    virtual unsigned int GetType() = 0;
    /// The frame's left and right eye images (left first), each with a
    /// reference added for the caller.
    virtual bool GetSurface(IKoSurface** left, IKoSurface** right) = 0;
    /// The frame's time stamp: the device's stamp made monotonic, in microseconds
    /// of the device's clock (the tick count times one million for a device whose
    /// tick is unknown), counted from the device's own counter; it restarts with
    /// StartDetect. The frame's unique id for protocol version 2 or less.
    /// Microseconds for the time-stamp kinds 1 and 2 of the device's property
    /// word; kind 0 is the raw tick count times one million. The epoch is the
    /// device's stamp counter (the first frame carries its own stamp), not the
    /// host's clock: the host's receive time of the frame, on the host's
    /// monotonic and wall clocks, is IKoTarsaStreamHealthInterface::
    /// GetResultReceiveTime (tarsa/device/stream_health.h).
    virtual unsigned long long GetTimeStamp() = 0;
    /// The frame's index: the device's 12-bit counter made monotonic (restarts
    /// with StartDetect); 0 for a single detection.
    virtual unsigned long long GetFrameIndex() = 0;
    /// Writes a short NUL-terminated name of the kind; the buffer holds at
    /// least 255 bytes.
    virtual void GetDesc(char* desc) = 0;
    /// Whether the result is complete.
    virtual bool IsFinish() { return true; }
    /// Extra data attached to the result; none by default (output untouched).
    virtual bool QueryAdditionData(IKoUnknown** data)
    {
        (void)data;
        return false;
    }
};

/// Progress sink of IKoDetectResultDebug::SaveData; only ever passed along.
class IKoDebugSaveProgress;

/// Second base of the laser result: saving debug data. Nothing is saved.
class TARSA_INTERFACE IKoDetectResultDebug {
public:
    /// Always 0: nothing to save.
    virtual unsigned int QuerySaveDataTotleSize() { return 0; }
    /// Does nothing: nothing is saved.
    virtual void SaveData(char const* path, double value, IKoDebugSaveProgress* progress)
    {
        (void)path;
        (void)value;
        (void)progress;
    }

protected:
    ~IKoDetectResultDebug() = default;
};
