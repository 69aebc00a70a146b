// A simulated device in the test process that a tarsactl child talks to: the
// command service on its own 127.x.y.z address, result streams and a discovery
// responder bound to that address (so unicast searches find it and nothing is
// broadcast).
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sim/discovery/device_discovery.h"
#include "sim/discovery/responder.h"
#include "sim/model/result_stream.h"
#include "sim/protocol/listener.h"
#include "sim/sim.h"

namespace tarsactl_test {

class SimulatedDevice {
public:
    // Identity changes go before Start (discovery answers with the identity).
    tarsasim::Simulator sim;

    bool Start(tarsasim::StreamConfig const& config = tarsasim::StreamConfig{})
    {
        std::string error;
        if (!sim.Start(&error)) {
            ADD_FAILURE() << "simulator: " << error;
            return false;
        }
        stream.reset(new tarsasim::ResultStream(sim));
        stream->Configure(config);
        if (!tarsasim::StartDiscovery(discovery, sim, false, &error)) {
            ADD_FAILURE() << "discovery: " << error;
            return false;
        }
        return true;
    }
    ~SimulatedDevice()
    {
        discovery.Stop();
        stream.reset();
        sim.Stop();
    }
    std::string Address() const { return sim.Address(); }

    std::unique_ptr<tarsasim::ResultStream> stream;
    tarsasim::DiscoveryResponder discovery;
};

// A loopback address nothing listens on (no simulator was started there).
inline std::string UnusedLoopbackAddress()
{
    return tarsasim::RandomLoopbackAddress();
}

}  // namespace tarsactl_test
