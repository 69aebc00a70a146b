// The playback device's callback, replaced or cleared while a recorded
// object notice is inside it: as on a live device, SetCallBack returns only
// once no call of the old callback runs, except when called from inside that
// call (which must not wait for itself).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/package_parser.h"
#include "record/recording_writer.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/protocol/command.h"
#include "tarsa/record/playback.h"
#include "tarsa/status.h"
#include "tests/record/record_files.h"
#include "tests/support/callback_probes.h"

using tarsa_test::TempFile;
using tarsa_test::TestHead;

namespace {

using tarsa_test::CBlockingCallBack;
using tarsa_test::CCountingCallBack;
using tarsa_test::CSelfClearingCallBack;
using tarsa_test::kBound;
using tarsa_test::Within;

class PlaybackCallBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfacePool));
        WriteNotices(4);
        SKoPlaybackOptions options{sizeof(SKoPlaybackOptions), KoPlaybackStepped, 0, 0};
        ASSERT_EQ(KoCreatePlaybackDevice(m_File.c_str(), &options, m_pSurfacePool, m_pMemPool, &m_pPlayback), 0);
        ASSERT_EQ(m_pPlayback->Open(nullptr), 0);
        m_pTarsa = dynamic_cast<IKoTarsaDevice*>(m_pPlayback);
        m_pControl = dynamic_cast<IKoPlaybackControl*>(m_pPlayback);
        ASSERT_NE(m_pTarsa, nullptr);
        ASSERT_NE(m_pControl, nullptr);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    }
    void TearDown() override
    {
        if (m_pTarsa != nullptr) {
            m_pTarsa->StopDetect();
            m_pTarsa->SetCallBack(nullptr);
        }
        KoSafeRelease(&m_pPlayback);
        KoSafeRelease(&m_pSurfacePool);
        KoSafeRelease(&m_pMemPool);
    }

    // A recording of `count` object notices (5, 18, 4), 10 ms apart.
    void WriteNotices(int count)
    {
        CKoPackageParser* parser = nullptr;
        ASSERT_TRUE(CKoPackageParser::CreateInstance(&parser));
        CKoRecordingWriter writer;
        ASSERT_EQ(writer.Open(m_File.c_str(), TestHead()), 0);
        for (int i = 0; i < count; ++i) {
            unsigned char work[4] = {static_cast<unsigned char>(i), 0, 0, 0};
            std::vector<unsigned char> frame(sizeof(work) + c_nKoCmdFrameOverhead);
            int unused = 0;
            ASSERT_TRUE(parser->PackageData(SKoCommand(5, 18, 4, static_cast<unsigned int>(i + 1)), work,
                                            sizeof(work), frame.data(), &unused));
            ASSERT_EQ(writer.AddFrame(1000000000 + i * 10000000, 1700000000000000000 + i * 10000000, frame.data(),
                                      static_cast<uint32_t>(frame.size())),
                      0);
        }
        EXPECT_EQ(writer.Close(), 0);
        KoSafeRelease(&parser);
    }

    // Lets one more frame play and waits until it has been played.
    void StepAndWait()
    {
        ASSERT_EQ(m_pControl->Step(1), 0);
        ++m_nSteps;
        WaitPlayed();
    }
    void WaitPlayed()
    {
        SKoPlaybackState state{};
        for (int i = 0; i < 20000; ++i) {
            m_pControl->GetState(state);
            if (state.nPlayedFrames >= m_nSteps) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "frame " << m_nSteps << " was not played";
    }

    TempFile m_File{"callback"};
    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoSurfacePool* m_pSurfacePool = nullptr;
    IKoDevice* m_pPlayback = nullptr;
    IKoTarsaDevice* m_pTarsa = nullptr;
    IKoPlaybackControl* m_pControl = nullptr;
    uint64_t m_nSteps = 0;
};

}  // namespace

// SetCallBack used to store the pointer and return at once, so a host that
// freed its callback after clearing or replacing it freed it under a call
// still running on the playback thread.
TEST_F(PlaybackCallBackTest, ReplacingTheCallBackWaitsForACallInProgress)
{
    CCountingCallBack other;
    IKoTarsaDeviceCallBack* const replacements[] = {nullptr, &other};
    for (IKoTarsaDeviceCallBack* replacement : replacements) {
        SCOPED_TRACE(replacement == nullptr ? "cleared" : "replaced");
        CBlockingCallBack blocking;
        ASSERT_EQ(m_pTarsa->SetCallBack(&blocking), 0);
        ASSERT_EQ(m_pControl->Step(1), 0);
        ++m_nSteps;
        ASSERT_TRUE(blocking.WaitEntered());
        std::atomic<bool> returned{false};
        std::future<int> set = std::async(std::launch::async, [&] {
            const int r = m_pTarsa->SetCallBack(replacement);
            returned.store(true);
            return r;
        });
        // The playback thread is still inside the callback: whatever the
        // time, the replacement may not have returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(returned.load());
        blocking.Release();
        EXPECT_EQ(Within(set, "SetCallBack"), 0);
        WaitPlayed();
        StepAndWait();
        EXPECT_EQ(blocking.Calls(), 1);  // the old callback is never called again
    }
    EXPECT_EQ(other.calls.load(), 1);  // the replacement got the last notice
}

// The wait must not catch the callback that clears itself: its thread
// already holds the lock the wait is for.
TEST_F(PlaybackCallBackTest, ClearingTheCallBackFromInsideItsCallDoesNotWait)
{
    CSelfClearingCallBack self(m_pTarsa);
    ASSERT_EQ(m_pTarsa->SetCallBack(&self), 0);
    StepAndWait();
    StepAndWait();
    EXPECT_EQ(self.calls.load(), 1);
}
