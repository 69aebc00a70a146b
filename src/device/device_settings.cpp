// Camera and algorithm settings of the device. Each setter sends one
// command with a small fixed payload and returns the device's status; each
// query sends one command and reads the reply buffer its reply handler
// filled. What each operation sends, when it is refused and how it reads its
// answer is its row of the settings table (device/setting_table.h); the
// operations here are one call on their row, plus the local state kept for
// the detect regions, the Q matrix, the transfer image quality and the 3D
// model parameters.
//
// "Busy" rows are refused with -79971 while continuous detection or capture
// runs: the device does not take those settings while it streams.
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
// The first word of the model data payload (the other (6, 1, 3) payloads
// take theirs from their rows).
const uint32_t c_n3DModelData = 1;
// Initial capacity of the model payload buffer.
const unsigned int c_n3DModelPayloadCapacity = 16384;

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

// ---- the table's operations -----------------------------------------------------

bool CKoTarsaDevice::IsSettingRefused(EKoSetting setting)
{
    return KoSettingRow(setting).eBusy != EKoSettingBusy::Free && IsAutoDetecting();
}

int CKoTarsaDevice::SendSettingBytes(SKoSettingRow const& row, unsigned char* payload, unsigned int length)
{
    if (IsSettingRefused(row.eSetting)) {
        return c_nKoAutoDetecting;
    }
    if (row.eBusy == EKoSettingBusy::RefusedRetry) {
        return _ExecuteCmdBusyRetry(row.eCmd, payload, length);
    }
    return ExecuteCmd(row.eCmd, payload, length, true, c_nDefaultTimeOut);
}

int CKoTarsaDevice::SendSetting(SKoSettingRow const& row, SKoSettingValue const* values)
{
    unsigned char payload[c_nKoSettingPayloadMax];
    const size_t length = KoEncodeSetting(row, values, payload);
    return SendSettingBytes(row, length == 0 ? nullptr : payload, static_cast<unsigned int>(length));
}

int CKoTarsaDevice::QuerySettingBytes(SKoSettingRow const& row, void* out)
{
    if (IsSettingRefused(row.eSetting)) {
        return c_nKoAutoDetecting;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(row.eCmd, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(out, reply.szData, row.nReplySize);
    }
    return r;
}

int CKoTarsaDevice::QuerySetting(SKoSettingRow const& row, uint32_t* words)
{
    unsigned char reply[sizeof(SKoTarsaNotifyData::szData)];
    const int r = QuerySettingBytes(row, reply);
    if (r == 0) {
        KoDecodeSetting(row, reply, words);
    }
    return r;
}

int CKoTarsaDevice::QuerySettingValue(EKoSetting setting, int* status)
{
    if (IsSettingRefused(setting)) {
        return 0;  // the value cannot be asked for now; status is not written
    }
    SKoSettingRow const& row = KoSettingRow(setting);
    SKoTarsaNotifyData reply;
    const int r = RequestData(row.eCmd, nullptr, 0, reply);
    if (status != nullptr) {
        *status = r;
    }
    if (r != 0) {
        return 0;
    }
    uint32_t word = 0;
    KoDecodeSetting(row, reply.szData, &word);
    return static_cast<int>(word);
}

int CKoTarsaDevice::SettingReply(EKoSetting setting, SKoProcFunParam const* param)
{
    SKoSettingRow const& row = KoSettingRow(setting);
    if (row.eCodec == EKoSettingCodec::Flag) {
        return _BoolReply(param);  // one reply word (checked with the table)
    }
    return _CopyReply(param, row.nReplySize);
}

// ---- detection regions ------------------------------------------------------------

int CKoTarsaDevice::SetDetectROI(SKoNLROIRect const& left, SKoNLROIRect const& right)
{
    if (IsSettingRefused(KoSettingSetDetectROI)) {
        return c_nKoAutoDetecting;
    }
    bool unchanged = false;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);  // the receive thread reads the cache too
        unchanged = std::memcmp(&left, &m_LeftROI, sizeof(left)) == 0 &&
                    std::memcmp(&right, &m_RightROI, sizeof(right)) == 0;
    }
    if (unchanged) {
        return 0;
    }
    const int r = PutSetting<KoSettingSetDetectROI>(left.nX, left.nWidth, left.nY, left.nHeight, right.nX,
                                                    right.nWidth, right.nY, right.nHeight);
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
    return PutSetting<KoSettingSetExpose>(mode, value);
}

