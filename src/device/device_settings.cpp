// Camera and algorithm settings of the device. Each setter sends one
// command with a small fixed payload and returns the device's status; each
// query sends one command and reads the reply buffer its reply handler
// filled. The detect regions, the Q matrix, the transfer image quality and
// the 3D model parameters are also kept here.
//
// "Busy" operations are refused with -79971 while continuous detection or
// capture runs: the device does not take those settings while it streams.
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "tarsa/base/mem_file.h"

namespace {

const unsigned int c_nDefaultTimeOut = 0xFFFFFFFFu;
const unsigned int c_nRobotCalibSize = 16 * sizeof(double);
// First words of the (6, 1, 3) payloads of the 3D model detection.
const uint32_t c_n3DModelDistance = 0;
const uint32_t c_n3DModelData = 1;
const uint32_t c_n3DModelThres = 2;
const uint32_t c_n3DModelMinSide = 3;
// Initial capacity of the model payload buffer.
const unsigned int c_n3DModelPayloadCapacity = 16384;

int Send(CKoTarsaDevice& device, EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length)
{
    return device.ExecuteCmd(cmd, data, length, true, c_nDefaultTimeOut);
}

int SendWord(CKoTarsaDevice& device, EKoTarsaDeviceCmd cmd, uint32_t value)
{
    unsigned char word[4];
    KoWriteU32LE(word, value);
    return Send(device, cmd, word, sizeof(word));
}

int SendFlag(CKoTarsaDevice& device, EKoTarsaDeviceCmd cmd, bool on) { return SendWord(device, cmd, on ? 1u : 0u); }

// The device reads these flags as one byte, not a word.
int SendByte(CKoTarsaDevice& device, EKoTarsaDeviceCmd cmd, unsigned char value)
{
    return Send(device, cmd, &value, 1);
}

void WriteRegion(unsigned char* out, SKoNLROIRect const& region)
{
    KoWriteU32LE(out + 0, static_cast<uint32_t>(region.nX));
    KoWriteU32LE(out + 4, static_cast<uint32_t>(region.nWidth));
    KoWriteU32LE(out + 8, static_cast<uint32_t>(region.nY));
    KoWriteU32LE(out + 12, static_cast<uint32_t>(region.nHeight));
}

uint16_t ReadU16LE(unsigned char const* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

CKoMemFile& PutU32(CKoMemFile& file, uint32_t value)
{
    unsigned char word[4];
    KoWriteU32LE(word, value);
    file.Write(word, sizeof(word));
    return file;
}

// Copies count items of itemSize bytes; false when a list with items has no
// array or the bytes do not fit the payload's 32-bit size.
bool PutItems(CKoMemFile& file, void const* items, int32_t count, unsigned int itemSize)
{
    PutU32(file, static_cast<uint32_t>(count));
    if (count == 0) {
        return true;
    }
    const unsigned long long bytes = static_cast<unsigned long long>(count) * itemSize;
    if (bytes > UINT_MAX) {
        return false;
    }
    return file.Write(static_cast<unsigned char const*>(items), static_cast<unsigned int>(bytes));
}

// A descriptor the payload can be built from: no negative count and an
// array behind every non-empty list.
bool IsValidDesc(SKoNL3DObjectDesc const& desc)
{
    if (desc.nFirstCount < 0 || desc.nSecondCount < 0 || desc.nValueCount < 0 || desc.nGroupCount < 0) {
        return false;
    }
    if ((desc.nFirstCount > 0 && desc.pFirstPoints == nullptr) ||
        (desc.nSecondCount > 0 && desc.pSecondPoints == nullptr) ||
        (desc.nValueCount > 0 && desc.pValues == nullptr) || (desc.nGroupCount > 0 && desc.pGroups == nullptr)) {
        return false;
    }
    for (int32_t g = 0; g < desc.nGroupCount; ++g) {
        SKoNL3DObjectGroup const& group = desc.pGroups[g];
        if (group.nCount < 0 || (group.nCount > 0 && group.pItems == nullptr)) {
            return false;
        }
    }
    return true;
}

// The model payload: u32 1, the count, then per descriptor its size word,
// identifier, the two point lists, the value list and the groups.
bool Build3DModelPayload(SKoNL3DObjectDesc const* objects, int count, CKoMemFile& file)
{
    PutU32(file, c_n3DModelData);
    PutU32(file, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        SKoNL3DObjectDesc const& desc = objects[i];
        if (!IsValidDesc(desc)) {
            return false;
        }
        const uint32_t size = ((static_cast<uint32_t>(desc.nFirstCount) + static_cast<uint32_t>(desc.nSecondCount)) *
                                   3u +
                               static_cast<uint32_t>(desc.nValueCount) + 2u) *
                              8u;
        PutU32(file, size);
        PutU32(file, static_cast<uint32_t>(desc.nID));
        if (!PutItems(file, desc.pFirstPoints, desc.nFirstCount, sizeof(SKoNL3DPoint)) ||
            !PutItems(file, desc.pSecondPoints, desc.nSecondCount, sizeof(SKoNL3DPoint)) ||
            !PutItems(file, desc.pValues, desc.nValueCount, sizeof(double))) {
            return false;
        }
        PutU32(file, static_cast<uint32_t>(desc.nGroupCount));
        for (int32_t g = 0; g < desc.nGroupCount; ++g) {
            SKoNL3DObjectGroup const& group = desc.pGroups[g];
            if (!PutItems(file, group.pItems, group.nCount, sizeof(int32_t))) {
                return false;
            }
        }
    }
    return true;
}

static_assert(sizeof(SKoNL3DPoint) == 24, "a 3D point item is three doubles");

}  // namespace

// ---- detection regions ------------------------------------------------------------

int CKoTarsaDevice::SetDetectROI(SKoNLROIRect const& left, SKoNLROIRect const& right)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (std::memcmp(&left, &m_LeftROI, sizeof(left)) == 0 && std::memcmp(&right, &m_RightROI, sizeof(right)) == 0) {
        return 0;
    }
    unsigned char payload[32];
    WriteRegion(payload, left);
    WriteRegion(payload + 16, right);
    const int r = _ExecuteCmdBusyRetry(KoTarsaCmd_SetDetectROI, payload, sizeof(payload));
    if (r == 0) {
        _UpdateROIInfo();  // the device may have adjusted the regions
    }
    return r;
}

