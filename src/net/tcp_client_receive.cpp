// The receive side of CKoTCPClient: the receive thread's loop, one read and
// the frames it completes, and the waiting caller's turn at the socket
// (net/tcp_caller_receive.h).
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include "foundation/deadline.h"
#include "foundation/futex.h"
#include "foundation/no_throw.h"
#include "net/socket_wait.h"
#include "net/tcp_client.h"
#include "net/tcp_read_state.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

using Clock = std::chrono::steady_clock;

const int c_nWaitMilliseconds = 1000;  // a read's longest wait (the socket's receive time-out)
// Bytes that may follow the frame being received in the same read: the next
// frames of a command's reply (acknowledgement, begin, data, end) and the
// start of a large one. The rest of a large frame is read straight into its
// block, so at most this much of a frame is copied.
const uint32_t c_nStagingBytes = 16384;
// The longest frame read in place at a frame's start (a block of the last
// large frame's length, offered before its header is known): a wrong guess
// costs a copy of what the read put there, so the guess is bounded.
const uint32_t c_nInPlaceMaxBytes = 1u << 20;
// Frames a caller's read may hand back without growing its list.
const size_t c_nHandBackReserve = 64;
// The receive thread's longest time away from a socket whose token it gave
// up or found taken: a caller that took the token keeps it only while it
// waits, and in the gaps between its waits the frames stay in the socket
// this long at most before the receive thread reads them.
const int64_t c_nParkNanoseconds = 2000000;
// A follower's longest sleep: its goal may be met by something other than
// a frame (a Shutdown stopping a command), which wakes no one here.
const int64_t c_nFollowNanoseconds = 100000000;
// _LeadOnCaller's answer when the frames went back to the receive thread.
const int c_nHandedBack = 2;

// Who holds the reader token.
const int c_nReaderFree = 0;
const int c_nReaderThread = 1;
const int c_nReaderCaller = 2;

thread_local bool t_bTCPReceiveThread = false;
// The client whose token this thread holds as a caller (null: none): such a
// thread does not wait for itself (a notice's sink that sends a command).
thread_local CKoTCPClient const* t_pReading = nullptr;

class CKoReadingMark {
public:
    explicit CKoReadingMark(CKoTCPClient const* client) : m_previous(t_pReading) { t_pReading = client; }
    ~CKoReadingMark() { t_pReading = m_previous; }
    CKoReadingMark(CKoReadingMark const&) = delete;
    CKoReadingMark& operator=(CKoReadingMark const&) = delete;

private:
    CKoTCPClient const* m_previous;
};

}  // namespace

bool KoIsTCPReceiveThread() { return t_bTCPReceiveThread; }

bool CKoTCPClient::_TakeReader(int who)
{
    // Sequentially consistent, as the stop it is tested against: DisConnect
    // marks the stop and then looks at the token, a caller takes the token
    // and then looks at the stop, and one of the two sees the other.
    int expected = c_nReaderFree;
    return m_nReader.compare_exchange_strong(expected, who, std::memory_order_seq_cst);
}

void CKoTCPClient::_ReleaseReader()
{
    m_nReader.store(c_nReaderFree, std::memory_order_seq_cst);
    _WakeFollowers();
}

void CKoTCPClient::_WakeFollowers()
{
    if (m_nFollowers.load(std::memory_order_seq_cst) > 0) {
        KoFutexWake(m_nProgress, INT_MAX);
    }
}

void CKoTCPClient::_WakeReceiveThread() { KoFutexWake(m_nRecvPark, 1); }

bool CKoTCPClient::_PrepareReading(int socketFd)
{
    std::unique_ptr<SKoTCPReadState> state(new (std::nothrow) SKoTCPReadState(m_pPool.Get()));
    if (state == nullptr) {
        return false;
    }
    // Without its staging buffer or hand-back list the reading still works:
    // each read then takes only what the frame being received still lacks,
    // and no caller receives.
    const bool spaced = KoCallNoThrow(false, [&state] {
        state->staging.resize(c_nStagingBytes);
        state->handBack.reserve(c_nHandBackReserve);
        return true;
    });
    if (!spaced) {
        state->staging.clear();
    }
    // The wait for bytes is the read itself (one system call per readiness
    // instead of a poll and a read), bounded by a receive time-out so that
    // the loop still looks at its stop every c_nWaitMilliseconds; DisConnect's
    // shutdown ends a read in progress at once. A socket that refuses the
    // time-out, or reading without the staging buffer, waits in poll first.
    const timeval readTimeOut{c_nWaitMilliseconds / 1000, (c_nWaitMilliseconds % 1000) * 1000};
    state->waitInRead = !state->staging.empty() &&
                        setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &readTimeOut, sizeof(readTimeOut)) == 0;
    m_pRead = std::move(state);
    m_pCallerDelivery = spaced ? dynamic_cast<IKoCallerDelivery*>(m_pNotify) : nullptr;
    m_nReader.store(c_nReaderFree);
    m_bReaderStop.store(false);
    m_bReaderEnded.store(false);
    return true;
}

