// The link as `tarsactl stream` sees it: what the device object tells its
// notify sink (4: link lost, 2: reconnected, 8: time-stamp jump), what
// IsOpen() says, and whether frames arrive. A host thread turns these into
// outages: each begins when the link is lost and ends when frames flow again,
// and counts the profiles lost across it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarsa/tarsa.h"

namespace tarsactl {

using StreamClock = std::chrono::steady_clock;

// A wait for the next frame longer than this (seconds; five intervals at the
// rate, at least half a second) makes the link silent.
double SilenceSeconds(double rate);

// The notify sink. Counted, as the device holds a reference while it is set;
// everything the host reads is inside it, so a notification still running
// when the host unsets it touches nothing that is gone.
class LinkSink final : public IKoDeviceNotify {
public:
    struct Event {
        unsigned int code;          // 4 lost (also the host seeing IsOpen() false), 2 reconnected
        StreamClock::time_point at;
        unsigned long long generation;  // of the losses, after this event
        bool fromIsOpen;            // seen by the host polling IsOpen(), not notified
    };

    static bool CreateInstance(LinkSink** sink);

    void OnDeviceNotify(IKoDevice*, unsigned int code) override;
    // The host saw IsOpen() false: the same as a notified loss.
    void MarkClosed();

    // The events since the last call, oldest first.
    std::vector<Event> TakeEvents();
    // Incremented by every loss: a frame arriving under another generation
    // than the one before it is the first after an outage.
    unsigned long long Generation() const { return m_generation.load(std::memory_order_acquire); }
    unsigned long long JumpNotices() const { return m_jumps.load(); }

private:
    LinkSink() = default;
    void _Push(unsigned int code, bool fromIsOpen);

    std::mutex m_lock;
    std::vector<Event> m_events;
    std::atomic<unsigned long long> m_generation{0};
    std::atomic<unsigned long long> m_jumps{0};
};

// The first frame that arrived under a new loss generation, with the frame
// before it: the frame indices on both sides of an outage.
struct Resumption {
    unsigned long long generation = 0;
    StreamClock::time_point at;
    bool hadFrameBefore = false;
    unsigned long long indexBefore = 0;
    unsigned long long indexAfter = 0;
};

struct Outage {
    double start = 0;        // seconds into the stream
    double reconnected = -1; // when the device object said it reconnected (-1: not said)
    double end = -1;         // when frames flowed again (-1: they did not)
    unsigned long long generation = 0;
    unsigned long long profilesBefore = 0;  // received before it began
    unsigned long long lastIndexBefore = 0;
    bool hadFrameBefore = false;
    bool fromIsOpen = false;
    unsigned long long lost = 0;  // profiles lost across it
    bool lostEstimated = false;   // from its length and the rate before it (no frame index to count on)
    double rateBefore = 0;        // profiles/s while the link was up before it
    // What the device object's recovery counted when it told the reconnect.
    bool libraryFigures = false;
    double librarySeconds = 0;
    unsigned long long libraryLost = 0;

    bool Ended() const { return end >= 0; }
    double Seconds(double now) const { return (Ended() ? end : now) - start; }
    nlohmann::json Json(double now) const;
};

enum class LinkState {
    Up,           // frames arrive
    Silent,       // the link is up but no frame came for a while
    Lost,         // an outage is open
    Reconnected,  // an outage is open but the device object said it reconnected
};
char const* LinkStateName(LinkState state);

// What the host thread keeps: the outages and the link state now.
class LinkTracker {
public:
    // The lines to print about what changed.
    using Lines = std::vector<std::string>;

    // The recovery's last ended outage: its length and frames lost, and how
    // many outages it has ended in all (false when there is no recovery).
    struct RecoveredOutage {
        unsigned long long recoveries = 0;
        double seconds = 0;
        unsigned long long framesLost = 0;
    };
    using RecoveryReader = std::function<bool(RecoveredOutage&)>;

    explicit LinkTracker(StreamClock::time_point start, RecoveryReader recovery = nullptr);

    // The profiles received so far, the last one's index and arrival time,
    // the nominal rate (profiles/s, 0 when not known yet).
    struct Arrivals {
        unsigned long long received = 0;
        bool anyFrame = false;
        unsigned long long lastIndex = 0;
        StreamClock::time_point lastAt;
        double rate = 0;
    };
    // Takes the sink's events and the queue's resumptions (both oldest first).
    Lines Update(std::vector<LinkSink::Event> const& events, std::vector<Resumption> const& resumptions,
                 Arrivals const& arrivals);

    LinkState State(StreamClock::time_point now, Arrivals const& arrivals) const;
    bool OutageOpen() const { return !m_outages.empty() && !m_outages.back().Ended(); }
    std::vector<Outage> const& Outages() const { return m_outages; }
    // Lost across every ended outage; an open one is estimated from its length.
    unsigned long long LostProfiles(double now, bool& estimated) const;
    // Why the stream ends without its device (only when an outage is open).
    std::string LostReason(double now) const;
    double Seconds(StreamClock::time_point at) const { return std::chrono::duration<double>(at - m_start).count(); }

private:
    std::string _Begin(LinkSink::Event const& event, Arrivals const& arrivals);
    std::string _Resume(Resumption const& resumption);

    StreamClock::time_point m_start;
    std::vector<Outage> m_outages;
    RecoveryReader m_recovery;
    unsigned long long m_recoveriesSeen = 0;
};

}  // namespace tarsactl
