// Surfaces and the surface pool.
//
// A surface owns its pixel buffer; when it goes, the buffer is offered back to
// the cache it came from (a shared record that outlives the pool as long as a
// surface does). The cache keeps a bounded number of buffers and hands one to
// a new surface that fits in it without wasting more than half of it.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/surface_internal.h"

namespace {

// Creates pixel surfaces and recycles their buffers. MakeSurface serves both pooled and pool-less
// requests: Measure validates the size, a zeroed buffer comes from the cache or the heap, and a
// CKoSurface takes ownership of it. The surface's destructor hands the buffer back to the cache,
// or deletes it when there is no cache. Pool and surfaces share the cache through shared_ptr, and
// the pool's destructor closes it, after which returned buffers are deleted instead of kept.
struct PixelBuffer {
    unsigned char* data = nullptr;
    int64_t capacity = 0;
};

class SurfaceCache {
public:
    explicit SurfaceCache(uint32_t maxCached) : m_nMaxCached(maxCached) {}

    ~SurfaceCache()
    {
        for (PixelBuffer& buffer : m_free) {
            delete[] buffer.data;
        }
    }

    // A zeroed buffer of at least bytes.
    PixelBuffer Take(int64_t bytes)
    {
        PixelBuffer found;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (size_t i = 0; i < m_free.size(); ++i) {
                // The first fit wins, not the best one. A request for 1000 bytes accepts
                // capacities from 1000 to 2000, so a cached 2400-byte buffer is left for a larger
                // surface. Doubling cannot overflow, since Measure limits bytes to 1 GiB.
                if (m_free[i].capacity >= bytes && m_free[i].capacity <= 2 * bytes) {
                    // The buffer keeps its real capacity, not the requested size, so the byte
                    // count stays right when it is given back.
                    found = m_free[i];
                    m_nCachedBytes -= static_cast<uint64_t>(found.capacity);
                    m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
        }
        if (found.data == nullptr) {
            found.data = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
            found.capacity = found.data != nullptr ? bytes : 0;
        }
        if (found.data != nullptr) {
            // A recycled buffer still holds the previous surface's pixels. Only the requested
            // bytes are cleared, outside the lock so that other threads need not wait for it.
            std::memset(found.data, 0, static_cast<size_t>(bytes));
        }
        return found;
    }

    // Takes ownership of the buffer in either case: it is cached if the limits allow, otherwise
    // deleted after the lock is released.
    void Give(PixelBuffer buffer)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Bounded in count and in bytes: one huge image must not stay
            // cached for the pool's life.
            if (m_bOpen && m_free.size() < m_nMaxCached &&
                m_nCachedBytes + static_cast<uint64_t>(buffer.capacity) <= c_nKoDefaultSurfaceCacheBytes) {
                m_free.push_back(buffer);
                m_nCachedBytes += static_cast<uint64_t>(buffer.capacity);
                return;
            }
        }
        delete[] buffer.data;
    }

    // Closing and emptying happen under one lock, so a concurrent Give either lands in the list
    // swapped out here or sees the cache closed and deletes its buffer.
    void Close()
    {
        std::vector<PixelBuffer> freed;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bOpen = false;
            freed.swap(m_free);
            m_nCachedBytes = 0;
        }
        for (PixelBuffer& buffer : freed) {
            delete[] buffer.data;
        }
    }

    uint32_t CachedCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<uint32_t>(m_free.size());
    }

private:
    const uint32_t m_nMaxCached;
    std::mutex m_lock;
    std::vector<PixelBuffer> m_free;
    // Sum of the capacities in m_free; it changes together with the list, under m_lock.
    uint64_t m_nCachedBytes = 0;
    bool m_bOpen = true;
};

class CKoSurface : public IKoSurface {
public:
    CKoSurface(std::shared_ptr<SurfaceCache> cache, PixelBuffer buffer, int32_t width, int32_t height,
               int32_t stride, EKoPixelFormat format)
        : m_cache(std::move(cache)),
          m_buffer(buffer),
          m_nWidth(width),
          m_nHeight(height),
          m_nStride(stride),
          m_format(format)
    {
    }

    ~CKoSurface() override
    {
        if (m_cache) {
            // The m_cache member outlives this body, so the cache is still there during Give even
            // when this surface is its last holder.
            m_cache->Give(m_buffer);
        } else {
            delete[] m_buffer.data;
        }
    }

    int32_t GetWidth() const override { return m_nWidth; }
    int32_t GetHeight() const override { return m_nHeight; }
    int32_t GetStride() const override { return m_nStride; }
    EKoPixelFormat GetPixelFormat() const override { return m_format; }
    int32_t GetChannels() const override { return m_format == KoPixelRGB24 ? 3 : 1; }
    SKoNL2DPoint GetOrigin() const override { return m_origin; }
    void SetOrigin(SKoNL2DPoint const& origin) override { m_origin = origin; }
    unsigned char* GetData() override { return m_buffer.data; }
    unsigned char const* GetData() const override { return m_buffer.data; }

private:
    std::shared_ptr<SurfaceCache> m_cache;  // null for a surface without a pool
    // The capacity may exceed stride times height when the buffer was recycled.
    PixelBuffer m_buffer;
    const int32_t m_nWidth;
    const int32_t m_nHeight;
    const int32_t m_nStride;
    const EKoPixelFormat m_format;
    SKoNL2DPoint m_origin{0, 0};
};