void CKoTCPClient::_AwaitCallerReader()
{
    // The stop came first (m_bReaderStop): a caller that takes the token
    // from now on lets it go at once. One that reads now was woken by the
    // shutdown; the wait is bounded as the receive thread's join is.
    if (t_pReading != this) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(2000);
        while (m_nReader.load(std::memory_order_seq_cst) == c_nReaderCaller && Clock::now() < end) {
            const uint32_t seen = m_nProgress.load(std::memory_order_acquire);
            m_nFollowers.fetch_add(1, std::memory_order_seq_cst);
            if (m_nReader.load(std::memory_order_seq_cst) == c_nReaderCaller) {
                KoFutexWait(m_nProgress, seen, 1000000);
            }
            m_nFollowers.fetch_sub(1, std::memory_order_seq_cst);
        }
    }
    m_bReaderEnded.store(true);
    KoFutexWake(m_nProgress, INT_MAX);
}

unsigned int CKoTCPClient::_RecvThreadProc(void* user, IKoEvent* stopEvent)
{
    t_bTCPReceiveThread = true;
    static_cast<CKoTCPClient*>(user)->_RecvLoop(stopEvent);
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Exit TCP Recv");
    return 0;
}

void CKoTCPClient::_StartFrame(SKoTCPReadState& s)
{
    if (s.cutter.AtFrameStart()) {
        s.cutter.SetProtocol(_CurrentProtocol());
        s.cutter.SetMaxFrameLength(m_nMaxFrameLength.load(std::memory_order_relaxed));
    }
}

void CKoTCPClient::_Deliver(SKoTCPReadState& s, KoRef<IKoMemBlock> const& frame, IKoCallerDelivery* caller)
{
    if (caller != nullptr && (s.handingBack || !caller->CanDeliverOnCaller(frame.Get()))) {
        s.handingBack = true;
        s.handBack.push_back(frame);
        return;
    }
    if (m_pNotify != nullptr) {
        try {
            m_pNotify->OnReceiveData(frame.Get());
        } catch (std::bad_alloc const&) {
            // The receiving outlives an exhausted host: the frame is dropped.
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "TCP Recv Out Of Memory, Frame Dropped");
        }
    }
}

CKoFrameCutter::EKoCutEvent CKoTCPClient::_DeliverCut(SKoTCPReadState& s, CKoFrameCutter::EKoCutEvent event,
                                                      IKoCallerDelivery* caller)
{
    // A false frame's bytes are cut again: they may hold several frames.
    while (event == CKoFrameCutter::KoCut_Frame) {
        _PublishCutterCounts(s.cutter);
        const uint32_t length = s.cutter.FrameLength();
        if (length > s.staging.size() && length <= c_nInPlaceMaxBytes) {
            s.expected = length;
        }
        const KoRef<IKoMemBlock> frame = KoRef<IKoMemBlock>::Adopt(s.cutter.TakeFrame());
        _Deliver(s, frame, caller);
        event = s.cutter.Next();
    }
    return event;
}

CKoFrameCutter::EKoCutEvent CKoTCPClient::_Feed(SKoTCPReadState& s, unsigned char const* bytes, uint32_t left,
                                                CKoFrameCutter::EKoCutEvent event, IKoCallerDelivery* caller)
{
    while (left > 0 && event == CKoFrameCutter::KoCut_NeedMore) {
        _StartFrame(s);
        uint32_t room = 0;
        unsigned char* area = s.cutter.WriteArea(&room);
        if (area == nullptr || room == 0) {
            return CKoFrameCutter::KoCut_NoBlock;
        }
        const uint32_t count = left < room ? left : room;
        std::memcpy(area, bytes, count);
        bytes += count;
        left -= count;
        event = _DeliverCut(s, s.cutter.Commit(count), caller);
    }
    return event;
}

