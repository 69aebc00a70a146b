// The playback device's getters, answered from the recording's head, and
// its setters and commands, which a recording cannot carry out.
#include <cstring>

#include "record/playback_device.h"
#include "tarsa/status.h"

namespace {

// Two refusal codes serve nearly the whole file, and a host can tell them apart: read-only answers
// a request to change or command the device, not-recorded answers a query for which the recording
// yields no value. Keep that split when adding a method.
const int c_nReadOnly = c_nKoRecordingReadOnly;
const int c_nNotRecorded = c_nKoRecordingNotRecorded;

}  // namespace

// Turns the head's found-or-not answer into a status code. Callers pass a count that matches their
// array, and either copy the words out only on 0 or load a default beforehand.
int CKoPlaybackDevice::_Setting(uint32_t key, uint32_t* words, size_t count) const
{
    return m_pReader->Head().GetWords(key, words, count) ? 0 : c_nNotRecorded;
}

// ---- IKoDevice -------------------------------------------------------------------

int CKoPlaybackDevice::ReadData(EKoOpDataType, unsigned char*, unsigned int, unsigned int*) { return c_nNotRecorded; }
int CKoPlaybackDevice::WriteData(EKoOpDataType, unsigned char const*, unsigned int) { return c_nReadOnly; }
int CKoPlaybackDevice::ReadCustomData(unsigned int, unsigned char*, unsigned int) { return c_nNotRecorded; }
int CKoPlaybackDevice::WriteCustomData(unsigned int, unsigned char const*, unsigned int) { return c_nReadOnly; }

void CKoPlaybackDevice::QueryAlgoDataRange(unsigned int& first, unsigned int& second)
{
    // Both bounds are constants, set without consulting the recording. ReadCustomData still
    // refuses whatever offset is asked for, inside this range or not.
    first = 65;
    second = 131072;
}

// ---- IKoEyeDevice ----------------------------------------------------------------

int CKoPlaybackDevice::GetVersion(SKoNLVersionInfo& version)
{
    version = m_Version;
    return 0;
}

int CKoPlaybackDevice::EnableDenoise(unsigned char) { return c_nReadOnly; }
// A bool return has no room for the not-recorded code, so the answer is a plain false.
bool CKoPlaybackDevice::IsEnableDenoise() { return false; }
int CKoPlaybackDevice::SetExpose(EKoNLExposeMode, unsigned int) { return c_nReadOnly; }

int CKoPlaybackDevice::GetExpose(EKoNLExposeMode& mode, unsigned int& value)
{
    uint32_t w[2];
    const int r = _Setting(c_nKoSettingExpose, w, 2);
    // The outputs are written only when the setting was found, so on failure the host's variables
    // keep their earlier values. Word 0 is the mode and word 1 the value: recorded words 1 and 300
    // give mode 1, value 300.
    if (r == 0) {
        mode = static_cast<EKoNLExposeMode>(w[0]);
        value = w[1];
    }
    return r;
}

int CKoPlaybackDevice::SetDetectROI(SKoNLROIRect const&, SKoNLROIRect const&) { return c_nReadOnly; }

int CKoPlaybackDevice::GetDetectROI(SKoNLROIRect& left, SKoNLROIRect& right)
{
    // The regions are fixed fields of the head rather than keyed settings, so there is no
    // not-recorded case here and both outputs are filled.
    left = m_pReader->Head().Head.LeftROI;
    right = m_pReader->Head().Head.RightROI;
    return 0;
}

int CKoPlaybackDevice::SetCameraGain(unsigned int, unsigned short) { return c_nReadOnly; }

int CKoPlaybackDevice::GetCameraGain(unsigned int, unsigned short& gain)
{
    // The device answers one gain whatever eye is named (the eye is not sent).
    uint32_t w = 0;
    // The left gain key serves whichever eye is asked for, so eye 0 and eye 1 get the same number.
    const int r = _Setting(c_nKoSettingGainLeft, &w, 1);
    if (r == 0) {
        // Settings are stored as 32-bit words while the gain is a short, so the cast keeps the low
        // 16 bits: 0x00010005 would come out as 5.
        gain = static_cast<unsigned short>(w);
    }
    return r;
}

