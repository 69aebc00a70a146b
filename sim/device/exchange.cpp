/*
 * Plays one request's exchange as a sequence of frames, each stage of which the script can alter,
 * drop or delay. PlayExchange decides what is sent and in which order, and hands the bytes to a
 * FrameWriter that decides how they are cut into writes. In packed mode the bytes stay queued
 * until a flush, so the code flushes before a pause, a close and the normal end. A false result
 * from a stage ends the exchange at once.
 */
#include "sim/device/exchange.h"

namespace tarsasim {

namespace {

const Triple kBegin{9, 2, 6};
const Triple kEnd{9, 3, 6};

// Writes frames one by one, split, or packed into as few writes as possible.
class FrameWriter {
public:
    // Keeps references, so the connection and the script must outlive the writer.
    FrameWriter(Connection& connection, CommandScript const& script) : m_connection(connection), m_script(script) {}

    bool Raw(std::vector<uint8_t> const& bytes)
    {
        if (bytes.empty()) {
            return true;
        }
        // True here means queued, not sent; a write error shows up in Flush.
        if (m_script.writeMode == WriteMode::kPacked) {
            m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (m_script.writeMode == WriteMode::kSplit) {
            // Pieces of consecutive frames are as far apart as pieces of one.
            const bool pauseFirst = m_wroteAny;
            m_wroteAny = true;
            return m_connection.WriteSplit(bytes, m_script.splitChunk, m_script.splitPauseMs, pauseFirst);
        }
        return m_connection.Write(bytes);
    }
    bool Send(Frame const& frame) { return Raw(EncodeFrame(frame)); }
    // Does nothing in the other modes, where the queue stays empty. The queue is cleared even if
    // the write failed.
    bool Flush()
    {
        if (m_pending.empty()) {
            return true;
        }
        const bool written = m_connection.Write(m_pending);
        m_pending.clear();
        return written;
    }

private:
    Connection& m_connection;
    CommandScript const& m_script;
    std::vector<uint8_t> m_pending;
    bool m_wroteAny = false;
};

// An id of 0 stands for "use the request's id"; a nonzero id is kept, so a script can send a
// foreign one.
Frame WithId(Frame frame, uint32_t uniqueId)
{
    if (frame.uniqueId == 0) {
        frame.uniqueId = uniqueId;
    }
    return frame;
}

// The pause before the end frame, with keep-alive frames if the script asks.
bool PauseBeforeEnd(FrameWriter& writer, CommandScript const& script, uint32_t uniqueId, Sleeper const& sleep)
{
    // With a delay of 250 and an interval of 100 it sleeps 100, 100 and 50 ms and sends two
    // keep-alives; none follows the last sleep.
    int remaining = script.delayBeforeEndMs;
    while (remaining > 0) {
        const int interval = script.keepAliveIntervalMs > 0 && script.keepAliveIntervalMs < remaining
                                 ? script.keepAliveIntervalMs
                                 : remaining;
        if (!sleep(interval)) {
            return false;
        }
        remaining -= interval;
        if (script.keepAliveIntervalMs > 0 && remaining > 0) {
            if (!writer.Send(WithId(script.keepAliveFrame, uniqueId)) || !writer.Flush()) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool PlayExchange(Connection& connection, Frame const& request, CommandReply reply,
                  std::optional<ScriptStep> const& step, Sleeper const& sleep)
{
    const CommandScript script = step ? step->script : CommandScript{};
    const uint32_t id = request.uniqueId;
    // A status in the step wins over the handler's.
    const int32_t status = step && step->status ? *step->status : reply.status;
    FrameWriter writer(connection, script);

    if (!writer.Raw(script.junkBeforeAck)) {
        return false;
    }
    if (script.sendAck) {
        const Triple ack{request.group, request.item, 6};
        if (!writer.Send(MakeFrame(ack, script.ackUniqueId.value_or(id)))) {
            return false;
        }
    }
    if (script.closeAfterAck) {
        // Without this flush a packed acknowledgement would be lost with the close.
        writer.Flush();
        connection.Close();
        return false;
    }
    if (script.sendBegin && !writer.Send(MakeFrame(kBegin, script.beginUniqueId.value_or(id)))) {
        return false;
    }
    for (Frame const& frame : reply.frames) {
        // dropData suppresses the handler's frames, while the script's extra frames below are
        // still sent.
        if (!script.dropData && !writer.Send(WithId(frame, id))) {
            return false;
        }
    }
    for (Frame const& frame : script.extraFrames) {
        if (!writer.Send(WithId(frame, id))) {
            return false;
        }
    }
    if (script.delayBeforeEndMs > 0) {
        // Flushed first, or packed frames would arrive after the pause instead of before it.
        if (!writer.Flush() || !PauseBeforeEnd(writer, script, id, sleep)) {
            return false;
        }
    }
    if (script.sendEnd) {
        std::vector<uint8_t> payload;
        // A scripted payload replaces the status entirely and may have a different length.
        if (script.endPayload) {
            payload = *script.endPayload;
        } else {
            AppendI32(payload, status);
        }
        if (!writer.Send(MakeFrame(kEnd, script.endUniqueId.value_or(id), std::move(payload)))) {
            return false;
        }
    }
    if (script.closeAfterEnd) {
        writer.Flush();
        connection.Close();
        return false;
    }
    return writer.Flush();
}

}  // namespace tarsasim
