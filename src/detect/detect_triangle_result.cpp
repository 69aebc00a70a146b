/*
 * Keeps one decoded triangle result for reuse: SetResultData replaces the 2D and 3D arrays and the
 * optional image, and the getters expose the arrays without copying. ClearResource empties the
 * vectors but leaves their capacity for the next payload, and Trim is the call that gives that
 * storage back.
 */
#include "detect/detect_triangle_result.h"

#include "detect/result_helpers.h"
#include "detect/shape_decode.h"

CKoDetectTriangleResult::~CKoDetectTriangleResult()
{
    ClearResource();
}

void CKoDetectTriangleResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
    m_2DResults.clear();
    m_3DResults.clear();
}

bool CKoDetectTriangleResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectTriangleResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "Triangle");
}

SKoNL3DTriangleResult* CKoDetectTriangleResult::Get3DResult(int& count)
{
    // With no triangles the count is 0 and the pointer may be null, so callers must go by the
    // count.
    count = static_cast<int>(m_3DResults.size());
    return m_3DResults.data();
}

SKoNL2DTriangleResult* CKoDetectTriangleResult::Get2DResult(int& count)
{
    count = static_cast<int>(m_2DResults.size());
    return m_2DResults.data();
}

void CKoDetectTriangleResult::SetSurface(IKoSurface* surface)
{
    KoReplaceSurface(m_pSurface, surface);
}

int CKoDetectTriangleResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    if (data == nullptr || length == 0) {
        return c_nKoShapeNoPayload;
    }
    // From here on the old result is gone, even if decoding fails; only the null or empty payload
    // above leaves it in place.
    ClearResource();
    return KoDecodeShapePayload<3, SKoAlgoTriangleResult>(data, length, pool, m_2DResults, m_3DResults,
                                                                 &m_pSurface);
}

uint64_t CKoDetectTriangleResult::HeldBytes() const { return KoCapacityBytes(m_3DResults) + KoCapacityBytes(m_2DResults); }

void CKoDetectTriangleResult::Trim()
{
    KoFreeStorage(m_3DResults);
    KoFreeStorage(m_2DResults);
}

uint64_t CKoDetectTriangleResult::InUseBytes() const { return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pSurface); }
