// The link seam on the device: a client factory installed before Open makes
// the clients of the device's command transfer.
#include <gtest/gtest.h>

#include "device/sim_device_fixture.h"
#include "support/recording_client.h"

namespace {

using tarsa_test::RecordingClient;

class DeviceClientSeam : public SimDeviceTest {};

TEST_F(DeviceClientSeam, FactoryInstalledBeforeOpenSeesTheWholeExchange)
{
    RecordingClient::Log log;
    ASSERT_NE(CreateForSim(), nullptr);
    m_pTarsa->SetTCPClientFactory(RecordingClient::Factory(&log));
    ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
    unsigned int mode = 0;
    ASSERT_EQ(m_pTarsa->GetTriggerMode(mode), 0);

    const auto sent = log.Sent();
    const auto deviceGot = m_sim.Received();
    ASSERT_EQ(sent.size(), deviceGot.size());
    ASSERT_GE(sent.size(), 5u);  // the initial sequence and the getter
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], deviceGot[i].bytes) << i;
    }
    // Each command at least was acknowledged, begun and ended through the wrapper.
    EXPECT_GE(log.Frames().size(), 3 * sent.size());
    EXPECT_EQ(log.clientsMade, 1);

    // Replacing the factory does not touch the open link; the next Open uses it.
    RecordingClient::Log second;
    m_pTarsa->SetTCPClientFactory(RecordingClient::Factory(&second));
    ASSERT_EQ(m_pTarsa->GetTriggerMode(mode), 0);
    EXPECT_EQ(log.Sent().size(), sent.size() + 1);
    EXPECT_EQ(second.clientsMade, 0);
    m_pTarsa->Close();
    m_pTarsa->SetTCPClientFactory(KoTCPClientFactory());  // back to the plain client
    EXPECT_FALSE(m_pTarsa->GetTCPClientFactory());
}

}  // namespace
