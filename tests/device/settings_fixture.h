// An opened device on a simulated device, with nothing recorded yet, and
// helpers to look at what the host sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/sim_device_fixture.h"

class OpenedDeviceTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        SimDeviceTest::SetUp();
        ASSERT_NE(CreateAndOpen(), nullptr);
        m_sim.ClearReceived();
    }

    // Payloads of the frames the host sent with this identity, in order.
    std::vector<std::vector<uint8_t>> Payloads(int group, int item, int action) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto const& f : SentFrames(group, item, action)) {
            out.push_back(f.frame.payload);
        }
        return out;
    }

    // The device answers the command with this status from now on.
    void Refuse(tarsasim::Triple triple, int32_t status)
    {
        tarsasim::CommandScript script;
        script.statuses = std::vector<int32_t>(16, status);
        m_sim.SetScript(triple, script);
    }
};

inline std::vector<uint8_t> DoubleBytes(std::initializer_list<double> values)
{
    std::vector<uint8_t> b;
    for (double v : values) {
        unsigned char raw[sizeof(double)];
        std::memcpy(raw, &v, sizeof(raw));
        b.insert(b.end(), raw, raw + sizeof(raw));
    }
    return b;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto const& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
