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
};
