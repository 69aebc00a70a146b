// CKoRecorderCore: what the recorder's taps share: whether recording runs,
// the bounded queue of received frames and the writer thread that empties
// it into a CKoRecordingWriter.
//
// A tap (one per connection of the device) calls Push on the receive
// thread: it keeps a reference to the frame's block, never copies it, and
// never waits: under the queue lock it only appends, or counts the frame as
// dropped when the queue holds its limit of bytes. The writer thread takes
// the whole queue at once and writes it outside the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>
#include <memory>
#include <mutex>

#include "foundation/ko_ref.h"
#include "net/tcp_client_decorator.h"
#include "record/recording_writer.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/record/recorder.h"

class CKoRecorderCore {
public:
    CKoRecorderCore() = default;
    ~CKoRecorderCore();
    CKoRecorderCore(CKoRecorderCore const&) = delete;
    CKoRecorderCore& operator=(CKoRecorderCore const&) = delete;

    // Receive thread.
    void Push(IKoMemBlock* block, SKoHostReceiveTime const& time);

    int Start(char const* path, SKoRecordingHeadInfo const& head, SKoRecordingOptions const& options);
    int Stop();
    bool IsRecording() const { return m_bRecording.load(); }
    void GetStats(SKoRecordingStats& stats);

private:
    struct SKoQueued {
        KoRef<IKoMemBlock> pBlock;
        int64_t nMonoNs;
        int64_t nWallNs;
        uint32_t nLength;
    };
    static unsigned int _ThreadProc(void* user, IKoEvent* stopEvent);
    void _WriteLoop();

    std::atomic<bool> m_bRecording{false};
    std::mutex m_ControlLock;  // Start / Stop
    std::unique_ptr<CKoRecordingWriter> m_pWriter;  // the writer thread's while it runs
    KoRef<IKoThread> m_pThread;

    std::mutex m_QueueLock;
    std::condition_variable m_QueueWake;
    std::vector<SKoQueued> m_Queue;
    uint64_t m_nQueuedBytes = 0;
    uint64_t m_nQueueLimit = 256ull << 20;
    bool m_bStopWriter = false;

    std::atomic<uint64_t> m_nSeen{0};
    std::atomic<uint64_t> m_nDropped{0};
    std::atomic<uint64_t> m_nWritten{0};
    std::atomic<uint64_t> m_nRawBytes{0};
    std::atomic<uint64_t> m_nStoredBytes{0};
    std::atomic<uint64_t> m_nFileBytes{0};
    std::atomic<int32_t> m_nWriteStatus{0};
};

// The wrapper around one connection's TCP client: hands every frame to the
// core and then on to the device unchanged.
class CKoRecorderTap : public CKoTCPClientDecorator {
public:
    static bool CreateInstance(IKoTCPClient* inner, std::shared_ptr<CKoRecorderCore> core, IKoTCPClient** client);

protected:
    void OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time) override;

private:
    explicit CKoRecorderTap(std::shared_ptr<CKoRecorderCore> core) : m_pCore(std::move(core)) {}
    ~CKoRecorderTap() override = default;
    std::shared_ptr<CKoRecorderCore> m_pCore;
};
