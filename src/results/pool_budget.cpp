// The idle budget of the result pools (tarsa/results/pool.h), one for the
// process: a host sets it once for all its devices.
#include <atomic>

#include "tarsa/results/pool.h"

namespace {

std::atomic<uint64_t> g_nIdleBudget{c_nKoDefaultResultPoolIdleBytes};

}  // namespace

TARSA_EXTERN_C void KoSetResultPoolIdleBudget(uint64_t bytes) { g_nIdleBudget.store(bytes, std::memory_order_relaxed); }

TARSA_EXTERN_C uint64_t KoGetResultPoolIdleBudget() { return g_nIdleBudget.load(std::memory_order_relaxed); }
