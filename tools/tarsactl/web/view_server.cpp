/*
 * Serves the viewer's page, its API and its WebSockets from one io_context that a single network
 * thread runs. An accepted socket becomes an HttpConnection, which reads and answers requests in
 * turn until one asks for an upgrade; the socket then moves to a WebSocketClient, which joins the
 * clients set once its handshake is done. PublishFrame and PublishText may come from other
 * threads, so they post their work to the network thread, where the connections' own state is used
 * without a lock. Connections stay alive through the shared pointers held by their pending
 * handlers.
 */
#include "view_server.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "page_assets.h"

namespace tarsactl {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kTextQueueLimit = 64;
// Bounds both a WebSocket message and the body of an HTTP request, at 64 KiB.
constexpr size_t kControlMessageLimit = 64 * 1024;

std::string HeaderText(http::request<http::string_body> const& request, http::field field)
{
    auto it = request.find(field);
    return it == request.end() ? std::string() : std::string(it->value());
}

// Takes the host without its port, so "localhost:8080" passes as "localhost", as does a dotted
// IPv4 number. Other names are refused, since a DNS name can be pointed at this machine by its
// owner and origin and host would then still agree. An IPv6 host does not parse as IPv4 and is
// refused as well.
bool NumericOrLocalHost(std::string const& host)
{
    std::string name = host;
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    if (name == "localhost") {
        return true;
    }
    boost::system::error_code ec;
    asio::ip::make_address_v4(name, ec);
    return !ec;
}

// The first pair with the key wins: "a=1&token=xy" gives "xy" for token. A key without "=" gives
// an empty string, the same as a missing key, and the value is returned as written, without
// percent-decoding.
std::string QueryValue(std::string const& query, std::string const& key)
{
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        }
        pos = end + 1;
    }
    return {};
}

// Compares without leaking the matching length through the time taken.
bool SameToken(std::string const& given, std::string const& token)
{
    // An empty token matches nothing, not even an empty one given, so a server started without a
    // token refuses the calls that ask for it.
    if (given.size() != token.size() || token.empty()) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return diff == 0;
}

}  // namespace

// A request without an Origin header passes here, as browsers leave it out of ordinary page loads.
// Otherwise scheme, host and port must all agree: for the host localhost:8080, an origin on port
// 8081 or under https is refused.
bool OriginAllowed(std::string const& origin, std::string const& host)
{
    if (origin.empty()) {
        return true;
    }
    return NumericOrLocalHost(host) && origin == "http://" + host;
}

class WebSocketClient;

// The handlers and options are read on the network thread without a lock, so they have to be set
// before Start. clientsLock guards only the set, which Clients reads from other threads.
struct ViewServer::Impl {
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    ViewServerOptions options;
    ControlHandler control;
    ApiHandler api;
    std::mutex clientsLock;
    std::set<std::shared_ptr<WebSocketClient>> clients;
    std::atomic<bool> running{false};

    void Accept();
};

// One page's WebSocket. Everything runs on the network thread.
class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    WebSocketClient(tcp::socket socket, ViewServer::Impl& server) : m_ws(std::move(socket)), m_server(server) {}

    void Run(http::request<http::string_body> request)
    {
        m_ws.read_message_max(kControlMessageLimit);
        auto self = shared_from_this();
        m_ws.async_accept(request, [self](beast::error_code ec) {
            if (ec) {
                return;
            }
            {
                // The client joins the set only after the handshake, since no frame or text can be
                // written before it.
                std::lock_guard<std::mutex> lock(self->m_server.clientsLock);
                self->m_server.clients.insert(self);
            }
            self->Read();
        });
    }
    void OfferFrame(std::shared_ptr<std::string const> frame)
    {
        // At most one frame waits behind the message being sent, so a slow page skips frames
        // instead of falling further behind.
        m_frame = std::move(frame);  // an unsent older frame is replaced
        Write();
    }
    // Answers and published texts share this queue. With 64 waiting, the oldest makes way for the
    // new one.
    void OfferText(std::shared_ptr<std::string const> text)
    {
        if (m_texts.size() >= kTextQueueLimit) {
            m_texts.pop_front();
        }
        m_texts.push_back(std::move(text));
        Write();
    }
    // Closes the socket without the WebSocket closing handshake, so Stop does not wait for the
    // page to reply.
    void Close()
    {
        beast::error_code ec;
        beast::get_lowest_layer(m_ws).socket().close(ec);
    }

