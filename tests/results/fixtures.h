// Hand-written payloads and small helpers for the result tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/payload_bytes.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/result_data_mem_block.h"

namespace results_test {

using tarsa_test::Bytes;

struct TestPoint {
    double x;
    double y;
    double z;
};

// A laser payload without marker: N, the records (numbered 100 + i, carried
// word 0xC0DE0000 + i), then the given tail (image blocks).
inline std::vector<unsigned char> LaserPayload(std::vector<TestPoint> const& points,
                                               std::vector<unsigned char> const& tail = {})
{
    Bytes b;
    b.u32(static_cast<uint32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        b.point(100 + static_cast<uint32_t>(i), 0xC0DE0000u + static_cast<uint32_t>(i), points[i].x, points[i].y,
                points[i].z);
    }
    b.bytes(tail);
    return b.data();
}

// Copies bytes into a memory block of exactly their size (plus a lead of
// `offset` bytes) and wraps the payload in a container.
class PayloadHolder {
public:
    explicit PayloadHolder(std::vector<unsigned char> const& payload, unsigned int lead = 0)
    {
        KoCreateRandomMemBlockPool(&m_pPool);
        const unsigned int size = static_cast<unsigned int>(payload.size()) + lead;
        m_pPool->Allocate(size == 0 ? 1 : size, &m_pBlock);
        IKoMemBlock::SKoLockMemory lock{};
        m_pBlock->LockMemory(lock);
        if (!payload.empty()) {
            std::memcpy(lock.pData + lead, payload.data(), payload.size());
        }
        m_pBlock->UnLockMemory();
        KoCreateTarsaDataMemBlock(m_pBlock, lead, static_cast<unsigned int>(payload.size()), &m_pContainer);
    }
    ~PayloadHolder()
    {
        KoSafeRelease(&m_pContainer);
        KoSafeRelease(&m_pBlock);
        KoSafeRelease(&m_pPool);
    }
    PayloadHolder(PayloadHolder const&) = delete;
    PayloadHolder& operator=(PayloadHolder const&) = delete;

    IKoTarsaResultDataMemBlock* container() const { return m_pContainer; }
    IKoRandomMemBlockPool* pool() const { return m_pPool; }

private:
    IKoRandomMemBlockPool* m_pPool = nullptr;
    IKoMemBlock* m_pBlock = nullptr;
    IKoTarsaResultDataMemBlock* m_pContainer = nullptr;
};

// A PNG of a grey image of the given size (made with the base encoder).
inline std::vector<unsigned char> GreyPng(IKoSurfacePool* pool, int32_t width, int32_t height, unsigned char value)
{
    IKoSurface* surface = nullptr;
    std::vector<unsigned char> png;
    if (!pool->AllocSurface(width, height, KoPixelGray8, &surface)) {
        return png;
    }
    for (int32_t row = 0; row < height; ++row) {
        std::memset(surface->GetData() + row * surface->GetStride(), value, static_cast<size_t>(width));
    }
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (KoImageUtils::EncodePng(surface, &data, &size)) {
        png.assign(data, data + size);
        KoImageUtils::FreeEncoded(data);
    }
    KoSafeRelease(&surface);
    return png;
}

// An image block: 32-bit length, then the bytes.
inline std::vector<unsigned char> ImageBlock(std::vector<unsigned char> const& image)
{
    Bytes b;
    b.u32(static_cast<uint32_t>(image.size())).bytes(image);
    return b.data();
}

// A Q matrix with principal point (320, 240), focal length 1000 and
// 1 / baseline 0.01: a point at z = 500 has disparity 200 and scale 2.
inline void TestQMatrix(double q[16])
{
    for (int i = 0; i < 16; ++i) {
        q[i] = 0.0;
    }
    q[0] = q[5] = 1.0;
    q[3] = -320.0;
    q[7] = -240.0;
    q[11] = 1000.0;
    q[14] = 0.01;
    q[15] = 0.0;
}

}  // namespace results_test
