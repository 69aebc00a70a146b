/*
 * Plays a recording through a simulator as if the device were sending it. A replaced command
 * handler notes when detection goes on or off, and a worker thread waits for that, then sends the
 * stream frames at their recorded spacing. The two sides share the flags and the start counter
 * under m_lock and wake each other through m_changed. Open must succeed before the other methods
 * are used, since they read m_pFile unchecked, and ApplyIdentity belongs before Attach.
 */
#include "replay_stream.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "sim/model/detection_model.h"
#include "sim/model/device_state.h"
#include "tarsa/status.h"

namespace tarsactl {

namespace {

// The frames a device sends on its own while it detects: continuous results,
// streamed images and the object notices. The replies to the recording
// host's commands are the simulator's own business.
bool IsStreamFrame(uint8_t const* data, uint32_t length)
{
    tarsasim::Frame frame;
    if (tarsasim::DecodeFrame(data, length, frame) != tarsasim::DecodeResult::kOk) {
        return false;
    }
    const int g = frame.group, i = frame.item, a = frame.action;
    // Group 5 item 18 with action 4 passes; the same item with another action does not.
    return a == 4 && ((g == 5 && (i == 6 || i == 18 || i == 19)) || (g == 6 && i == 2));
}

std::string Text(char const* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

}  // namespace

// The order matters: the handler captures this, so it is replaced first, and the thread reads
// m_pFile, so it is joined before the file is released. The simulator must still exist here.
ReplayStream::~ReplayStream()
{
    if (m_pSim != nullptr) {
        m_pSim->SetHandler({8, 7, 3}, tarsasim::OnDetectOnOff);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
    }
    m_changed.notify_all();
    // False when Attach was never called.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    KoSafeRelease(&m_pFile);
}

int ReplayStream::Open(std::string const& path, std::string& error)
{
    const int r = KoOpenRecording(path.c_str(), &m_pFile);
    if (r != 0) {
        error = std::string(KoStatusText(r));
    }
    return r;
}

uint64_t ReplayStream::FrameCount() const
{
    SKoRecordingFileInfo info{};
    m_pFile->GetInfo(info);
    return info.nFrameCount;
}

void ReplayStream::ApplyIdentity(tarsasim::Simulator& sim) const
{
    SKoRecordingHead const& head = *m_pFile->GetHead();
    SKoNLTarsaDeviceInfoEx const& info = head.DeviceInfo;
    // Starts from the simulator's present identity, so what the recording does not supply keeps
    // its value.
    tarsasim::DeviceIdentity identity = sim.Identity();
    identity.protocolVersion = info.nProtocolVersion;
    identity.propertyWord = info.nProperty;
    identity.width = info.nWidth;
    identity.height = info.nHeight;
    identity.fixedDistance = head.nFixDisparity;
    for (int k = 0; k < 16; ++k) {
        identity.qMatrix[static_cast<size_t>(k)] = head.QMatrix[k];
    }
    std::string* texts[] = {nullptr,
                            &identity.appVersion,
                            &identity.cameraVersion,
                            &identity.algoVersion,
                            &identity.apkVersion,
                            &identity.devId,
                            &identity.wifiVersion,
                            &identity.hdmiVersion,
                            nullptr,
                            &identity.koltaEyeVersion};
    for (unsigned k = 1; k < 10; ++k) {
        // Bit k of the mask tells whether version text k was recorded: bit 3 (0x8) fills
        // algoVersion. Entries 0 and 8 have no target and are skipped.
        if (texts[k] != nullptr && (head.Version.nMask & (1ull << k)) != 0) {
            *texts[k] = Text(head.Version.szVersion[k], sizeof(head.Version.szVersion[k]));
        }
    }
    sim.SetIdentity(identity);
    const SKoNLROIRect left = head.LeftROI;
    const SKoNLROIRect right = head.RightROI;
    sim.UpdateState([left, right](tarsasim::DeviceState& state) {
        // The words go x, width, y, height, not x, y, width, height.
        state.leftRegion.words = {{left.nX, left.nWidth, left.nY, left.nHeight}};
        state.rightRegion.words = {{right.nX, right.nWidth, right.nY, right.nHeight}};
    });
}

// Call it once per object: assigning to a std::thread that is still joinable ends the program.
void ReplayStream::Attach(tarsasim::Simulator& sim, bool loop)
{
    m_pSim = &sim;
    m_bLoop = loop;
    m_thread = std::thread([this] { _Run(); });
    // Runs under the simulator's model lock: it only records and wakes.
    sim.SetHandler({8, 7, 3}, [this](tarsasim::DeviceState& state, tarsasim::Frame const& request) {
        // The standard handler runs first because it updates the state that the next line reads.
        tarsasim::CommandReply reply = tarsasim::OnDetectOnOff(state, request);
        _OnDetect(tarsasim::StateWord(state, "detect.streaming", 0) != 0);
        return reply;
    });
}

void ReplayStream::_OnDetect(bool on)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only a change from off to on counts as a start, so a repeated "on" does not restart
        // playback.
        if (on && !m_bDetecting) {
            ++m_nStarts;
        }
        m_bDetecting = on;
    }
    m_changed.notify_all();
}

void ReplayStream::_Run()
{
    uint64_t served = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Comparing counters rather than the flag alone catches a quick off and on that the
            // thread never saw. It also keeps a finished recording from replaying until detection
            // is started again.
            m_changed.wait(guard, [&] { return m_bStopping || (m_bDetecting && m_nStarts != served); });
            if (m_bStopping) {
                return;
            }
            served = m_nStarts;
        }
        // Each detection plays the recording from its first frame.
        m_pFile->SeekFrame(0);
        bool haveBase = false;
        int64_t base = 0;
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            SKoRecordedFrame frame{};
            if (m_pFile->NextFrame(frame) != 0) {
                if (!m_bLoop || m_pFile->SeekFrame(0) != 0) {
                    break;
                }
                // After a rewind the recorded times jump back, so the next stream frame sets a new
                // time base.
                haveBase = false;
                continue;
            }
            if (!IsStreamFrame(frame.pData, frame.nLength)) {
                continue;
            }
            if (!haveBase) {
                haveBase = true;
                base = frame.nMonoNs;
                start = std::chrono::steady_clock::now();
            }
            // With a base of 1000 ns, a frame stamped 1500 is due 500 ns after start; one stamped
            // before the base is due at once. Measuring from start keeps delays from adding up.
            const auto due = start + std::chrono::nanoseconds(frame.nMonoNs > base ? frame.nMonoNs - base : 0);
            std::unique_lock<std::mutex> guard(m_lock);
            // Sleeps until the frame is due, but wakes early on a stop, on detection going off or
            // on a new start; the check below tells these from a plain timeout.
            m_changed.wait_until(guard, due, [&] { return m_bStopping || !m_bDetecting || m_nStarts != served; });
            if (m_bStopping || !m_bDetecting || m_nStarts != served) {
                break;
            }
            // Released before sending, so _OnDetect and the destructor need not wait for PushRaw.
            guard.unlock();
            if (m_pSim->PushRaw(std::vector<uint8_t>(frame.pData, frame.pData + frame.nLength))) {
                m_nSent.fetch_add(1);
            }
        }
    }
}

}  // namespace tarsactl
