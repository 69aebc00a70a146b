// The faults tarsactl sim plays on its device: cable pulls and a silent
// stream, on a schedule (--pull AT:FOR, --pause AT:FOR, seconds after the
// start) or on a signal (SIGUSR1 pulls the cable, SIGUSR2 pauses or resumes
// the stream).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "embedded_device.h"

namespace tarsactl {

struct FaultWindow {
    double at = 0;      // seconds after the start
    double length = 0;  // seconds
};

// Parses "AT:FOR" texts (two non-negative numbers of seconds).
bool ParseFaultWindows(std::vector<std::string> const& texts, std::vector<FaultWindow>& windows, std::string& error);

class SimFaults {
public:
    using Report = std::function<void(char const* event, double seconds)>;

    SimFaults(std::vector<FaultWindow> pulls, std::vector<FaultWindow> pauses, double signalPullSeconds);

    // SIGUSR1 and SIGUSR2 from now on ask for a pull and a pause toggle.
    static void InstallSignals();

    // Plays what is due `elapsed` seconds after the start, reporting each
    // change: "cable_pulled" (with its length), "cable_plugged",
    // "stream_paused", "stream_resumed".
    void Play(EmbeddedDevice& device, double elapsed, Report const& report);

private:
    struct Edge {
        double at;
        int kind;  // 0 pull, 1 pause, 2 resume
        double length;
        bool done;
    };
    std::vector<Edge> m_edges;
    double m_signalPullSeconds;
    bool m_plugged = true;
    unsigned m_pullSignals = 0;
    unsigned m_pauseSignals = 0;
};

}  // namespace tarsactl