int CKoTarsaDevice::GetDetectROI(SKoNLROIRect& left, SKoNLROIRect& right)
{
    const int r = _UpdateROIInfo();
    if (r == 0) {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        left = m_LeftROI;
        right = m_RightROI;
    }
    return r;
}

// ---- exposure, white balance, frame rate and image flags --------------------------

int CKoTarsaDevice::SetExpose(EKoNLExposeMode mode, unsigned int value)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[8];
    KoWriteU32LE(payload, static_cast<uint32_t>(mode));
    KoWriteU32LE(payload + 4, value);
    return _ExecuteCmdBusyRetry(KoTarsaCmd_SetExpose, payload, sizeof(payload));
}

int CKoTarsaDevice::GetExpose(EKoNLExposeMode& mode, unsigned int& value)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply);
    if (r == 0) {
        mode = static_cast<EKoNLExposeMode>(KoReadU32LE(reply.szData));
        value = KoReadU32LE(reply.szData + 4);
    }
    return r;
}

int CKoTarsaDevice::EnableAWB(unsigned char enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_EnableAWB, enable);
}

int CKoTarsaDevice::IsEnableAWB(unsigned char& enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableAWB, nullptr, 0, reply);
    if (r == 0) {
        enable = reply.szData[0];
    }
    return r;
}

int CKoTarsaDevice::SetFrameRate(unsigned short rate)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_SetFrameRate, rate);
}

int CKoTarsaDevice::GetFrameRate(unsigned short& rate)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetFrameRate, nullptr, 0, reply);
    if (r == 0) {
        rate = ReadU16LE(reply.szData);
    }
    return r;
}

int CKoTarsaDevice::EnableAcc(unsigned char enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendByte(*this, KoTarsaCmd_EnableAcc, enable);
}

int CKoTarsaDevice::EnableDenoise(unsigned char enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_EnableDenoise, enable);
}

// The device keeps no denoise state that the library reports.
bool CKoTarsaDevice::IsEnableDenoise() { return false; }

int CKoTarsaDevice::EnableTransPicMode(unsigned char enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendFlag(*this, KoTarsaCmd_EnableTransPicMode, enable != 0);
}

int CKoTarsaDevice::IsEnableTransPicMode(int* status)
{
    if (IsAutoDetecting()) {
        return 0;  // the flag cannot be asked for now; status is not written
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableTransPicMode, nullptr, 0, reply);
    if (status != nullptr) {
        *status = r;
    }
    return r == 0 ? reply.szData[0] : 0;
}

int CKoTarsaDevice::EnableDynamicROI(unsigned char enable)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendByte(*this, KoTarsaCmd_EnableDynamicROI, enable);
}

int CKoTarsaDevice::SetTransImageQuality(EKoNLImageCompress quality)
{
    m_eTransImageQuality = quality;
    return 0;
}

