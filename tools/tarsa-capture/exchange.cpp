/*
 * Runs one complete host session against the device reached through a relay address: discovery,
 * open, exposure and setting commands, an optional stream, close. RunExchange carries a single ok
 * flag through the steps; the first failure stores its message and clears the flag, later steps
 * are skipped, and the cleanup at the end still runs. In between it steers the simulator, so that
 * a busy answer and an unrequested report fall among the commands. Stream blocks arrive on another
 * thread, and BlockCounter hands their number over to the waiting one under a mutex.
 */
#include "exchange.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "tarsa/tarsa.h"

namespace tarsacapture {

namespace {

// Counts the laser blocks of the stream (the device calls it on its receive
// thread).
class BlockCounter : public IKoEyeDeviceDataCallBack {
public:
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        // A null block does not count towards the number WaitFor expects.
        if (block == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_arrived.notify_all();
    }
    // True once at least count blocks have arrived since construction, false if timeoutMs passes
    // first. The predicate is tested before sleeping and after each wake-up, so blocks that came
    // before the call count and a spurious wake-up does not end the wait.
    bool WaitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    size_t m_count = 0;
};

// One card whose host mask sends the discovery request to the relay alone.
SKoNetCardInfo CardFor(std::string const& ip)
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    _kostrcpy(card.szName, sizeof(card.szName), "lo");
    IPString2Byte(ip.c_str(), card.byIP);
    // With every mask bit set no host bits remain, so the broadcast address ip | ~mask is ip
    // itself.
    const unsigned char host[4] = {255, 255, 255, 255};
    std::memcpy(card.byMask, host, 4);
    return card;
}

bool Discover(std::string const& ip, SKoNLTarsaDeviceInfoEx& record, std::string& error)
{
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    if (!KoCreateTarsaEnumrator(&enumerator)) {
        error = "the enumerator could not be created";
        return false;
    }
    const SKoNetCardInfo card = CardFor(ip);
    KoSetTarsaEnumratorCards(enumerator, &card, 1);
    enumerator->EnumTarsaDevice();
    // Only the first answer is used, and record 0 is asked for only when there is one. The result
    // is kept in found so that the enumerator is released on both outcomes.
    const bool found = enumerator->GetDeviceCount() > 0 && enumerator->GetDeviceInfo(0, record);
    KoSafeRelease(&enumerator);
    if (!found) {
        error = "the device did not answer discovery";
    }
    return found;
}

std::string Failed(char const* what, int status)
{
    return std::string(what) + ": status " + std::to_string(status) + " (" + KoStatusName(status) + ")";
}

}  // namespace

bool RunExchange(ExchangeOptions const& options, tarsasim::Simulator& sim, std::string& error)
{
    SKoNLTarsaDeviceInfoEx record;
    if (!Discover(options.relayIp, record, error)) {
        return false;
    }
    // The record names the device's own address; the host goes through the relay.
    _kostrcpy(record.szIP, sizeof(record.szIP), options.relayIp.c_str());

    IKoRandomMemBlockPool* blocks = nullptr;
    IKoSurfacePool* surfaces = nullptr;
    IKoDevice* device = nullptr;
    // The chain stops at the first failure, and the device comes last because it is created from
    // both pools.
    bool ok = KoCreateRandomMemBlockPool(&blocks) && KoCreateSurfacePool(&surfaces) &&
              KoCreateTarsaDevice(record, surfaces, blocks, &device);
    if (!ok) {
        error = "the pools or the device object could not be created";
    }
    // Creation yields the general interface, while the commands need the Tarsa one. Both pointers
    // name the same object, so only device is released.
    IKoTarsaDevice* tarsa = ok ? dynamic_cast<IKoTarsaDevice*>(device) : nullptr;
    if (ok && tarsa == nullptr) {
        error = "the device object has no Tarsa interface";
        ok = false;
    }
    uint32_t openParameter[4] = {record.nWidth, record.nHeight, 0, 0};
    int status = 0;
    if (ok && (status = device->Open(openParameter)) != 0) {
        error = Failed("open", status);
        ok = false;
    }
    if (ok) {
        // A busy answer first, so the capture shows an end frame with a failing
        // status and the library's retry of SetExpose.
        tarsasim::CommandScript busy;
        busy.statuses = {c_nKoDeviceBusy};
        sim.SetScript(tarsasim::Triple{4, 16, 1}, busy);
        EKoNLExposeMode mode = KoExposeAuto;
        unsigned int exposure = 0;
        // The chain stops at the first non-zero status, so status still holds the failing call's
        // value when the message is built.
        if ((status = tarsa->SetExpose(KoExposeManual, 1200)) != 0 || (status = tarsa->GetExpose(mode, exposure)) != 0) {
            error = Failed("the exposure", status);
            ok = false;
        }
        // Runs after success and failure alike, so the scripted busy answer is not left for later
        // commands.
        sim.ClearScripts();
    }
    if (ok) {
        // A temperature report the device sends on its own (written before
        // Push returns); the commands after it keep it before the close.
        sim.PushExceptionReport(2, 2, 41);
        unsigned short gain = 0;
        unsigned short rate = 0;
        if ((status = tarsa->GetCameraGain(0, gain)) != 0 || (status = tarsa->SetFrameRate(50)) != 0 ||
            (status = tarsa->GetFrameRate(rate)) != 0) {
            error = Failed("a setting", status);
            ok = false;
        }
    }
    if (ok && options.streamFrames > 0) {
        // The device gets this object's address, so it has to outlive the stream: EndGetAutoDetect
        // must be called before this block ends.
        BlockCounter counter;
        if ((status = tarsa->BeginGetAutoDetect(&counter, nullptr)) != 0) {
            error = Failed("starting the stream", status);
            ok = false;
        } else {
            // The ten seconds cover all blocks together. At the 50 frames per second set in
            // main.cpp, its maximum of 100 frames takes about 2 seconds.
            if (!counter.WaitFor(options.streamFrames, 10000)) {
                error = "the stream delivered fewer than " + std::to_string(options.streamFrames) + " profiles";
                ok = false;
            }
            // The stream is stopped even after a timeout, but its status is reported only if ok
            // still holds, which keeps the timeout message.
            status = tarsa->EndGetAutoDetect();
            if (ok && status != 0) {
                error = Failed("stopping the stream", status);
                ok = false;
            }
        }
    }
    if (device != nullptr) {
        device->Close();
    }
    // The device goes before the two pools it was created with.
    KoSafeRelease(&device);
    KoSafeRelease(&surfaces);
    KoSafeRelease(&blocks);
    return ok;
}

}  // namespace tarsacapture
