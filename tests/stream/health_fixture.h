// A device test that reads the device's stream health: the interface, one
// snapshot, and a bounded wait for the device to have taken in some frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "device/detect_fixture.h"
#include "tarsa/device/stream_health.h"

class StreamHealthFixture : public DetectTest {
protected:
    IKoTarsaStreamHealthInterface* Health()
    {
        return dynamic_cast<IKoTarsaStreamHealthInterface*>(static_cast<IKoTarsaDevice*>(m_pTarsa));
    }
    SKoStreamHealth Snapshot()
    {
        SKoStreamHealth health;
        std::memset(&health, 0, sizeof(health));
        health.nSize = sizeof(health);
        EXPECT_EQ(Health()->GetStreamHealth(&health), c_nKoSuccess);
        return health;
    }
    // Waits until the device took in `count` result frames.
    bool WaitForResultFrames(uint64_t count, int timeoutMs = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Snapshot().nResultFrames < count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // With both of the queue's bounds off again, a stream of 30 results the
    // host does not take drops none of them.
    void ExpectUnboundedQueueDropsNothing(double perSecond)
    {
        ASSERT_EQ(Health()->SetResultQueueLimit(0, KoResultQueue_KeepNewest), c_nKoSuccess);
        ASSERT_EQ(Health()->SetResultQueueByteLimit(0), c_nKoSuccess);
        ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
        ConfigureStream(30, perSecond);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        ASSERT_TRUE(WaitForQueued(30));
        ASSERT_EQ(m_pTarsa->StopDetect(), 0);
        EXPECT_EQ(Snapshot().nResultsDroppedByHost, 0u);
    }
};
