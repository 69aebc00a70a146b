// The fault script of one command: how the simulated device deviates from the
// plain execution exchange (acknowledgement, begin, data frames, end).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/protocol/frame.h"

namespace tarsasim {

// How the frames of one exchange are written to the host.
enum class WriteMode {
    kWhole,   // one write per frame
    kSplit,   // every frame in pieces of splitChunk bytes, splitPauseMs apart
    kPacked,  // all frames up to the end frame's delay (or all) in one write
};

struct CommandScript {
    // End statuses, one per execution in order (e.g. {-10014, -10014, 0});
    // once used up, the handler's status applies again.
    std::vector<int32_t> statuses;
    // Data frames sent after the handler's data frames, before the end frame
    // (a unique id of 0 becomes the request's). Exception reports may go here.
    std::vector<Frame> extraFrames;
    // Pause between the last data frame and the end frame.
    int delayBeforeEndMs = 0;
    // During that pause, a keep-alive frame every keepAliveIntervalMs (0: none).
    int keepAliveIntervalMs = 0;
    Frame keepAliveFrame = MakeFrame({1, 129, 4}, 0);

    bool sendAck = true;
    bool sendBegin = true;
    bool sendEnd = true;
    // Unique ids other than the request's for the acknowledgement, the begin
    // and the end frame.
    std::optional<uint32_t> ackUniqueId;
    std::optional<uint32_t> beginUniqueId;
    std::optional<uint32_t> endUniqueId;
    // Payload of the end frame in place of the 32-bit status (e.g. 2 bytes).
    std::optional<std::vector<uint8_t>> endPayload;

    // The device closes the connection right after the acknowledgement.
    bool closeAfterAck = false;
    // The device closes the connection right after the end frame (as a device
    // restarting after a reset does).
    bool closeAfterEnd = false;
    // The handler's data frames are not sent (a reply that never comes).
    bool dropData = false;
    // Bytes written before the first frame of the exchange.
    std::vector<uint8_t> junkBeforeAck;

    WriteMode writeMode = WriteMode::kWhole;
    size_t splitChunk = 1;
    int splitPauseMs = 1;

    // 0: applies to every execution while it is set; N: to the next N
    // executions, after which the command behaves normally again.
    uint32_t times = 0;
};

}  // namespace tarsasim
