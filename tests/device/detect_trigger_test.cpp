// The simulated device's stream follows the device settings a host writes:
// the frame rate, and the software trigger (trigger mode 1), under which
// continuous detection sends one profile per detection trigger command.
#include <chrono>
#include <thread>

#include "device/detect_fixture.h"

namespace {

// A stream configured at one rate plays the rate the host then sets; the
// configured rate is what the host reads before.
TEST_F(DetectTest, TheStreamPlaysTheFrameRateTheHostSets)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(0, 1000.0);
    unsigned short rate = 0;
    ASSERT_EQ(m_pTarsa->GetFrameRate(rate), 0);
    EXPECT_EQ(rate, 1000);

    ASSERT_EQ(m_pTarsa->SetFrameRate(10), 0);
    ASSERT_EQ(m_pTarsa->GetFrameRate(rate), 0);
    EXPECT_EQ(rate, 10);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(m_stream->WaitForResults(1, 5000));
    // At 1000 frames/s half a second gives hundreds; at 10 at most a handful
    // (a slow machine gives fewer, never more).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t sent = m_stream->ResultsSent();
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 12u);
}

TEST_F(DetectTest, SoftwareTriggerSendsOneProfilePerTriggerCommand)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(0, 1000.0);
    ASSERT_EQ(m_pTarsa->SetTriggerMode(1), 0);
    unsigned int mode = 0;
    ASSERT_EQ(m_pTarsa->GetTriggerMode(mode), 0);
    EXPECT_EQ(mode, 1u);

    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Barrier();
    EXPECT_EQ(m_stream->ResultsSent(), 0u) << "no trigger, no profile";
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_DetectReserved90, nullptr, 0, true, 0xFFFFFFFFu), 0);
    }
    ASSERT_TRUE(WaitForQueued(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Barrier();
    EXPECT_EQ(m_stream->ResultsSent(), 3u) << "one profile per trigger";
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        IKoDetectResult* result = Take(1000);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetFrameIndex(), i);
    }

    // Out of continuous detection the trigger is a single detection again.
    IKoLaserEyeResultBlock* block = nullptr;
    ASSERT_EQ(m_pTarsa->DetectLaser(&block), 0);
    EXPECT_NE(block, nullptr);
    KoSafeRelease(&block);

    // Free run again: profiles flow without triggers.
    ASSERT_EQ(m_pTarsa->SetTriggerMode(0), 0);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    EXPECT_TRUE(m_stream->WaitForResults(3 + 5, 5000));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
}

}  // namespace