private:
    void Read()
    {
        auto self = shared_from_this();
        m_ws.async_read(m_in, [self](beast::error_code ec, size_t) {
            if (ec) {
                self->Drop();
                return;
            }
            const std::string text = beast::buffers_to_string(self->m_in.data());
            // The buffer has to be emptied, or the next message would be appended to this one.
            self->m_in.consume(self->m_in.size());
            self->OfferText(std::make_shared<std::string const>(self->Answer(text)));
            self->Read();
        });
    }
    std::string Answer(std::string const& text)
    {
        // Parsing with exceptions off turns bad JSON into a value that is not an object, which the
        // next test refuses along with a missing op.
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        nlohmann::json answer = {{"type", "answer"}};
        if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
            answer["ok"] = false;
            answer["error"] = "not a control message";
            return answer.dump();
        }
        answer["op"] = message["op"];
        if (message.contains("id")) {
            answer["id"] = message["id"];
        }
        const nlohmann::json token = message.value("token", nlohmann::json());
        if (!token.is_string() || !SameToken(token.get<std::string>(), m_server.options.token)) {
            answer["ok"] = false;
            answer["error"] = "refused: the token of this run is missing or wrong";
            return answer.dump();
        }
        // Runs on the network thread, so a slow handler holds up every page. Its result must be an
        // object or null, because the string keys set below throw on an array or a plain value.
        nlohmann::json result = m_server.control ? m_server.control(message) : nlohmann::json::object();
        // Set after the handler, so that type, op and id are those of the request whatever the
        // result held; the id lets the page match the answer to its question.
        result["type"] = "answer";
        result["op"] = message["op"];
        if (message.contains("id")) {
            result["id"] = message["id"];
        }
        return result.dump();
    }
    // Beast allows one write at a time, so m_writing holds further messages back and the
    // completion calls Write again. Texts go before the frame: if three texts and five frames
    // arrive during a write, the three texts follow, then the last frame alone.
    void Write()
    {
        if (m_writing) {
            return;
        }
        std::shared_ptr<std::string const> next;
        bool binary = false;
        if (!m_texts.empty()) {
            next = std::move(m_texts.front());
            m_texts.pop_front();
        } else if (m_frame) {
            next = std::move(m_frame);
            m_frame.reset();
            binary = true;
        } else {
            return;
        }
        m_writing = true;
        m_ws.binary(binary);
        auto self = shared_from_this();
        // The handler holds next because async_write does not copy the buffer, which must last
        // until the write ends.
        m_ws.async_write(asio::buffer(*next), [self, next](beast::error_code ec, size_t) {
            self->m_writing = false;
            if (ec) {
                self->Drop();
                return;
            }
            self->Write();
        });
    }
    // Reached when a read or a write fails, possibly once for each; erasing a client that is
    // already gone does nothing. The object itself lives until its last pending handler is done.
    void Drop()
    {
        std::lock_guard<std::mutex> lock(m_server.clientsLock);
        m_server.clients.erase(shared_from_this());
    }

    websocket::stream<beast::tcp_stream> m_ws;
    ViewServer::Impl& m_server;
    beast::flat_buffer m_in;
    std::shared_ptr<std::string const> m_frame;
    std::deque<std::shared_ptr<std::string const>> m_texts;
    bool m_writing = false;
};

// One HTTP connection: the page's files, the API, or the upgrade to a WebSocket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, ViewServer::Impl& server) : m_stream(std::move(socket)), m_server(server) {}

    void Read()
    {
        m_request = {};
        // A parser handles one message only, so each request gets a new one. m_buffer is kept, as
        // it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->body_limit(kControlMessageLimit);
        // Also ends a kept-alive connection on which no further request arrives.
        m_stream.expires_after(std::chrono::seconds(30));
        auto self = shared_from_this();
        http::async_read(m_stream, m_buffer, *m_parser, [self](beast::error_code ec, size_t) {
            if (ec) {
                return;
            }
            self->m_request = self->m_parser->release();
            self->Handle();
        });
    }

