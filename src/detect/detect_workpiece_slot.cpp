/*
 * Drives workpiece slot detection on an attached device: it starts detection, sends the distance
 * range as JSON text and the catch direction as a single byte, and passes on the contents of two
 * kinds of file. Range and direction are stored before they are sent and put back when the device
 * refuses them. Attaching also requests the device's direction, and UpdateCatchDirect is the entry
 * point for storing a reported one.
 */
#include "detect/detect_workpiece_slot.h"

#include <cstring>
#include <new>

// The extern declaration in the header gives this constant external linkage; without it a const
// pointer at namespace scope would be private to this file.
char const* const c_szKoSlotDistanceFormat =
    "{\"configList\":[{\"id\":\"0\",\"itemList\":[{\"id\":\"0\",\"isOpen\":1,\"itemList\":[{\"id\":\"0300\","
    "\"name\":\"Max Distance\",\"value\":\"%d\"},{\"id\":\"1\",\"name\":\"Min Distance\",\"value\":\"%d\"}],"
    "\"name\":\"Detect Distance\",\"value\":\"0\"}],\"name\":\"Detect Distance\",\"value\":\"0\"}]}";

namespace {

// A 32-bit integer prints as at most 11 characters, so the format with both numbers filled in
// stays well below this size.
const unsigned int c_nDistanceTextCapacity = 512;

}  // namespace

bool CKoDetectWorkpieceSlot::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectWorkpieceSlot* object = new (std::nothrow) CKoDetectWorkpieceSlot();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

CKoDetectWorkpieceSlot::~CKoDetectWorkpieceSlot()
{
    DetachDevice();
}

int CKoDetectWorkpieceSlot::AttachDevice(IKoDevice* device)
{
    const int status = KoAttachDetectDevice(m_pDevice, device);
    // The direction is requested only once the attach has succeeded, and a failed request does not
    // undo the attach.
    if (status != 0) {
        return status;
    }
    (void)KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_GetCatchDirect);
    return 0;
}

void CKoDetectWorkpieceSlot::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectWorkpieceSlot::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectWorkpieceSlot);
}

int CKoDetectWorkpieceSlot::SetDetectDistance(int minimum, int maximum)
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    if (minimum == m_nMinDistance && maximum == m_nMaxDistance) {
        return -1;
    }
    if (minimum >= maximum) {
        return -1;
    }
    char text[c_nDistanceTextCapacity];
    std::memset(text, 0, sizeof(text));
    // The arguments follow the order of the format, not of the parameters: a range of 200 to 800
    // must put 800 under Max Distance and 200 under Min Distance.
    _kosprintf(text, sizeof(text), c_szKoSlotDistanceFormat, maximum, minimum);
    const int previousMin = m_nMinDistance;
    const int previousMax = m_nMaxDistance;
    m_nMinDistance = minimum;
    m_nMaxDistance = maximum;
    const int status = KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetSlotDetectDistance,
                                          reinterpret_cast<unsigned char*>(text),
                                          static_cast<unsigned int>(std::strlen(text) + 1));
    if (status != 0) {
        m_nMinDistance = previousMin;
        m_nMaxDistance = previousMax;
    }
    return status;
}

void CKoDetectWorkpieceSlot::GetDetectDistance(int& minimum, int& maximum)
{
    minimum = m_nMinDistance;
    maximum = m_nMaxDistance;
}

int CKoDetectWorkpieceSlot::SetCatchDirect(unsigned char direction)
{
    // This test comes before the device check, so repeating the current direction answers 0 even
    // when no device is attached.
    if (direction == m_nCatchDirect) {
        return 0;
    }
    if (m_pDevice == nullptr) {
        return -1;
    }
    const unsigned char previous = m_nCatchDirect;
    m_nCatchDirect = direction;
    unsigned char payload = m_nCatchDirect;
    const int status = KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetCatchDirect, &payload, 1, false);
    if (status != 0) {
        m_nCatchDirect = previous;
    }
    return status;
}

void CKoDetectWorkpieceSlot::_SendFile(EKoTarsaDeviceCmd cmd, char const* path)
{
    // Checking the device first avoids reading a file that could not be sent.
    if (m_pDevice == nullptr) {
        return;
    }
    std::vector<unsigned char> content;
    if (!KoLoadDetectFile(path, content)) {
        return;
    }
    (void)KoExecuteDetectCmd(m_pDevice, cmd, content.data(), static_cast<unsigned int>(content.size()));
}

void CKoDetectWorkpieceSlot::SendWorkpieceStandardFile(char const* path)
{
    _SendFile(KoTarsaCmd_SendWorkpieceStandardFile, path);
}

void CKoDetectWorkpieceSlot::SendMachineDataFile(char const* path)
{
    _SendFile(KoTarsaCmd_SendMachineDataFile, path);
}
