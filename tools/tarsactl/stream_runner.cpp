/*
 * Runs one continuous-detection stream on the host thread, from setup to summary. RunStream
 * prepares folder, notify sink, stop signals, recovery and writer in that order, then
 * StreamRun::Run loops over the blocks that the receive thread queues. Each block goes to the
 * caller's takeBlock, to the writer, or is only counted. Follow feeds the queue's figures and the
 * sink's events to the tracker, and Collect copies the outcome into the StreamStats that the live
 * line, the JSON and the summary read. At the end the link's state is settled before detection is
 * stopped, and the queue is drained before the writer finishes.
 */
#include "stream_runner.h"

#include <chrono>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "profile.h"
#include "profile_files.h"
#include "status_text.h"
#include "stream_queue.h"
#include "stream_writer.h"

namespace tarsactl {

namespace {

// Shared between the signal handler and the host thread, hence the type: 0 runs, 1 stops the
// stream, 2 also gives up on saving. Nothing here sets it back to 0, so a stop request holds for
// later streams in the same process too.
volatile std::sig_atomic_t g_stopSignals = 0;

void OnStopSignal(int)
{
    // Stops at 2, so further signals change nothing and the count cannot overflow.
    if (g_stopSignals < 2) {
        g_stopSignals = g_stopSignals + 1;
    }
}

// Declared apart from its definition because GCC takes the format attribute only on a declaration;
// it lets the compiler check the arguments against the format.
std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(char const* format, ...)
{
    // vsnprintf cuts longer text at 511 characters and still terminates it.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// How often the host asks IsOpen() (it takes the device's transfer lock),
// and takes the link's events and the arrival figures.
constexpr double kIsOpenPollSeconds = 0.1;
constexpr double kFollowSeconds = 0.02;

// The sink's one reference, given back when the stream is done.
struct SinkRef {
    LinkSink* sink = nullptr;
    // Runs after the StreamRun in RunStream is destroyed, as the queue in there keeps a plain
    // reference to the sink.
    ~SinkRef() { KoSafeRelease(&sink); }
};

LinkTracker::Arrivals TrackerArrivals(ArrivalStats const& a)
{
    LinkTracker::Arrivals arrivals;
    arrivals.received = a.received;
    arrivals.anyFrame = a.anyFrame;
    arrivals.lastIndex = a.lastFrameIndex;
    arrivals.lastAt = a.lastAt;
    // The measured rate, not a configured one: 0 until two frames have arrived with the link up
    // between them.
    arrivals.rate = a.Rate();
    return arrivals;
}

// The line rewritten in place on a terminal (a new line each second
// otherwise), with the outage lines printed between.
class LiveLine {
public:
    // JSON output turns the live line off whatever the option says, since both would go to stdout.
    LiveLine(Output& out, bool enabled) : m_out(out), m_enabled(enabled && !out.json), m_tty(isatty(fileno(stdout)) != 0)
    {
    }
    bool Due(StreamClock::time_point now) const
    {
        // m_last starts at construction, so the first line is due a quarter of a second later on a
        // terminal and a second later elsewhere.
        return m_enabled && std::chrono::duration<double>(now - m_last).count() >= (m_tty ? 0.25 : 1.0);
    }
    // Does not look at m_enabled itself: a caller asks Due() first or checks the options, as the
    // end of Run does.
    void Print(StreamClock::time_point now, StreamStats const& stats, LinkState state, double stateSeconds,
               std::string const& detail)
    {
        m_last = now;
        char link[128];
        if (state == LinkState::Up) {
            std::snprintf(link, sizeof(link), "link up");
        } else {
            std::snprintf(link, sizeof(link), "link %s %.1f s%s", state == LinkState::Lost ? "LOST" : LinkStateName(state),
                          stateSeconds, detail.c_str());
        }
        // On a terminal the carriage return goes back to the line's start and the escape sequence
        // clears what a longer previous line left behind. Dropped adds the device's and the tool's
        // drops; frames lost in outages are shown apart, with a ~ when estimated.
        std::printf("%s%6.1f s  %8llu profiles  %8.1f profiles/s  %7.2f MB/s  %s  dropped %llu  lost %s%llu  "
                    "time-stamp jumps %llu%s",
                    m_tty ? "\r" : "", stats.seconds, stats.profiles, stats.ProfilesPerSecond(),
                    stats.MegabytesPerSecond(), link, stats.droppedByDevice + stats.DroppedByTool(),
                    stats.lostEstimated ? "~" : "", stats.lostInOutages, stats.timeStampJumps,
                    m_tty ? "\033[K" : "\n");
        // The terminal form has no newline, so without the flush it could stay in stdout's buffer.
        std::fflush(stdout);
        m_open = m_tty;
    }
    // A line of its own (an outage beginning or ending).
    void Event(std::string const& line)
    {
        // Outage lines do not depend on the live option, only on the output not being JSON.
        if (m_out.json) {
            return;
        }
        // Ends the rewritten line first, otherwise the event's text would be appended to it.
        if (m_open) {
            std::printf("\n");
            m_open = false;
        }
        m_out.Line("%s", line.c_str());
    }
    void End()
    {
        if (m_open) {
            std::printf("\n");
            std::fflush(stdout);
            m_open = false;
        }
    }
    bool Tty() const { return m_tty; }

private:
    Output& m_out;
    const bool m_enabled;
    const bool m_tty;
    bool m_open = false;  // the rewritten line has no newline yet
    StreamClock::time_point m_last = StreamClock::now();
};

// The host side of one stream: takes blocks, follows the link, saves.
class StreamRun {
public:
    // Keeps references to the options, the statistics and the sink, so all three must outlive the
    // run. The queue gets the count as its limit and refuses blocks beyond it, so draining cannot
    // take more profiles than were asked for.
    StreamRun(IKoTarsaDevice* device, StreamOptions const& options, Output& out, StreamStats& stats,
              LinkSink& sink)
        : m_device(device), m_options(options), m_stats(stats), m_sink(sink),
          m_queue(sink, options.count), m_live(out, options.live), m_out(out), m_extras(device)
    {
    }

    // Has to come before Run, which reads whether the recovery is on as its first step.
    bool ConfigureRecovery(std::string& error) { return m_extras.Configure(m_options.recovery, error); }

    bool StartWriter(std::string& error)
    {
        // With no folder, or with a takeBlock that deals with the blocks itself, m_writer stays
        // null, and the other methods take that as nothing to save.
        if (m_options.folder.empty() || m_options.takeBlock) {
            return true;
        }
        m_writer = std::make_unique<ProfileWriter>(m_options.folder, m_options.csv);
        return m_writer->Start(error);
    }

    StreamFailure Run()
    {
        StreamFailure failure;
        m_stats.recoveryOn = m_extras.RecoveryOn();
        // The device object's counters are read before the start so that only this stream's share
        // is reported: with 7 reconnect attempts before and 12 at the end, it is 5.
        SKoStreamHealth healthBefore;
        const bool haveHealth = m_extras.Health(healthBefore);
        SKoStreamRecoveryStatus recoveryBefore;
        m_extras.Recovery(recoveryBefore);
        m_attemptsBefore = recoveryBefore.nReconnectAttempts;
        // Set before detection starts, so a loss during the start is recorded as well.
        m_device->SetNotify(&m_sink);
        int status = m_device->BeginGetAutoDetect(&m_queue, nullptr);
        if (status != 0) {
            // The sink is unset on this path too, because its owner releases it soon after the
            // return.
            m_device->SetNotify(nullptr);
            failure = {kExitDeviceStatus, "starting continuous detection failed", true, status};
            return failure;
        }
        m_stats.started = true;
        m_start = StreamClock::now();
        // Created before the first Follow, as Follow, Collect and PrintLive use the tracker
        // without a null check. The reader asks the recovery for its latest figures at each call
        // and turns milliseconds into seconds: 1500 becomes 1.5.
        m_tracker = std::make_unique<LinkTracker>(m_start, [this](LinkTracker::RecoveredOutage& last) {
            SKoStreamRecoveryStatus status;
            if (!m_extras.Recovery(status)) {
                return false;
            }
            last.recoveries = status.nRecoveries;
            last.seconds = status.nLastOutageMs / 1000.0;
            last.framesLost = status.nLastFramesLost;
            return true;
        });
        StreamClock::time_point lastPoll = m_start;
        StreamClock::time_point lastFollow = m_start;
        std::string takeError;
        bool takeFailed = false;
        for (;;) {
            const StreamClock::time_point now = StreamClock::now();
            m_stats.seconds = std::chrono::duration<double>(now - m_start).count();
            // The count is compared with the profiles taken from the queue, not with those
            // received, so blocks still queued do not end the stream early.
            if (StopRequested() || m_stats.seconds >= m_options.seconds ||
                (m_options.count != 0 && m_stats.profiles >= m_options.count) || WriterFailed()) {
                break;
            }
            // The wait is limited to 50 ms so that a stop signal, the time limit and a lost link
            // are noticed even when no frame arrives.
            IKoLaserEyeResultBlock* block = m_queue.Take(50);
            if (block != nullptr && !Consume(block, false, takeError)) {
                takeFailed = true;
                break;
            }
            // Not after every block: at tens of thousands of profiles a second
            // the link's figures need no more than a look every few ms.
            if (std::chrono::duration<double>(StreamClock::now() - lastFollow).count() >= kFollowSeconds) {
                lastFollow = StreamClock::now();
                // No cut-off while the stream runs: whatever has been recorded belongs to it.
                Follow(StreamClock::time_point::max());
            }
            if (std::chrono::duration<double>(StreamClock::now() - lastPoll).count() >= kIsOpenPollSeconds) {
                lastPoll = StreamClock::now();
                // A lost link the sink was not told about still ends the
                // stream's link: the host sees the connection closed.
                if (!m_tracker->OutageOpen() && !m_device->IsOpen()) {
                    // Done only with no outage open. Each mark is a loss with a new generation, so
                    // marking at every poll would make one closed connection look like many
                    // losses.
                    m_sink.MarkClosed();
                    // Follows at once so the tracker knows of the outage before the next poll asks
                    // OutageOpen().
                    Follow(StreamClock::time_point::max());
                }
            }
            if (m_live.Due(StreamClock::now())) {
                PrintLive();
            }
        }
        // The cut-off for link events is taken before the stop command, which may itself lose or
        // reconnect the link.
        const StreamClock::time_point stopAt = StreamClock::now();
        m_stats.seconds = std::chrono::duration<double>(stopAt - m_start).count();
        Follow(stopAt);
        // The link's state at the end is the one before the stop command,
        // which reconnects by itself when it can.
        m_stats.deviceLost = m_tracker->OutageOpen();
        // RecoveryReason reads deviceLost, so that has to be set first.
        m_stats.lostReason = m_tracker->LostReason(m_stats.seconds) + RecoveryReason();

        status = m_device->EndGetAutoDetect();
        if (status != 0) {
            m_device->Close();  // no frame may reach the callback after the queue is gone
            if (m_stats.deviceLost) {
                m_stats.lostReason += "; the stop command could not reach it either: status " + FormatStatus(status);
            }
        }
        // What arrived before the stop is taken and saved, not dropped.
        if (!takeFailed) {
            // Skipped when a block was refused in the loop; the queue's destructor then releases
            // the blocks that remain.
            Drain(takeError, takeFailed);
        }
        // Picks up the figures of frames that came in during the stop. The same cut-off keeps link
        // changes after stopAt from altering the outages.
        Follow(stopAt);
        if (m_writer) {
            m_writer->Finish(GiveUpRequested);
        }
        // Again after the writer has finished, because its saved and not-saved counts move until
        // then.
        Collect();
        SKoStreamHealth healthAfter;
        // A difference needs both readings; if either failed, the library figures are left as they
        // were.
        if (haveHealth && m_extras.Health(healthAfter)) {
            m_stats.library = StreamDevice::Between(healthBefore, healthAfter);
        }
        // The last figures have been read by now, and the caller is about to give back its
        // reference to the sink.
        m_device->SetNotify(nullptr);
        if (m_options.live && m_live.Tty() && !m_out.json) {
            PrintLive();  // finishes the line it kept rewriting
        }
        m_live.End();

        std::string writeError;
        // One failure is reported, by precedence: a refused block, a writer error, a lost device,
        // then a failed stop. When the device was lost, the stop's status is already part of the
        // reason text.
        if (takeFailed) {
            failure = {kExitFileError, takeError, false, 0};
        } else if (m_writer && m_writer->Failed(writeError)) {
            failure = {kExitFileError, writeError, false, 0};
        } else if (m_stats.deviceLost) {
            failure = {kExitDeviceStatus, m_stats.lostReason, false, 0};
        } else if (status != 0) {
            failure = {kExitDeviceStatus, "stopping continuous detection failed", true, status};
        }
        return failure;
    }

private:
    bool WriterFailed() const
    {
        // The text is dropped here; Run asks the writer again when it builds the failure.
        std::string error;
        return m_writer && m_writer->Failed(error);
    }

    // One block from the queue (its reference is the caller's).
    bool Consume(IKoLaserEyeResultBlock* block, bool draining, std::string& error)
    {
        // Both branches release the block exactly once. A refused block still counts as a profile,
        // since it was taken from the queue.
        if (m_options.takeBlock || !m_writer) {
            // Only a saved profile needs a copy of its points: the others
            // are decoded by the library and counted.
            int count = 0;
            block->Get3DResult(KoResultData3DPosition, count);
            // The block is released only after takeBlock returns, so a takeBlock that keeps it
            // longer needs a reference of its own.
            const bool taken = !m_options.takeBlock || m_options.takeBlock(block, error);
            block->Release();
            Count(static_cast<unsigned long long>(count > 0 ? count : 0));
            return taken;
        }
        std::unique_ptr<Profile> profile = std::make_unique<Profile>();
        // The points are copied first so the library's block can go back at once, however long the
        // writer takes.
        profile->TakeFrom(block);
        block->Release();
        // Must precede the hand-over: the move empties the pointer, and the count just raised is
        // the number the writer gets, 1 for the first profile.
        Count(profile->points.size());
        if (m_writer) {
            if (draining) {
                // Once the stream has stopped no new frames press, so the profile is put with
                // GiveUpRequested as the way out: a second Ctrl-C ends the saving.
                m_writer->Put(std::move(profile), m_stats.profiles, GiveUpRequested);
            } else {
                m_writer->Offer(std::move(profile), m_stats.profiles);
            }
        }
        // A writer error does not show here; the loop sees it through WriterFailed before it takes
        // the next block.
        return true;
    }

    void Count(unsigned long long points)
    {
        ++m_stats.profiles;
        m_stats.points += points;
        // Counts the size of the decoded positions, not the bytes that came over the connection.
        m_stats.bytes += points * sizeof(SKoNL3DPosition);
    }

    void Drain(std::string& error, bool& failed)
    {
        // Counts what waits in both places, the block queue and the writer's own queue.
        const size_t left = m_queue.Queued() + (m_writer ? m_writer->Queued() : 0);
        if (m_writer && left > 0) {
            m_live.Event("stream stopped: saving the " + std::to_string(left) +
                         " profiles still queued (Ctrl-C again gives up on them)");
        }
        // Does not wait: detection has ended or the device is closed, so an empty queue means
        // everything was taken.
        while (IKoLaserEyeResultBlock* block = m_queue.Take(0)) {
            if (failed) {
                block->Release();
                // Collect leaves this count alone: only takeBlock can refuse a block, and there is
                // no writer then to overwrite it. With three blocks left and the second refused,
                // two count as profiles and one as not saved.
                ++m_stats.notSaved;  // taken in, but the scan refused the one before
                continue;
            }
            if (!Consume(block, true, error)) {
                failed = true;
            }
        }
    }

    // Takes what the receive thread and the sink recorded; what happened to
    // the link after `until` (the end of the stream) is ignored.
    void Follow(StreamClock::time_point until)
    {
        std::vector<Resumption> resumptions;
        std::vector<Silence> silences;
        // The lists are handed over and emptied in the queue, so each silence and resumption is
        // seen by one call only.
        const ArrivalStats arrivals = m_queue.Arrivals(&resumptions, &silences);
        for (Silence const& silence : silences) {
            const double seconds = std::chrono::duration<double>(silence.to - silence.from).count();
            // If frame 100 came at 2.00 s and frame 151 at 3.50 s, this says 3.50 s, 1.50 s of
            // silence and 50 frames not sent.
            m_live.Event(Format("%7.2f s  profiles again after %.2f s of silence (%llu frames the device did not send)",
                                m_tracker->Seconds(silence.to), seconds, silence.framesMissing));
            m_stats.silences.push_back({m_tracker->Seconds(silence.from), seconds, silence.framesMissing});
        }
        // After the arrivals: every loss a resumption names is among the events.
        std::vector<LinkSink::Event> events = m_sink.TakeEvents();
        std::vector<LinkSink::Event> kept;
        for (LinkSink::Event const& event : events) {
            // TakeEvents has already emptied the sink, so an event later than the cut-off is gone
            // for good.
            if (event.at <= until) {
                kept.push_back(event);
            }
        }
        // Frames after it do not end an outage either: the stop command
        // reconnects by itself, and a device still streaming then may send
        // one before it stops.
        std::vector<Resumption> keptResumptions;
        for (Resumption const& resumption : resumptions) {
            if (resumption.at <= until) {
                keptResumptions.push_back(resumption);
            }
        }
        for (std::string const& line : m_tracker->Update(kept, keptResumptions, TrackerArrivals(arrivals))) {
            m_live.Event(line);
        }
        // Kept because Collect and PrintLive work from this snapshot instead of locking the queue
        // again.
        m_arrivals = arrivals;
        Collect();
    }

    void Collect()
    {
        ArrivalStats const& a = m_arrivals;
        m_stats.received = a.received;
        m_stats.droppedByDevice = a.droppedByDevice;
        m_stats.queueFull = a.queueFull;
        m_stats.pastCount = a.pastCount;
        m_stats.timeStampJumps = a.timeStampJumps;
        m_stats.firstFrameIndex = a.firstFrameIndex;
        m_stats.lastFrameIndex = a.lastFrameIndex;
        // An open outage is estimated up to m_stats.seconds, so that has to be current before this
        // call.
        m_stats.lostInOutages = m_tracker->LostProfiles(m_stats.seconds, m_stats.lostEstimated);
        m_stats.outages = m_tracker->Outages();
        m_stats.jumpNotices = m_sink.JumpNotices();
        // Without a writer these two keep their values, which preserves what Drain counted.
        if (m_writer) {
            m_stats.saved = m_writer->Saved();
            m_stats.notSaved = m_writer->NotSaved();
        }
    }

    // What the recovery did about a device that did not come back.
    std::string RecoveryReason() const
    {
        SKoStreamRecoveryStatus status;
        // Empty when the link was up at the end, so appending it changes nothing.
        if (!m_stats.deviceLost) {
            return "";
        }
        // A recovery whose status cannot be read is reported like one that is off.
        if (!m_stats.recoveryOn || !m_extras.Recovery(status)) {
            return "; the device object does not recover a lost link (recovery off)";
        }
        // Opens a parenthesis that the last line closes, after the optional failure status.
        std::string reason = Format("; the device object kept trying to recover it (%llu connection attempts, %s",
                                    static_cast<unsigned long long>(status.nReconnectAttempts - m_attemptsBefore),
                                    RecoveryStateText(status.eState));
        if (status.nLastError != 0) {
            reason += ", last failure: status " + FormatStatus(status.nLastError);
        }
        return reason + ")";
    }

    void PrintLive()
    {
        const StreamClock::time_point now = StreamClock::now();
        const LinkTracker::Arrivals arrivals = TrackerArrivals(m_arrivals);
        const LinkState state = m_tracker->State(now, arrivals);
        double since = 0;
        std::string detail;
        if (state == LinkState::Lost || state == LinkState::Reconnected) {
            // Both states mean an open outage, so the list has a last entry. The time runs from
            // the loss, even when a reconnect has been reported since.
            since = m_stats.seconds - m_tracker->Outages().back().start;
            SKoStreamRecoveryStatus status;
            if (m_stats.recoveryOn && m_extras.Recovery(status)) {
                detail = Format(" (%s, %llu attempts)", RecoveryStateText(status.eState),
                                static_cast<unsigned long long>(status.nReconnectAttempts - m_attemptsBefore));
            }
        } else if (state == LinkState::Silent) {
            // Measured from the last frame, or from the stream's start when none has arrived.
            since = m_tracker->Seconds(now) - (arrivals.anyFrame ? m_tracker->Seconds(arrivals.lastAt) : 0.0);
        }
        m_live.Print(now, m_stats, state, since, detail);
    }

    IKoTarsaDevice* m_device;
    StreamOptions const& m_options;
    StreamStats& m_stats;
    LinkSink& m_sink;
    BlockQueue m_queue;
    LiveLine m_live;
    Output& m_out;
    std::unique_ptr<ProfileWriter> m_writer;
    std::unique_ptr<LinkTracker> m_tracker;
    StreamClock::time_point m_start;
    ArrivalStats m_arrivals;
    StreamDevice m_extras;
    unsigned long long m_attemptsBefore = 0;
};

}  // namespace

nlohmann::json StreamStats::Json() const
{
    nlohmann::json outageList = nlohmann::json::array();
    for (Outage const& outage : outages) {
        // An outage still open is given the stream's length as its present end.
        outageList.push_back(outage.Json(seconds));
    }
    nlohmann::json doc = {{"seconds", seconds},
                          {"received", received},
                          {"profiles", profiles},
                          {"points", points},
                          {"profiles_per_second", ProfilesPerSecond()},
                          {"megabytes_per_second", MegabytesPerSecond()},
                          {"saved_profiles", saved},
                          {"dropped_frames", droppedByDevice + DroppedByTool()},
                          {"dropped_by_device", droppedByDevice},
                          {"dropped_by_tool", DroppedByTool()},
                          {"dropped_queue_full", queueFull},
                          {"not_saved", notSaved},
                          {"past_count", pastCount},
                          {"lost_in_outages", lostInOutages},
                          {"lost_estimated", lostEstimated},
                          {"outages", outageList},
                          {"link", deviceLost ? "lost" : "up"},
                          {"time_stamp_jumps", timeStampJumps},
                          {"time_stamp_jump_notices", jumpNotices},
                          {"first_frame_index", firstFrameIndex},
                          {"last_frame_index", lastFrameIndex}};
    // Readers of the JSON must expect lost_reason and library to be absent: they appear only for a
    // lost device and for known library figures.
    if (deviceLost) {
        doc["lost_reason"] = lostReason;
    }
    doc["recovery"] = recoveryOn;
    if (library.known) {
        doc["library"] = library.Json();
    }
    nlohmann::json silenceList = nlohmann::json::array();
    for (StreamSilence const& silence : silences) {
        silenceList.push_back(
            {{"start_seconds", silence.start}, {"seconds", silence.seconds}, {"frames_missing", silence.framesMissing}});
    }
    doc["silences"] = silenceList;
    return doc;
}

// Returns what the output's fail call returns; the status form is used only when the device gave a
// status to show.
int StreamFailure::Report(Output& out) const
{
    if (hasStatus) {
        return out.FailStatus(static_cast<ExitCode>(code), message, status);
    }
    return out.Fail(static_cast<ExitCode>(code), message);
}

void PrintStreamSummary(Output& out, StreamStats const& s)
{
    out.Line("  profiles          %llu in %.2f s (%.1f profiles/s, %.2f MB/s)", s.profiles, s.seconds,
             s.ProfilesPerSecond(), s.MegabytesPerSecond());
    out.Line("  points            %llu", s.points);
    if (s.pastCount > 0) {
        out.Line("  received          %llu (%llu after the count was reached, not taken)", s.received, s.pastCount);
    } else {
        out.Line("  received          %llu", s.received);
    }
    if (s.saved > 0 || s.notSaved > 0) {
        out.Line("  saved             %llu", s.saved);
    }
    out.Line("  dropped by device %llu (gaps in the frame index)", s.droppedByDevice);
    out.Line("  dropped by tool   %llu (%llu with its queue full, %llu not saved)", s.DroppedByTool(), s.queueFull,
             s.notSaved);
    double outageSeconds = 0;
    for (Outage const& outage : s.outages) {
        // With one outage from 2.0 to 3.5 s and another open since 9.0 s in a 10 s stream, the sum
        // is 1.5 + 1.0 = 2.5 s.
        outageSeconds += outage.Seconds(s.seconds);
    }
    out.Line("  lost in outages   %s%llu (%zu outage%s, %.2f s)", s.lostEstimated ? "about " : "", s.lostInOutages,
             s.outages.size(), s.outages.size() == 1 ? "" : "s", outageSeconds);
    out.Line("  time-stamp jumps  %llu (device object notices %llu)", s.timeStampJumps, s.jumpNotices);
    out.Line("  link at the end   %s (recovery %s)", s.deviceLost ? "lost" : "up", s.recoveryOn ? "on" : "off");
    if (s.library.known) {
        LibraryCounters const& l = s.library;
        out.Line("  device object     %llu result frames, %llu handed out, %llu dropped by the device, %llu link "
                 "losses, %llu reconnects (%.2f s, %llu frames lost), %llu bytes skipped to resynchronise",
                 static_cast<unsigned long long>(l.resultFrames), static_cast<unsigned long long>(l.handedOut),
                 static_cast<unsigned long long>(l.droppedByDevice), static_cast<unsigned long long>(l.linkLosses),
                 static_cast<unsigned long long>(l.reconnects), l.outageSeconds,
                 static_cast<unsigned long long>(l.lostInOutages), static_cast<unsigned long long>(l.resyncBytesSkipped));
    }
}

// From here on Ctrl-C and a termination request no longer end the process by themselves; they only
// count, and nothing here restores the earlier handlers.
void InstallStopSignals()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested()
{
    return g_stopSignals >= 1;
}

bool GiveUpRequested()
{
    return g_stopSignals >= 2;
}

StreamFailure RunStream(IKoTarsaDevice* device, StreamOptions const& options, Output& out, StreamStats& stats)
{
    // Clears figures of an earlier stream, so a failure before the start leaves empty statistics.
    stats = StreamStats{};
    StreamFailure failure;
    std::string error;
    if (!options.folder.empty() && !MakeFolder(options.folder, error)) {
        failure = {kExitFileError, error, false, 0};
        return failure;
    }
    // Declared before the run so that it is destroyed after it.
    SinkRef sink;
    if (!LinkSink::CreateInstance(&sink.sink)) {
        failure = {kExitDeviceStatus, "out of memory", false, 0};
        return failure;
    }
    InstallStopSignals();
    StreamRun run(device, options, out, stats, *sink.sink);
    // Comes before the writer is started, so a refused recovery setting leaves no writer to wind
    // down.
    if (!run.ConfigureRecovery(error)) {
        failure = {kExitDeviceStatus, error, false, 0};
        return failure;
    }
    if (!run.StartWriter(error)) {
        failure = {kExitFileError, error, false, 0};
        return failure;
    }
    return run.Run();
}

}  // namespace tarsactl
