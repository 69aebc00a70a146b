/*
 * Attaches a recorder to a live device and leaves the recording itself to a shared core. _Init
 * replaces the device's TCP client factory with one that puts a tap, tied to the core, around each
 * client it makes. Start takes a snapshot of the device's state as the head and passes it on with
 * the path and options; the other calls go straight to the core.
 */
#include "record/tarsa_recorder.h"

#include <chrono>
#include <cstring>
#include <new>

#include "device/tarsa_device.h"
#include "net/tcp_client_factory.h"
#include "tarsa/status.h"
#include "tarsa/version.h"

int CKoTarsaRecorder::CreateInstance(IKoDevice* device, IKoTarsaRecorder** recorder)
{
    if (recorder == nullptr) {
        return c_nKoInvalidArgument;
    }
    *recorder = nullptr;
    CKoTarsaRecorder* created = new (std::nothrow) CKoTarsaRecorder();
    if (created == nullptr) {
        return c_nKoNoMemBlock;
    }
    const int r = created->_Init(device);
    if (r != 0) {
        KoSafeRelease(&created);
        return r;
    }
    *recorder = created;
    return 0;
}

CKoTarsaRecorder::~CKoTarsaRecorder()
{
    // m_pCore is empty when _Init refused the device. The explicit Stop is needed because the
    // factory set on the device shares the core: dropping this reference alone would not end the
    // recording.
    if (m_pCore) {
        m_pCore->Stop();
    }
}

int CKoTarsaRecorder::_Init(IKoDevice* device)
{
    // The cast gives null both for a null device and for another implementation of IKoDevice, so
    // one test refuses both.
    CKoTarsaDevice* tarsa = dynamic_cast<CKoTarsaDevice*>(device);
    if (tarsa == nullptr) {
        return c_nKoInvalidArgument;
    }
    m_pDevice = KoRef<CKoTarsaDevice>::Share(tarsa);
    m_pCore = std::make_shared<CKoRecorderCore>();
    // The lambda captures the core and not this, since the device may call its factory after the
    // recorder is gone.
    std::shared_ptr<CKoRecorderCore> core = m_pCore;
    m_pDevice->SetTCPClientFactory(KoWrapTCPClientFactory(
        m_pDevice->GetTCPClientFactory(),
        [core](IKoTCPClient* inner, IKoTCPClient** out) { return CKoRecorderTap::CreateInstance(inner, core, out); }));
    return 0;
}

SKoRecordingHeadInfo CKoTarsaRecorder::GatherHead(CKoTarsaDevice* device)
{
    SKoRecordingHeadInfo info;
    SKoRecordingHead& head = info.Head;
    head.nLibraryVersion[0] = TARSA_VERSION_MAJOR;
    head.nLibraryVersion[1] = TARSA_VERSION_MINOR;
    head.nLibraryVersion[2] = TARSA_VERSION_PATCH;
    // Both clocks are read back to back, which ties monotonic times to wall time: a frame received
    // 5 s after nStartMonoNs came about 5 s after nStartWallNs.
    head.nStartWallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    head.nStartMonoNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // The record as the device keeps it (its identifier updated at open);
    // GetDeviceInfo also refreshes the version cache read next.
    head.DeviceInfo = *device->GetDeviceInfo();
    head.Version = device->GetVersionCache();
    // Zeroed on failure, so that a partly filled matrix does not reach the file.
    if (device->GetQMatrix(head.QMatrix) != 0) {
        std::memset(head.QMatrix, 0, sizeof(head.QMatrix));
    }
    SKoNLROIRect left{}, right{};
    if (device->GetDetectROI(left, right) == 0) {
        head.LeftROI = left;
        head.RightROI = right;
    }
    head.nFixDisparity = device->GetFixDisparity();
    head.nDetectType = device->PeekHeldResults().nDetectType;
    // The return value is the mode and status the outcome; starting at -1 makes a status left
    // unset count as a failure.
    int status = -1;
    const int pictures = device->IsEnableTransPicMode(&status);
    if (status == 0 && pictures != 0) {
        head.nRecordFlags |= c_nKoRecordingHasImages;
    }
    // The settings the device answers; a query it refuses is left out.
    EKoNLExposeMode mode;
    unsigned int value = 0;
    if (device->GetExpose(mode, value) == 0) {
        // Settings are stored as 32-bit words, so enumerations and 16-bit values are widened
        // first; a pair keeps its order, here mode and then value.
        const uint32_t w[2] = {static_cast<uint32_t>(mode), value};
        info.SetWords(c_nKoSettingExpose, w, 2);
    }
    unsigned short gain = 0;
    if (device->GetCameraGain(0, gain) == 0) {
        const uint32_t w = gain;
        info.SetWords(c_nKoSettingGainLeft, &w, 1);
    }
    unsigned short rate = 0;
    if (device->GetFrameRate(rate) == 0) {
        const uint32_t w = rate;
        info.SetWords(c_nKoSettingFrameRate, &w, 1);
    }
    unsigned int trigger = 0;
    if (device->GetTriggerMode(trigger) == 0) {
        info.SetWords(c_nKoSettingTriggerMode, &trigger, 1);
    }
    int first = 0, second = 0;
    if (device->GetDetectThres(first, second) == 0) {
        // The cast keeps the bits of a negative threshold: -1 is stored as 0xFFFFFFFF and turns
        // back into -1 when read as a signed 32-bit value.
        const uint32_t w[2] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
        info.SetWords(c_nKoSettingDetectThres, w, 2);
    }
    EKoExposeThresType thresType;
    unsigned int thresValue = 0;
    if (device->GetExposeThres(thresType, thresValue) == 0) {
        const uint32_t w[2] = {static_cast<uint32_t>(thresType), thresValue};
        info.SetWords(c_nKoSettingExposeThres, w, 2);
    }
    int gapStatus = -1;
    const int gap = device->GetGap(&gapStatus);
    if (gapStatus == 0) {
        const uint32_t w = static_cast<uint32_t>(gap);
        info.SetWords(c_nKoSettingGap, &w, 1);
    }
    // These last two getters report no failure, so their values are stored in every head.
    const uint32_t quality = device->GetTransImageQuality();
    info.SetWords(c_nKoSettingImageQuality, &quality, 1);
    const uint32_t system = device->GetSystemStatus();
    info.SetWords(c_nKoSettingSystemStatus, &system, 1);
    return info;
}

int CKoTarsaRecorder::Start(char const* path, SKoRecordingOptions const* options)
{
    if (path == nullptr) {
        return c_nKoInvalidArgument;
    }
    // Tested before GatherHead, so that a refused Start does not query the device.
    if (m_pCore->IsRecording()) {
        return c_nKoAutoDetecting;
    }
    SKoRecordingOptions o{};
    if (options != nullptr) {
        // The caller sets nSize to the size of its own structure. A smaller one is refused, as the
        // copy would read past its end; a larger one passes and only the part known here is
        // copied.
        if (options->nSize < sizeof(SKoRecordingOptions)) {
            return c_nKoInvalidArgument;
        }
        o = *options;
    }
    return m_pCore->Start(path, GatherHead(m_pDevice.Get()), o);
}

int CKoTarsaRecorder::Stop() { return m_pCore->Stop(); }
bool CKoTarsaRecorder::IsRecording() { return m_pCore->IsRecording(); }
void CKoTarsaRecorder::GetStats(SKoRecordingStats& stats) { m_pCore->GetStats(stats); }

TARSA_EXTERN_C int KoCreateTarsaRecorder(IKoDevice* device, IKoTarsaRecorder** recorder)
{
    return CKoTarsaRecorder::CreateInstance(device, recorder);
}
