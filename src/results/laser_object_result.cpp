/*
 * Groups successive laser profiles into an object: PushLaserResult opens one at the first profile
 * with a point above the ground and closes it at the next one without, and Get3DLaserLineResult
 * shows only closed objects. The push after the closing one clears the object, so it must be read
 * in between.
 */
#include "results/laser_object_result.h"

#include <cstring>

namespace {

SKoNL3DPosition* ProfilePoints(IKoDetectLaserResult* line, int& count)
{
    count = 0;
    SKoNL3DPosition* points = static_cast<SKoNL3DPosition*>(line->Get3DResult(static_cast<EKoResultDataType>(0), count));
    // A negative count becomes 0 even when the pointer is not null, so callers must check both.
    if (points == nullptr || count < 0) {
        count = 0;
    }
    return points;
}

}  // namespace

CKoDetectLaserObjectResult::~CKoDetectLaserObjectResult() = default;

void CKoDetectLaserObjectResult::ClearResource()
{
    m_lines.clear();
    m_nTimeStamp = 0;
    m_bValid = false;
    m_bObjectOpen = false;
}

bool CKoDetectLaserObjectResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)left;
    (void)right;
    return false;
}

void CKoDetectLaserObjectResult::GetDesc(char* desc)
{
    if (desc != nullptr) {
        // Writes 12 bytes, the terminating null included; desc needs room for them.
        std::memcpy(desc, "LaserObject", sizeof "LaserObject");
    }
}

bool CKoDetectLaserObjectResult::_IsOccupied(SKoNL3DPosition const* points, int count) const
{
    for (int i = 0; i < count; ++i) {
        // Strictly above: with the ground at 0.0, a point at z = 0.0 does not occupy the profile.
        if (points[i].z > m_dGroundHeight) {
            return true;
        }
    }
    return false;
}

int CKoDetectLaserObjectResult::PushLaserResult(IKoDetectLaserResult* line)
{
    int count = 0;
    SKoNL3DPosition const* points = line != nullptr ? ProfilePoints(line, count) : nullptr;
    // A missing or empty profile discards everything collected, an open object included.
    if (line == nullptr || points == nullptr || count == 0) {
        ClearResource();
        return 0;
    }
    if (!m_bObjectOpen) {
        ClearResource();  // the object before has ended: a new one starts
    }
    // Updated even when the list is full, so an object past c_nMaxLines can still end.
    m_bObjectOpen = _IsOccupied(points, count);
    if (m_lines.size() < c_nMaxLines) {
        m_lines.push_back(KoRef<IKoDetectLaserResult>::Share(line));
    }
    return 0;
}

SKoNL3DLaserLine* CKoDetectLaserObjectResult::Get3DLaserLineResult(int& count)
{
    // Four occupied profiles and the closing one make 5 lines and pass; three and the closing one
    // make 4 and give null. On null, count is not written.
    if (m_lines.empty() || m_bObjectOpen || m_lines.size() < c_nMinLines) {
        return nullptr;
    }
    m_lineTable.resize(m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i) {
        int points = 0;
        SKoNL3DLaserLine& entry = m_lineTable[i];
        entry.pPoints = ProfilePoints(m_lines[i].Get(), points);
        entry.nPointCount = points;
        entry.nTimeStamp = m_lines[i]->GetTimeStamp();
    }
    count = static_cast<int>(m_lineTable.size());
    return m_lineTable.data();
}

// The lines are laser results of their own pool: what they hold is theirs,
// counted here only while this result holds them.
uint64_t CKoDetectLaserObjectResult::HeldBytes() const
{
    return KoCapacityBytes(m_lines) + KoCapacityBytes(m_lineTable);
}

void CKoDetectLaserObjectResult::Trim()
{
    KoFreeStorage(m_lines);
    KoFreeStorage(m_lineTable);
}

uint64_t CKoDetectLaserObjectResult::InUseBytes() const
{
    uint64_t lines = 0;
    for (KoRef<IKoDetectLaserResult> const& line : m_lines) {
        // A line without the footprint interface adds 0 bytes.
        IKoElementFootprint const* footprint = dynamic_cast<IKoElementFootprint const*>(line.Get());
        lines += footprint != nullptr ? footprint->InUseBytes() : 0;
    }
    return sizeof(*this) + HeldBytes() + lines;
}
