// The HTTP + WebSocket server of `tarsactl view` (Boost.Beast, one network
// thread). It serves the embedded page, refuses requests whose Origin is not
// the page's own, and pushes frames to every open WebSocket through a
// latest-message slot per client: a slow tab skips frames, it never holds
// back the others nor the device's receive thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tarsactl {

struct ViewServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;  // 0: a free port
    std::string token;  // required by every request that changes something
};

// An HTTP answer of the control handler (downloads, API calls).
struct ViewReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string fileName;  // non-empty: sent as an attachment of that name
};

class ViewServer {
public:
    // A control message of a page (a JSON object with "op"), already checked
    // for the token; returns the answer sent back to that page.
    using ControlHandler = std::function<nlohmann::json(nlohmann::json const&)>;
    // GET /api/... with its path and query text; token already checked.
    using ApiHandler = std::function<ViewReply(std::string const& path, std::string const& query)>;

    ViewServer();
    ~ViewServer();
    ViewServer(ViewServer const&) = delete;
    ViewServer& operator=(ViewServer const&) = delete;

    void OnControl(ControlHandler handler);
    void OnApi(ApiHandler handler);
    // Binds and starts the network thread; false with a message when it cannot listen.
    bool Start(ViewServerOptions const& options, std::string& error);
    uint16_t Port() const;
    void Stop();

    // Sends to every client: binary frames replace one another in each
    // client's slot (only the newest waits); text messages (health, answers)
    // are queued in a short per-client queue (the oldest dropped when full).
    void PublishFrame(std::shared_ptr<std::string const> message);
    void PublishText(std::string text);
    size_t Clients() const;

    struct Impl;  // public for the connection classes of the source file

private:
    std::unique_ptr<Impl> m_impl;
};

// Whether a request's Origin may use the server: absent (not a browser page),
// or exactly http://HOST where HOST is the request's Host header and names
// the server by a numeric address or localhost (a foreign page, or a name
// rebound to a loopback address, is refused).
bool OriginAllowed(std::string const& origin, std::string const& host);

}  // namespace tarsactl