EKoNLImageCompress CKoTarsaDevice::GetTransImageQuality() { return m_eTransImageQuality; }

// ---- trigger --------------------------------------------------------------------

int CKoTarsaDevice::SetTriggerMode(unsigned int mode)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_SetTriggerMode, mode);
}

int CKoTarsaDevice::GetTriggerMode(unsigned int& mode)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetTriggerMode, nullptr, 0, reply);
    if (r == 0) {
        mode = KoReadU32LE(reply.szData);
    }
    return r;
}

// ---- 3D model detection -----------------------------------------------------------

int CKoTarsaDevice::Set3DModelDetectDistance(int minimum, int maximum)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (minimum >= maximum) {
        return c_nKoInvalidArgument;
    }
    if (minimum == m_n3DModelMinDistance && maximum == m_n3DModelMaxDistance) {
        return 0;
    }
    // The device takes a new range only once its detection is stopped.
    int r = Send(*this, KoTarsaCmd_StopCapture, nullptr, 0);
    if (r != 0) {
        return r;
    }
    unsigned char payload[12];
    KoWriteU32LE(payload, c_n3DModelDistance);
    KoWriteU32LE(payload + 4, static_cast<uint32_t>(minimum));
    KoWriteU32LE(payload + 8, static_cast<uint32_t>(maximum));
    r = Send(*this, KoTarsaCmd_Set3DModelDetectDistance, payload, sizeof(payload));
    if (r == 0) {
        m_n3DModelMinDistance = minimum;
        m_n3DModelMaxDistance = maximum;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelThres(double first, double second, double third)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[4 + 3 * sizeof(double)];
    KoWriteU32LE(payload, c_n3DModelThres);
    std::memcpy(payload + 4, &first, sizeof(double));
    std::memcpy(payload + 12, &second, sizeof(double));
    std::memcpy(payload + 20, &third, sizeof(double));
    const int r = Send(*this, KoTarsaCmd_Set3DModelThres, payload, sizeof(payload));
    if (r == 0) {
        m_d3DModelThres[0] = first;
        m_d3DModelThres[1] = second;
        m_d3DModelThres[2] = third;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelMinSide(int side)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[8];
    KoWriteU32LE(payload, c_n3DModelMinSide);
    KoWriteU32LE(payload + 4, static_cast<uint32_t>(side));
    const int r = Send(*this, KoTarsaCmd_Set3DModelMinSide, payload, sizeof(payload));
    if (r == 0) {
        m_n3DModelMinSide = side;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelData(SKoNL3DObjectDesc* objects, int count)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (objects == nullptr || count <= 0) {
        return c_nKoInvalidArgument;
    }
    CKoMemFile file(c_n3DModelPayloadCapacity);
    file.Open(CKoMemFile::c_nModeWrite);
    if (!Build3DModelPayload(objects, count, file)) {
        return c_nKoInvalidArgument;
    }
    return Send(*this, KoTarsaCmd_Set3DModelData, file.GetBuffer(0), file.GetFileSize());
}

// ---- robot calibration, laser and object count ------------------------------------

int CKoTarsaDevice::SetRobotCalibParam(double* param)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (param == nullptr) {
        return c_nKoInvalidArgument;
    }
    unsigned char payload[c_nRobotCalibSize];
    std::memcpy(payload, param, sizeof(payload));
    return Send(*this, KoTarsaCmd_SetRobotCalibParam, payload, sizeof(payload));
}

int CKoTarsaDevice::GetRobotCalibParam(double* param)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (param == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetRobotCalibParam, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(param, reply.szData, c_nRobotCalibSize);
    }
    return r;
}

int CKoTarsaDevice::SetLaserDetectMode(unsigned char mode)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_SetLaserDetectMode, mode);
}

int CKoTarsaDevice::SetDetectObjectCount(unsigned int count)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_SetDetectObjectCount, count);
}

// ---- camera gain (the eye argument is not sent: the device sets both) ------------

int CKoTarsaDevice::SetCameraGain(unsigned int, unsigned short gain)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    return SendWord(*this, KoTarsaCmd_SetCameraGain, gain);
}

int CKoTarsaDevice::GetCameraGain(unsigned int, unsigned short& gain)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetCameraGain, nullptr, 0, reply);
    if (r == 0) {
        gain = ReadU16LE(reply.szData);
    }
    return r;
}

// ---- detection mode and thresholds (taken while streaming) ------------------------

int CKoTarsaDevice::SetDetectMode(unsigned int mode) { return SendWord(*this, KoTarsaCmd_SetDetectMode, mode); }