int CKoTarsaDevice::GetExpose(EKoNLExposeMode& mode, unsigned int& value)
{
    return GetSetting<KoSettingGetExpose>(mode, value);
}

int CKoTarsaDevice::EnableAWB(unsigned char enable) { return PutSetting<KoSettingEnableAWB>(enable); }

int CKoTarsaDevice::IsEnableAWB(unsigned char& enable) { return GetSetting<KoSettingIsEnableAWB>(enable); }

int CKoTarsaDevice::SetFrameRate(unsigned short rate) { return PutSetting<KoSettingSetFrameRate>(rate); }

int CKoTarsaDevice::GetFrameRate(unsigned short& rate) { return GetSetting<KoSettingGetFrameRate>(rate); }

int CKoTarsaDevice::EnableAcc(unsigned char enable) { return PutSetting<KoSettingEnableAcc>(enable); }

int CKoTarsaDevice::EnableDenoise(unsigned char enable) { return PutSetting<KoSettingEnableDenoise>(enable); }

// The device keeps no denoise state that the library reports.
bool CKoTarsaDevice::IsEnableDenoise() { return false; }

int CKoTarsaDevice::EnableTransPicMode(unsigned char enable)
{
    return PutSetting<KoSettingEnableTransPicMode>(enable);
}

int CKoTarsaDevice::IsEnableTransPicMode(int* status)
{
    return QuerySettingValue(KoSettingIsEnableTransPicMode, status);
}

int CKoTarsaDevice::EnableDynamicROI(unsigned char enable) { return PutSetting<KoSettingEnableDynamicROI>(enable); }

int CKoTarsaDevice::SetTransImageQuality(EKoNLImageCompress quality)
{
    m_eTransImageQuality = quality;
    return 0;
}

EKoNLImageCompress CKoTarsaDevice::GetTransImageQuality() { return m_eTransImageQuality; }

// ---- trigger --------------------------------------------------------------------

int CKoTarsaDevice::SetTriggerMode(unsigned int mode) { return PutSetting<KoSettingSetTriggerMode>(mode); }

int CKoTarsaDevice::GetTriggerMode(unsigned int& mode) { return GetSetting<KoSettingGetTriggerMode>(mode); }

// ---- 3D model detection -----------------------------------------------------------

