// A bounded wait on a future: a hang ends the run with a message instead of
// blocking the test (and its future's destructor) for ever.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace tarsa_test {

// Generous: a woken, released or timed-out call returns within a few seconds
// even under a sanitizer; only a hang exceeds it.
const auto kBound = std::chrono::seconds(30);

template <typename T>
T Within(std::future<T>& future, char const* what)
{
    if (future.wait_for(kBound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within the bound\n", what);
        std::fflush(stderr);
        std::abort();
    }
    return future.get();
}

}  // namespace tarsa_test
