// The device model's command handlers, keyed by (group, item, action).
//
// A handler gets the device state (under the model's lock) and the request
// frame and returns the data frames to send between the begin and end frames
// plus the status of the end frame. A command without a handler still plays
// the whole exchange (acknowledgement, begin, end with status 0).
//
// Adding handlers: write sim/model/<area>.cpp with a function
// `void Register<Area>Handlers(HandlerRegistry&)`, declare it in
// sim/model/handler_list.h and add one call to RegisterAllHandlers in
// sim/model/handler_list.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/model/device_state.h"
#include "sim/protocol/frame.h"

namespace tarsasim {

struct CommandReply {
    // Sent in order after the begin frame. A frame whose unique id is 0 goes
    // out with the request's unique id.
    std::vector<Frame> frames;
    // Status of the end frame (0 success; the device's own codes otherwise,
    // for example -10014 busy).
    int32_t status = 0;

    // Appends a data frame of the request's group and item with action 4
    // (or the given action).
    void AddData(Frame const& request, std::vector<uint8_t> payload, int action = 4);
};

using CommandHandler = std::function<CommandReply(DeviceState& state, Frame const& request)>;

class HandlerRegistry {
public:
    // Adds or replaces the handler of a triple.
    void Add(Triple triple, CommandHandler handler);
    void Remove(Triple triple);
    // Null when the triple has no handler.
    CommandHandler const* Find(Triple triple) const;
    size_t Size() const { return m_handlers.size(); }

private:
    std::map<Triple, CommandHandler> m_handlers;
};

}  // namespace tarsasim
