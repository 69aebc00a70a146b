/// @file
/// Finding the devices on the local IPv4 networks.
///
/// An enumerator broadcasts one discovery request (UDP, port 6679) on every
/// local network card and collects the devices' replies until 800 ms pass
/// without one; each device found becomes one SKoNLTarsaDeviceInfoEx record,
/// one per device address. A host reads the records by index and creates a
/// device from one of them with KoCreateTarsaDevice:
///
///   IKoTarsaDeviceEnumrator* enumerator = nullptr;
///   if (KoCreateTarsaEnumrator(&enumerator)) {
///       enumerator->EnumTarsaDevice();  // blocks for the search
///       SKoNLTarsaDeviceInfoEx info;
///       for (int i = 0; i < enumerator->GetDeviceCount(); ++i) {
///           if (enumerator->GetDeviceInfo(i, info)) { ... info.szIP ... }
///       }
///       KoSafeRelease(&enumerator);
///   }
///
/// A device keeps its GUID text (record field szGUID) for the life of the
/// enumerator; a new enumerator gives it a new one. The list has no lock of
/// its own: read it after EnumTarsaDevice has returned, not during a search
/// running on another thread.
#pragma once

#include "tarsa/device/device_types.h"
#include "tarsa/export.h"
#include "tarsa/net/net_card_info.h"
#include "tarsa/unknown.h"

/// The list of devices that answered a discovery search (made by
/// KoCreateTarsaEnumrator). A search blocks the calling thread; one thread uses
/// an enumerator at a time.
class TARSA_INTERFACE IKoTarsaDeviceEnumrator : public IKoUnknown {
public:
    /// 1: empties the list and runs one complete search; returns when the
    /// search has ended (at least 800 ms; longer while replies keep coming).
    virtual void EnumTarsaDevice() = 0;
    /// 2: the number of records in the list.
    virtual int GetDeviceCount() = 0;
    /// 3: copies record `index`; false, output untouched, for an index below 0
    /// or not below the count.
    virtual bool GetDeviceInfo(int index, SKoNLTarsaDeviceInfoEx& info) = 0;
    /// 4: empties the list.
    virtual void Clear() = 0;
};

/// Creates an enumerator with an empty list. False for a null output.
TARSA_EXTERN_C bool KoCreateTarsaEnumrator(IKoTarsaDeviceEnumrator** enumerator);

/// Makes the enumerator's searches send their request on these cards only (the
/// list is copied); a null list or a count of 0 goes back to every card of the
/// host. A card whose address is a single host's (mask 255.255.255.255) sends
/// the request to that address alone: a search of one known device. False for
/// a null enumerator or a negative count.
TARSA_EXTERN_C bool KoSetTarsaEnumratorCards(IKoTarsaDeviceEnumrator* enumerator, SKoNetCardInfo const* cards,
                                             int count);

/// Sets the longest one search of the enumerator lasts, in milliseconds.
/// A search ends 800 ms after the last valid reply, and at the latest at this
/// bound whatever keeps arriving (8000 ms unless set; 0 removes the bound).
/// Datagrams that are no valid reply never keep a search waiting. False for
/// a null enumerator.
TARSA_EXTERN_C bool KoSetTarsaEnumratorSearchBound(IKoTarsaDeviceEnumrator* enumerator, unsigned int milliseconds);
