// A host's device for the benchmarks: its pools, the device made from a
// description of a simulated device at an address, opened and set to the
// laser detection, released in order at the end.
#pragma once

#include <cstring>
#include <string>

#include "device/tarsa_device.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"

namespace tarsabench {

inline SKoNLTarsaDeviceInfoEx InfoFor(std::string const& ip)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), ip.c_str());
    info.nProtocolVersion = 3;
    info.nProperty = 0x101;  // eye type 1, time-stamp kind 1
    info.nWidth = 1280;
    info.nHeight = 1024;
    return info;
}

class HostDevice {
public:
    explicit HostDevice(std::string const& ip)
    {
        KoCreateRandomMemBlockPool(&m_blocks);
        KoCreateSurfacePool(&m_surfaces);
        KoCreateTarsaDevice(InfoFor(ip), m_surfaces, m_blocks, &m_device);
        m_tarsa = dynamic_cast<CKoTarsaDevice*>(m_device);
        uint32_t openParam[4] = {1280, 1024, 0, 0};
        m_ok = m_tarsa != nullptr && m_tarsa->Open(openParam) == 0 && m_tarsa->SwitchDetectType(0, nullptr, 0) == 0;
    }
    HostDevice(HostDevice const&) = delete;
    HostDevice& operator=(HostDevice const&) = delete;
    ~HostDevice()
    {
        KoSafeRelease(&m_device);
        KoSafeRelease(&m_surfaces);
        KoSafeRelease(&m_blocks);
    }

    bool Ok() const { return m_ok; }
    CKoTarsaDevice* operator->() const { return m_tarsa; }
    IKoRandomMemBlockPool* Blocks() const { return m_blocks; }

private:
    IKoRandomMemBlockPool* m_blocks = nullptr;
    IKoSurfacePool* m_surfaces = nullptr;
    IKoDevice* m_device = nullptr;
    CKoTarsaDevice* m_tarsa = nullptr;
    bool m_ok = false;
};

}  // namespace tarsabench