// Neither surface pointer is written, so a host must check the code before using them. Recorded
// pictures are handed out through the capture calls instead.
int CKoPlaybackDevice::GetImage(IKoSurface**, IKoSurface**, unsigned int) { return c_nNotRecorded; }
int CKoPlaybackDevice::GetCoreEye() { return 0; }
int CKoPlaybackDevice::SetFrameRate(unsigned short) { return c_nReadOnly; }

int CKoPlaybackDevice::GetFrameRate(unsigned short& rate)
{
    uint32_t w = 0;
    const int r = _Setting(c_nKoSettingFrameRate, &w, 1);
    if (r == 0) {
        rate = static_cast<unsigned short>(w);
    }
    return r;
}

int CKoPlaybackDevice::GetQMatrix(double* matrix)
{
    if (matrix == nullptr) {
        return c_nKoInvalidArgument;
    }
    // Copies 16 doubles, 128 bytes, so the host's array must have room for all of them; only a
    // null pointer is caught above.
    std::memcpy(matrix, m_pReader->Head().Head.QMatrix, sizeof(double) * 16);
    return 0;
}

int CKoPlaybackDevice::SetQMatrix(double*) { return c_nReadOnly; }
// With no return value there is no way to report the refusal, so the call simply has no effect.
void CKoPlaybackDevice::ChangeEtherInfo(unsigned char*) {}
int CKoPlaybackDevice::WriteSerialNum(unsigned char*) { return c_nReadOnly; }
int CKoPlaybackDevice::WriteDeviceID(char*) { return c_nReadOnly; }
int CKoPlaybackDevice::WriteMACAddress(unsigned char*) { return c_nReadOnly; }
// There is no link to probe, so being online means no more than being open.
bool CKoPlaybackDevice::CheckOnline() { return IsOpen(); }
// Reports success without doing anything and without looking at whether the device is open; it
// does not reopen a closed one.
int CKoPlaybackDevice::Reconnect() { return 0; }

// ---- IKoTarsaDetectDevice --------------------------------------------------------

int CKoPlaybackDevice::ExecuteCmd(EKoTarsaDeviceCmd, unsigned char*, unsigned int, bool, unsigned int)
{
    return c_nReadOnly;
}

int CKoPlaybackDevice::RequestData(EKoTarsaDeviceCmd, unsigned char*, unsigned int, SKoTarsaNotifyData&)
{
    // The reply structure is left as the host passed it, so it holds no answer after this call.
    return c_nReadOnly;
}

// ---- IKoTarsaDevice --------------------------------------------------------------

bool CKoPlaybackDevice::IsReady() { return false; }
int CKoPlaybackDevice::Detect(unsigned char*, int, IKoDetectResult**) { return c_nReadOnly; }
int CKoPlaybackDevice::DetectLaser(IKoLaserEyeResultBlock**) { return c_nReadOnly; }
int CKoPlaybackDevice::SetTransImageQuality(EKoNLImageCompress) { return c_nReadOnly; }

EKoNLImageCompress CKoPlaybackDevice::GetTransImageQuality()
{
    // The return type cannot carry an error, so the default is loaded first and the status of
    // _Setting ignored. This relies on GetWords leaving the word alone when the key is absent.
    uint32_t w = KoImageCompressMedium;
    _Setting(c_nKoSettingImageQuality, &w, 1);
    return static_cast<EKoNLImageCompress>(w);
}

EKoDeviceSystemStatus CKoPlaybackDevice::GetSystemStatus()
{
    // Same pattern as the image quality: a recording without this setting reports the normal
    // status.
    uint32_t w = KoSystemStatusNormal;
    _Setting(c_nKoSettingSystemStatus, &w, 1);
    return static_cast<EKoDeviceSystemStatus>(w);
}

int CKoPlaybackDevice::SetDebugCode(double) { return c_nReadOnly; }
int CKoPlaybackDevice::SetLogType(unsigned int) { return c_nReadOnly; }
int CKoPlaybackDevice::GetRebarResult(SKoRebarResult&) { return c_nNotRecorded; }

