// The device over a simulated device while host threads wait for the link
// and read it themselves: a stream's results reach the queue whole and in
// order, commands and a waiting consumer serve each other, and the host's
// data callback never runs on a thread that waits in a command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "device/detect_fixture.h"
#include "support/bounded_wait.h"

namespace {

const int c_nProfilePoints = 2048;  // the simulated device's profiles

// Records which threads ran the data callback, and each block's index.
class ThreadedBlockReceiver : public IKoEyeDeviceDataCallBack {
public:
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_threads.insert(std::this_thread::get_id());
        m_indexes.push_back(block->GetFrameIndex());
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }
    std::vector<unsigned long long> Indexes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_indexes;
    }

private:
    std::mutex m_lock;
    std::set<std::thread::id> m_threads;
    std::vector<unsigned long long> m_indexes;
};

TEST_F(DetectTest, AFastStreamTakenFromTheQueueArrivesWholeAndInOrder)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    const unsigned long long frames = 400;
    ConfigureStream(frames, 4000.0);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    for (unsigned long long i = 0; i < frames; ++i) {
        IKoDetectResult* result = Take();
        ASSERT_NE(result, nullptr) << i;
        EXPECT_EQ(result->GetFrameIndex(), i);
        auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
        ASSERT_NE(laser, nullptr);
        int count = 0;
        EXPECT_NE(laser->Get3DResult(KoResultData3DPosition, count), nullptr);
        EXPECT_EQ(count, c_nProfilePoints);
        KoSafeRelease(&m_taken.back());
        m_taken.pop_back();
    }
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(DetectTest, CommandsAreAnsweredWhileAnotherThreadWaitsForResults)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    // The consumer waits before any result exists, so it holds the socket
    // while the commands' replies come.
    std::future<IKoDetectResult*> consumer = std::async(std::launch::async, [this] {
        IKoDetectResult* result = nullptr;
        return m_pTarsa->GetAutoDetectResult(&result, 20000) == 0 ? result : nullptr;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(m_pTarsa->CheckOnline()) << i;
    }
    ConfigureStream(3);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    IKoDetectResult* first = tarsa_test::Within(consumer, "GetAutoDetectResult");
    ASSERT_NE(first, nullptr);
    m_taken.push_back(first);
    EXPECT_EQ(first->GetFrameIndex(), 0u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(DetectTest, TheDataCallBackNeverRunsOnACommandsThread)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ThreadedBlockReceiver receiver;
    const uint64_t frames = 300;
    ConfigureStream(frames, 3000.0);
    ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(&receiver, nullptr), 0);
    // Commands in flight all through the stream: their sender reads the
    // socket, and the stream's blocks it meets go back to the receive thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int commands = 0;
    while (receiver.Indexes().size() < frames && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(m_pTarsa->CheckOnline());
        ++commands;
    }
    ASSERT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    EXPECT_GT(commands, 0);
    EXPECT_EQ(receiver.Threads().count(std::this_thread::get_id()), 0u);
    const std::vector<unsigned long long> indexes = receiver.Indexes();
    ASSERT_EQ(indexes.size(), frames);
    for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], i);
}

}  // namespace
