// A recording served by the simulated device (tarsactl sim --replay): the
// simulator takes the recorded device's identity, Q matrix and regions, and
// while a host has detection on it sends the recorded result, image and
// notice frames, byte for byte, at their recorded pace.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "sim/sim.h"
#include "tarsa/record/recording_file.h"

namespace tarsactl {

class ReplayStream {
public:
    ReplayStream() = default;
    ReplayStream(ReplayStream const&) = delete;
    ReplayStream& operator=(ReplayStream const&) = delete;
    ~ReplayStream();  // puts the model's own detection handler back

    // Opens the recording (the library's status on failure, with a message).
    int Open(std::string const& path, std::string& error);
    // The identity to give the simulator before it starts.
    void ApplyIdentity(tarsasim::Simulator& sim) const;
    // Takes over the detection on/off command of a started simulator.
    void Attach(tarsasim::Simulator& sim, bool loop);
    uint64_t FramesSent() const { return m_nSent.load(); }
    uint64_t FrameCount() const;

private:
    void _OnDetect(bool on);
    void _Run();

    IKoRecordingFile* m_pFile = nullptr;  // one reference
    tarsasim::Simulator* m_pSim = nullptr;
    bool m_bLoop = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bDetecting = false;
    uint64_t m_nStarts = 0;
    bool m_bStopping = false;
    std::atomic<uint64_t> m_nSent{0};
    std::thread m_thread;
};

}  // namespace tarsactl
