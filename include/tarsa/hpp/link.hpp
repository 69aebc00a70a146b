// tarsa::link_settings: the time-outs and keepalive of a device's link.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tarsa/device/device.h"
#include "tarsa/device/link.h"
#include "tarsa/hpp/error.hpp"

namespace tarsa {

/// TCP keepalive of a device's connection: after `idle` without anything
/// received the host probes every `interval`; `count` unanswered probes break
/// the link (the notify sink hears code 4, a waiting command ends with
/// c_nKoLinkLost).
struct keepalive {
    /// Whether keepalive is on (the other fields are kept while it is off).
    bool enabled = c_sKoDefaultKeepAlive.bEnabled != 0;
    /// Quiet time before the first probe (1 to 32767 s).
    std::chrono::seconds idle{c_sKoDefaultKeepAlive.nIdleSeconds};
    /// Time between probes (1 to 32767 s).
    std::chrono::seconds interval{c_sKoDefaultKeepAlive.nIntervalSeconds};
    /// Unanswered probes that break the link (1 to 127).
    uint32_t count = c_sKoDefaultKeepAlive.nCount;
};

/// The link settings of a device (device::link_settings). Every wait of a
/// device is bounded unless asked otherwise: a connect gives up after
/// connect_timeout, a command given no time-out of its own waits at most
/// command_timeout of the device's silence, a stop at most stop_timeout.
struct link_settings {
    /// How long a connection attempt may take (1 ms to 10 minutes); empty:
    /// the system's own limit (about two minutes).
    std::optional<std::chrono::milliseconds> connect_timeout{std::chrono::milliseconds(c_nKoDefaultConnectTimeOutMs)};
    /// The time-out of a command given none of its own (1 ms to 10
    /// minutes); empty: such commands wait without limit.
    std::optional<std::chrono::milliseconds> command_timeout{std::chrono::milliseconds(c_nKoDefaultCommandTimeOutMs)};
    /// The longest a stop (end of a stream) waits for the device (1 ms to 10
    /// minutes; always bounded).
    std::chrono::milliseconds stop_timeout{c_nKoDefaultStopTimeOutMs};
    /// TCP keepalive.
    tarsa::keepalive keepalive;
};

namespace detail {

inline IKoTarsaLinkInterface* link_interface(IKoDevice* device, char const* operation)
{
    auto* link = dynamic_cast<IKoTarsaLinkInterface*>(device);
    if (link == nullptr) {
        throw error(c_nKoNotSupported, operation);
    }
    return link;
}

inline std::optional<std::chrono::milliseconds> link_time(unsigned int ms)
{
    if (ms == c_nKoLinkInfinite) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

inline unsigned int link_ms(std::optional<std::chrono::milliseconds> const& t)
{
    if (!t) {
        return c_nKoLinkInfinite;
    }
    // Out of range values are the library's to refuse, so clamp instead of wrapping.
    if (t->count() <= 0) {
        return 0;
    }
    return t->count() >= static_cast<long long>(c_nKoLinkInfinite) ? c_nKoLinkInfinite - 1
                                                                    : static_cast<unsigned int>(t->count());
}

inline link_settings read_link_settings(IKoDevice* device)
{
    IKoTarsaLinkInterface* link = link_interface(device, "device::link_settings");
    link_settings s;
    s.connect_timeout = link_time(link->GetConnectTimeOut());
    s.command_timeout = link_time(link->GetCommandTimeOut());
    s.stop_timeout = std::chrono::milliseconds(link->GetStopTimeOut());
    SKoTarsaKeepAlive k{};
    check(link->GetKeepAlive(k), "device::link_settings");
    s.keepalive.enabled = k.bEnabled != 0;
    s.keepalive.idle = std::chrono::seconds(k.nIdleSeconds);
    s.keepalive.interval = std::chrono::seconds(k.nIntervalSeconds);
    s.keepalive.count = k.nCount;
    return s;
}

// Checks every value before changing anything, so a refused setting leaves
// all of them as they were.
inline void write_link_settings(IKoDevice* device, link_settings const& s)
{
    char const* operation = "device::set_link_settings";
    IKoTarsaLinkInterface* link = link_interface(device, operation);
    auto const seconds = [](std::chrono::seconds v) {
        return v.count() < 0 || v.count() > 0x7FFFFFFF ? 0u : static_cast<uint32_t>(v.count());
    };
    const SKoTarsaKeepAlive keep{s.keepalive.enabled ? 1u : 0u, seconds(s.keepalive.idle),
                                 seconds(s.keepalive.interval), s.keepalive.count};
    const unsigned int connect = link_ms(s.connect_timeout);
    const unsigned int command = link_ms(s.command_timeout);
    const unsigned int stop = link_ms(s.stop_timeout);
    const auto finite = [](unsigned int ms) { return ms >= 1 && ms <= c_nKoMaxLinkTimeOutMs; };
    if (!(finite(connect) || connect == c_nKoLinkInfinite) || !(finite(command) || command == c_nKoLinkInfinite) ||
        !finite(stop)) {
        throw error(c_nKoInvalidArgument, operation);
    }
    // The keepalive is checked by the library field by field: set first, so
    // a refusal still changes nothing.
    check(link->SetKeepAlive(keep), operation);
    check(link->SetConnectTimeOut(connect), operation);
    check(link->SetCommandTimeOut(command), operation);
    check(link->SetStopTimeOut(stop), operation);
}

}  // namespace detail
}  // namespace tarsa
