// The host's side of a capture: a whole exchange through the exported API of
// the library (discovery, open, a few commands, a short stream with images,
// close), against a device at `relayIp`.
#pragma once

#include <string>

#include "sim/sim.h"

namespace tarsacapture {

struct ExchangeOptions {
    std::string relayIp;    // where the host finds the device
    size_t streamFrames = 3;  // 0: no stream
};

// Runs the exchange; the simulator pushes one exception report during it.
// False with a message when a step failed.
bool RunExchange(ExchangeOptions const& options, tarsasim::Simulator& sim, std::string& error);

}  // namespace tarsacapture
