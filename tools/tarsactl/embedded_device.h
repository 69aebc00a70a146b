// A simulated Tarsa device inside the tarsactl process (tarsactl sim, demo):
// the command service on ADDRESS:6677, continuous results and images from the
// simulator's synthetic laser scene, and discovery on UDP port 6679.
#pragma once

#include <memory>
#include <string>

#include "sim/discovery/responder.h"
#include "sim/model/result_stream.h"
#include "replay_stream.h"
#include "sim/sim.h"

namespace tarsactl {

enum class DiscoveryMode {
    kOff,       // no discovery answers
    kAddress,   // answers requests sent to the device's own address (unicast searches)
    kWildcard,  // answers on every address, broadcasts included, as a real device does
};

struct EmbeddedOptions {
    std::string ip;  // empty: a free random 127.x.y.z
    unsigned port = 6677;
    DiscoveryMode discovery = DiscoveryMode::kAddress;
    unsigned protocolVersion = 3;
    unsigned propertyWord = 0x100;
    std::string deviceId = "TSIM-000001";
    unsigned width = 1280;           // of the images (the open parameter of a device of eye type 0)
    unsigned height = 1024;
    unsigned systemStatus = 1;       // the status request's answer
    unsigned fixedDistance = 0;      // the fixed-distance answer (3, 16, 4)
    unsigned busyCommands = 0;       // the first N commands are answered "device busy" (-10014)
    // The detect type single detections answer with (a device knows it from
    // the algorithm its detector configured); 0xFFFFFFFF: the switched type.
    unsigned resultKind = 0xFFFFFFFFu;
    double framesPerSecond = 100.0;  // continuous results
    bool images = true;              // JPEG eye images in every continuous result
    bool boxInSingleResult = true;   // single detections see the box on the plane
    std::string replay;              // a recording to serve instead of the synthetic scene
    bool replayLoop = false;         // play the recording again after its last frame
};

class EmbeddedDevice {
public:
    EmbeddedDevice() = default;
    EmbeddedDevice(EmbeddedDevice const&) = delete;
    EmbeddedDevice& operator=(EmbeddedDevice const&) = delete;
    ~EmbeddedDevice();  // stops

    bool Start(EmbeddedOptions const& options, std::string& error);
    void Stop();
    std::string Address() const;
    size_t CommandsExecuted() const;
    size_t Connections() const;
    unsigned long long ResultsSent() const;
    // Cable pulls and a silent stream (tarsasim::Simulator::PullCable, PauseStream).
    void PullCable(int milliseconds);
    bool IsCablePlugged() const;
    void PauseStream(bool paused);
    bool IsStreamPaused() const;

private:
    std::unique_ptr<tarsasim::Simulator> m_sim;
    std::unique_ptr<tarsasim::ResultStream> m_stream;  // destroyed before the simulator
    std::unique_ptr<tarsasim::DiscoveryResponder> m_discovery;
    std::unique_ptr<ReplayStream> m_replay;  // hands the detection handler back before the stream goes
};

}  // namespace tarsactl
