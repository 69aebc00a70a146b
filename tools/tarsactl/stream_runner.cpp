#include "stream_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>

#include "profile.h"
#include "profile_files.h"

namespace tarsactl {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int)
{
    g_stopRequested = 1;
}

// Profiles waiting for the host thread. The callback only queues (and counts):
// the device calls it on its receive thread with its detect lock held.
constexpr size_t kQueueLimit = 512;

class BlockQueue : public IKoEyeDeviceDataCallBack {
public:
    ~BlockQueue()
    {
        for (IKoLaserEyeResultBlock* block : m_blocks) {
            block->Release();
        }
    }
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        if (block == nullptr) {
            return;
        }
        const unsigned long long frameIndex = block->GetFrameIndex();
        const unsigned long long stamp = block->GetTimeStamp();
        std::lock_guard<std::mutex> lock(m_lock);
        _Follow(frameIndex, stamp);
        if (m_blocks.size() >= kQueueLimit) {
            ++m_stats.droppedByHost;
            return;
        }
        block->AddRef();
        m_blocks.push_back(block);
        m_ready.notify_one();
    }
    // The oldest block (one reference for the caller) or null after the wait.
    IKoLaserEyeResultBlock* Take(int waitMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_ready.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_blocks.empty(); });
        if (m_blocks.empty()) {
            return nullptr;
        }
        IKoLaserEyeResultBlock* block = m_blocks.front();
        m_blocks.pop_front();
        return block;
    }
    // The figures of every frame that arrived, taken or dropped: dropped by
    // the device (gaps in the frame index), dropped here, time-stamp jumps.
    StreamStats Arrivals()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stats;
    }

private:
    void _Follow(unsigned long long frameIndex, unsigned long long stamp)
    {
        if (m_arrived > 0) {
            if (frameIndex > m_stats.lastFrameIndex + 1) {
                m_stats.droppedByDevice += frameIndex - m_stats.lastFrameIndex - 1;
            }
            // An interval unlike the first one by more than the first one, or a
            // stamp going back, is a jump.
            if (stamp < m_lastStamp) {
                ++m_stats.timeStampJumps;
            } else {
                const unsigned long long step = stamp - m_lastStamp;
                if (m_nominal == 0) {
                    m_nominal = step;
                } else if ((step > m_nominal ? step - m_nominal : m_nominal - step) > m_nominal) {
                    ++m_stats.timeStampJumps;
                }
            }
        } else {
            m_stats.firstFrameIndex = frameIndex;
        }
        ++m_arrived;
        m_lastStamp = stamp;
        m_stats.lastFrameIndex = frameIndex;
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<IKoLaserEyeResultBlock*> m_blocks;
    StreamStats m_stats;  // the arrival figures only
    unsigned long long m_arrived = 0;
    unsigned long long m_lastStamp = 0;
    unsigned long long m_nominal = 0;
};

// Counts the device object's time-stamp jump notices (code 8).
class JumpCounter : public IKoDeviceNotify {
public:
    void OnDeviceNotify(IKoDevice*, unsigned int code) override
    {
        if (code == 8) {
            ++jumps;
        }
    }
    std::atomic<unsigned long long> jumps{0};
};

void TakeArrivals(StreamStats& stats, StreamStats const& arrivals)
{
    stats.droppedByDevice = arrivals.droppedByDevice;
    stats.droppedByHost = arrivals.droppedByHost;
    stats.timeStampJumps = arrivals.timeStampJumps;
    stats.firstFrameIndex = arrivals.firstFrameIndex;
    stats.lastFrameIndex = arrivals.lastFrameIndex;
}

void PrintLive(Output& out, StreamStats const& stats, bool tty)
{
    if (out.json) {
        return;
    }
    std::printf("%s%6.1f s  %8llu profiles  %8.1f profiles/s  %7.2f MB/s  dropped %llu  time-stamp jumps %llu%s",
                tty ? "\r" : "", stats.seconds, stats.profiles, stats.ProfilesPerSecond(),
                stats.MegabytesPerSecond(), stats.droppedByDevice + stats.droppedByHost, stats.timeStampJumps,
                tty ? "" : "\n");
    std::fflush(stdout);
}

}  // namespace

