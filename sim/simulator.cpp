/*
 * Runs the simulated device on an accept thread, an executor thread and one reader per connection.
 * The accept thread installs each new host as the current connection and also plays cable pulls.
 * Readers record incoming frames and either answer them on the spot or queue them for the
 * executor; the executing flag keeps exchanges from overlapping. The simulator's bookkeeping sits
 * under one lock with one condition variable, while the device model has its own lock, so a long
 * exchange blocks neither. Connections are destroyed outside the lock, because that joins readers
 * whose callbacks take it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/device/exchange.h"
#include "sim/model/handler_list.h"
#include "sim/protocol/connection.h"
#include "sim/protocol/listener.h"
#include "sim/script/script_book.h"
#include "sim/sim.h"

namespace tarsasim {

namespace {

// Bounds how long the accept thread can overlook a stop or a cable pull while it polls for a host;
// also the pause between attempts to reopen a taken address.
const int kAcceptPollMs = 50;

// Key of the execution counters in the device state: {4, 18, 2} becomes "4-18-2".
std::string CommandName(Triple triple)
{
    return std::to_string(triple.group) + "-" + std::to_string(triple.item) + "-" + std::to_string(triple.action);
}

}  // namespace

struct Simulator::Impl {
    // A queued request shares ownership of its connection, so the object survives being reaped
    // from the list before its exchange is played.
    struct Pending {
        std::shared_ptr<Connection> connection;
        Frame request;
    };

    // Model: state and handlers, under the model lock.
    mutable std::mutex modelLock;
    DeviceState state;
    HandlerRegistry handlers;

    // Has its own mutex, which OnFrame takes while holding `lock`; the book never calls back, so
    // that nesting cannot turn around.
    ScriptBook scripts;

    // Everything below under `lock`.
    mutable std::mutex lock;
    // Shared by all waiters, whatever they wait for. Changes are therefore announced with
    // notify_all, and each waiter checks its own condition again.
    mutable std::condition_variable changed;
    bool running = false;
    bool stopping = false;
    Listener listener;
    // Empty when no host is connected. It can briefly hold a connection that is already closed,
    // until that connection's OnClosed clears it, so users also ask IsOpen.
    std::shared_ptr<Connection> current;
    size_t currentNumber = 0;
    std::vector<std::shared_ptr<Connection>> connections;  // all not yet reaped
    size_t accepted = 0;
    size_t exchanges = 0;
    size_t junkOfClosed = 0;
    std::vector<RecordedFrame> record;
    std::deque<Pending> queue;
    // An exchange is being played (by the executor, or inline by a reader):
    // one at a time, in the order the requests arrived.
    bool executing = false;
    // Cable pulls: asked for by PullCable, played by the accept thread,
    // which alone closes and reopens the listening socket.
    bool cableOut = false;
    bool cableForever = false;
    // End of the pull; has no meaning while cableForever is set.
    std::chrono::steady_clock::time_point cableBack;
    size_t pullsAsked = 0;
    size_t pullsDone = 0;  // pulls whose link is down (the listener closed, the host dropped)
    // Atomic because pushes read it without taking `lock`.
    std::atomic<bool> streamPaused{false};

    std::thread acceptThread;
    std::thread executorThread;

    Impl() { RegisterAllHandlers(handlers); }

    void AcceptLoop();
    // The accept thread's part of a cable pull (under `lock`): false while
    // the device refuses connections, after waiting a little.
    bool PlayCable(std::unique_lock<std::mutex>& guard);
    void ExecutorLoop();
    void OnFrame(Connection* from, size_t number, ReceivedFrame&& frame);
    // Runs the request's handler and plays its exchange on the connection.
    void Execute(Connection& connection, Frame const& request);
    void OnClosed(Connection* from);
    bool Sleep(int milliseconds);
    // Moves closed connections out of the list (destroyed by the caller
    // outside the lock, since destruction joins their readers).
    std::vector<std::shared_ptr<Connection>> TakeClosed();
};

Simulator::Simulator() : m(new Impl()) {}

Simulator::~Simulator()
{
    Stop();
}

bool Simulator::Start(std::string* error)
{
    {
        std::lock_guard<std::mutex> guard(m->lock);
        if (m->running) {
            return true;
        }
        if (!m->listener.ListenOnFreeLoopback(kDevicePort, error)) {
            return false;
        }
    }
    // The listener is already bound, so the empty address and port 0 are not used. The guard above
    // had to end first, since this overload takes the same non-recursive lock.
    return Start(std::string(), 0, error);
}

bool Simulator::Start(std::string const& ip, uint16_t port, std::string* error)
{
    std::lock_guard<std::mutex> guard(m->lock);
    if (m->running) {
        return true;
    }
    if (!m->listener.IsListening() && !m->listener.Listen(ip, port, error)) {
        return false;
    }
    m->running = true;
    m->stopping = false;
    m->cableOut = false;
    m->pullsAsked = 0;
    m->pullsDone = 0;
    // Both threads first take the lock held here, so they begin work once Start has finished
    // setting up.
    m->acceptThread = std::thread([this] { m->AcceptLoop(); });
    m->executorThread = std::thread([this] { m->ExecutorLoop(); });
    return true;
}

void Simulator::Stop()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        if (!m->running) {
            return;
        }
        // Stays set until the next Start, so readers still winding down record frames but begin no
        // new exchange. The lock is released before the joins because both threads need it to see
        // the flag.
        m->stopping = true;
    }
    m->changed.notify_all();
    if (m->acceptThread.joinable()) {
        m->acceptThread.join();
    }
    if (m->executorThread.joinable()) {
        m->executorThread.join();
    }
    {
        std::lock_guard<std::mutex> guard(m->lock);
        m->listener.Close();
        for (auto& connection : m->connections) {
            connection->Close();
        }
        // The swapped list keeps the connections alive, so dropping `current` below does not
        // destroy one under the lock.
        connections.swap(m->connections);
        m->current.reset();
        m->queue.clear();
        m->running = false;
    }
    connections.clear();  // joins the readers outside the lock
}

bool Simulator::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->running;
}

std::string Simulator::Address() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->listener.Address();
}

uint16_t Simulator::Port() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->listener.Port();
}

std::vector<std::shared_ptr<Connection>> Simulator::Impl::TakeClosed()
{
    std::vector<std::shared_ptr<Connection>> closed;
    for (auto it = connections.begin(); it != connections.end();) {
        // A closed connection that is still current stays in the list until its OnClosed has run.
        // Call with `lock` held.
        if (!(*it)->IsOpen() && *it != current) {
            closed.push_back(std::move(*it));
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
    return closed;
}

bool Simulator::Impl::PlayCable(std::unique_lock<std::mutex>& guard)
{
    // Compares counts rather than a flag, so a pull followed at once by PlugCable still drops the
    // link. Pulls that pile up are played together: with 3 asked and 1 done, one close sets done
    // to 3 and releases both callers.
    if (pullsDone != pullsAsked) {
        // A new pull: no more connections, and the host's goes down.
        listener.Close();
        if (current) {
            current->Close();
        }
        pullsDone = pullsAsked;
        changed.notify_all();
    }
    // Checked in the same pass as a new pull, so a pull of 0 milliseconds closes the listener and
    // reopens it right away.
    if (cableOut && !cableForever && std::chrono::steady_clock::now() >= cableBack) {
        cableOut = false;
    }
    if (!cableOut) {
        if (listener.IsListening()) {
            return true;
        }
        // Copied because Listen assigns to the very members these accessors return; Close has left
        // them intact.
        const std::string ip = listener.Address();
        const uint16_t port = listener.Port();
        if (listener.Listen(ip, port)) {
            changed.notify_all();
            return true;
        }
        // The address is taken for now: try again shortly.
        changed.wait_for(guard, std::chrono::milliseconds(kAcceptPollMs), [this] { return stopping; });
        return false;
    }
    // A newer pull must end the wait too, as it may have moved cableBack or changed cableForever.
    auto wake = [this] { return stopping || !cableOut || pullsDone != pullsAsked; };
    if (cableForever) {
        changed.wait(guard, wake);
    } else {
        changed.wait_until(guard, cableBack, wake);
    }
    return false;
}

void Simulator::Impl::AcceptLoop()
{
    for (;;) {
        // Declared outside the guard's scope, so the `continue` below also releases the lock
        // before these connections are destroyed and their readers joined.
        std::vector<std::shared_ptr<Connection>> closed;
        {
            std::unique_lock<std::mutex> guard(lock);
            if (stopping) {
                return;
            }
            closed = TakeClosed();
            if (!PlayCable(guard)) {
                continue;  // (closed connections are released outside the lock)
            }
        }
        closed.clear();

        // Polls without the lock so that other calls are not held up. The descriptor cannot vanish
        // meanwhile: this thread does the closing during a run, and Stop closes it after joining
        // this thread.
        const int fd = listener.Accept(kAcceptPollMs);
        if (fd < 0) {
            continue;
        }
        auto connection = std::make_shared<Connection>(fd);
        // The callbacks get a raw pointer; a shared one stored in the connection's own callbacks
        // would keep it alive forever.
        Connection* raw = connection.get();
        size_t number = 0;
        std::shared_ptr<Connection> previous;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) {
                return;  // the connection closes as it goes out of scope
            }
            // One host at a time: a new connection replaces the old one.
            previous = current;
            number = ++accepted;
            current = connection;
            currentNumber = number;
            connections.push_back(connection);
        }
        // Closed outside the lock. When its OnClosed runs, `current` is already the new host and
        // is left alone.
        if (previous) {
            previous->Close();
        }
        // Reading starts after the connection is in the list, because OnFrame looks it up there to
        // queue a request.
        raw->Start([this, raw, number](ReceivedFrame&& frame) { OnFrame(raw, number, std::move(frame)); },
                   [this, raw] { OnClosed(raw); });
        changed.notify_all();
    }
}

void Simulator::Impl::OnFrame(Connection* from, size_t number, ReceivedFrame&& frame)
{
    bool answerHere = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        RecordedFrame recorded;
        // Copies the frame part, as the request is still needed below. Frames with a bad tail are
        // recorded too, but get no answer.
        static_cast<ReceivedFrame&>(recorded) = frame;
        recorded.connection = number;
        record.push_back(std::move(recorded));
        // A request without a script, with nothing before it, is answered
        // here on the reader: no hand-over to the executor, so the device
        // is never the slow side of a round trip. Scripted requests (delays,
        // pauses) go to the executor, so the reader keeps reading meanwhile.
        if (frame.tailOk && !stopping && !executing && queue.empty() && !scripts.Applies(frame.frame.triple())) {
            // Set under the same lock as the check, so neither the executor nor another reader can
            // start an exchange in between.
            executing = true;
            answerHere = true;
        } else if (frame.tailOk) {
            // Finds the owning pointer for the raw one. If Stop has already taken the list, the
            // request is dropped.
            for (auto const& connection : connections) {
                if (connection.get() == from) {
                    queue.push_back(Pending{connection, std::move(frame.frame)});
                    break;
                }
            }
        }
    }
    changed.notify_all();
    if (!answerHere) {
        return;
    }
    // The connection outlives its own reader, which is this thread.
    Execute(*from, frame.frame);
    {
        std::lock_guard<std::mutex> guard(lock);
        executing = false;
        ++exchanges;
    }
    // Wakes the executor for requests that queued up while this exchange was running.
    changed.notify_all();
}

void Simulator::Impl::Execute(Connection& connection, Frame const& request)
{
    Triple const triple = request.triple();
    CommandReply reply;
    {
        std::lock_guard<std::mutex> guard(modelLock);
        // Counts commands without a handler as well; those go on with a default reply.
        ++state.executions[CommandName(triple)];
        if (CommandHandler const* handler = handlers.Find(triple)) {
            reply = (*handler)(state, request);
        }
    }
    // Consumes a script step at play time, not on arrival, so statuses go out in execution order.
    // The model lock is already released, so scripted delays do not block access to the state.
    std::optional<ScriptStep> step = scripts.Take(triple);
    PlayExchange(connection, request, std::move(reply), step, [this](int milliseconds) { return Sleep(milliseconds); });
}

void Simulator::Impl::OnClosed(Connection* from)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // The count moves over and `current` is cleared under one lock, so JunkBytesReceived
        // cannot count this connection twice.
        junkOfClosed += from->JunkBytes();
        if (current.get() == from) {
            current.reset();
        }
    }
    changed.notify_all();
}

// True if the full time passed, false once the simulator is stopping. Other notifications do not
// shorten it: during Sleep(200), a frame arriving after 50 ms just rechecks the condition.
bool Simulator::Impl::Sleep(int milliseconds)
{
    std::unique_lock<std::mutex> guard(lock);
    return !changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stopping; });
}

void Simulator::Impl::ExecutorLoop()
{
    for (;;) {
        // Lives outside the locked blocks, so the last reference to a reaped connection is dropped
        // with the lock free.
        Pending pending;
        {
            std::unique_lock<std::mutex> guard(lock);
            // Waiting for !executing keeps a queued request behind an exchange that a reader is
            // still playing. On a stop, requests left in the queue are not played.
            changed.wait(guard, [this] { return stopping || (!queue.empty() && !executing); });
            if (stopping) {
                return;
            }
            pending = std::move(queue.front());
            queue.pop_front();
            executing = true;
        }
        Execute(*pending.connection, pending.request);
        {
            std::lock_guard<std::mutex> guard(lock);
            executing = false;
            ++exchanges;
        }
        changed.notify_all();
    }
}

DeviceIdentity Simulator::Identity() const
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    return m->state.identity;
}

void Simulator::SetIdentity(DeviceIdentity const& identity)
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    m->state.identity = identity;
}

void Simulator::SetProtocolVersion(uint32_t version)
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    m->state.identity.protocolVersion = version;
}

void Simulator::UpdateState(std::function<void(DeviceState&)> const& change)
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    // `change` must not call members such as State or SetHandler, which would lock the same mutex
    // again.
    change(m->state);
}

DeviceState Simulator::State() const
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    return m->state;
}

void Simulator::SetHandler(Triple triple, CommandHandler handler)
{
    // Waits for a handler that is running; the new one applies from the next execution.
    std::lock_guard<std::mutex> guard(m->modelLock);
    m->handlers.Add(triple, std::move(handler));
}

void Simulator::RemoveHandler(Triple triple)
{
    std::lock_guard<std::mutex> guard(m->modelLock);
    m->handlers.Remove(triple);
}

void Simulator::SetScript(Triple triple, CommandScript script)
{
    m->scripts.Set(triple, std::move(script));
}

void Simulator::SetDefaultScript(CommandScript script)
{
    m->scripts.SetDefault(std::move(script));
}

void Simulator::ClearScripts()
{
    m->scripts.Clear();
}

bool Simulator::PushRaw(std::vector<uint8_t> const& bytes)
{
    if (m->streamPaused.load()) {
        return false;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        // The shared copy keeps the connection alive during the write, which happens without the
        // lock so that a slow host does not block the simulator.
        connection = m->current;
    }
    return connection && connection->Write(bytes);
}

bool Simulator::Push(Frame const& frame)
{
    return PushRaw(EncodeFrame(frame));
}

bool Simulator::PushExceptionReport(uint32_t type, uint32_t subType, uint32_t value)
{
    return Push(MakeExceptionReport(type, subType, value));
}

bool Simulator::PushExtendedExceptionReport(uint32_t type, int32_t length, std::vector<uint8_t> const& data)
{
    return Push(MakeExtendedExceptionReport(type, length, data));
}

bool Simulator::WaitForConnection(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m->lock);
    return m->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [this] { return m->current && m->current->IsOpen(); });
}

bool Simulator::WaitForDisconnect(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m->lock);
    // Waits for `current` to be cleared, not just for the connection to close, so a host's junk
    // bytes have been added up when OnClosed ends this wait.
    return m->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !m->current; });
}

bool Simulator::IsClientConnected() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->current && m->current->IsOpen();
}

size_t Simulator::ConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->accepted;
}

void Simulator::DropConnection()
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        connection = m->current;
    }
    // `current` is left for OnClosed to clear, so WaitForDisconnect can still be pending when this
    // returns.
    if (connection) {
        connection->Close();
    }
}

void Simulator::PullCable(int milliseconds)
{
    std::unique_lock<std::mutex> guard(m->lock);
    // Without a running accept thread nobody would play the pull, and the wait below would not
    // end.
    if (!m->running || m->stopping) {
        return;
    }
    m->cableOut = true;
    m->cableForever = milliseconds < 0;
    m->cableBack = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    // This call's own number. The wait uses >= because a later pull may be played together with
    // this one.
    const size_t pull = ++m->pullsAsked;
    m->changed.notify_all();
    // The accept thread closes the listener within one accept poll.
    m->changed.wait(guard, [&] { return m->stopping || m->pullsDone >= pull; });
}

void Simulator::PlugCable()
{
    std::unique_lock<std::mutex> guard(m->lock);
    if (!m->running || m->stopping) {
        return;
    }
    m->cableOut = false;
    m->changed.notify_all();
    m->changed.wait(guard, [&] {
        // A new pull from another thread also ends the wait, which could otherwise last as long as
        // that pull. An open listener alone proves nothing: it is still open before a pull has
        // been played.
        return m->stopping || m->cableOut || (m->pullsDone == m->pullsAsked && m->listener.IsListening());
    });
}

bool Simulator::IsCablePlugged() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return !m->cableOut && m->pullsDone == m->pullsAsked && m->listener.IsListening();
}

size_t Simulator::CablePulls() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->pullsAsked;
}

void Simulator::PauseStream(bool paused)
{
    // Does not wait for pushes under way; one that has passed its check is still written.
    m->streamPaused.store(paused);
}

bool Simulator::IsStreamPaused() const
{
    return m->streamPaused.load();
}

bool Simulator::WaitForFrames(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m->lock);
    // Counts frames since the last ClearReceived, not since Start. A frame counts on arrival,
    // possibly before it is answered.
    return m->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&] { return m->record.size() >= count; });
}

std::vector<RecordedFrame> Simulator::Received() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->record;
}

void Simulator::ClearReceived()
{
    std::lock_guard<std::mutex> guard(m->lock);
    m->record.clear();
}

size_t Simulator::JunkBytesReceived() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    size_t junk = m->junkOfClosed;
    if (m->current) {
        junk += m->current->JunkBytes();
    }
    return junk;
}

size_t Simulator::ExchangeCount() const
{
    std::lock_guard<std::mutex> guard(m->lock);
    return m->exchanges;
}

bool Simulator::WaitForExchanges(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m->lock);
    // The count rises after the exchange has been played, so this is the wait to use when the
    // device's answer matters.
    return m->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&] { return m->exchanges >= count; });
}

}  // namespace tarsasim
