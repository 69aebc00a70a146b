// A device object created from a record, with the base layer's pools, for
// tests that drive it directly or through the simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/tarsa_device.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"

// Builds a device object from a filled-in record on top of a surface pool and a memory block pool,
// with helpers that turn text, words and bytes into payloads and blocks. SetUp makes the pools,
// Create hands them to a new device, and TearDown releases the device before the pools it was
// given.
inline SKoNLTarsaDeviceInfoEx MakeDeviceInfo(char const* ip, uint32_t property = 0, uint32_t protocol = 3)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), ip);
    _kostrcpy(info.szDeviceID, sizeof(info.szDeviceID), "discovered-id");
    info.nProtocolVersion = protocol;
    info.nProperty = property;
    info.nWidth = 1280;
    info.nHeight = 960;
    return info;
}

class DeviceObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfacePool));
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pDevice);
        KoSafeRelease(&m_pSurfacePool);
        KoSafeRelease(&m_pMemPool);
    }

    CKoTarsaDevice* Create(SKoNLTarsaDeviceInfoEx const& info)
    {
        // The earlier device goes first, so the fixture holds one at a time. The fixture keeps the
        // reference and releases it in TearDown; callers only borrow the returned pointer.
        KoSafeRelease(&m_pDevice);
        if (!KoCreateTarsaDevice(info, m_pSurfacePool, m_pMemPool, &m_pDevice)) {
            return nullptr;
        }
        return dynamic_cast<CKoTarsaDevice*>(m_pDevice);
    }

    // A memory block holding the bytes, as the receive thread hands frames on.
    IKoMemBlock* MakeBlock(std::vector<uint8_t> const& bytes)
    {
        IKoMemBlock* block = nullptr;
        // An empty vector still asks for a block of one byte, whose content is then left unset.
        EXPECT_TRUE(m_pMemPool->Allocate(static_cast<unsigned int>(bytes.size() ? bytes.size() : 1), &block));
        IKoMemBlock::SKoLockMemory lock;
        if (block != nullptr && block->LockMemory(lock)) {
            if (!bytes.empty()) {
                std::memcpy(lock.pData, bytes.data(), bytes.size());
            }
            block->UnLockMemory();
        }
        return block;
    }

    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoSurfacePool* m_pSurfacePool = nullptr;
    IKoDevice* m_pDevice = nullptr;
};

inline std::vector<uint8_t> Bytes(std::string const& text, size_t size)
{
    std::vector<uint8_t> b(size, 0);
    // Short text is padded with zeros; text of size bytes or more is cut and gets no terminator.
    std::memcpy(b.data(), text.data(), text.size() < size ? text.size() : size);
    return b;
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            // Low byte first, whatever the host's byte order: 3500 is 0x0DAC and becomes AC 0D 00
            // 00.
            b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    return b;
}
