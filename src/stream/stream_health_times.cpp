#include "stream/stream_health_times.h"

CKoHostTimeTable::CKoHostTimeTable() : m_entries(2 * c_nSlots) {}

uint32_t CKoHostTimeTable::_Slot(void const* object)
{
    // Objects are at least 8-byte aligned and pool neighbours lie close
    // together: mix the bits so neighbours fall into different slots.
    uint64_t x = reinterpret_cast<uintptr_t>(object) >> 3;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x % c_nSlots);
}

void CKoHostTimeTable::File(void const* object, SKoHostReceiveStamp const& stamp)
{
    if (object == nullptr) {
        return;
    }
    SEntry* pair = &m_entries[2 * _Slot(object)];
    std::lock_guard<std::mutex> lock(m_lock);
    SEntry* target = &pair[0];
    if (pair[1].pObject == object || (pair[0].pObject != object && pair[1].nAge < pair[0].nAge)) {
        target = &pair[1];
    }
    target->pObject = object;
    target->nAge = ++m_nFiled;
    target->stamp = stamp;
}

bool CKoHostTimeTable::Find(void const* object, uint64_t deviceStamp, uint64_t frameIndex,
                            SKoHostReceiveStamp& out) const
{
    if (object == nullptr) {
        return false;
    }
    SEntry const* pair = &m_entries[2 * _Slot(object)];
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < 2; ++i) {
        SEntry const& entry = pair[i];
        if (entry.pObject == object && entry.stamp.nDeviceStamp == deviceStamp &&
            entry.stamp.nFrameIndex == frameIndex) {
            out = entry.stamp;
            return true;
        }
    }
    return false;
}
