// A device opened on a simulated device whose result and capture streams
// are played by a tarsasim::ResultStream, with helpers to wait for the
// detection path's state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/sim_device_fixture.h"
#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "sim/model/result_stream.h"
#include "tarsa/base/device_notify.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"

class DetectTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        SimDeviceTest::SetUp();
        m_stream.reset(new tarsasim::ResultStream(m_sim));
    }
    void TearDown() override
    {
        // Results first (their frames' blocks come from the device's pool).
        for (IKoDetectResult*& result : m_taken) {
            KoSafeRelease(&result);
        }
        DeviceObjectTest::TearDown();
        m_stream.reset();
        m_sim.Stop();
    }

    // Opened, with the laser detect type chosen (a device starts with the
    // type 0xFFFFFFFF, of which the factory makes nothing).
    CKoTarsaDevice* OpenForLaser(uint32_t property = 0, uint32_t protocol = 3)
    {
        if (CreateAndOpen(property, protocol) == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
        return m_pTarsa;
    }

    // A stream of `frames` results at a high rate (the stream stops by itself).
    void ConfigureStream(uint64_t frames, double perSecond = 500.0)
    {
        tarsasim::StreamConfig config = m_stream->Config();
        config.maxFrames = frames;
        config.framesPerSecond = perSecond;
        m_stream->Configure(config);
    }

    // Polls until the device queued `count` results (or the time passed).
    bool WaitForQueued(size_t count, int timeoutMs = 10000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pTarsa->PeekHeldResults().nQueued < count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A command round trip: every frame the simulator wrote before it has
    // been handled by the device when it returns.
    void Barrier() { ASSERT_TRUE(m_pTarsa->CheckOnline()); }

    // Takes a result (kept for release in TearDown).
    IKoDetectResult* Take(unsigned int timeOut = 5000)
    {
        IKoDetectResult* result = nullptr;
        if (m_pTarsa->GetAutoDetectResult(&result, timeOut) != 0) {
            return nullptr;
        }
        m_taken.push_back(result);
        return result;
    }

    // The simulator answers the next execution of `request` with these
    // frames after its own (as if the device sent them meanwhile).
    void InjectDuring(tarsasim::Triple request, std::vector<tarsasim::Frame> frames)
    {
        tarsasim::CommandScript script;
        script.extraFrames = std::move(frames);
        script.times = 1;
        m_sim.SetScript(request, script);
    }

    std::unique_ptr<tarsasim::ResultStream> m_stream;
    std::vector<IKoDetectResult*> m_taken;
};

// Records the laser blocks of a continuous detection; keeps a reference on
// each so that they are used after the device let go of them.
class CBlockReceiver : public IKoEyeDeviceDataCallBack {
public:
    ~CBlockReceiver()
    {
        for (IKoLaserEyeResultBlock*& block : blocks) {
            KoSafeRelease(&block);
        }
    }
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        block->AddRef();
        blocks.push_back(block);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }

    std::mutex mutex;
    std::vector<IKoLaserEyeResultBlock*> blocks;
};

class CNotifyCodes : public IKoDeviceNotify {
public:
    void OnDeviceNotify(IKoDevice*, unsigned int code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
    }
    size_t CountOf(unsigned int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (unsigned int c : codes) {
            n += c == code ? 1 : 0;
        }
        return n;
    }
    std::mutex mutex;
    std::vector<unsigned int> codes;
};
