// An unopened device for the fuzz targets of the frame handlers, and a frame
// handed to it as the receive thread hands one on: packed into a block of the
// pool, parsed, and passed to the device's frame entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/tarsa_device.h"
#include "fuzz_pools.h"
#include "protocol/package_parser.h"
#include "tarsa/protocol/command.h"

inline CKoPackageParser* FuzzParser()
{
    static CKoPackageParser* parser = [] {
        CKoPackageParser* p = nullptr;
        CKoPackageParser::CreateInstance(&p);
        return p;
    }();
    return parser;
}

// A device of the given protocol version and resolution on 127.0.0.1 (never
// opened: nothing is sent); null when it cannot be made.
inline CKoTarsaDevice* FuzzCreateDevice(uint32_t protocolVersion = 3, uint32_t width = 1280, uint32_t height = 960)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    std::strcpy(info.szIP, "127.0.0.1");
    std::strcpy(info.szDeviceID, "fuzz-id");
    info.nProtocolVersion = protocolVersion;
    info.nWidth = width;
    info.nHeight = height;
    IKoDevice* created = nullptr;
    if (!KoCreateTarsaDevice(info, FuzzSurfacePool(), FuzzBlockPool(), &created)) {
        return nullptr;
    }
    return dynamic_cast<CKoTarsaDevice*>(created);
}

// The whole frame (header, payload, tail) in a block of its own, parsed and
// handed to the device; false when it could not be made or parsed.
inline bool FuzzDeliverFrame(CKoTarsaDevice* device, SKoCommand const& command, uint8_t const* payload,
                             size_t length)
{
    std::vector<unsigned char> body(payload, payload + length);
    std::vector<unsigned char> frame(length + c_nKoCmdFrameOverhead);
    // The packer writes the frame into the buffer given and leaves the size
    // alone: the frame is the buffer.
    int unused = 0;
    if (!FuzzParser()->PackageData(command, body.data(), static_cast<unsigned int>(body.size()), frame.data(),
                                   &unused)) {
        return false;
    }
    IKoMemBlock* block = nullptr;
    if (!FuzzBlockPool()->Allocate(static_cast<unsigned int>(frame.size()), &block)) {
        return false;
    }
    bool delivered = false;
    IKoMemBlock::SKoLockMemory lock{};
    if (block->LockMemory(lock)) {
        std::memcpy(lock.pData, frame.data(), frame.size());
        block->UnLockMemory();
        SKoCommand parsed;
        void* at = nullptr;
        int atLength = 0;
        if (FuzzParser()->ParseData(block, &parsed, &at, &atLength)) {
            SKoProcFunParam param{block, at, atLength};
            device->OnTransData(parsed, param);
            delivered = true;
        }
    }
    KoSafeRelease(&block);
    return delivered;
}
