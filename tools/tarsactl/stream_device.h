// What a network device object tells `tarsactl stream` beyond its table:
// the recovery of its stream (IKoTarsaRecoveryInterface) and its stream
// counters (IKoTarsaStreamHealthInterface). Either may be missing (another
// kind of device object): the stream then goes on with its own figures.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tarsa/device/recovery.h"
#include "tarsa/device/stream_health.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

struct RecoveryChoice {
    int enable = -1;               // -1: as the device object has it; 0 off; 1 on
    double watchdogSeconds = -1;   // -1: as it has it; 0: no watchdog
};

// The library's counters over one stream: the difference of two snapshots.
struct LibraryCounters {
    bool known = false;
    uint64_t resultFrames = 0;
    uint64_t handedOut = 0;
    uint64_t droppedByDevice = 0;
    uint64_t droppedByHost = 0;
    uint64_t linkLosses = 0;
    uint64_t reconnects = 0;
    double outageSeconds = 0;
    uint64_t lostInOutages = 0;
    uint64_t resyncEvents = 0;
    uint64_t resyncBytesSkipped = 0;
    uint64_t bytesReceived = 0;

    nlohmann::json Json() const;
};

class StreamDevice {
public:
    explicit StreamDevice(IKoTarsaDevice* device);

    bool HasRecovery() const { return m_recovery != nullptr; }
    // Applies the choice before the stream starts; false with the reason
    // when the device object cannot follow it.
    bool Configure(RecoveryChoice const& choice, std::string& error);
    bool RecoveryOn() const;
    // The recovery's status now (false without the interface).
    bool Recovery(SKoStreamRecoveryStatus& status) const;

    // A snapshot of the counters (false without the interface).
    bool Health(SKoStreamHealth& health) const;
    // The counters between two snapshots.
    static LibraryCounters Between(SKoStreamHealth const& before, SKoStreamHealth const& after);

private:
    IKoTarsaRecoveryInterface* m_recovery;
    IKoTarsaStreamHealthInterface* m_health;
};

// "reconnecting", "replaying its settings", ... for the live line.
char const* RecoveryStateText(uint32_t state);

}  // namespace tarsactl