// The data and length are ignored even when the type matches. With a recorded type of 2, asking
// for 2 returns 0 and asking for 3 returns read-only.
int CKoPlaybackDevice::SwitchDetectType(unsigned int type, unsigned char*, unsigned int)
{
    // A host that selects the recorded type before it starts, as it would
    // with the live device, is not refused.
    return type == m_nDetectType ? 0 : c_nReadOnly;
}

int CKoPlaybackDevice::EnableAWB(unsigned char) { return c_nReadOnly; }
int CKoPlaybackDevice::IsEnableAWB(unsigned char&) { return c_nNotRecorded; }
int CKoPlaybackDevice::EnableAcc(unsigned char) { return c_nReadOnly; }
int CKoPlaybackDevice::EnableDynamicROI(unsigned char) { return c_nReadOnly; }
int CKoPlaybackDevice::EnableTransPicMode(unsigned char) { return c_nReadOnly; }

int CKoPlaybackDevice::IsEnableTransPicMode(int* status)
{
    // The status only says that the query itself worked, and may be null. The answer is the return
    // value, 1 or 0, taken from the head's image flag.
    if (status != nullptr) {
        *status = 0;
    }
    return (m_pReader->Head().Head.nRecordFlags & c_nKoRecordingHasImages) != 0 ? 1 : 0;
}

int CKoPlaybackDevice::SetTriggerMode(unsigned int) { return c_nReadOnly; }

int CKoPlaybackDevice::GetTriggerMode(unsigned int& mode)
{
    uint32_t w = 0;
    const int r = _Setting(c_nKoSettingTriggerMode, &w, 1);
    if (r == 0) {
        mode = w;
    }
    return r;
}

int CKoPlaybackDevice::Set3DModelDetectDistance(int, int) { return c_nReadOnly; }
int CKoPlaybackDevice::Set3DModelThres(double, double, double) { return c_nReadOnly; }
int CKoPlaybackDevice::Set3DModelMinSide(int) { return c_nReadOnly; }
int CKoPlaybackDevice::Set3DModelData(SKoNL3DObjectDesc*, int) { return c_nReadOnly; }
int CKoPlaybackDevice::SetDetectMode(unsigned int) { return c_nReadOnly; }
int CKoPlaybackDevice::SetDetectThres(int, int) { return c_nReadOnly; }

int CKoPlaybackDevice::GetDetectThres(int& first, int& second)
{
    uint32_t w[2];
    const int r = _Setting(c_nKoSettingDetectThres, w, 2);
    if (r == 0) {
        // The words are stored unsigned and the thresholds are signed, so the cast brings negative
        // values back: 0xFFFFFFFF reads as -1.
        first = static_cast<int>(w[0]);
        second = static_cast<int>(w[1]);
    }
    return r;
}

int CKoPlaybackDevice::EnableEyeROI(bool) { return c_nReadOnly; }
int CKoPlaybackDevice::IsEnableEyeROI(bool&) { return c_nNotRecorded; }
int CKoPlaybackDevice::EnableEdgeImage(bool) { return c_nReadOnly; }
int CKoPlaybackDevice::IsEnableEdgeImage(bool&) { return c_nNotRecorded; }
int CKoPlaybackDevice::SetExposeThres(EKoExposeThresType, unsigned int) { return c_nReadOnly; }

int CKoPlaybackDevice::GetExposeThres(EKoExposeThresType& type, unsigned int& value)
{
    uint32_t w[2];
    const int r = _Setting(c_nKoSettingExposeThres, w, 2);
    if (r == 0) {
        type = static_cast<EKoExposeThresType>(w[0]);
        value = w[1];
    }
    return r;
}