private:
    void Handle()
    {
        http::request<http::string_body> const& request = m_request;
        const std::string origin = HeaderText(request, http::field::origin);
        const std::string host = HeaderText(request, http::field::host);
        // Comes before every branch, so page files, API calls and upgrades all pass the same test.
        if (!OriginAllowed(origin, host)) {
            Send(Plain(http::status::forbidden, "refused: requests from another origin are not served\n"));
            return;
        }
        if (websocket::is_upgrade(request)) {
            // The socket leaves this stream for a connection that may sit idle for long, so the
            // request's deadline is lifted first. Nothing more is read here, and this object ends
            // with the handler.
            m_stream.expires_never();
            auto client = std::make_shared<WebSocketClient>(m_stream.release_socket(), m_server);
            client->Run(std::move(m_request));
            return;
        }
        const std::string target(request.target());
        const size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
        if (path.rfind("/api/", 0) == 0) {
            std::string token = HeaderText(request, http::field::authorization);
            // The header goes before the query. The query form serves plain links, such as
            // downloads, which cannot set a header.
            if (token.rfind("Bearer ", 0) == 0) {
                token = token.substr(7);
            } else {
                token = QueryValue(query, "token");
            }
            if (!SameToken(token, m_server.options.token)) {
                Send(Plain(http::status::forbidden, "refused: the token of this run is missing or wrong\n"));
                return;
            }
            // Runs on the network thread like the control handler, and for any HTTP method, since
            // the test for GET and HEAD comes after this branch.
            ViewReply reply = m_server.api ? m_server.api(path, query) : ViewReply{404, "text/plain", "no such call\n", ""};
            http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
            response.set(http::field::content_type, reply.contentType);
            response.set(http::field::cache_control, "no-store");
            if (!reply.fileName.empty()) {
                // The name is placed between the quotes as it is, so the handler must return one
                // without quotes or line breaks.
                response.set(http::field::content_disposition, "attachment; filename=\"" + reply.fileName + "\"");
            }
            response.body() = std::move(reply.body);
            Send(std::move(response));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            Send(Plain(http::status::method_not_allowed, "only GET\n"));
            return;
        }
        PageAsset const* asset = FindPageAsset(path == "/" ? "/index.html" : path);
        if (asset == nullptr) {
            Send(Plain(http::status::not_found, "not found\n"));
            return;
        }
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, asset->contentType);
        response.set(http::field::cache_control, "no-store");
        response.body().assign(reinterpret_cast<char const*>(asset->data), asset->size);
        Send(std::move(response));
    }
    http::response<http::string_body> Plain(http::status status, std::string text)
    {
        http::response<http::string_body> response{status, m_request.version()};
        response.set(http::field::content_type, "text/plain");
        response.body() = std::move(text);
        return response;
    }
    void Send(http::response<http::string_body> response)
    {
        response.keep_alive(m_request.keep_alive());
        // Sets the length fields from the body, so it has to follow the last change to it.
        response.prepare_payload();
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
        auto self = shared_from_this();
        http::async_write(m_stream, *shared, [self, shared](beast::error_code ec, size_t) {
            // need_eof is true when the reply ends the connection, for instance because the client
            // did not ask to keep it. No new read is started then, and the socket closes with the
            // last reference to this object.
            if (ec || shared->need_eof()) {
                beast::error_code ignored;
                self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->Read();
        });
    }

    beast::tcp_stream m_stream;
    ViewServer::Impl& m_server;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::request<http::string_body> m_request;
};

// Each accepted socket starts the next wait, and the connection is then owned by its own pending
// read. When Stop closes the acceptor, the wait completes with an error and the chain ends.
void ViewServer::Impl::Accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            return;
        }
        std::make_shared<HttpConnection>(std::move(socket), *this)->Read();
        Accept();
    });
}

ViewServer::ViewServer() : m_impl(std::make_unique<Impl>()) {}

ViewServer::~ViewServer()
{
    // The thread must be joined before Impl goes, because destroying a joinable std::thread
    // terminates the program.
    Stop();
}

void ViewServer::OnControl(ControlHandler handler)
{
    m_impl->control = std::move(handler);
}

void ViewServer::OnApi(ApiHandler handler)
{
    m_impl->api = std::move(handler);
}

bool ViewServer::Start(ViewServerOptions const& options, std::string& error)
{
    m_impl->options = options;
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options.address, ec);
    if (ec) {
        error = "'" + options.address + "' is not an IP address";
        return false;
    }
    // With port 0 the system picks a free port, which Port then reports.
    const tcp::endpoint endpoint(address, options.port);
    m_impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        m_impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        m_impl->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        m_impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
        return false;
    }
    // Has to come before the thread starts, because io.run returns at once when no work is
    // pending.
    m_impl->Accept();
    m_impl->running = true;
    m_impl->thread = std::thread([this] { m_impl->io.run(); });
    return true;
}

uint16_t ViewServer::Port() const
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_impl->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

// Only the first call after a successful Start does anything. It must not come from a control or
// API handler: those run on the network thread, which cannot join itself.
void ViewServer::Stop()
{
    if (!m_impl->running.exchange(false)) {
        return;
    }
    // Posted because the acceptor and the sockets are in use on the network thread.
    asio::post(m_impl->io, [this] {
        boost::system::error_code ec;
        m_impl->acceptor.close(ec);
        std::set<std::shared_ptr<WebSocketClient>> clients;
        {
            std::lock_guard<std::mutex> lock(m_impl->clientsLock);
            // Emptying the set first lets the clients be closed without holding the lock.
            clients.swap(m_impl->clients);
        }
        for (auto const& client : clients) {
            client->Close();
        }
        // Ends io.run even when HTTP connections still have reads pending.
        m_impl->io.stop();
    });
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

void ViewServer::PublishFrame(std::shared_ptr<std::string const> message)
{
    asio::post(m_impl->io, [this, message] {
        // Holding the lock here cannot block Drop on the same thread: async_write never calls its
        // handler from within the call, so Drop runs later. All clients share the one message
        // string.
        std::lock_guard<std::mutex> lock(m_impl->clientsLock);
        for (auto const& client : m_impl->clients) {
            client->OfferFrame(message);
        }
    });
}

void ViewServer::PublishText(std::string text)
{
    auto shared = std::make_shared<std::string const>(std::move(text));
    asio::post(m_impl->io, [this, shared] {
        std::lock_guard<std::mutex> lock(m_impl->clientsLock);
        for (auto const& client : m_impl->clients) {
            client->OfferText(shared);
        }
    });
}

size_t ViewServer::Clients() const
{
    std::lock_guard<std::mutex> lock(m_impl->clientsLock);
    return m_impl->clients.size();
}

}  // namespace tarsactl