int CKoTarsaDevice::Set3DModelDetectDistance(int minimum, int maximum)
{
    if (IsSettingRefused(KoSettingSet3DModelDetectDistance)) {
        return c_nKoAutoDetecting;
    }
    if (minimum >= maximum) {
        return c_nKoInvalidArgument;
    }
    if (minimum == m_n3DModelMinDistance && maximum == m_n3DModelMaxDistance) {
        return 0;
    }
    int r = PutSetting<KoSetting3DModelStop>();
    if (r != 0) {
        return r;
    }
    r = PutSetting<KoSettingSet3DModelDetectDistance>(minimum, maximum);
    if (r == 0) {
        m_n3DModelMinDistance = minimum;
        m_n3DModelMaxDistance = maximum;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelThres(double first, double second, double third)
{
    const int r = PutSetting<KoSettingSet3DModelThres>(first, second, third);
    if (r == 0) {
        m_d3DModelThres[0] = first;
        m_d3DModelThres[1] = second;
        m_d3DModelThres[2] = third;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelMinSide(int side)
{
    const int r = PutSetting<KoSettingSet3DModelMinSide>(side);
    if (r == 0) {
        m_n3DModelMinSide = side;
    }
    return r;
}

int CKoTarsaDevice::Set3DModelData(SKoNL3DObjectDesc* objects, int count)
{
    if (IsSettingRefused(KoSettingSet3DModelData)) {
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
    return SendSettingBytes(KoSettingRow(KoSettingSet3DModelData), file.GetBuffer(0), file.GetFileSize());
}

// ---- robot calibration, laser and object count ------------------------------------

int CKoTarsaDevice::SetRobotCalibParam(double* param)
{
    if (IsSettingRefused(KoSettingSetRobotCalibParam)) {
        return c_nKoAutoDetecting;
    }
    if (param == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoSettingRow const& row = KoSettingRow(KoSettingSetRobotCalibParam);
    static_assert(KoSettingRow(KoSettingSetRobotCalibParam).nValues == c_nRobotCalibSize, "16 doubles");
    unsigned char payload[c_nRobotCalibSize];
    std::memcpy(payload, param, sizeof(payload));
    return SendSettingBytes(row, payload, sizeof(payload));
}

int CKoTarsaDevice::GetRobotCalibParam(double* param)
{
    if (IsSettingRefused(KoSettingGetRobotCalibParam)) {
        return c_nKoAutoDetecting;
    }
    if (param == nullptr) {
        return c_nKoInvalidArgument;
    }
    static_assert(KoSettingRow(KoSettingGetRobotCalibParam).nReplySize == c_nRobotCalibSize, "16 doubles");
    return QuerySettingBytes(KoSettingRow(KoSettingGetRobotCalibParam), param);
}

int CKoTarsaDevice::SetLaserDetectMode(unsigned char mode) { return PutSetting<KoSettingSetLaserDetectMode>(mode); }

int CKoTarsaDevice::SetDetectObjectCount(unsigned int count)
{
    return PutSetting<KoSettingSetDetectObjectCount>(count);
}

// ---- camera gain (the eye argument is not sent: the device sets both) ------------

int CKoTarsaDevice::SetCameraGain(unsigned int, unsigned short gain) { return PutSetting<KoSettingSetCameraGain>(gain); }

int CKoTarsaDevice::GetCameraGain(unsigned int, unsigned short& gain)
{
    return GetSetting<KoSettingGetCameraGain>(gain);
}

// ---- detection mode and thresholds (taken while streaming) ------------------------

int CKoTarsaDevice::SetDetectMode(unsigned int mode) { return PutSetting<KoSettingSetDetectMode>(mode); }

int CKoTarsaDevice::SetDetectThres(int first, int second) { return PutSetting<KoSettingSetDetectThres>(first, second); }

int CKoTarsaDevice::GetDetectThres(int& first, int& second)
{
    return GetSetting<KoSettingGetDetectThres>(first, second);
}

int CKoTarsaDevice::EnableEyeROI(bool enable) { return PutSetting<KoSettingEnableEyeROI>(enable); }

int CKoTarsaDevice::IsEnableEyeROI(bool& enable) { return GetSetting<KoSettingIsEnableEyeROI>(enable); }

int CKoTarsaDevice::EnableEdgeImage(bool enable) { return PutSetting<KoSettingEnableEdgeImage>(enable); }

int CKoTarsaDevice::IsEnableEdgeImage(bool& enable) { return GetSetting<KoSettingIsEnableEdgeImage>(enable); }

// Type 0 carries a value, which goes to the device in a second command.
int CKoTarsaDevice::SetExposeThres(EKoExposeThresType type, unsigned int value)
{
    int r = PutSetting<KoSettingSetExposeThresType>(type);
    if (r == 0 && type == KoExposeThresValue) {
        r = PutSetting<KoSettingSetExposeThresValue>(value);
    }
    return r;
}

// Both outputs are written only when both queries succeeded.
int CKoTarsaDevice::GetExposeThres(EKoExposeThresType& type, unsigned int& value)
{
    EKoExposeThresType typeRead = type;
    int r = GetSetting<KoSettingGetExposeThresType>(typeRead);
    if (r == 0) {
        r = GetSetting<KoSettingGetExposeThresValue>(value);
    }
    if (r == 0) {
        type = typeRead;
    }
    return r;
}

// ---- enhanced and low-level laser detection, gap ----------------------------------

int CKoTarsaDevice::EnableEnhancedDetection(unsigned char enable)
{
    return PutSetting<KoSettingEnableEnhancedDetection>(enable);
}

int CKoTarsaDevice::IsEnableEnhancedDetection(int* status)
{
    return QuerySettingValue(KoSettingIsEnableEnhancedDetection, status);
}

int CKoTarsaDevice::EnableLowLevelLaserDetect(unsigned char enable)
{
    return PutSetting<KoSettingEnableLowLevelLaserDetect>(enable);
}

int CKoTarsaDevice::IsEnableLowLevelLaserDetect(int* status)
{
    return QuerySettingValue(KoSettingIsEnableLowLevelLaserDetect, status);
}

int CKoTarsaDevice::SetGap(unsigned int gap) { return PutSetting<KoSettingSetGap>(gap); }

int CKoTarsaDevice::GetGap(int* status) { return QuerySettingValue(KoSettingGetGap, status); }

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
