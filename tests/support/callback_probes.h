// Device callbacks that show what a teardown does to a call in progress: one
// that blocks inside its call until released, one that counts, one that
// clears itself from inside its call (waited for with support/bounded_wait.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "support/bounded_wait.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/device/tarsa_device.h"

namespace tarsa_test {

// Blocks inside the call until released, and counts.
class CBlockingCallBack : public IKoTarsaDeviceCallBack {
public:
    void OnDeviceCallBack(unsigned int, void*, int) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_nCalls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bReleased; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, kBound, [this] { return m_nCalls > 0; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bReleased = true;
        m_changed.notify_all();
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nCalls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nCalls = 0;
    bool m_bReleased = false;
};

class CCountingCallBack : public IKoTarsaDeviceCallBack {
public:
    void OnDeviceCallBack(unsigned int, void*, int) override { ++calls; }
    std::atomic<int> calls{0};
};

// Clears the device's callback from inside its own call.
class CSelfClearingCallBack : public IKoTarsaDeviceCallBack {
public:
    explicit CSelfClearingCallBack(IKoTarsaDevice* device) : m_pDevice(device) {}
    void OnDeviceCallBack(unsigned int, void*, int) override
    {
        ++calls;
        m_pDevice->SetCallBack(nullptr);
    }
    std::atomic<int> calls{0};

private:
    IKoTarsaDevice* m_pDevice;
};

}  // namespace tarsa_test
