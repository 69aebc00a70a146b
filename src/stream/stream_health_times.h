// CKoHostTimeTable: when the frame of each result (or laser block) a device
// made reached the host, looked up by the object.
//
// Result objects come from pools and their record layouts are fixed, so the
// host receive time cannot travel inside them; the device files it here by
// the object's address when it makes the object, together with the object's
// own stamp and frame index. A lookup finds the address and checks that the
// object still carries that stamp and index (a pooled object reused for a
// later frame, or by another device, does not match an old entry).
//
// The table has a fixed number of entries (two per slot, the older replaced),
// so filing a result never allocates and a long stream does not grow it; an
// entry lives until 8192 or so later results pushed it out.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tarsa/device/stream_health.h"

class CKoHostTimeTable {
public:
    static constexpr uint32_t c_nSlots = 4096;  // two entries each

    CKoHostTimeTable();
    CKoHostTimeTable(CKoHostTimeTable const&) = delete;
    CKoHostTimeTable& operator=(CKoHostTimeTable const&) = delete;

    // Files the receive time of the object (an address; never dereferenced).
    void File(void const* object, SKoHostReceiveStamp const& stamp);
    // The entry of the object, if its stamp and index are still these.
    bool Find(void const* object, uint64_t deviceStamp, uint64_t frameIndex, SKoHostReceiveStamp& out) const;

private:
    struct SEntry {
        void const* pObject = nullptr;
        uint64_t nAge = 0;  // filing order, to replace the older of a slot
        SKoHostReceiveStamp stamp{};
    };
    static uint32_t _Slot(void const* object);

    mutable std::mutex m_lock;  // a leaf, held for one slot's work
    std::vector<SEntry> m_entries;
    uint64_t m_nFiled = 0;
};
