// Discovery for a running simulated device: a responder that answers with
// the description built from the simulator's identity and address.
#pragma once

#include <string>

#include "sim/discovery/responder.h"
#include "sim/sim.h"

namespace tarsasim {

// Starts `responder` for `sim` (which must be running). wildcard false: bound
// to the simulator's own address, answering only what is sent there (tests on
// loopback); true: bound to 0.0.0.0, answering broadcasts as a device does.
bool StartDiscovery(DiscoveryResponder& responder, Simulator const& sim, bool wildcard = false,
                    std::string* error = nullptr);

}  // namespace tarsasim
