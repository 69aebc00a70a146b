/*
 * Follows the link of a running stream through losses, reconnects and resumptions. LinkSink takes
 * the device's notifications, stamps losses and reconnects with a time and a generation, and
 * queues them under a lock. TakeEvents empties that queue, and LinkTracker::Update merges the
 * events with the resumptions into a list of outages, of which only the last can be open. State,
 * LostProfiles and LostReason read their answers from that list.
 */
#include "stream_link.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace tarsactl {

namespace {

constexpr unsigned int kCodeReconnected = 2;
constexpr unsigned int kCodeLinkLost = 4;
constexpr unsigned int kCodeTimeStampJump = 8;

constexpr double kSilentIntervals = 5.0;
constexpr double kSilentFloorSeconds = 0.5;

// The attribute makes the compiler check the arguments against the format. Text beyond 511
// characters is cut.
std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

}  // namespace

// Five frame intervals, but at least half a second: 5 frames per second give 1 s, while 100 give
// 0.05 s, raised to 0.5. A rate of 0 takes the floor instead of dividing by zero.
double SilenceSeconds(double rate)
{
    return std::max(kSilentFloorSeconds, rate > 0 ? kSilentIntervals / rate : 0.0);
}

// With nothrow, a lack of memory gives false and a null *sink instead of an exception.
bool LinkSink::CreateInstance(LinkSink** sink)
{
    if (sink == nullptr) {
        return false;
    }
    *sink = new (std::nothrow) LinkSink();
    return *sink != nullptr;
}

// A time stamp jump is only counted and never opens an outage; codes other than these three are
// ignored.
void LinkSink::OnDeviceNotify(IKoDevice*, unsigned int code)
{
    if (code == kCodeTimeStampJump) {
        ++m_jumps;
    } else if (code == kCodeLinkLost || code == kCodeReconnected) {
        _Push(code, false);
    }
}

void LinkSink::MarkClosed()
{
    _Push(kCodeLinkLost, true);
}

// A loss raises the generation and carries the new number, a reconnect carries the present one:
// after generation 3, a loss has 4 and its reconnect 4 too. Raising and queueing share the lock,
// so the list keeps the order of the generations.
void LinkSink::_Push(unsigned int code, bool fromIsOpen)
{
    // The time first, then the generation: a frame that sees the new
    // generation arrived after the event.
    const StreamClock::time_point at = StreamClock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    unsigned long long generation = m_generation.load();
    if (code == kCodeLinkLost) {
        m_generation.store(++generation, std::memory_order_release);
    }
    m_events.push_back(Event{code, at, generation, fromIsOpen});
}

// The swap leaves the queue empty, so each event is handed out once.
std::vector<LinkSink::Event> LinkSink::TakeEvents()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Event> events;
    events.swap(m_events);
    return events;
}

char const* LinkStateName(LinkState state)
{
    switch (state) {
    case LinkState::Up:
        return "up";
    case LinkState::Silent:
        return "silent";
    case LinkState::Lost:
        return "lost";
    case LinkState::Reconnected:
        return "reconnected";
    }
    return "unknown";
}

LinkTracker::LinkTracker(StreamClock::time_point start, RecoveryReader recovery)
    : m_start(start), m_recovery(std::move(recovery))
{
    // Reads the member, as the parameter has been moved from. Earlier recoveries become the
    // baseline: if the count is 2 here, only 3 or more supplies figures for an outage of this
    // stream.
    RecoveredOutage last;
    if (m_recovery && m_recovery(last)) {
        m_recoveriesSeen = last.recoveries;  // counted over the device object's life
    }
}

nlohmann::json Outage::Json(double now) const
{
    nlohmann::json doc = {{"start_seconds", start},
                          {"seconds", Seconds(now)},
                          {"ended", Ended()},
                          {"profiles_before", profilesBefore},
                          {"lost_profiles", lost},
                          {"lost_estimated", lostEstimated},
                          {"seen_by", fromIsOpen ? "is_open" : "notify"}};
    doc["end_seconds"] = Ended() ? nlohmann::json(end) : nlohmann::json(nullptr);
    doc["reconnected_seconds"] = reconnected >= 0 ? nlohmann::json(reconnected) : nlohmann::json(nullptr);
    if (libraryFigures) {
        doc["library"] = {{"seconds", librarySeconds}, {"frames_lost", libraryLost}};
    }
    return doc;
}

