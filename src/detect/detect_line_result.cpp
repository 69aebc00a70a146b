/*
 * Holds the outcome of a line detection: matching 2D and 3D line lists and a single image.
 * SetResultData empties the old result and leaves the decoding to the shared shape decoder, which
 * fills both lists and the image slot. The getters expose the lists in place, so their pointers
 * last only until the next clear, trim or decode.
 */
#include "detect/detect_line_result.h"

#include "detect/result_helpers.h"
#include "detect/shape_decode.h"

CKoDetectLineResult::~CKoDetectLineResult()
{
    ClearResource();
}

void CKoDetectLineResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
    m_3DResults.clear();
    m_2DResults.clear();
}

bool CKoDetectLineResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectLineResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "Line");
}

SKoNL3DLineResult* CKoDetectLineResult::Get3DResult(int& count)
{
    count = static_cast<int>(m_3DResults.size());
    return m_3DResults.data();
}

SKoNL2DLineResult* CKoDetectLineResult::Get2DResult(int& count)
{
    count = static_cast<int>(m_2DResults.size());
    return m_2DResults.data();
}

void CKoDetectLineResult::SetSurface(IKoSurface* surface)
{
    KoReplaceSurface(m_pSurface, surface);
}

int CKoDetectLineResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    // Tested before the clear, so a missing payload leaves the previous lines and image untouched.
    if (data == nullptr || length == 0) {
        return c_nKoShapeNoPayload;
    }
    ClearResource();
    return KoDecodeShapePayload<2, SKoAlgoLineResult>(data, length, pool, m_2DResults, m_3DResults, &m_pSurface);
}

// Counts capacity, not elements, as the lists keep their room after ClearResource.
uint64_t CKoDetectLineResult::HeldBytes() const { return KoCapacityBytes(m_3DResults) + KoCapacityBytes(m_2DResults); }

void CKoDetectLineResult::Trim()
{
    KoFreeStorage(m_3DResults);
    KoFreeStorage(m_2DResults);
}

uint64_t CKoDetectLineResult::InUseBytes() const { return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pSurface); }
