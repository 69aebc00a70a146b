/*
 * Plays cable pulls and stream pauses on the simulated device from two sources: edges built from
 * the scheduled windows, and counts raised by signal handlers. The handlers only count. Play has
 * to be called repeatedly with the elapsed time; it compares times and counts with what is already
 * done and acts on the caller's thread.
 */
#include "sim_faults.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace tarsactl {

namespace {

// The handlers run on whichever thread the signal lands on (the simulator's
// own threads included), so the counts are lock-free atomics, not volatile.
std::atomic<unsigned> g_pullSignals{0};
std::atomic<unsigned> g_pauseSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "signal handlers need lock-free counts");

void OnPullSignal(int)
{
    g_pullSignals.fetch_add(1, std::memory_order_relaxed);
}

void OnPauseSignal(int)
{
    g_pauseSignals.fetch_add(1, std::memory_order_relaxed);
}

// The upper bound, one day, also refuses "inf", and "nan" fails both comparisons.
bool ParseSeconds(std::string const& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && value >= 0 && value <= 86400;
}

}  // namespace

bool ParseFaultWindows(std::vector<std::string> const& texts, std::vector<FaultWindow>& windows, std::string& error)
{
    windows.clear();
    for (std::string const& text : texts) {
        const size_t colon = text.find(':');
        FaultWindow window;
        if (colon == std::string::npos || !ParseSeconds(text.substr(0, colon), window.at) ||
            !ParseSeconds(text.substr(colon + 1), window.length)) {
            error = "'" + text + "' is not AT:FOR (seconds after the start : seconds)";
            return false;
        }
        windows.push_back(window);
    }
    return true;
}

// A pause 10:5 becomes a pause edge at 10 and a resume edge at 15. A pull stays one edge, because
// its length is handed to the device with it.
SimFaults::SimFaults(std::vector<FaultWindow> pulls, std::vector<FaultWindow> pauses, double signalPullSeconds)
    : m_signalPullSeconds(signalPullSeconds)
{
    for (FaultWindow const& w : pulls) {
        m_edges.push_back({w.at, 0, w.length, false});
    }
    for (FaultWindow const& w : pauses) {
        m_edges.push_back({w.at, 1, w.length, false});
        m_edges.push_back({w.at + w.length, 2, 0, false});
    }
}

void SimFaults::InstallSignals()
{
    std::signal(SIGUSR1, OnPullSignal);
    std::signal(SIGUSR2, OnPauseSignal);
}

void SimFaults::Play(EmbeddedDevice& device, double elapsed, Report const& report)
{
    auto pull = [&](double seconds) {
        // Rounds to the nearest millisecond: 1.5 s is sent as 1500.
        device.PullCable(static_cast<int>(seconds * 1000.0 + 0.5));
        m_plugged = false;
        report("cable_pulled", seconds);
    };
    for (Edge& edge : m_edges) {
        if (edge.done || elapsed < edge.at) {
            continue;
        }
        // The edge is spent even if the stream already has the wanted state; nothing is then sent
        // or reported.
        edge.done = true;
        if (edge.kind == 0) {
            pull(edge.length);
        } else if ((edge.kind == 1) != device.IsStreamPaused()) {
            device.PauseStream(edge.kind == 1);
            report(edge.kind == 1 ? "stream_paused" : "stream_resumed", 0);
        }
    }
    const unsigned pulls = g_pullSignals.load(std::memory_order_relaxed);
    // Plays each signal since the last call once. Comparing with != stays right when the unsigned
    // counts wrap.
    for (; m_pullSignals != pulls; ++m_pullSignals) {
        pull(m_signalPullSeconds);
    }
    const unsigned pauses = g_pauseSignals.load(std::memory_order_relaxed);
    for (; m_pauseSignals != pauses; ++m_pauseSignals) {
        const bool paused = !device.IsStreamPaused();
        device.PauseStream(paused);
        report(paused ? "stream_paused" : "stream_resumed", 0);
    }
    // The cable's return is found by polling, so it is reported once, by the first call that sees
    // it plugged after a pull.
    if (!m_plugged && device.IsCablePlugged()) {
        m_plugged = true;
        report("cable_plugged", 0);
    }
}

}  // namespace tarsactl
