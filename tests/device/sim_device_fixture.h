// A simulated device on its own loopback address and a device object that
// talks to it over TCP.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_fixture.h"
#include "sim/sim.h"

class SimDeviceTest : public DeviceObjectTest {
protected:
    void SetUp() override
    {
        DeviceObjectTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
    }
    void TearDown() override
    {
        DeviceObjectTest::TearDown();  // the device disconnects first
        m_sim.Stop();
    }

    // A device for the simulator's address; not opened.
    CKoTarsaDevice* CreateForSim(uint32_t property = 0, uint32_t protocol = 3)
    {
        m_pTarsa = Create(MakeDeviceInfo(m_sim.Address().c_str(), property, protocol));
        return m_pTarsa;
    }

    // Creates and opens with the open parameter (800, 600, 0, 5).
    CKoTarsaDevice* CreateAndOpen(uint32_t property = 0, uint32_t protocol = 3)
    {
        if (CreateForSim(property, protocol) == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);
        return m_pTarsa;
    }

    // Triples of the frames the host sent, in order ("g-i-a").
    std::vector<std::string> SentTriples(size_t connection = 0) const
    {
        std::vector<std::string> out;
        for (auto const& f : m_sim.Received()) {
            if (connection == 0 || f.connection == connection) {
                out.push_back(std::to_string(f.frame.group) + "-" + std::to_string(f.frame.item) + "-" +
                              std::to_string(f.frame.action));
            }
        }
        return out;
    }

    std::vector<tarsasim::RecordedFrame> SentFrames(int group, int item, int action) const
    {
        std::vector<tarsasim::RecordedFrame> out;
        for (auto const& f : m_sim.Received()) {
            if (f.frame.group == group && f.frame.item == item && f.frame.action == action) {
                out.push_back(f);
            }
        }
        return out;
    }

    tarsasim::Simulator m_sim;
    CKoTarsaDevice* m_pTarsa = nullptr;
    uint32_t m_openParam[4] = {800, 600, 0, 5};
};