nlohmann::json StreamStats::Json() const
{
    return {{"seconds", seconds},
            {"profiles", profiles},
            {"points", points},
            {"profiles_per_second", ProfilesPerSecond()},
            {"megabytes_per_second", MegabytesPerSecond()},
            {"dropped_frames", droppedByDevice + droppedByHost},
            {"dropped_by_device", droppedByDevice},
            {"dropped_by_host", droppedByHost},
            {"time_stamp_jumps", timeStampJumps},
            {"time_stamp_jump_notices", jumpNotices},
            {"first_frame_index", firstFrameIndex},
            {"last_frame_index", lastFrameIndex},
            {"saved_profiles", saved}};
}

void InstallStopSignals()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested()
{
    return g_stopRequested != 0;
}

int RunStream(IKoTarsaDevice* device, StreamOptions const& options, Output& out, StreamStats& stats)
{
    stats = StreamStats{};
    std::string error;
    if (!options.folder.empty() && !MakeFolder(options.folder, error)) {
        return out.Fail(kExitFileError, error);
    }
    BlockQueue queue;
    JumpCounter* notices = new JumpCounter();  // counted: the device holds a reference while it is set
    device->SetNotify(notices);
    InstallStopSignals();

    using Clock = std::chrono::steady_clock;
    int status = device->BeginGetAutoDetect(&queue, nullptr);
    if (status != 0) {
        device->SetNotify(nullptr);
        notices->Release();
        return out.FailStatus(kExitDeviceStatus, "starting continuous detection failed", status);
    }
    const Clock::time_point start = Clock::now();
    const bool tty = isatty(fileno(stdout)) != 0;
    Clock::time_point lastLine = start;
    int exitCode = kExitOk;

    while (!StopRequested()) {
        stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (stats.seconds >= options.seconds || (options.count != 0 && stats.profiles >= options.count)) {
            break;
        }
        IKoLaserEyeResultBlock* block = queue.Take(50);
        if (block != nullptr && options.takeBlock) {
            int count = 0;
            block->Get3DResult(KoResultData3DPosition, count);
            const bool taken = options.takeBlock(block, error);
            block->Release();
            ++stats.profiles;
            stats.points += static_cast<unsigned long long>(count > 0 ? count : 0);
            stats.bytes += static_cast<unsigned long long>(count > 0 ? count : 0) * sizeof(SKoNL3DPosition);
            if (!taken) {
                exitCode = kExitFileError;
                break;
            }
        } else if (block != nullptr) {
            Profile profile;
            profile.TakeFrom(block);
            block->Release();
            ++stats.profiles;
            stats.points += profile.points.size();
            stats.bytes += profile.points.size() * sizeof(SKoNL3DPosition);
            if (!options.folder.empty()) {
                char stem[64];
                std::snprintf(stem, sizeof(stem), "profile_%06llu", stats.profiles);
                WrittenFiles files;
                if (!WriteProfileFiles(options.folder, stem, profile, options.csv, files, error)) {
                    exitCode = kExitFileError;
                    break;
                }
                ++stats.saved;
            }
        }
        TakeArrivals(stats, queue.Arrivals());
        if (options.live && std::chrono::duration<double>(Clock::now() - lastLine).count() >= (tty ? 0.25 : 1.0)) {
            lastLine = Clock::now();
            PrintLive(out, stats, tty);
        }
    }
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    status = device->EndGetAutoDetect();
    if (status != 0) {
        device->Close();  // no frame may reach the callback after the queue is gone
    }
    TakeArrivals(stats, queue.Arrivals());
    stats.jumpNotices = notices->jumps.load();
    device->SetNotify(nullptr);
    notices->Release();
    if (options.live && tty && !out.json) {
        PrintLive(out, stats, tty);  // finishes the line it kept rewriting
        std::printf("\n");
    }
    if (exitCode == kExitFileError) {
        return out.Fail(kExitFileError, error);
    }
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, "stopping continuous detection failed", status);
    }
    return kExitOk;
}

}  // namespace tarsactl