int CKoPlaybackDevice::ConfigEyeNetWork(unsigned char const*, unsigned char const*, unsigned char const*)
{
    return c_nReadOnly;
}
// As with the other network getters, the buffers are not touched, so their contents mean nothing
// after the call.
int CKoPlaybackDevice::GetConfigEyeNetWork(unsigned char*, unsigned char*, unsigned char*) { return c_nNotRecorded; }
int CKoPlaybackDevice::SetNetWorkAdapter(unsigned int, unsigned char const*) { return c_nReadOnly; }
int CKoPlaybackDevice::GetNetWorkAdapter(unsigned int, unsigned char*) { return c_nNotRecorded; }
int CKoPlaybackDevice::ConfigThridNetWorkInfo(unsigned char*, unsigned int, bool) { return c_nReadOnly; }
int CKoPlaybackDevice::GetConfigThridNetWorkInfo(unsigned char*, unsigned int&, bool&) { return c_nNotRecorded; }
int CKoPlaybackDevice::ConfigWifiInfo(char const*, char const*, unsigned char const*, char const*)
{
    return c_nReadOnly;
}
int CKoPlaybackDevice::GetConfigWifiInfo(char*, char*, unsigned char*, char*) { return c_nNotRecorded; }
int CKoPlaybackDevice::RenameDeviceName(char*) { return c_nReadOnly; }
int CKoPlaybackDevice::EnableEnhancedDetection(unsigned char) { return c_nReadOnly; }

int CKoPlaybackDevice::IsEnableEnhancedDetection(int* status)
{
    // The return value is the answer and the status the error code, so the 0 returned below means
    // "off" only to a host that ignores the status.
    if (status != nullptr) {
        *status = c_nNotRecorded;
    }
    return 0;
}

int CKoPlaybackDevice::EnableLowLevelLaserDetect(unsigned char) { return c_nReadOnly; }

int CKoPlaybackDevice::IsEnableLowLevelLaserDetect(int* status)
{
    if (status != nullptr) {
        *status = c_nNotRecorded;
    }
    return 0;
}

int CKoPlaybackDevice::SetGap(unsigned int) { return c_nReadOnly; }

int CKoPlaybackDevice::GetGap(int* status)
{
    uint32_t w = 0;
    const int r = _Setting(c_nKoSettingGap, &w, 1);
    // Here the status carries the outcome and the return value the gap. A recorded gap of 0 and a
    // missing one both return 0; only the status separates them, so a host that passes null cannot
    // tell.
    if (status != nullptr) {
        *status = r;
    }
    return r == 0 ? static_cast<int>(w) : 0;
}

// Unlike the other setters, this one answers not supported rather than read-only.
int CKoPlaybackDevice::EnableFlashLight(unsigned char) { return c_nKoNotSupported; }

int CKoPlaybackDevice::SetCallBack(IKoTarsaDeviceCallBack* callBack)
{
    // The host may free the old callback once this returns, so it waits for
    // a call in progress -- unless it is that call itself (its thread holds
    // the lock already; the old callback is not called again).
    if (m_CallBackThread.load() == std::this_thread::get_id()) {
        // Taking the lock here would make the thread wait for itself, since std::mutex is not
        // recursive. The atomic pointer lets the store go ahead without it.
        m_pCallBack.store(callBack);
        return 0;
    }
    // Blocks until a running callback returns, so a host must not call this while holding
    // something its callback needs, or both wait forever. A null pointer is stored like any other
    // and clears the callback.
    std::lock_guard<std::mutex> lock(m_CallBackLock);
    m_pCallBack.store(callBack);
    return 0;
}

int CKoPlaybackDevice::SetRobotCalibParam(double*) { return c_nReadOnly; }
int CKoPlaybackDevice::GetRobotCalibParam(double*) { return c_nNotRecorded; }
int CKoPlaybackDevice::SetLaserDetectMode(unsigned char) { return c_nReadOnly; }
int CKoPlaybackDevice::SetDetectObjectCount(unsigned int) { return c_nReadOnly; }
unsigned int CKoPlaybackDevice::GetFixDisparity() { return m_pReader->Head().Head.nFixDisparity; }

// ---- IKoTarsaDataExInterface -----------------------------------------------------

int CKoPlaybackDevice::ReadAlgoInfo(SKoEyeInnerAlgoLibInfo*, unsigned int*) { return c_nNotRecorded; }
// The size is left unchanged, so it must not be taken as a count of bytes read.
int CKoPlaybackDevice::ReadAlgoData(char const*, unsigned char*, unsigned int&) { return c_nNotRecorded; }
int CKoPlaybackDevice::WriteMultiEyeData(unsigned char*, unsigned int) { return c_nReadOnly; }
int CKoPlaybackDevice::ReadMultiEyeData(unsigned char*, unsigned int&) { return c_nNotRecorded; }
