/*
 * Keeps one handler per exact (group, item, action) triple in a map, so a second Add for a triple
 * replaces the first, and a pointer from Find is valid only until that entry is removed.
 */
#include "sim/model/handler_registry.h"

namespace tarsasim {

void CommandReply::AddData(Frame const& request, std::vector<uint8_t> payload, int action)
{
    frames.push_back(MakeFrame(Triple{request.group, request.item, action}, request.uniqueId, std::move(payload)));
}

void HandlerRegistry::Add(Triple triple, CommandHandler handler)
{
    m_handlers[triple] = std::move(handler);
}

void HandlerRegistry::Remove(Triple triple)
{
    m_handlers.erase(triple);
}

CommandHandler const* HandlerRegistry::Find(Triple triple) const
{
    auto found = m_handlers.find(triple);
    return found == m_handlers.end() ? nullptr : &found->second;
}

}  // namespace tarsasim