LinkTracker::Lines LinkTracker::Update(std::vector<LinkSink::Event> const& events,
                                       std::vector<Resumption> const& resumptions, Arrivals const& arrivals)
{
    Lines lines;
    size_t e = 0;
    size_t r = 0;
    // Oldest first across both lists: a loss and the resumption after it may
    // arrive in one update.
    while (e < events.size() || r < resumptions.size()) {
        // On equal times the event goes first, so a loss opens its outage before the resumption
        // that ends it. Both lists must already be in time order.
        const bool takeEvent = r >= resumptions.size() || (e < events.size() && events[e].at <= resumptions[r].at);
        std::string line;
        if (takeEvent) {
            LinkSink::Event const& event = events[e++];
            // A loss told twice, by a notification and by MarkClosed, opens one outage; the first
            // one sets its start.
            if (event.code == kCodeLinkLost && !OutageOpen()) {
                line = _Begin(event, arrivals);
            } else if (event.code == kCodeReconnected && OutageOpen() && m_outages.back().reconnected < 0) {
                Outage& outage = m_outages.back();
                outage.reconnected = Seconds(event.at);
                // The recovery tells the reconnect with its first resumed
                // frame; its count of the frames lost is the device's own.
                RecoveredOutage last;
                // Only a count above the last one seen belongs to this outage; otherwise the
                // figures of an earlier recovery would be taken again. With new figures no line is
                // written here, and _Resume reports the outage.
                if (m_recovery && m_recovery(last) && last.recoveries > m_recoveriesSeen) {
                    m_recoveriesSeen = last.recoveries;
                    outage.libraryFigures = true;
                    outage.librarySeconds = last.seconds;
                    outage.libraryLost = last.framesLost;
                } else {
                    line = Format("%7.2f s  link reconnected, waiting for the stream to resume", Seconds(event.at));
                }
            }
        } else {
            line = _Resume(resumptions[r++]);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string LinkTracker::_Begin(LinkSink::Event const& event, Arrivals const& arrivals)
{
    Outage outage;
    outage.start = Seconds(event.at);
    outage.generation = event.generation;
    outage.profilesBefore = arrivals.received;
    outage.hadFrameBefore = arrivals.anyFrame;
    outage.lastIndexBefore = arrivals.lastIndex;
    outage.fromIsOpen = event.fromIsOpen;
    outage.rateBefore = arrivals.rate;
    m_outages.push_back(outage);
    return Format("%7.2f s  link lost%s after %llu profiles", outage.start,
                  event.fromIsOpen ? " (the connection is closed)" : "", outage.profilesBefore);
}

// Ends the open outage, unless the resumption is of an older generation and so belongs to the time
// before the loss. For an outage of generation 4, a resumption of 3 is dropped and one of 4 or
// more ends it.
std::string LinkTracker::_Resume(Resumption const& resumption)
{
    if (!OutageOpen() || m_outages.back().generation > resumption.generation) {
        return "";
    }
    Outage& outage = m_outages.back();
    // Keeps the outage's length from going negative when the resumption is stamped earlier than
    // the loss.
    outage.end = std::max(Seconds(resumption.at), outage.start);
    // The device object's count is preferred, then the gap in the frame index, then an estimate.
    // Index 100 before and 106 after means that 101 to 105 are missing, 5 profiles.
    if (outage.libraryFigures) {
        outage.lost = outage.libraryLost;
        outage.lostEstimated = false;
    } else if (resumption.hadFrameBefore && resumption.indexAfter > resumption.indexBefore) {
        // The device's frame index ran on across the outage: the gap is exact.
        outage.lost = resumption.indexAfter - resumption.indexBefore - 1;
        outage.lostEstimated = false;
    } else {
        // The index started again (the detection was started anew): only the
        // outage's length at the rate before it tells how many were lost.
        outage.lost = static_cast<unsigned long long>(std::llround(outage.Seconds(outage.end) * outage.rateBefore));
        // For example, 2.5 s at 200 profiles per second count as 500.
        outage.lostEstimated = true;
    }
    return Format("%7.2f s  stream resumed after an outage of %.2f s: %s%llu profiles lost%s", outage.end,
                  outage.Seconds(outage.end), outage.lostEstimated ? "about " : "", outage.lost,
                  outage.libraryFigures ? " (the device object's count)" : "");
}

LinkState LinkTracker::State(StreamClock::time_point now, Arrivals const& arrivals) const
{
    if (OutageOpen()) {
        return m_outages.back().reconnected >= 0 ? LinkState::Reconnected : LinkState::Lost;
    }
    // Before the first frame the quiet time runs from the stream's start, so a stream that
    // delivers nothing turns Silent as well.
    const StreamClock::time_point since = arrivals.anyFrame ? arrivals.lastAt : m_start;
    const double quiet = std::chrono::duration<double>(now - since).count();
    return quiet > SilenceSeconds(arrivals.rate) ? LinkState::Silent : LinkState::Up;
}

// Adds the settled losses of ended outages to a running estimate for an open one: 1.5 s so far at
// 100 per second add 150. The sum can change when the stream resumes and a count replaces that
// estimate.
unsigned long long LinkTracker::LostProfiles(double now, bool& estimated) const
{
    unsigned long long lost = 0;
    estimated = false;
    for (Outage const& outage : m_outages) {
        if (outage.Ended()) {
            lost += outage.lost;
            estimated = estimated || outage.lostEstimated;
        } else {
            lost += static_cast<unsigned long long>(std::llround(outage.Seconds(now) * outage.rateBefore));
            estimated = true;
        }
    }
    return lost;
}

// Explains a stream that ended during an outage; empty when none is open.
std::string LinkTracker::LostReason(double now) const
{
    if (!OutageOpen()) {
        return "";
    }
    Outage const& outage = m_outages.back();
    std::string reason = Format("the device was lost %.2f s into the stream (after %llu profiles%s) and the stream "
                                "had not resumed when it ended %.2f s later",
                                outage.start, outage.profilesBefore,
                                outage.fromIsOpen ? ", its connection closed" : ", the link broke",
                                outage.Seconds(now));
    if (outage.reconnected >= 0) {
        reason += Format(" (the link came back at %.2f s but no profile followed)", outage.reconnected);
    }
    return reason;
}

}  // namespace tarsactl
