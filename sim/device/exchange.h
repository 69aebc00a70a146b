// The execution exchange the device plays for one request:
//
//   acknowledgement (g, i, 6, id)   the request's group and item, action 6
//   begin           (9, 2, 6, id)
//   data frames     (g, i, 4, id)   from the command's handler, then the script's
//   end             (9, 3, 6, id)   payload: the 32-bit status
//
// A script (sim/script) may change every part of it.
#pragma once

#include <functional>
#include <optional>

#include "sim/model/handler_registry.h"
#include "sim/protocol/connection.h"
#include "sim/script/script_book.h"

namespace tarsasim {

// Sleeps for the given milliseconds; false when the simulator is stopping.
using Sleeper = std::function<bool(int milliseconds)>;

// Writes the frames of one request to the connection. Returns false when the
// connection failed or closed, or the simulator stopped, before the end.
bool PlayExchange(Connection& connection, Frame const& request, CommandReply reply,
                  std::optional<ScriptStep> const& step, Sleeper const& sleep);

}  // namespace tarsasim
