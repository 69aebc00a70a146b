// Discovery for a running simulated device.
#include "sim/discovery/device_discovery.h"

namespace tarsasim {

bool StartDiscovery(DiscoveryResponder& responder, Simulator const& sim, bool wildcard, std::string* error)
{
    if (!sim.IsRunning()) {
        if (error != nullptr) {
            *error = "the simulator is not running";
        }
        return false;
    }
    // The identity and address are read once, here; a later identity change needs another call.
    // The reply carries the simulator's own address even when the socket is bound to 0.0.0.0.
    responder.SetReplies({DescriptionOf(sim.Identity(), sim.Address())});
    DiscoveryResponder::Options options;
    options.bindAddress = wildcard ? "0.0.0.0" : sim.Address();
    return responder.Start(options, error);
}

}  // namespace tarsasim
