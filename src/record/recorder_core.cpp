/*
 * Received frames pass from CKoRecorderTap::OnFrame through Push into a bounded queue, and one
 * thread running _WriteLoop empties that queue into the recording file. Start opens the writer,
 * then creates the thread, and only then lets Push accept frames; Stop reverses this by refusing
 * new frames, letting the thread drain the queue, joining it and closing the file. m_ControlLock
 * serializes Start and Stop, while m_QueueLock guards the queue, its byte total and the stop flag.
 * The counters are atomics, so GetStats can read them during a recording.
 */
#include "record/recorder_core.h"

#include <new>

#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

int64_t Ns(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

int64_t Ns(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

CKoRecorderCore::~CKoRecorderCore()
{
    // The thread holds a raw pointer to this object, so it has to be joined before the members go.
    // When nothing was started, Stop just returns an error code, which is ignored here.
    Stop();
}

void CKoRecorderCore::Push(IKoMemBlock* block, SKoHostReceiveTime const& time)
{
    // Calls outside a recording, or without a block, count neither as seen nor as dropped.
    if (!m_bRecording.load(std::memory_order_acquire) || block == nullptr) {
        return;
    }
    m_nSeen.fetch_add(1, std::memory_order_relaxed);
    uint32_t length = 0;
    {
        // The block is locked only to learn its length and is released before the queue lock is
        // taken, so the two locks are not held together.
        KoLockedMemory memory(block);
        if (!memory.Ok()) {
            m_nDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        length = memory.Length();
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // The flag is tested again because Stop may have cleared it since the first check. A frame
        // may fill the limit exactly: with 268,435,000 bytes queued of 268,435,456, a block of 456
        // bytes is accepted and one of 457 is dropped.
        if (!m_bRecording.load() || m_bStopWriter || m_nQueuedBytes + length > m_nQueueLimit ||
            m_nWriteStatus.load() != 0) {
            m_nDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m_Queue.push_back(SKoQueued{KoRef<IKoMemBlock>::Share(block), Ns(time.steady), Ns(time.wall), length});
        m_nQueuedBytes += length;
    }
    m_QueueWake.notify_one();
}

int CKoRecorderCore::Start(char const* path, SKoRecordingHeadInfo const& head, SKoRecordingOptions const& options)
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    if (m_bRecording.load()) {
        return c_nKoAutoDetecting;
    }
    CKoRecordingWriter::SKoOptions wo;
    wo.bCompress = options.bNoCompress == 0;
    wo.nLevel = options.nLevel != 0 ? options.nLevel : 1;
    if (options.nChunkKBytes != 0) {
        wo.nChunkBytes = options.nChunkKBytes * 1024u;
    }
    // The factor is widened before multiplying, since 5000 ms is already 5,000,000,000 ns, more
    // than 32 bits hold. Zero keeps the writer's own default.
    if (options.nChunkMs != 0) {
        wo.nChunkSpanNs = static_cast<int64_t>(options.nChunkMs) * 1000000;
    }
    auto writer = std::make_unique<CKoRecordingWriter>();
    const int r = writer->Open(path, head, wo);
    if (r != 0) {
        return r;
    }
    // The counters restart only once the file is open, so a failed Open leaves the figures of the
    // previous recording readable.
    m_nSeen = 0;
    m_nDropped = 0;
    m_nWritten = 0;
    m_nRawBytes = 0;
    m_nStoredBytes = 0;
    m_nFileBytes = writer->Stats().nFileBytes;
    m_nWriteStatus = 0;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_nQueueLimit = (options.nQueueMBytes != 0 ? options.nQueueMBytes : 256ull) << 20;
        // An earlier Stop left this flag set; a new thread that saw it with an empty queue would
        // return at once.
        m_bStopWriter = false;
    }
    // The writer has to be in place before the thread runs, because _WriteLoop uses m_pWriter
    // without a lock.
    m_pWriter = std::move(writer);
    KoRef<IKoThread> thread;
    if (!KoKernel::KoCreateThread(thread.Put(), 0xFFFFFFFFu) || !thread ||
        !thread->Start(&CKoRecorderCore::_ThreadProc, "KoRecordWrite", this) || !thread->Run(0)) {
        m_pWriter->Close(0);
        m_pWriter.reset();
        return c_nKoNoMemBlock;
    }
    m_pThread = std::move(thread);
    // Set last, so Push queues nothing until a thread exists to write it.
    m_bRecording.store(true, std::memory_order_release);
    return 0;
}

int CKoRecorderCore::Stop()
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    if (!m_pThread) {
        return c_nKoRecordingNotOpen;
    }
    {
        // Both flags change under the queue lock: a concurrent Push either gets its frame in
        // before this point, and it is still written, or sees the flag and drops it. The writer
        // thread cannot miss the change between testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_bRecording.store(false);
        m_bStopWriter = true;
    }
    m_QueueWake.notify_all();
    m_pThread->Wait(0xFFFFFFFFu);
    m_pThread.Reset();
    // The writer thread wrote what was queued; what remains is the closing.
    const int r = m_pWriter->Close(m_nDropped.load());
    // This refers into the writer, so the figures must be copied before the reset below.
    const CKoRecordingWriter::SKoStats& s = m_pWriter->Stats();
    m_nFileBytes = s.nFileBytes;
    m_nWritten = s.nFrames;
    m_nRawBytes = s.nRawBytes;
    m_nStoredBytes = s.nStoredBytes;
    m_pWriter.reset();
    const int first = m_nWriteStatus.load();
    // The first write error outranks the result of closing.
    return first != 0 ? first : r;
}

unsigned int CKoRecorderCore::_ThreadProc(void* user, IKoEvent*)
{
    static_cast<CKoRecorderCore*>(user)->_WriteLoop();
    return 0;
}

void CKoRecorderCore::_WriteLoop()
{
    std::vector<SKoQueued> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_QueueLock);
            m_QueueWake.wait(lock, [this] { return m_bStopWriter || !m_Queue.empty(); });
            // A stop request alone does not end the loop; frames still queued are taken and
            // written first.
            if (m_Queue.empty() && m_bStopWriter) {
                return;
            }
            batch.swap(m_Queue);
        }
        uint64_t bytes = 0;
        for (SKoQueued& q : batch) {
            bytes += q.nLength;
            if (m_nWriteStatus.load() != 0) {
                m_nDropped.fetch_add(1);
                continue;
            }
            // A block that cannot be locked keeps this error and is handled like a failed write,
            // which ends writing for the rest of the recording.
            int r = c_nKoNoMemBlock;
            {
                KoLockedMemory memory(q.pBlock.Get());
                if (memory.Ok()) {
                    r = m_pWriter->AddFrame(q.nMonoNs, q.nWallNs, memory.Data(), q.nLength);
                }
            }
            if (r != 0) {
                // The file failed: what follows cannot be written either.
                m_nWriteStatus.store(r);
                m_nDropped.fetch_add(1);
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Recording: writing failed (%d); frames are dropped", r);
            }
        }
        // The block references go before their bytes are subtracted, so the queue limit also
        // covers the batch being written.
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(m_QueueLock);
            m_nQueuedBytes -= bytes;
        }
        const CKoRecordingWriter::SKoStats& s = m_pWriter->Stats();
        m_nWritten.store(s.nFrames);
        m_nRawBytes.store(s.nRawBytes);
        m_nStoredBytes.store(s.nStoredBytes);
        m_nFileBytes.store(s.nFileBytes);
    }
}

