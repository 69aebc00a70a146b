// Small helpers of the C++ layer's tests: a simulator paced at a rate, and
// the status a call threw as (tarsa::ok when it did not throw).
#pragma once

#include <functional>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

namespace tarsa_test {

inline tarsa::simulator_options Paced(double framesPerSecond)
{
    tarsa::simulator_options o;
    o.frames_per_second = framesPerSecond;
    return o;
}

inline int StatusOf(std::function<void()> const& call)
{
    try {
        call();
    } catch (tarsa::error const& e) {
        return e.code();
    }
    return tarsa::ok;
}

}  // namespace tarsa_test
