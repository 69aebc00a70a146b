// tarsasim: a simulated Tarsa device for tests, benchmarks and tarsa-sim.
//
// The simulator listens on <ip>:6677 and plays the device side of the command
// protocol: for every request frame (g, i, a, id) it sends
//
//   (g, i, 6, id)  acknowledgement
//   (9, 2, 6, id)  begin of execution
//   data frames    from the command's handler in the device model (sim/model)
//   (9, 3, 6, id)  end of execution, payload: the 32-bit status
//
// Commands without a handler get the same exchange with status 0. A fault
// script per command (sim/script/command_script.h) changes the exchange:
// status sequences, extra frames, delays, missing or foreign-id frames,
// closing after the acknowledgement, junk, split or packed writes.
//
// Typical test:
//
//   tarsasim::Simulator sim;
//   ASSERT_TRUE(sim.Start());                 // a free 127.x.y.z, port 6677
//   tarsasim::CommandScript busy;
//   busy.statuses = {-10014, -10014};         // busy twice, then the handler's 0
//   sim.SetScript({4, 18, 2}, busy);
//   ... connect the library to sim.Address() and run commands ...
//   ASSERT_TRUE(sim.WaitForFrames(3, 5000));  // three frames from the host
//   auto frames = sim.Received();             // exact bytes and decoded identity
//
// All operations are thread-safe. Handlers run under the model lock, one
// exchange at a time in the order the requests arrived: on the connection's
// reader thread when the request has no script and nothing is waiting before
// it, else on the simulator's executor thread. They must not call back into
// the Simulator, nor block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/device_state.h"
#include "sim/model/handler_registry.h"
#include "sim/protocol/frame.h"
#include "sim/script/command_script.h"
#include "sim/script/reports.h"

namespace tarsasim {

// A frame the simulator received, with the number of the connection it came
// on (1 for the first connection accepted, 2 for the next ...).
struct RecordedFrame : ReceivedFrame {
    size_t connection = 0;
};

class Simulator {
public:
    Simulator();
    Simulator(Simulator const&) = delete;
    Simulator& operator=(Simulator const&) = delete;
    ~Simulator();  // stops

    // Starts on a free random loopback address 127.x.y.z (never 127.0.0.1),
    // port 6677, retrying other addresses while one is in use.
    bool Start(std::string* error = nullptr);
    // Starts on the given address and port.
    bool Start(std::string const& ip, uint16_t port = kDevicePort, std::string* error = nullptr);
    // Closes the connection and the listening socket and joins all threads.
    void Stop();
    bool IsRunning() const;
    std::string Address() const;
    uint16_t Port() const;

    // ---- identity and state of the device model ----
    DeviceIdentity Identity() const;
    void SetIdentity(DeviceIdentity const& identity);
    void SetProtocolVersion(uint32_t version);
    // Runs `change` on the state under the model lock.
    void UpdateState(std::function<void(DeviceState&)> const& change);
    DeviceState State() const;  // a copy
    // Adds or replaces the handler of a command (overriding the model's own).
    void SetHandler(Triple triple, CommandHandler handler);
    void RemoveHandler(Triple triple);

    // ---- fault script ----
    void SetScript(Triple triple, CommandScript script);
    // For every command without a script of its own.
    void SetDefaultScript(CommandScript script);
    void ClearScripts();

    // ---- frames the device sends on its own (false when no host is connected) ----
    bool Push(Frame const& frame);
    bool PushRaw(std::vector<uint8_t> const& bytes);
    bool PushExceptionReport(uint32_t type, uint32_t subType, uint32_t value);
    bool PushExtendedExceptionReport(uint32_t type, int32_t length, std::vector<uint8_t> const& data);

    // ---- the host's connection ----
    // True once a host is connected (or within the time-out).
    bool WaitForConnection(int timeoutMs);
    // True once no host is connected (the host closed, or the device did).
    bool WaitForDisconnect(int timeoutMs);
    bool IsClientConnected() const;
    // Connections accepted since Start.
    size_t ConnectionCount() const;
    // Closes the current connection from the device side.
    void DropConnection();

    // ---- cable pulls and a silent device ----
    // Pulls the cable for `milliseconds`: the host's connection is closed
    // and the device refuses connections (its listening socket is closed,
    // so a host's connect fails at once) until the time has passed; then it
    // accepts again on the same address. Returns once the link is down and
    // connections are refused. A negative time pulls it until PlugCable. A
    // pull during a pull replaces its end.
    void PullCable(int milliseconds);
    // Ends a pull now: returns once the device accepts connections again.
    void PlugCable();
    bool IsCablePlugged() const;
    // Pulls since Start.
    size_t CablePulls() const;
    // A silent device: while paused, the frames the device sends on its own
    // (results, images, notices, everything pushed) are dropped and the
    // pushes return false; the link stays up and commands are answered. A
    // result stream keeps its clock meanwhile, so the frames dropped show as
    // a gap in the frame indices once it resumes.
    void PauseStream(bool paused);
    bool IsStreamPaused() const;

    // ---- what the host sent ----
    // True once at least `count` frames are recorded (within the time-out).
    bool WaitForFrames(size_t count, int timeoutMs) const;
    std::vector<RecordedFrame> Received() const;
    void ClearReceived();
    // Bytes of the host's streams that were not part of any frame.
    size_t JunkBytesReceived() const;
    // Exchanges played to their end (or to the point where the script or a
    // closed connection stopped them) since Start.
    size_t ExchangeCount() const;
    bool WaitForExchanges(size_t count, int timeoutMs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tarsasim
