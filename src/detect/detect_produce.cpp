/*
 * Implements three produce detectors that follow one pattern: a factory creates the object, a
 * device is attached, and Detect sends that device the same start command. Without a device Detect
 * answers -1. Only the cow teat detector sends parameters, through a payload buffer it opens at
 * creation; the other two merely remember a target width.
 */
#include "detect/detect_produce.h"

#include <new>

// ---- cow teats ----------------------------------------------------------------------

bool CKoDetectCowNipple::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectCowNipple* object = new (std::nothrow) CKoDetectCowNipple();
    // An object whose payload cannot be opened is released, and the code counts on KoSafeRelease
    // resetting the pointer, so that the caller receives null and false just as when the
    // allocation fails.
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

bool CKoDetectCowNipple::_Init()
{
    return m_payload.Open(CKoMemFile::c_nModeWrite);
}

CKoDetectCowNipple::~CKoDetectCowNipple()
{
    // A virtual call in a destructor runs this class's own version, so an override in a derived
    // class would not be reached here.
    DetachDevice();
}

int CKoDetectCowNipple::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectCowNipple::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectCowNipple::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectProduce);
}

int CKoDetectCowNipple::SetDetectCowNippleParam(int first, int second)
{
    // Comes before the device check, so repeating the held pair succeeds even when detached. Both
    // values start at 0, so 0, 0 on a new object also answers 0 with nothing sent.
    if (first == m_nFirst && second == m_nSecond) {
        return 0;
    }
    if (first > second || m_pDevice == nullptr) {
        return -1;
    }
    const int previousFirst = m_nFirst;
    const int previousSecond = m_nSecond;
    m_nFirst = first;
    m_nSecond = second;
    KoBeginPayload(m_payload, {0, first, second});
    const int status = KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetCowNippleParam, m_payload);
    // With 3, 7 held and 5, 9 refused, 3, 7 is restored, so a retry of 5, 9 is sent again instead
    // of passing as unchanged.
    if (status != 0) {
        m_nFirst = previousFirst;
        m_nSecond = previousSecond;
    }
    return status;
}

// Answers from the host's copy without asking the device, so it works when detached too.
int CKoDetectCowNipple::GetDetectCowNippleParam(int& first, int& second)
{
    first = m_nFirst;
    second = m_nSecond;
    return 0;
}

// ---- red dates ----------------------------------------------------------------------

bool CKoDetectRedDates::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectRedDates* object = new (std::nothrow) CKoDetectRedDates();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

CKoDetectRedDates::~CKoDetectRedDates()
{
    DetachDevice();
}

int CKoDetectRedDates::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectRedDates::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectRedDates::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectProduce);
}

// Any value is accepted, and no device is needed.
int CKoDetectRedDates::SetTargetWidth(double width)
{
    m_dTargetWidth = width;
    return 0;
}

// ---- asparagus ----------------------------------------------------------------------

bool CKoDetectAsparagus::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectAsparagus* object = new (std::nothrow) CKoDetectAsparagus();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

CKoDetectAsparagus::~CKoDetectAsparagus()
{
    DetachDevice();
}

int CKoDetectAsparagus::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectAsparagus::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectAsparagus::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectProduce);
}

// Stored unchecked, as for red dates.
int CKoDetectAsparagus::SetTargetWidth(double width)
{
    m_dTargetWidth = width;
    return 0;
}