// Checks the size and format; gives the stride and buffer size.
bool Measure(int32_t width, int32_t height, EKoPixelFormat format, int32_t& stride, int64_t& bytes)
{
    stride = KoSurfaceInternal::StrideOf(width, format);
    if (stride == 0 || height <= 0) {
        return false;
    }
    // Multiplied in 64 bits, because stride times height can exceed 32 bits before the limit is
    // checked.
    bytes = int64_t{stride} * height;
    return bytes <= KoSurfaceInternal::c_nMaxSurfaceBytes;
}

bool MakeSurface(std::shared_ptr<SurfaceCache> const& cache, int32_t width, int32_t height, EKoPixelFormat format,
                 IKoSurface** surface)
{
    if (surface == nullptr) {
        return false;
    }
    *surface = nullptr;
    int32_t stride = 0;
    int64_t bytes = 0;
    if (!Measure(width, height, format, stride, bytes)) {
        return false;
    }
    PixelBuffer buffer;
    if (cache) {
        buffer = cache->Take(bytes);
    } else {
        // The trailing parentheses zero the array, matching the cleared buffers that Take returns.
        buffer.data = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]();
        buffer.capacity = bytes;
    }
    if (buffer.data == nullptr) {
        return false;
    }
    // Until the surface exists this function owns the buffer, so a failure here must return it to
    // where it came from.
    CKoSurface* object = new (std::nothrow) CKoSurface(cache, buffer, width, height, stride, format);
    if (object == nullptr) {
        if (cache) {
            cache->Give(buffer);
        } else {
            delete[] buffer.data;
        }
        return false;
    }
    *surface = object;
    return true;
}

class CKoSurfacePool : public IKoSurfacePool {
public:
    static bool CreateInstance(uint32_t maxCachedSurfaces, IKoSurfacePool** pool)
    {
        if (pool == nullptr) {
            return false;
        }
        CKoSurfacePool* object = new (std::nothrow) CKoSurfacePool();
        if (object != nullptr && !object->_Init(maxCachedSurfaces)) {
            KoSafeRelease(&object);
        }
        *pool = object;
        return *pool != nullptr;
    }

    ~CKoSurfacePool() override
    {
        // The cache is null if _Init failed. Otherwise it is closed rather than destroyed, as live
        // surfaces may still hold it.
        if (m_cache) {
            m_cache->Close();
        }
    }

    bool AllocSurface(int32_t width, int32_t height, EKoPixelFormat format, IKoSurface** surface) override
    {
        return MakeSurface(m_cache, width, height, format, surface);
    }

    uint32_t GetCachedSurfaceCount() override { return m_cache->CachedCount(); }

private:
    CKoSurfacePool() = default;

    bool _Init(uint32_t maxCachedSurfaces)
    {
        m_cache = std::shared_ptr<SurfaceCache>(new (std::nothrow) SurfaceCache(maxCachedSurfaces));
        return m_cache != nullptr;
    }

    std::shared_ptr<SurfaceCache> m_cache;
};

}  // namespace

namespace KoSurfaceInternal {

int32_t StrideOf(int32_t width, EKoPixelFormat format)
{
    if (width <= 0 || (format != KoPixelGray8 && format != KoPixelRGB24)) {
        return 0;
    }
    const int64_t row = int64_t{width} * (format == KoPixelRGB24 ? 3 : 1);
    // Rounds up to a multiple of 4: an RGB24 row 5 pixels wide has 15 bytes and gets a stride of
    // 16, a Gray8 row of 5 gets 8.
    const int64_t stride = (row + 3) / 4 * 4;
    // The limit also keeps the cast within int32_t, and 0 tells Measure to reject the size.
    return stride <= c_nMaxSurfaceBytes ? static_cast<int32_t>(stride) : 0;
}

bool AllocSurface(IKoSurfacePool* pool, int32_t width, int32_t height, EKoPixelFormat format, IKoSurface** surface)
{
    if (pool != nullptr) {
        return pool->AllocSurface(width, height, format, surface);
    }
    // The null cache makes the surface delete its own buffer when it goes.
    return MakeSurface(nullptr, width, height, format, surface);
}

}  // namespace KoSurfaceInternal

bool KoCreateSurfacePool(IKoSurfacePool** pool, uint32_t maxCachedSurfaces)
{
    return CKoSurfacePool::CreateInstance(maxCachedSurfaces, pool);
}
