// What a huge extended exception report costs the receive thread: its text
// used to be built from the whole payload (3 characters per byte) even with
// the level filtered out, though at most one 2048-character line is ever
// logged (a 60 MiB report took 3.2 s and 240 MB on the receive thread). The
// test counts large allocations of this program (operator new is replaced
// here; the frame itself comes from a pool that takes its memory from malloc,
// so only what the transfer builds is counted).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/cmd_transfer.h"
#include "sim/sim.h"
#include "support/log_lines.h"
#include "tarsa/base/log.h"

// The address and thread sanitizers bring their own operator new: there the
// allocations are not counted and the test is skipped (it runs in the plain pass).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARSA_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARSA_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef TARSA_COUNT_ALLOCATIONS
#define TARSA_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_largestAllocation{0};
thread_local bool t_ignored = false;  // the test thread while the simulator builds the report

[[maybe_unused]] void Note(size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed) || t_ignored) {
        return;
    }
    size_t largest = g_largestAllocation.load();
    while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) {
    }
}

}  // namespace

#if TARSA_COUNT_ALLOCATIONS
void* operator new(size_t size)
{
    Note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete[](p); }
void* operator new(size_t size, std::nothrow_t const&) noexcept
{
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, std::nothrow_t const&) noexcept { return operator new(size, std::nothrow); }
#endif

namespace {

// Blocks in malloc'd memory, so the frame of the report is not counted.
class MallocBlock : public IKoMemBlock {
public:
    explicit MallocBlock(unsigned int size)
        : m_data(static_cast<unsigned char*>(std::malloc(size ? size : 1))), m_size(size)
    {
    }
    ~MallocBlock() override { std::free(m_data); }
    bool LockMemory(SKoLockMemory& lock) override
    {
        lock.pData = m_data;
        lock.nLength = m_size;
        return m_data != nullptr;
    }
    void UnLockMemory() override {}

private:
    unsigned char* m_data;
    unsigned int m_size;
};

class MallocPool : public IKoRandomMemBlockPool {
public:
    uint32_t GetBusyBlockCount() override { return 0; }
    uint32_t GetCachedBlockCount() override { return 0; }
    void FreeCache() override {}
    bool Allocate(unsigned int size, IKoMemBlock** block) override
    {
        *block = new MallocBlock(size);
        return true;
    }
};

class NullDevice : public IKoCmdTransferCallBack {
public:
    int OnTransData(SKoCommand const&, SKoProcFunParam const&) override { return 0; }
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus) override {}
};

TEST(ExceptionReportCost, AHugeReportBuildsAtMostOneLogLineAndNothingWhenFilteredOut)
{
#if !TARSA_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under this sanitizer";
#endif
    tarsa_test::LogLines log;
    const int level = KoLogUtils::GetLogLevel();
    tarsasim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    MallocPool* pool = new MallocPool();
    std::string address = sim.Address();
    CKoTarsaCmdTransfer* transfer = nullptr;
    ASSERT_TRUE(CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], sim.Port(), 3, &transfer));
    NullDevice device;
    transfer->Register(&device);
    ASSERT_TRUE(sim.WaitForConnection(5000));
    // One exchange first: the simulator's reader thread has then made its
    // own 256 KiB buffer (on a loaded machine it could start after the
    // counting began, and was counted).
    ASSERT_EQ(transfer->SendData(KoTarsaCmd_GetSysStatus, nullptr, 0, 20000), 0);
    const std::vector<uint8_t> data(8u << 20, 0xA5);  // 8 MiB of report data

    for (int logLevel : {KoLogUtils::c_nLogError, KoLogUtils::c_nLogWarning}) {
        SCOPED_TRACE(logLevel);
        KoLogUtils::SetLogLevel(logLevel);
        g_largestAllocation = 0;
        g_counting = true;
        t_ignored = true;
        const bool pushed = sim.PushExtendedExceptionReport(3, static_cast<int32_t>(data.size()), data);
        t_ignored = false;
        ASSERT_TRUE(pushed);
        // A command after it is the barrier: the report was handled before its frames.
        EXPECT_EQ(transfer->SendData(KoTarsaCmd_GetSysStatus, nullptr, 0, 20000), 0);
        g_counting = false;
        EXPECT_LT(g_largestAllocation.load(), size_t{64 * 1024});
    }
    // With the level on, the one line carries the first bytes, cut to the line's size.
    const auto lines = log.Containing("ExceptionData Type 3 Length 8388608 Data  a5 a5");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 2047u);
    KoLogUtils::SetLogLevel(level);
    KoSafeRelease(&transfer);
    sim.Stop();
    KoSafeRelease(&pool);
}

}  // namespace
