// The memory block pool: released buffers are kept in power-of-two size
// classes, up to a bound of cached bytes, and handed out again to blocks of
// the same class. Each block object lives in front of its buffer, in the same
// allocation, so that a frame's block costs no allocation once the class
// has a cached buffer.
//
// The cache lives in a shared record that every block holds as well, so a
// block may outlive the pool: its buffer then goes back to the record, which
// frees it because no pool remains to reuse it.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "tarsa/base/mem_block.h"

namespace {

// Smallest class (an empty block gets one too) and the largest class kept:
// bigger buffers are allocated to their exact size and never cached.
const unsigned int c_nSmallestClassBits = 6;   // 64 bytes
const unsigned int c_nLargestClassBits = 26;   // 64 MiB
const unsigned int c_nClassCount = c_nLargestClassBits - c_nSmallestClassBits + 1;

// The class index of a size, or c_nClassCount for an uncached size.
unsigned int ClassOf(unsigned int size)
{
    unsigned int bits = c_nSmallestClassBits;
    while (bits <= c_nLargestClassBits && (uint64_t{1} << bits) < size) {
        ++bits;
    }
    return bits - c_nSmallestClassBits;
}

uint64_t CapacityOf(unsigned int classIndex, unsigned int size)
{
    return classIndex < c_nClassCount ? uint64_t{1} << (classIndex + c_nSmallestClassBits) : size;
}

// A block's allocation: the block object in front of its data.
const uint64_t c_nBlockHeaderBytes = 64;

uint64_t ChunkBytes(uint64_t capacity)
{
    return c_nBlockHeaderBytes + capacity;
}

// Chunks from this size on are mapped pages of their own rather than heap:
// the allocator keeps freed heap (a frame buffer freed after a stall raises
// its threshold for mapping, so the next ones come from the heap and stay
// resident when freed: 1.2 GB held after a drained 10 000-profile queue),
// while an unmapped chunk is back with the system at once. Pages never
// written (most of a power-of-two class above its frame) cost no memory.
// Below it the heap is cheaper and its reuse keeps little.
//
// Under AddressSanitizer every chunk is heap, so that a read past a frame's
// buffer is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define TARSA_CHUNKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARSA_CHUNKS_ON_HEAP 1
#endif
#endif
#ifdef TARSA_CHUNKS_ON_HEAP
const uint64_t c_nMappedChunkBytes = UINT64_MAX;
#else
const uint64_t c_nMappedChunkBytes = 32 * 1024;
#endif

unsigned char* AllocChunk(uint64_t capacity)
{
    const uint64_t bytes = ChunkBytes(capacity);
    if (bytes < c_nMappedChunkBytes) {
        return new (std::nothrow) unsigned char[bytes];
    }
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pages);
}

void FreeChunk(unsigned char* chunk, uint64_t capacity)
{
    const uint64_t bytes = ChunkBytes(capacity);
    if (bytes < c_nMappedChunkBytes) {
        delete[] chunk;
    } else {
        ::munmap(chunk, bytes);
    }
}

class BlockCache {
public:
    explicit BlockCache(uint64_t maxCachedBytes) : m_nMaxCachedBytes(maxCachedBytes), m_free(c_nClassCount) {}

    ~BlockCache()
    {
        for (unsigned int c = 0; c < m_free.size(); ++c) {
            for (unsigned char* buffer : m_free[c]) {
                FreeChunk(buffer, CapacityOf(c, 0));
            }
        }
    }

    // A chunk for a block of the class's capacity: a cached one when there is one.
    unsigned char* Take(unsigned int classIndex, uint64_t capacity)
    {
        if (classIndex < c_nClassCount) {
            std::lock_guard<std::mutex> guard(m_lock);
            auto& list = m_free[classIndex];
            if (!list.empty()) {
                unsigned char* buffer = list.back();
                list.pop_back();
                m_nCachedBytes -= capacity;
                --m_nCachedCount;
                ++m_nBusy;
                return buffer;
            }
        }
        unsigned char* buffer = AllocChunk(capacity);
        if (buffer != nullptr) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_nBusy;
        }
        return buffer;
    }

    // Takes a chunk back from a block that has gone.
    void Give(unsigned char* buffer, unsigned int classIndex, uint64_t capacity)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_nBusy;
            if (m_bOpen && classIndex < c_nClassCount && m_nCachedBytes + capacity <= m_nMaxCachedBytes) {
                m_free[classIndex].push_back(buffer);
                m_nCachedBytes += capacity;
                ++m_nCachedCount;
                return;
            }
        }
        FreeChunk(buffer, capacity);
    }

    void FreeAll()
    {
        std::vector<std::vector<unsigned char*>> freed(c_nClassCount);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            freed.swap(m_free);
            m_nCachedBytes = 0;
            m_nCachedCount = 0;
        }
        for (unsigned int c = 0; c < freed.size(); ++c) {
            for (unsigned char* buffer : freed[c]) {
                FreeChunk(buffer, CapacityOf(c, 0));
            }
        }
    }

    // The pool has gone: nothing more is cached.
    void Close()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bOpen = false;
        }
        FreeAll();
    }

    uint32_t BusyCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nBusy;
    }

    uint32_t CachedCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nCachedCount;
    }