int CKoTarsaDevice::SetDetectThres(int first, int second)
{
    unsigned char payload[8];
    KoWriteU32LE(payload, static_cast<uint32_t>(first));
    KoWriteU32LE(payload + 4, static_cast<uint32_t>(second));
    return Send(*this, KoTarsaCmd_SetDetectThres, payload, sizeof(payload));
}

int CKoTarsaDevice::GetDetectThres(int& first, int& second)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetDetectThres, nullptr, 0, reply);
    if (r == 0) {
        first = static_cast<int>(KoReadU32LE(reply.szData));
        second = static_cast<int>(KoReadU32LE(reply.szData + 4));
    }
    return r;
}

int CKoTarsaDevice::EnableEyeROI(bool enable) { return SendFlag(*this, KoTarsaCmd_EnableEyeROI, enable); }

int CKoTarsaDevice::IsEnableEyeROI(bool& enable)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableEyeROI, nullptr, 0, reply);
    if (r == 0) {
        enable = reply.szData[0] != 0;
    }
    return r;
}

int CKoTarsaDevice::EnableEdgeImage(bool enable) { return SendFlag(*this, KoTarsaCmd_EnableEdgeImage, enable); }

int CKoTarsaDevice::IsEnableEdgeImage(bool& enable)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableEdgeImage, nullptr, 0, reply);
    if (r == 0) {
        enable = reply.szData[0] != 0;
    }
    return r;
}

// Type 0 carries a value, which goes to the device in a second command.
int CKoTarsaDevice::SetExposeThres(EKoExposeThresType type, unsigned int value)
{
    int r = SendWord(*this, KoTarsaCmd_SetExposeThresType, static_cast<uint32_t>(type));
    if (r == 0 && type == KoExposeThresValue) {
        r = SendWord(*this, KoTarsaCmd_SetExposeThresValue, value);
    }
    return r;
}

// Both outputs are written only when both queries succeeded.
int CKoTarsaDevice::GetExposeThres(EKoExposeThresType& type, unsigned int& value)
{
    SKoTarsaNotifyData reply;
    int r = RequestData(KoTarsaCmd_GetExposeThresType, nullptr, 0, reply);
    if (r != 0) {
        return r;
    }
    const uint32_t typeWord = KoReadU32LE(reply.szData);
    r = RequestData(KoTarsaCmd_GetExposeThresValue, nullptr, 0, reply);
    if (r == 0) {
        type = static_cast<EKoExposeThresType>(typeWord);
        value = KoReadU32LE(reply.szData);
    }
    return r;
}

// ---- enhanced and low-level laser detection, gap ----------------------------------

int CKoTarsaDevice::EnableEnhancedDetection(unsigned char enable)
{
    return SendWord(*this, KoTarsaCmd_EnableEnhancedDetection, enable);
}

int CKoTarsaDevice::IsEnableEnhancedDetection(int* status)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableEnhancedDetection, nullptr, 0, reply);
    if (status != nullptr) {
        *status = r;
    }
    return r == 0 ? reply.szData[0] : 0;
}

int CKoTarsaDevice::EnableLowLevelLaserDetect(unsigned char enable)
{
    return SendWord(*this, KoTarsaCmd_EnableLowLevelLaserDetect, enable);
}

int CKoTarsaDevice::IsEnableLowLevelLaserDetect(int* status)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_IsEnableLowLevelLaserDetect, nullptr, 0, reply);
    if (status != nullptr) {
        *status = r;
    }
    return r == 0 ? reply.szData[0] : 0;
}

int CKoTarsaDevice::SetGap(unsigned int gap) { return SendWord(*this, KoTarsaCmd_SetGap, gap); }

int CKoTarsaDevice::GetGap(int* status)
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetGap, nullptr, 0, reply);
    if (status != nullptr) {
        *status = r;
    }
    return r == 0 ? static_cast<int>(KoReadU32LE(reply.szData)) : 0;
}

// ---- answered locally ---------------------------------------------------------------

int CKoTarsaDevice::EnableFlashLight(unsigned char) { return c_nKoNotSupported; }

// The Q matrix is read once at open; before that it is all zeros.
int CKoTarsaDevice::GetQMatrix(double* matrix)
{
    if (matrix == nullptr) {
        return c_nKoInvalidArgument;
    }
    std::memcpy(matrix, m_dQMatrix, sizeof(m_dQMatrix));
    return 0;
}

// The library never writes the device's calibration.
int CKoTarsaDevice::SetQMatrix(double*) { return c_nKoNotSupported; }
