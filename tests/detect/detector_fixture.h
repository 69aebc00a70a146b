// A simulated device on its own loopback address, an opened device object
// talking to it, and the frames the host sent once the device was open.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/detectors.h"
#include "sim/model/shape_detect.h"
#include "sim/sim.h"
#include "support/payload_bytes.h"
#include "support/sim_device_info.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/detect/detect.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/results/detect_factory.h"

namespace detect_test {

class DetectorSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfacePool));
        const SKoNLTarsaDeviceInfoEx info = tarsa_test::SimDeviceInfo(m_sim.Address());
        ASSERT_TRUE(KoCreateTarsaDevice(info, m_pSurfacePool, m_pMemPool, &m_pDevice));
        uint32_t openParam[4] = {1280, 1024, 0, 5};
        ASSERT_EQ(m_pDevice->Open(openParam), 0);
        m_sim.ClearReceived();
    }

    void TearDown() override
    {
        for (IKoDetect*& d : m_detectors) {
            KoSafeRelease(&d);
        }
        if (m_pDevice != nullptr) {
            m_pDevice->Close();
        }
        KoSafeRelease(&m_pDevice);
        KoSafeRelease(&m_pSurfacePool);
        KoSafeRelease(&m_pMemPool);
        m_sim.Stop();
    }

    // An unattached detector made by the detect factory for the code, as its
    // class (released in TearDown).
    template <class TClass>
    TClass* Make(unsigned int type)
    {
        IKoDetectFactory* factory = nullptr;
        EXPECT_TRUE(KoCreateDetectFactory(&factory));
        IKoDetect* detect = nullptr;
        EXPECT_TRUE(factory->CreateDetectObj(type, nullptr, &detect));
        KoSafeRelease(&factory);
        if (detect == nullptr) {
            return nullptr;
        }
        m_detectors.push_back(detect);
        return dynamic_cast<TClass*>(detect);
    }

    // Makes and attaches, and makes the type the device's detect type.
    template <class TClass>
    TClass* MakeAttached(unsigned int type)
    {
        TClass* detector = Make<TClass>(type);
        EXPECT_NE(detector, nullptr);
        if (detector != nullptr) {
            EXPECT_EQ(detector->AttachDevice(m_pDevice), 0);
        }
        ChooseDetectType(type);
        return detector;
    }

    // The host's switch to a shape or produce type (which sends nothing), and
    // the simulated device told to answer detections with that type's payload,
    // so a detection makes a result object.
    void ChooseDetectType(unsigned int type)
    {
        m_sim.UpdateState([type](tarsasim::DeviceState& state) {
            state.values[tarsasim::kShapeDetectTypeKey] = {static_cast<uint8_t>(type), 0, 0, 0};
        });
        auto* device = dynamic_cast<IKoTarsaDevice*>(m_pDevice);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->SwitchDetectType(type, nullptr, 0), 0);
    }

    // Frames the host sent since the device was opened, as "g-i-a" and bytes.
    struct Sent {
        std::string triple;
        std::vector<uint8_t> payload;
    };
    std::vector<Sent> SentFrames() const
    {
        std::vector<Sent> out;
        for (auto const& f : m_sim.Received()) {
            out.push_back({std::to_string(f.frame.group) + "-" + std::to_string(f.frame.item) + "-" +
                               std::to_string(f.frame.action),
                           f.frame.payload});
        }
        return out;
    }

    // Reference count of the device, read without changing it.
    uint32_t DeviceRefs()
    {
        const uint32_t before = m_pDevice->AddRef();
        m_pDevice->Release();
        return before;
    }

    tarsasim::Simulator m_sim;
    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoSurfacePool* m_pSurfacePool = nullptr;
    IKoDevice* m_pDevice = nullptr;
    std::vector<IKoDetect*> m_detectors;
};

// Little-endian bytes of 32-bit integers, written out for expectations.
inline std::vector<uint8_t> Le32(std::initializer_list<int32_t> values)
{
    tarsa_test::Bytes out;
    for (int32_t v : values) {
        out.i32(v);
    }
    return out.data();
}

}  // namespace detect_test