private:
    const uint64_t m_nMaxCachedBytes;
    std::mutex m_lock;
    std::vector<std::vector<unsigned char*>> m_free;  // by class
    uint64_t m_nCachedBytes = 0;
    uint32_t m_nCachedCount = 0;
    uint32_t m_nBusy = 0;
    bool m_bOpen = true;
};

// A block lives at the front of its own buffer's allocation (the header),
// so the buffer and the object are cached and reused together: handing out a
// recycled block allocates nothing.
class CKoMemBlock : public IKoMemBlock {
public:
    // Room for the object in front of the data, keeping the data aligned.
    static const size_t c_nHeaderBytes = c_nBlockHeaderBytes;

    // Constructs a block in a chunk of c_nHeaderBytes + capacity bytes.
    static CKoMemBlock* Place(unsigned char* chunk, std::shared_ptr<BlockCache> cache, unsigned int classIndex,
                              uint64_t capacity, unsigned int length)
    {
        return ::new (static_cast<void*>(chunk)) CKoMemBlock(std::move(cache), classIndex, capacity, length);
    }

    // The last Release ends the object and gives its whole chunk back.
    uint32_t Release() override
    {
        const uint32_t before = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst);
        if (before == 1) {
            std::shared_ptr<BlockCache> cache = std::move(m_cache);
            unsigned char* chunk = reinterpret_cast<unsigned char*>(this);
            const unsigned int classIndex = m_nClass;
            const uint64_t capacity = m_nCapacity;
            this->~CKoMemBlock();
            cache->Give(chunk, classIndex, capacity);
        }
        return before - 1;
    }

    bool LockMemory(SKoLockMemory& lock) override
    {
        lock.pData = reinterpret_cast<unsigned char*>(this) + c_nHeaderBytes;
        lock.nLength = m_nLength;
        return true;
    }

    void UnLockMemory() override {}

private:
    CKoMemBlock(std::shared_ptr<BlockCache> cache, unsigned int classIndex, uint64_t capacity, unsigned int length)
        : m_cache(std::move(cache)), m_nClass(classIndex), m_nCapacity(capacity), m_nLength(length)
    {
    }
    ~CKoMemBlock() override = default;

    std::shared_ptr<BlockCache> m_cache;
    const unsigned int m_nClass;
    const uint64_t m_nCapacity;
    const unsigned int m_nLength;
};

static_assert(sizeof(CKoMemBlock) <= CKoMemBlock::c_nHeaderBytes, "a block fits in front of its data");

class CKoRandomMemBlockPool : public IKoRandomMemBlockPool {
public:
    static bool CreateInstance(uint64_t maxCachedBytes, IKoRandomMemBlockPool** pool)
    {
        if (pool == nullptr) {
            return false;
        }
        CKoRandomMemBlockPool* object = new (std::nothrow) CKoRandomMemBlockPool();
        if (object != nullptr && !object->_Init(maxCachedBytes)) {
            KoSafeRelease(&object);
        }
        *pool = object;
        return *pool != nullptr;
    }

    ~CKoRandomMemBlockPool() override
    {
        if (m_cache) {
            m_cache->Close();
        }
    }

    uint32_t GetBusyBlockCount() override { return m_cache->BusyCount(); }

    uint32_t GetCachedBlockCount() override { return m_cache->CachedCount(); }

    void FreeCache() override { m_cache->FreeAll(); }

    bool Allocate(unsigned int size, IKoMemBlock** block) override
    {
        if (block == nullptr) {
            return false;
        }
        *block = nullptr;
        const unsigned int classIndex = ClassOf(size);
        const uint64_t capacity = CapacityOf(classIndex, size);
        unsigned char* chunk = m_cache->Take(classIndex, capacity);
        if (chunk == nullptr) {
            return false;
        }
        *block = CKoMemBlock::Place(chunk, m_cache, classIndex, capacity, size);
        return true;
    }

private:
    CKoRandomMemBlockPool() = default;

    bool _Init(uint64_t maxCachedBytes)
    {
        m_cache = std::shared_ptr<BlockCache>(new (std::nothrow) BlockCache(maxCachedBytes));
        return m_cache != nullptr;
    }

    std::shared_ptr<BlockCache> m_cache;
};

}  // namespace

bool KoCreateRandomMemBlockPool(IKoRandomMemBlockPool** pool, uint64_t maxCachedBytes)
{
    return CKoRandomMemBlockPool::CreateInstance(maxCachedBytes, pool);
}
