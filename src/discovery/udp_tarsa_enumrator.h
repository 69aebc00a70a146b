// CKoUDPTarsaEnumrator: the host's list of devices found by a UDP search
// (see tarsa/discovery/device_enumerator.h).
#pragma once

#include <vector>

#include "discovery/device_finder_notify.h"
#include "discovery/udp_device_finder.h"
#include "foundation/ko_ref.h"
#include "tarsa/discovery/device_enumerator.h"

class CKoUDPTarsaEnumrator : public IKoTarsaDeviceEnumrator, public IKoDeviceFinderNotify {
public:
    // False for a null output or when the device finder cannot be made.
    static bool CreateInstance(IKoTarsaDeviceEnumrator** enumerator);

    void EnumTarsaDevice() override;
    int GetDeviceCount() override;
    bool GetDeviceInfo(int index, SKoNLTarsaDeviceInfoEx& info) override;
    void Clear() override;

    void OnBeginSearch() override;
    // Keeps a copy (found flag set) unless a record of the same address is
    // already listed. Runs under the finder's lock, one reply at a time.
    void OnFindNewDevice(SKoNLTarsaDeviceInfoEx* info) override;
    void OnEndSearch(unsigned int status) override;

    // Replaces the cards the searches broadcast on.
    void SetCardQuery(KoCardQuery query);
    void SetSearchBound(uint32_t milliseconds) { m_pFinder->SetSearchBound(milliseconds); }

private:
    CKoUDPTarsaEnumrator() = default;
    ~CKoUDPTarsaEnumrator() override;
    bool _Init();

    KoRef<CKoUDPDeviceFinder> m_pFinder;
    std::vector<SKoNLTarsaDeviceInfoEx> m_vecDevices;
};
