// Command and reply integrity against the simulated device: a link that
// breaks after the end frame, host threads sharing one device, queries whose
// reply never came, and Close on a broken link. Each test pins a fault that
// was mended; the comment before it says what used to happen.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/detect_fixture.h"

namespace {

class IntegrityTest : public DetectTest {
protected:
    size_t SentCount(std::string const& triple) const
    {
        size_t count = 0;
        for (auto const& t : SentTriples()) {
            count += t == triple ? 1 : 0;
        }
        return count;
    }
    // Waits until the device saw its link break.
    bool WaitLinkDown()
    {
        for (int i = 0; i < 500; ++i) {
            if (!m_pTarsa->IsOpen()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

tarsasim::CommandScript CloseAfterEnd(std::vector<int32_t> statuses = {})
{
    tarsasim::CommandScript script;
    script.closeAfterEnd = true;
    script.statuses = std::move(statuses);
    script.times = 1;
    return script;
}

// ---- a break after the end frame ------------------------------------------------

// The end frame's status used to be lost to -79996 in most runs, and the
// device layer then reconnected and sent the command again (a setter applied
// twice, a single detection turned into a re-detection, a reset sent twice).
TEST_F(IntegrityTest, BreakAfterTheEndFrameKeepsTheStatusAndSendsNothingAgain)
{
    struct Case {
        char const* name;
        tarsasim::Triple request;
        int32_t status;
        std::function<int(CKoTarsaDevice*)> run;
    };
    const Case cases[] = {
        {"setter", {4, 16, 1}, 0, [](CKoTarsaDevice* d) { return d->SetExpose(KoExposeManual, 900); }},
        {"setter refused by the device", {4, 16, 1}, -20005,
         [](CKoTarsaDevice* d) { return d->SetExpose(KoExposeManual, 900); }},
        {"query", {6, 37, 2}, 0, [](CKoTarsaDevice* d) {
             unsigned int mode = 0;
             return d->GetTriggerMode(mode);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(CreateAndOpen(), nullptr);
        m_sim.ClearReceived();
        const std::string triple = std::to_string(c.request.group) + "-" + std::to_string(c.request.item) + "-" +
                                   std::to_string(c.request.action);
        for (int round = 0; round < 5; ++round) {
            m_sim.SetScript(c.request, CloseAfterEnd(c.status != 0 ? std::vector<int32_t>{c.status}
                                                                  : std::vector<int32_t>{}));
            EXPECT_EQ(c.run(m_pTarsa), c.status) << "round " << round;
            EXPECT_EQ(SentCount(triple), static_cast<size_t>(round + 1)) << "round " << round;
            // The next round starts on the broken link: its command is sent
            // once, on the new connection.
            ASSERT_TRUE(WaitLinkDown());
        }
        KoSafeRelease(&m_pDevice);
        m_pTarsa = nullptr;
    }
}

TEST_F(IntegrityTest, SingleDetectionEndedBeforeTheBreakIsNotDetectedAgain)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    m_sim.ClearReceived();
    for (int round = 0; round < 5; ++round) {
        m_sim.SetScript({1, 7, 3}, CloseAfterEnd());
        IKoLaserEyeResultBlock* block = nullptr;
        EXPECT_EQ(m_pTarsa->DetectLaser(&block), 0) << "round " << round;
        KoSafeRelease(&block);
        EXPECT_EQ(SentCount("1-7-3"), static_cast<size_t>(round + 1)) << "round " << round;
        ASSERT_TRUE(WaitLinkDown());
    }
    EXPECT_EQ(SentCount("5-17-2"), 0u);  // no re-detection
}

// A reset is sent once whatever happens to its link; broken before its end
// frame, it returns -79996 (it may well have reached the device).
TEST_F(IntegrityTest, ResetIsNeverSentTwice)
{
    const SKoNLTarsaDeviceInfoEx info = MakeDeviceInfo(m_sim.Address().c_str());
    m_sim.SetScript({3, 10, 1}, CloseAfterEnd());
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), 0);
    EXPECT_EQ(SentCount("3-10-1"), 1u);

    tarsasim::CommandScript closing;
    closing.closeAfterAck = true;
    closing.times = 1;
    m_sim.SetScript({3, 10, 1}, closing);
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), c_nKoLinkLost);
    EXPECT_EQ(SentCount("3-10-1"), 2u);  // one more, not two
}

// ---- host threads sharing one device ---------------------------------------------

// A getter used to copy the shared reply buffer after the transfer had let
// the next command go, so two threads read each other's replies with status
// 0 (rarely without a delay; TSan reports the race every time).
TEST_F(IntegrityTest, GettersOnTwoThreadsReadTheirOwnReplies)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    ASSERT_EQ(m_pTarsa->SetTriggerMode(1), 0);
    ASSERT_EQ(m_pTarsa->SetGap(705), 0);
    std::atomic<int> wrongTrigger{0};
    std::atomic<int> wrongGap{0};
    std::atomic<int> failures{0};
    std::thread trigger([&] {
        for (int i = 0; i < 300; ++i) {
            unsigned int mode = 0;
            if (m_pTarsa->GetTriggerMode(mode) != 0) {
                ++failures;
            } else if (mode != 1) {
                ++wrongTrigger;
            }
        }
    });
    std::thread gap([&] {
        for (int i = 0; i < 300; ++i) {
            int status = -1;
            const int value = m_pTarsa->GetGap(&status);
            if (status != 0) {
                ++failures;
            } else if (value != 705) {
                ++wrongGap;
            }
        }
    });
    trigger.join();
    gap.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongTrigger.load(), 0);
    EXPECT_EQ(wrongGap.load(), 0);
}

