// The exported C functions on an exhausted host: the Nth allocation of the
// calling thread fails (operator new throws, the nothrow form gives null), for
// every N until the call succeeds. Each call must report a failure of its own
// kind and let no exception out: a C host cannot catch one, and a C++ host
// gets std::terminate from a function it believes cannot throw.
//
// This program replaces the global allocation operators, so it is built only
// without the sanitizers (which replace them too).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarsa/tarsa.h"

namespace {

// Allocations left before one fails on this thread; negative: none fails.
thread_local long t_nAllocationsLeft = -1;

// Both forms of operator new ask here before allocating, so they share one countdown. Starting
// from 2, the first two calls return false and leave 1 and then 0, the third returns true and sets
// -1, and every later call returns false until the counter is set again.
bool AllocationFails()
{
    if (t_nAllocationsLeft < 0) {
        return false;
    }
    if (t_nAllocationsLeft == 0) {
        t_nAllocationsLeft = -1;  // one failure, then the host recovers
        return true;
    }
    --t_nAllocationsLeft;
    return false;
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// A size of 0 is raised to 1 because malloc(0) may return null, which would be taken for
// exhaustion, while operator new has to return a real pointer. A planned failure skips malloc and
// takes the same throw as a real one.
void* operator new(std::size_t size)
{
    void* p = AllocationFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// The array form goes through the single form, so an array allocation counts once in the
// countdown.
void* operator new[](std::size_t size) { return operator new(size); }
// The countdown is the same as in the throwing form, but the failure comes back as null. Code that
// uses this form has to check the pointer, and the same test run reaches that path.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    return AllocationFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return operator new(size, std::nothrow); }
// Every replaced operator new takes its memory from malloc, so every form of delete must give it
// back with free. Leaving one form to the library could pair malloc with another allocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocation the armed call fails at (the test's own allocations around
// the library call are not counted).
thread_local long t_nFailAt = -1;

// Runs the library call with the failure armed.
template <typename TFn>
auto Armed(TFn fn) -> decltype(fn())
{
    // The destructor runs on a normal return and also while an exception unwinds. Without it, an
    // unused countdown would go on and hit an allocation of the test itself or of the test
    // framework.
    struct Disarm {
        ~Disarm() { t_nAllocationsLeft = -1; }
    } disarm;
    // A value of 0 fails the very first allocation and 3 lets three through. The count starts anew
    // in each Armed call, also when one case makes two of them.
    t_nAllocationsLeft = t_nFailAt;
    return fn();
}

// The same call is run again for each failure position, so it must build its inputs afresh and
// leave nothing behind for the next run.
struct ExportCase {
    char const* name;
    // Makes one call; true when it succeeded. Releases what it made.
    std::function<bool()> call;
};

SKoNetCardInfo LoopbackCard()
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    std::strcpy(card.szName, "lo");
    card.byIP[0] = 127;
    card.byIP[3] = 1;
    card.byMask[0] = 255;
    return card;
}

// The block starts with the 4-byte count, followed by that many records of zeros. Fifty records of
// 32 bytes give 4 + 1600 = 1604 bytes, and fifty of 16 bytes give 804.
std::vector<char> PointBlock(int count, size_t recordSize)
{
    std::vector<char> block(4 + recordSize * static_cast<size_t>(count), 0);
    std::memcpy(block.data(), &count, 4);
    return block;
}

std::vector<ExportCase> Cases()
{
    std::vector<ExportCase> cases;
    cases.push_back({"QueryAllNetworkInfo", [] {
                         std::vector<SKoNetCardInfo> cards;
                         return Armed([&] { return QueryAllNetworkInfo(cards); });
                     }});
    cases.push_back({"KoCreateTarsaEnumrator+KoSetTarsaEnumratorCards", [] {
                         IKoTarsaDeviceEnumrator* enumerator = nullptr;
                         if (!Armed([&] { return KoCreateTarsaEnumrator(&enumerator); })) {
                             return false;
                         }
                         const SKoNetCardInfo cards[2] = {LoopbackCard(), LoopbackCard()};
                         const bool set = Armed([&] { return KoSetTarsaEnumratorCards(enumerator, cards, 2); });
                         KoSafeRelease(&enumerator);
                         return set;
                     }});
    cases.push_back({"KoCreateTarsaDevice", [] {
                         IKoSurfacePool* surfaces = nullptr;
                         IKoRandomMemBlockPool* blocks = nullptr;
                         bool made = false;
                         // The pools are made outside Armed, so their allocations do not use up
                         // the countdown and the failure lands inside KoCreateTarsaDevice.
                         if (KoCreateSurfacePool(&surfaces) && KoCreateRandomMemBlockPool(&blocks)) {
                             SKoNLTarsaDeviceInfoEx info;
                             std::memset(&info, 0, sizeof(info));
                             info.nDeviceType = 1;
                             std::strcpy(info.szIP, "127.0.0.1");
                             IKoDevice* device = nullptr;
                             made = Armed([&] { return KoCreateTarsaDevice(info, surfaces, blocks, &device); });
                             KoSafeRelease(&device);
                         }
                         KoSafeRelease(&surfaces);
                         KoSafeRelease(&blocks);
                         return made;
                     }});
    cases.push_back({"KoCreateDetectFactory", [] {
                         IKoDetectFactory* factory = nullptr;
                         const bool made = Armed([&] { return KoCreateDetectFactory(&factory); });
                         KoSafeRelease(&factory);
                         return made;
                     }});
    cases.push_back({"KoCreateUDPTransfer", [] {
                         IKoUDPTransfer* transfer = nullptr;
                         const bool made =
                             Armed([&] { return KoCreateUDPTransfer(IKoUDPTransfer::eKoUDPBroadcast, &transfer, false); });
                         KoSafeRelease(&transfer);
                         return made;
                     }});
    cases.push_back({"KoCreateTCPClient", [] {
                         IKoRandomMemBlockPool* blocks = nullptr;
                         IKoTCPClient* client = nullptr;
                         const bool made =
                             KoCreateRandomMemBlockPool(&blocks) && Armed([&] { return KoCreateTCPClient(blocks, &client); });
                         // The client is released before the memory pool it was created with,
                         // whether or not the call succeeded.
                         KoSafeRelease(&client);
                         KoSafeRelease(&blocks);
                         return made;
                     }});
    cases.push_back({"ObjDetect3DPonitDataForDouble", [] {
                         std::vector<char> block = PointBlock(50, 32);
                         std::vector<SKoNL3DPosition> points;
                         int consumed = 0;
                         // The parser returns 0 for success, so the comparison with 0 turns its
                         // result into the true that the case has to give.
                         return Armed([&] {
                                    return ObjDetect3DPonitDataForDouble(block.data(), static_cast<int>(block.size()),
                                                                         points, consumed);
                                }) == 0;
                     }});
    cases.push_back({"ObjDetect3DPonitData", [] {
                         std::vector<char> block = PointBlock(50, 16);
                         std::vector<SKoNL3DPosition> points;
                         int consumed = 0;
                         return Armed([&] {
                                    return ObjDetect3DPonitData(block.data(), static_cast<int>(block.size()), points,
                                                                consumed);
                                }) == 0;
                     }});
    cases.push_back({"ObjDetectPeakAndValley_MemBlockToObjInfoList", [] {
                         std::vector<char> block(4 + 104 + 4, 0);
                         block[0] = 1;
                         KoPeakValleyPoint* list = nullptr;
                         const int r = Armed([&] {
                             return ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(block.size()),
                                                                                 block.data(), &list);
                         });
                         // The list was allocated by the library and goes back through the
                         // library's own release function, and only after a call that reported
                         // success.
                         if (r == 0) {
                             ObjDetectPeakAndValley_DetectedObjInfoList_Release(&list);
                         }
                         return r == 0;
                     }});
    cases.push_back({"KoParseRebarResult", [] {
                         // Two 48-byte items, the position record and the value block.
                         std::vector<unsigned int> payload((8 + 2 * 48 + 104 + 56) / 4, 0);
                         payload[0] = 2;
                         // The result starts zeroed, so pImage is null and not a stray pointer
                         // when the call fails before setting it and the release below runs
                         // anyway.
                         SKoRebarResult result{};
                         const int r = Armed([&] {
                             return KoParseRebarResult(3, payload.data(), static_cast<unsigned int>(payload.size() * 4),
                                                       nullptr, &result);
                         });
                         KoSafeRelease(&result.pImage);
                         // Success is 1 here, while the point and peak parsers above return 0.
                         return r == 1;
                     }});
    return cases;
}

TEST(ExhaustedHost, ExportedFunctionsFailWithoutThrowing)
{
    for (ExportCase const& c : Cases()) {
        SCOPED_TRACE(c.name);
        bool succeeded = false;
        long failing = 0;
        // Each round lets one more allocation through. A call that needs three fails at 0, 1 and 2
        // and succeeds at 3, which ends the loop with every position tried. The limit of 20000
        // ends the test for a call that never succeeds.
        for (; failing < 20000 && !succeeded; ++failing) {
            t_nFailAt = failing;
            try {
                succeeded = c.call();
            } catch (...) {
                // The guard in Armed has already switched the countdown off during unwinding, so
                // building this message cannot fail by plan. Leaving the loop keeps succeeded
                // false, and the check below reports the case as well.
                ADD_FAILURE() << "an exception left the call when allocation " << failing << " failed";
                break;
            }
        }
        EXPECT_TRUE(succeeded) << "never succeeded";
    }
}

}  // namespace
