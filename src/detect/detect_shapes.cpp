/*
 * Drives line, rectangle and triangle detection by building a small payload of 32-bit integers,
 * with target records where there are any, and sending it to the attached device as a command.
 * CreateInstance opens the payload buffer through _Init before handing a detector out, and that
 * one buffer then serves the commands of the detector in turn. A device must be attached before
 * Detect or SetDetectDistance, which otherwise answer -1. The target setters send nothing
 * themselves; their lists travel with the next Detect.
 */
#include "detect/detect_shapes.h"

#include <new>

namespace {

// Shape kinds and selectors at the head of the shape payloads.
const int32_t c_nShapeLine = 1;
const int32_t c_nShapeTriangle = 3;
const int32_t c_nShapeRect = 4;
const int32_t c_nSelectDistance = 0;
const int32_t c_nSelectTargets = 1;

// Kind, selector 1, the number of targets, then the target records.
template <typename T>
void WriteTargets(CKoMemFile& payload, int32_t kind, std::vector<T> const& targets)
{
    // The count is sent even when it is zero: a rectangle detection without targets sends just 4,
    // 1, 0, and one with two sizes sends 4, 1, 2 and then 2 * sizeof(T) bytes. The records go out
    // as raw memory, so the layout of T is part of the payload format.
    KoBeginPayload(payload, {kind, c_nSelectTargets, static_cast<int32_t>(targets.size())});
    if (!targets.empty()) {
        payload.Write(reinterpret_cast<unsigned char const*>(targets.data()),
                      static_cast<unsigned int>(targets.size() * sizeof(T)));
    }
}

// Stores a new range, sends it, and puts the previous range back when the
// device refused it.
template <typename TSend>
int SendRange(int& storedMin, int& storedMax, int minimum, int maximum, TSend send)
{
    const int previousMin = storedMin;
    const int previousMax = storedMax;
    // The parameters refer to the detector's own members, so the new range is in place while send
    // runs. With 100 to 500 stored, a refused 200 to 600 ends with 100 to 500 again, and a second
    // try does not look like an unchanged range.
    storedMin = minimum;
    storedMax = maximum;
    const int status = send();
    if (status != 0) {
        storedMin = previousMin;
        storedMax = previousMax;
    }
    return status;
}

}  // namespace

// ---- line ------------------------------------------------------------------------

bool CKoDetectLine::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    // A failed allocation and a failed _Init both end with *detect null and false returned, so the
    // caller never receives a detector whose payload buffer is not open.
    CKoDetectLine* object = new (std::nothrow) CKoDetectLine();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

bool CKoDetectLine::_Init()
{
    return m_payload.Open(CKoMemFile::c_nModeWrite);
}

CKoDetectLine::~CKoDetectLine()
{
    // A virtual call from a destructor runs this class's own DetachDevice, even if a derived class
    // overrides it.
    DetachDevice();
}

int CKoDetectLine::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectLine::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectLine::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    // The kind is the whole payload here, without selector or count, because this detector keeps
    // no targets.
    KoBeginPayload(m_payload, {c_nShapeLine});
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectLine, m_payload);
}

int CKoDetectLine::SetDetectDistance(int minimum, int maximum)
{
    if (m_pDevice == nullptr || minimum >= maximum) {
        return -1;
    }
    // A new detector holds 0 to 0, which the check above refuses as a request, so the first valid
    // range is always sent.
    if (minimum == m_nMinDistance && maximum == m_nMaxDistance) {
        return 0;
    }
    // Only the status of the range command decides whether the old range comes back; a failed stop
    // command does not prevent the range from being sent.
    return SendRange(m_nMinDistance, m_nMaxDistance, minimum, maximum, [&] {
        (void)KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_StopCapture);
        KoBeginPayload(m_payload, {c_nShapeLine, c_nSelectDistance, minimum, maximum});
        return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetLineDetectDistance, m_payload);
    });
}

void CKoDetectLine::GetDetectDistance(int& minimum, int& maximum)
{
    minimum = m_nMinDistance;
    maximum = m_nMaxDistance;
}

// ---- rectangle ---------------------------------------------------------------------

bool CKoDetectRect::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectRect* object = new (std::nothrow) CKoDetectRect();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

bool CKoDetectRect::_Init()
{
    return m_payload.Open(CKoMemFile::c_nModeWrite);
}

CKoDetectRect::~CKoDetectRect()
{
    DetachDevice();
}

int CKoDetectRect::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectRect::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectRect::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    WriteTargets(m_payload, c_nShapeRect, m_targetSizes);
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectRect, m_payload);
}

int CKoDetectRect::SetDetectDistance(int minimum, int maximum)
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    // The line detector answers 0 for a repeated range but this one answers -1, so a caller cannot
    // take -1 to mean that the stored range differs from the one asked for.
    if (minimum == m_nMinDistance && maximum == m_nMaxDistance) {
        return -1;
    }
    if (minimum >= maximum) {
        return -1;
    }
    return SendRange(m_nMinDistance, m_nMaxDistance, minimum, maximum, [&] {
        KoBeginPayload(m_payload, {c_nShapeRect, c_nSelectDistance, minimum, maximum});
        return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetRectDetectDistance, m_payload);
    });
}

void CKoDetectRect::GetDetectDistance(int& minimum, int& maximum)
{
    minimum = m_nMinDistance;
    maximum = m_nMaxDistance;
}

int CKoDetectRect::SetDetectRectParam(std::vector<SKoNLSizeD> const& sizes)
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    // The whole list is replaced by a copy, so an empty vector removes the earlier targets and the
    // caller may change its own vector afterwards.
    m_targetSizes = sizes;
    return 0;
}

// ---- triangle ----------------------------------------------------------------------

bool CKoDetectTriangle::CreateInstance(IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    CKoDetectTriangle* object = new (std::nothrow) CKoDetectTriangle();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *detect = object;
    return *detect != nullptr;
}

bool CKoDetectTriangle::_Init()
{
    return m_payload.Open(CKoMemFile::c_nModeWrite);
}

CKoDetectTriangle::~CKoDetectTriangle()
{
    DetachDevice();
}

int CKoDetectTriangle::AttachDevice(IKoDevice* device)
{
    return KoAttachDetectDevice(m_pDevice, device);
}

void CKoDetectTriangle::DetachDevice()
{
    KoSafeRelease(&m_pDevice);
}

int CKoDetectTriangle::Detect()
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    WriteTargets(m_payload, c_nShapeTriangle, m_targetTriangles);
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_DetectTriangle, m_payload);
}

int CKoDetectTriangle::SetDetectDistance(int minimum, int maximum)
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    // The range stays stored whatever the send returns, so GetDetectDistance reports the range
    // last asked for, not necessarily one the device accepted.
    m_nMinDistance = minimum;
    m_nMaxDistance = maximum;
    KoBeginPayload(m_payload, {c_nShapeTriangle, c_nSelectDistance, minimum, maximum});
    return KoExecuteDetectCmd(m_pDevice, KoTarsaCmd_SetTriangleDetectDistance, m_payload);
}

void CKoDetectTriangle::GetDetectDistance(int& minimum, int& maximum)
{
    minimum = m_nMinDistance;
    maximum = m_nMaxDistance;
}

int CKoDetectTriangle::SetDetectTriangleParam(std::vector<SKoNLTriangleInfo> const& triangles)
{
    if (m_pDevice == nullptr) {
        return -1;
    }
    m_targetTriangles = triangles;
    return 0;
}