CKoTCPClient::EKoRead CKoTCPClient::_ReadOnce(SKoTCPReadState& s, EKoReadWait wait, IKoCallerDelivery* caller)
{
    const int socketFd = m_nSocket.load();
    CKoFrameCutter& cutter = s.cutter;
    const uint32_t stagingBytes = static_cast<uint32_t>(s.staging.size());

    // One read per readiness: the rest of the frame being received goes
    // straight into its block (or its header), what follows into the
    // staging buffer, from which the frames are cut. In lose-data mode
    // everything goes to the staging buffer and is dropped.
    bool lose = m_nLoseData.load() != 0;
    iovec parts[3] = {};
    int partCount = 0;
    uint32_t capacity = 0;
    if (lose) {
        // A frame cut off half-way must not be completed with later bytes.
        cutter.Reset();
    }
    // A wait at a frame's start reads into the staging buffer (or a block
    // in place) alone, and the framing and the lose-data flag are taken
    // once the bytes are there: a change made during the wait applies to
    // them, as it did when the wait came before the read (only a header's
    // few bytes are copied for it).
    const bool waitInThisRead = wait == KoReadWait_InRead;
    const bool afterWait = wait != KoReadWait_None;
    const bool waitAtFrameStart = afterWait && cutter.AtFrameStart();
    if (!lose && !waitAtFrameStart) {
        _StartFrame(s);
        unsigned char* area = cutter.WriteArea(&capacity);
        parts[partCount++] = iovec{area, capacity};
    }
    // The frame this wait ends, received in place (see `expected`).
    KoLockedMemory spareArea;
    uint32_t spareBytes = 0;
    if (!lose && waitAtFrameStart && s.expected > 0) {
        if (s.spare && s.spareLength != s.expected) {
            s.spare.Reset();
        }
        if (!s.spare) {
            KoCallNoThrow(false, [&] { return m_pPool->Allocate(s.expected, s.spare.Put()); });
            s.spareLength = s.expected;
        }
        if (s.spare && spareArea.Lock(s.spare.Get()) && spareArea.Data() != nullptr &&
            spareArea.Length() == s.expected) {
            parts[partCount++] = iovec{spareArea.Data(), s.expected};
            spareBytes = s.expected;
        } else {
            // No such block: frames are cut from the staging buffer
            // until the next long one sets a length again.
            spareArea.UnLock();
            s.spare.Reset();
            s.expected = 0;
        }
    }
    if (stagingBytes > 0) {
        parts[partCount++] = iovec{s.staging.data(), stagingBytes};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(partCount);
    const ssize_t result = recvmsg(socketFd, &message, waitInThisRead ? 0 : MSG_DONTWAIT);
    if (result < 0 && KoIsRetryable(errno)) {
        s.dataLeft = false;  // drained (or the wait timed out): wait again
        return KoRead_None;
    }
    // A stop asked for during the wait ends the reading before its bytes
    // are handed on (the shutdown that follows it may let them through).
    if (afterWait && m_bReaderStop.load()) {
        return KoRead_Stopped;
    }
    if (result <= 0) {
        // Readable without bytes: the peer closed the connection or the
        // socket failed.
        s.failure = result == 0 ? "Broken Recv Closed" : "Broken RecvLength";
        s.failureValue = result;
        return KoRead_Failed;
    }
    const uint32_t received = static_cast<uint32_t>(result);
    // A full read may have left bytes behind: read again before waiting.
    s.dataLeft = received == capacity + spareBytes + stagingBytes;
    if (waitAtFrameStart) {
        lose = m_nLoseData.load() != 0;
    }
    if (lose) {
        cutter.Reset();  // with the part of a frame this read may have added
        return KoRead_Bytes;
    }

    CKoFrameCutter::EKoCutEvent event = CKoFrameCutter::KoCut_NoBlock;
    try {
        const uint32_t direct = received < capacity ? received : capacity;
        event = _DeliverCut(s, cutter.Commit(direct), caller);
        uint32_t left = received - direct;
        // The bytes read in place: the frame itself when its header says
        // so, else cut like staged bytes.
        const uint32_t inPlace = left < spareBytes ? left : spareBytes;
        if (inPlace > 0) {
            left -= inPlace;
            _StartFrame(s);
            spareArea.UnLock();
            CKoFrameCutter::EKoCutEvent adopted = CKoFrameCutter::KoCut_NeedMore;
            if (event == CKoFrameCutter::KoCut_NeedMore && cutter.Adopt(s.spare.Get(), inPlace, &adopted)) {
                s.spare.Reset();  // the frame's now
                event = _DeliverCut(s, adopted, caller);
            } else if (spareArea.Lock(s.spare.Get()) && spareArea.Length() == spareBytes) {
                event = _Feed(s, spareArea.Data(), inPlace, event, caller);
                spareArea.UnLock();
            } else {
                event = CKoFrameCutter::KoCut_NoBlock;  // a block that no longer gives its bytes
            }
        }
        // The staged bytes, through the cutter's areas as they open.
        event = _Feed(s, s.staging.data(), left, event, caller);
    } catch (std::bad_alloc const&) {
        // A pool that throws instead of refusing: no block either.
        event = CKoFrameCutter::KoCut_NoBlock;
    }
    _PublishCutterCounts(cutter);
    if (event == CKoFrameCutter::KoCut_NoBlock) {
        s.failure = "Broken Recv Block";
        s.failureValue = cutter.FrameLength();
        return KoRead_Failed;
    }
    return KoRead_Bytes;
}

void CKoTCPClient::_RecvLoop(IKoEvent* stopEvent)
{
    SKoTCPReadState& s = *m_pRead;
    const int socketFd = m_nSocket.load();
    // Whether this thread holds the token, and whether it just gave it to a
    // caller (then it stays away from the socket for a while).
    bool holding = false;
    bool yielded = false;
    for (;;) {
        if (m_bReaderStop.load()) {
            break;
        }
        if (!holding) {
            if (yielded || !_TakeReader(c_nReaderThread)) {
                const uint32_t seen = m_nRecvPark.load(std::memory_order_acquire);
                if (yielded || m_nReader.load() != c_nReaderFree) {
                    KoFutexWait(m_nRecvPark, seen, c_nParkNanoseconds);
                }
                yielded = false;
                if (stopEvent != nullptr && stopEvent->Wait(0)) {
                    break;
                }
                continue;
            }
            holding = true;
            // What a caller's read left: the frames it handed back first,
            // then the failure it met.
            if (!s.handBack.empty()) {
                for (KoRef<IKoMemBlock> const& frame : s.handBack) {
                    _Deliver(s, frame, nullptr);
                }
                s.handBack.clear();
                _WakeFollowers();
            }
            s.handingBack = false;
            if (s.failure != nullptr) {
                break;
            }
        }

        EKoReadWait wait = KoReadWait_None;
        if (!s.dataLeft) {
            wait = KoReadWait_InRead;
            if (!s.waitInRead) {
                const int ready = KoWaitSocket(socketFd, POLLIN, c_nWaitMilliseconds);
                if (ready == 0) {
                    continue;
                }
                if (ready < 0) {
                    s.failure = "Broken Recv Select";
                    s.failureValue = ready;
                    break;
                }
                wait = KoReadWait_Polled;
            }
        }
        const EKoRead read = _ReadOnce(s, wait, nullptr);
        if (read == KoRead_Stopped || read == KoRead_Failed) {
            break;
        }
        // A caller waits to read: the socket is its, once drained, until it
        // has what it waits for. Followers look at what each read brought
        // (their result may be the first of a long burst).
        if (!s.dataLeft && m_nWantLead.load(std::memory_order_seq_cst) > 0) {
            _ReleaseReader();
            holding = false;
            yielded = true;
        } else if (read == KoRead_Bytes) {
            _WakeFollowers();
        }
    }
    m_bReaderEnded.store(true);
    if (holding) {
        m_nReader.store(c_nReaderFree, std::memory_order_seq_cst);
    }
    KoFutexWake(m_nProgress, INT_MAX);

    // A failure seen after DisConnect asked the thread to stop (its shutdown
    // ends the stream) is the disconnect itself, not a broken connection.
    if (s.failure != nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "%s %lld", s.failure, s.failureValue);
        if (!m_bReaderStop.load()) {
            _ReportBroken();
        }
    } else {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Exit TCP Recv Thread");
    }
}

