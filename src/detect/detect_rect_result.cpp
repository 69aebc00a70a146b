/*
 * Holds one decoded rectangle result and lends it out: SetResultData fills the 2D and 3D arrays
 * and the optional image, and the getters return pointers straight into the arrays. Those pointers
 * must not be kept across a later SetResultData, ClearResource or Trim.
 */
#include "detect/detect_rect_result.h"

#include "detect/result_helpers.h"
#include "detect/shape_decode.h"

CKoDetectRectResult::~CKoDetectRectResult()
{
    ClearResource();
}

void CKoDetectRectResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
    m_2DResults.clear();
    m_3DResults.clear();
}

bool CKoDetectRectResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectRectResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "Rect");
}

SKoNL3DRectResult* CKoDetectRectResult::Get3DResult(int& count)
{
    count = static_cast<int>(m_3DResults.size());
    return m_3DResults.data();
}

SKoNL2DRectResult* CKoDetectRectResult::Get2DResult(int& count)
{
    count = static_cast<int>(m_2DResults.size());
    return m_2DResults.data();
}

void CKoDetectRectResult::SetSurface(IKoSurface* surface)
{
    KoReplaceSurface(m_pSurface, surface);
}

int CKoDetectRectResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    if (data == nullptr || length == 0) {
        return c_nKoShapeNoPayload;
    }
    // Clearing waits for the payload check, so a null or empty payload keeps the previous result,
    // while one that fails in the decoder has already lost it.
    ClearResource();
    return KoDecodeShapePayload<4, SKoAlgoRectResult>(data, length, pool, m_2DResults, m_3DResults,
                                                                 &m_pSurface);
}

uint64_t CKoDetectRectResult::HeldBytes() const { return KoCapacityBytes(m_3DResults) + KoCapacityBytes(m_2DResults); }

void CKoDetectRectResult::Trim()
{
    KoFreeStorage(m_3DResults);
    KoFreeStorage(m_2DResults);
}

// The image is counted here and not in HeldBytes, as Trim does not touch it.
uint64_t CKoDetectRectResult::InUseBytes() const { return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pSurface); }