// The values are loaded one after another, so during a recording they need not belong to the same
// instant.
void CKoRecorderCore::GetStats(SKoRecordingStats& stats)
{
    stats.nFramesSeen = m_nSeen.load();
    stats.nFramesWritten = m_nWritten.load();
    stats.nFramesDropped = m_nDropped.load();
    stats.nRawBytes = m_nRawBytes.load();
    stats.nStoredBytes = m_nStoredBytes.load();
    stats.nFileBytes = m_nFileBytes.load();
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        stats.nQueuedBytes = m_nQueuedBytes;
    }
    stats.nWriteStatus = m_nWriteStatus.load();
    stats.bRecording = m_bRecording.load() ? 1 : 0;
}

// ---- the tap -----------------------------------------------------------------------

bool CKoRecorderTap::CreateInstance(IKoTCPClient* inner, std::shared_ptr<CKoRecorderCore> core,
                                    IKoTCPClient** client)
{
    if (client == nullptr) {
        return false;
    }
    CKoRecorderTap* created = new (std::nothrow) CKoRecorderTap(std::move(core));
    if (created != nullptr && !created->_Init(inner)) {
        // The output pointer and the return value both come from created, so a failed _Init relies
        // on this call leaving it null.
        KoSafeRelease(&created);
    }
    *client = created;
    return created != nullptr;
}

void CKoRecorderTap::OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time)
{
    m_pCore->Push(block, time);
    DeliverFrame(block);
}