// ---- a reply that did not come ----------------------------------------------------

// A query that ended with status 0 without its data frame used to return 0
// and hand out whatever the buffer held (another command's bytes); the
// region cache then carried those bytes into every result and image origin.
TEST_F(IntegrityTest, QueryWithoutItsReplyFailsAndLeavesOutputAndCaches)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    SKoNLROIRect left{};
    SKoNLROIRect right{};
    ASSERT_EQ(m_pTarsa->GetDetectROI(left, right), 0);
    ASSERT_EQ(m_pTarsa->SetExpose(KoExposeManual, 3500), 0);  // fills the buffer with other bytes

    const uint32_t foreign = 0x5A5A5A5Au;
    struct Case {
        char const* name;
        tarsasim::CommandScript script;
    };
    tarsasim::CommandScript dropped;
    dropped.dropData = true;
    dropped.times = 1;
    // The acknowledgement carries another command's id: the reply after it is
    // not this command's and is not handed on.
    tarsasim::CommandScript foreignId;
    foreignId.ackUniqueId = foreign;
    foreignId.times = 1;
    tarsasim::CommandScript wrongLength = dropped;
    wrongLength.extraFrames = {tarsasim::MakeFrame({2, 7, 4}, 0, std::vector<uint8_t>(31, 0x11))};
    const Case cases[] = {{"no data frame", dropped}, {"foreign id", foreignId}, {"wrong length", wrongLength}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.SetScript({2, 7, 3}, c.script);
        SKoNLROIRect outLeft;
        SKoNLROIRect outRight;
        std::memset(&outLeft, 0x77, sizeof(outLeft));
        std::memset(&outRight, 0x77, sizeof(outRight));
        EXPECT_EQ(m_pTarsa->GetDetectROI(outLeft, outRight), c_nKoNoReply);
        EXPECT_EQ(outLeft.nX, static_cast<int32_t>(0x77777777));  // untouched
        // The cache keeps the regions of the last good reply.
        SKoNLROIRect cachedLeft{};
        SKoNLROIRect cachedRight{};
        ASSERT_EQ(m_pTarsa->GetDetectROI(cachedLeft, cachedRight), 0);  // a later good reply fills it again
        EXPECT_EQ(std::memcmp(&cachedLeft, &left, sizeof(left)), 0);
        EXPECT_EQ(std::memcmp(&cachedRight, &right, sizeof(right)), 0);
    }
}

// The Q matrix is read once, by the initial sequence; a missing reply used to
// leave a stale matrix for the object's life.
TEST_F(IntegrityTest, MissingQMatrixReplyFailsTheOpenAndTheNextOpenReadsIt)
{
    tarsasim::CommandScript dropped;
    dropped.dropData = true;
    dropped.times = 1;
    m_sim.SetScript({8, 3, 2}, dropped);
    ASSERT_NE(CreateForSim(), nullptr);
    EXPECT_EQ(m_pTarsa->Open(m_openParam), c_nKoNoReply);
    EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);
    double matrix[16] = {};
    ASSERT_EQ(m_pTarsa->GetQMatrix(matrix), 0);
    SKoTarsaNotifyData reply;
    ASSERT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetQMatrix, nullptr, 0, reply), 0);
    EXPECT_EQ(std::memcmp(matrix, reply.szData, sizeof(matrix)), 0);
}

// ---- Close on a broken link ------------------------------------------------------

// After the link broke, Close used to do nothing, so the next command quietly
// reconnected; and Close while detecting left the detection state behind, so
// StartDetect after a reopen failed with -79971.
TEST_F(IntegrityTest, CloseOnABrokenLinkClosesAndAReopenedDeviceStartsClean)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    m_sim.DropConnection();
    ASSERT_TRUE(WaitLinkDown());
    m_pTarsa->Close();
    const size_t connections = m_sim.ConnectionCount();
    unsigned int mode = 0;
    EXPECT_EQ(m_pTarsa->GetTriggerMode(mode), c_nKoLinkLost);
    EXPECT_EQ(m_pTarsa->SetGap(3), c_nKoLinkLost);
    EXPECT_FALSE(m_pTarsa->IsOpen());
    EXPECT_EQ(m_sim.ConnectionCount(), connections);  // nothing connected

    ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
    ASSERT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
    ConfigureStream(2);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    m_pTarsa->Close();  // while detecting
    ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nQueued, 0u);
    EXPECT_EQ(m_pTarsa->StartDetect(0), 0);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

}  // namespace