int CKoTCPClient::ReceiveUntil(IKoCallerGoal& goal, unsigned int milliseconds)
{
    if (m_pCallerDelivery == nullptr || t_pReading == this || t_bTCPReceiveThread) {
        return KoCallerReceive_Unavailable;
    }
    const CKoDeadline deadline(milliseconds);
    // A caller whose frames went back to the receive thread follows from
    // then on: the receive thread hands on the rest in order.
    bool mayLead = true;
    for (;;) {
        if (goal.Reached()) {
            return KoCallerReceive_Reached;
        }
        if (m_bReaderEnded.load() || m_bReaderStop.load() || m_nSocket.load() < 0) {
            return KoCallerReceive_Unavailable;
        }
        const int64_t left = deadline.LeftNs();
        if (left <= 0) {
            return KoCallerReceive_TimedOut;
        }
        if (mayLead && _TakeReader(c_nReaderCaller)) {
            const int led = _LeadOnCaller(goal, deadline);
            if (led != c_nHandedBack) {
                return led;
            }
            mayLead = false;
            continue;
        }
        m_nFollowers.fetch_add(1, std::memory_order_seq_cst);
        if (mayLead) {
            m_nWantLead.fetch_add(1, std::memory_order_seq_cst);
        }
        const uint32_t seen = m_nProgress.load(std::memory_order_acquire);
        if ((!mayLead || m_nReader.load() != c_nReaderFree) && !m_bReaderEnded.load() && !goal.Reached()) {
            KoFutexWait(m_nProgress, seen, left < c_nFollowNanoseconds ? left : c_nFollowNanoseconds);
        }
        if (mayLead) {
            m_nWantLead.fetch_sub(1, std::memory_order_seq_cst);
        }
        m_nFollowers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

int CKoTCPClient::_LeadOnCaller(IKoCallerGoal& goal, CKoDeadline const& deadline)
{
    // DisConnect marks the stop before it looks at the token: either it sees
    // this caller reading (and waits for it), or the caller sees the stop.
    if (m_bReaderStop.load(std::memory_order_seq_cst)) {
        _ReleaseReader();
        return KoCallerReceive_Unavailable;
    }
    SKoTCPReadState& s = *m_pRead;
    if (s.failure != nullptr || !s.handBack.empty()) {
        _ReleaseReader();
        _WakeReceiveThread();
        return c_nHandedBack;
    }
    const CKoReadingMark mark(this);
    const int socketFd = m_nSocket.load();
    for (;;) {
        EKoReadWait wait = KoReadWait_None;
        if (!s.dataLeft) {
            // The read waits in itself when the caller may wait as long as
            // the socket's receive time-out; a shorter wait is a readiness
            // wait first.
            const int64_t left = deadline.LeftNs();
            const int64_t longest = static_cast<int64_t>(c_nWaitMilliseconds) * 1000000;
            if (s.waitInRead && left >= longest) {
                wait = KoReadWait_InRead;
            } else {
                // Whole milliseconds, rounded up, at most one wait's (an
                // endless deadline leaves INT64_MAX, which must not be rounded).
                const int ms = left <= 0 ? 0
                               : left >= longest ? c_nWaitMilliseconds
                                                 : static_cast<int>((left + 999999) / 1000000);
                const int ready = KoWaitSocket(socketFd, POLLIN, ms);
                if (ready < 0) {
                    s.failure = "Broken Recv Select";
                    s.failureValue = ready;
                    _ReleaseReader();
                    _WakeReceiveThread();
                    return KoCallerReceive_Unavailable;
                }
                wait = ready == 0 ? KoReadWait_None : KoReadWait_Polled;
                if (ready == 0) {
                    if (m_bReaderStop.load()) {
                        _ReleaseReader();
                        return KoCallerReceive_Unavailable;
                    }
                    if (deadline.Passed()) {
                        _ReleaseReader();
                        return goal.Reached() ? KoCallerReceive_Reached : KoCallerReceive_TimedOut;
                    }
                    continue;
                }
            }
        }
        const EKoRead read = _ReadOnce(s, wait, m_pCallerDelivery);
        if (read == KoRead_Stopped) {
            _ReleaseReader();
            return KoCallerReceive_Unavailable;
        }
        if (read == KoRead_Failed || !s.handBack.empty()) {
            // The receive thread hands on what came back and reports the failure.
            _ReleaseReader();
            _WakeReceiveThread();
            return read == KoRead_Failed ? KoCallerReceive_Unavailable : c_nHandedBack;
        }
        const bool reached = goal.Reached();
        if (reached || m_bReaderStop.load() || deadline.Passed()) {
            _ReleaseReader();
            if (reached) {
                return KoCallerReceive_Reached;
            }
            return m_bReaderStop.load() ? KoCallerReceive_Unavailable : KoCallerReceive_TimedOut;
        }
        if (read == KoRead_Bytes) {
            _WakeFollowers();  // what this read brought may be theirs
        }
    }
}
