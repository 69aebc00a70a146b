/*
 * Holds one laser frame and decodes it only when a query asks for it. SetResultData stores the
 * frame; the first query for a format runs Decode, which writes the 3D points into a shared work
 * buffer, notes which record each kept point came from, and decodes the images. The 2D pixels wait
 * until Get2DResult, which projects them from those notes and the still-held payload. Pointers
 * handed out lead into the work buffer, so a later decoding overwrites them. The last Release
 * gives up the frame but can keep the buffer for the next profile.
 */
#include "results/laser_block.h"

#include <new>

#include "results/laser_payload.h"
#include "tarsa/unknown.h"

namespace {

// Bytes a format needs for count points (3D records, then 2D records); never
// less than the size for 2048 points, so that small profiles share one buffer.
template <typename T3, typename T2>
uint64_t WorkBufferSize(uint32_t count)
{
    // The sum is done in 64 bits so that a large count cannot wrap before the caller checks it. A
    // count of 100 is sized as 2048 points, a count of 3000 as 3000.
    const uint64_t perPoint = sizeof(T3) + sizeof(T2);
    const uint64_t points = count > 2048 ? count : 2048;
    return perPoint * points;
}

// Room left in front of the buffer to align it for doubles.
const uint32_t c_nAlignSlack = alignof(double);

}  // namespace

bool CKoTarsaDetectLaserBlock::CreateInstance(CKoTarsaDetectLaserBlock** block)
{
    return CreateInstance(nullptr, block);
}

bool CKoTarsaDetectLaserBlock::CreateInstance(std::shared_ptr<Bin> const& bin, CKoTarsaDetectLaserBlock** block)
{
    if (block == nullptr) {
        return false;
    }
    CKoTarsaDetectLaserBlock* object = bin ? bin->Take() : nullptr;
    if (object != nullptr) {
        // A block from the bin ended its last Release with a count of zero, so its new owner's
        // reference is set here.
        object->m_nRefCount.store(1);
    } else {
        object = new (std::nothrow) CKoTarsaDetectLaserBlock();
    }
    if (object != nullptr) {
        // The block holds a share of the bin, so the bin outlives its factory while blocks are
        // still out.
        object->m_pBin = bin;
    }
    *block = object;
    return *block != nullptr;
}

uint32_t CKoTarsaDetectLaserBlock::Release()
{
    // fetch_sub returns the count before the decrement, so just one caller sees 1 and does the
    // teardown.
    const uint32_t before = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 1) {
        // The frame, its images and the pool go back now; the work buffer
        // and the arrays stay for the next profile.
        ClearResource();
        KoSafeRelease(&m_pBlockPool);
        // The bin may go with this last share, deleting what it keeps (this
        // block too): nothing of this object is touched after Keep.
        const std::shared_ptr<Bin> bin = std::move(m_pBin);
        // Moving the share out left m_pBin null, so a kept block does not hold the bin that holds
        // it.
        if (!bin || !bin->Keep(this)) {
            delete this;
        }
    }
    // The object may be gone by now; the result comes from a local.
    return before - 1;
}

CKoTarsaDetectLaserBlock::~CKoTarsaDetectLaserBlock()
{
    KoSafeRelease(&m_pWorkBuffer);
    KoSafeRelease(&m_pBlockPool);
}

int CKoTarsaDetectLaserBlock::SetResultData(IKoRandomMemBlockPool* blockPool, IKoTarsaResultDataMemBlock* payload,
                                            IKoSurfacePool* surfacePool, SKoNLROIRect const& leftROI,
                                            SKoNLROIRect const& rightROI, double* qMatrix,
                                            unsigned long long timeStamp, unsigned long long frameIndex,
                                            unsigned int fixDisparity)
{
    // The new pool is referenced before the old one is released, so passing the same pool again
    // cannot drop its last reference.
    KoSafeAddRef(blockPool);
    KoSafeRelease(&m_pBlockPool);
    m_pBlockPool = blockPool;
    m_frame.Take(payload, surfacePool, leftROI, rightROI, qMatrix, timeStamp, frameIndex, fixDisparity);
    return 0;
}

bool CKoTarsaDetectLaserBlock::QuerySurface(IKoSurface** left, IKoSurface** right)
{
    // Images are decoded only along with points, so a point decoding is requested first. It may
    // replace arrays returned earlier for another format.
    Decode(KoResultData3DPosition);
    m_frame.QueryImages(left, right);
    return true;
}

void CKoTarsaDetectLaserBlock::QueryColorSurface(IKoSurface** color)
{
    (void)color;
}

void CKoTarsaDetectLaserBlock::ProcessData(SKoLaserResultAfterProcParam const& param)
{
    m_frame.SetParam(param);
}

float CKoTarsaDetectLaserBlock::GetSwingAngle(bool& valid)
{
    valid = false;
    return 0.0f;
}

int CKoTarsaDetectLaserBlock::GetXOffset(double& xOffset, double& secondOffset)
{
    xOffset = m_frame.param.XOffset;
    secondOffset = m_frame.param.SecondOffset;
    return 0;
}

void* CKoTarsaDetectLaserBlock::Get3DResult(EKoResultDataType type, int& count)
{
    // The decoder's code is dropped here. Callers should go by count: for a frame without points
    // it is 0, while the pointer may still be that of an earlier decoding.
    Decode(type);
    count = static_cast<int>(m_frame.nPointCount);
    return m_p3DPoints;
}

void* CKoTarsaDetectLaserBlock::Get2DResult(EKoResultDataType type, int& count)
{
    Decode(type);
    _ProjectPendingPixels();
    count = static_cast<int>(m_frame.nPointCount);
    return m_p2DPoints;
}

int CKoTarsaDetectLaserBlock::GetResult(EKoResultDataType type, void* points3D, void* points2D, int& count)
{
    (void)type;
    (void)points3D;
    (void)points2D;
    (void)count;
    // Fails without writing to count or either array.
    return -1;
}

void CKoTarsaDetectLaserBlock::SaveData(char const* path, double value, IKoDebugSaveProgress* progress)
{
    (void)path;
    (void)value;
    (void)progress;
}

void CKoTarsaDetectLaserBlock::GetVolume(SKoCoalBlockData* data, float* volume)
{
    (void)data;
    (void)volume;
}

void CKoTarsaDetectLaserBlock::GetDesc(char* desc)
{
    _kostrcpy(desc, 255, "Laser");
}

void CKoTarsaDetectLaserBlock::ClearResource()
{
    // The pending flag belongs to the frame being dropped. The buffer, the point pointers and the
    // storage of m_keptRecords stay for reuse.
    m_bPixelsPending = false;
    m_frame.Clear();
}

void CKoTarsaDetectLaserBlock::_ProjectPendingPixels()
{
    if (!m_bPixelsPending) {
        return;
    }
    // Cleared before the checks, so projection is tried once per decoding, whether or not it
    // succeeds.
    m_bPixelsPending = false;
    if (m_frame.pPayload == nullptr || m_p2DPoints == nullptr) {
        return;
    }
    IKoMemBlock::SKoLockMemory lock{};
    if (!m_frame.pPayload->LockMemory(lock)) {
        return;
    }
    SKoLaserPayloadView view;
    // The payload parsed when its points were decoded; it has not changed.
    if (KoParseLaserPayload(lock.pData, lock.nLength, view) == 0 && view.nCount == m_keptRecords.size()) {
        unsigned char const* records = lock.pData + view.nRecordsOffset;
        // The format of the last decoding tells which element type m_p2DPoints really has; the
        // casts below must match the pairs in _DecodeFormat.
        const uint32_t type = m_frame.nLastFormat;
        if (type == KoResultData3DPosition) {
            KoProjectLaserRecords(records, m_keptRecords.data(), m_frame.nPointCount, m_frame.QMatrix,
                                  m_frame.nFixDisparity, static_cast<SKoNL2DPosition*>(m_p2DPoints), true);
        } else {
            // Formats 1 to 5 hold float points; format 6 holds doubles.
            KoProjectLaserRecords(records, m_keptRecords.data(), m_frame.nPointCount, m_frame.QMatrix,
                                  m_frame.nFixDisparity, static_cast<SKoNL2DLRPoint*>(m_p2DPoints),
                                  type != KoResultDataPointRGBA_D);
        }
    }
    m_frame.pPayload->UnLockMemory();
}

unsigned int CKoTarsaDetectLaserBlock::GetDValue(unsigned int& value)
{
    (void)value;
    return 0xFFFFFFFFu;
}

// On success the buffer is returned locked and the caller must unlock it; on null no lock is held.
// The address is as the pool gave it, and _DecodeRecords aligns it.
unsigned char* CKoTarsaDetectLaserBlock::_LockWorkBuffer(uint32_t size)
{
    IKoMemBlock::SKoLockMemory lock{};
    if (m_pWorkBuffer != nullptr) {
        const bool locked = m_pWorkBuffer->LockMemory(lock);
        if (locked && lock.pData != nullptr && lock.nLength >= size) {
            return lock.pData;
        }
        if (locked) {
            m_pWorkBuffer->UnLockMemory();
        }
        KoSafeRelease(&m_pWorkBuffer);
        // The arrays lived in the buffer just given back.
        m_p3DPoints = nullptr;
        m_p2DPoints = nullptr;
    }
    if (m_pBlockPool == nullptr || !m_pBlockPool->Allocate(size, &m_pWorkBuffer) || m_pWorkBuffer == nullptr) {
        // Drops whatever a failed Allocate left behind, so that it is not released later.
        m_pWorkBuffer = nullptr;
        return nullptr;
    }
    const bool locked = m_pWorkBuffer->LockMemory(lock);
    if (!locked || lock.pData == nullptr || lock.nLength < size) {
        if (locked) {
            m_pWorkBuffer->UnLockMemory();
        }
        KoSafeRelease(&m_pWorkBuffer);
        return nullptr;
    }
    return lock.pData;
}

template <typename T3, typename T2>
bool CKoTarsaDetectLaserBlock::_DecodeRecords(unsigned char const* records, uint32_t count)
{
    const uint64_t needed = WorkBufferSize<T3, T2>(count) + c_nAlignSlack;
    // The pool takes a 32-bit size; without this test the cast below would cut a larger one short
    // and the decoder would write past the buffer.
    if (needed > 0xFFFFFFFFull) {
        return false;
    }
    unsigned char* buffer = _LockWorkBuffer(static_cast<uint32_t>(needed));
    if (buffer == nullptr) {
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t misalign = address % alignof(double);
    // Rounds up to the next aligned address. With 8-byte alignment, 0x1003 gives a misalignment of
    // 3, so 5 bytes are skipped to 0x1008, within the slack.
    unsigned char* start = buffer + (misalign == 0 ? 0 : alignof(double) - misalign);
    T3* points3D = reinterpret_cast<T3*>(start);
    // The 2D array starts after room for all the records, not just the kept points: with 100
    // records and 60 kept, it still starts after entry 100.
    T2* points2D = reinterpret_cast<T2*>(start + static_cast<size_t>(count) * sizeof(T3));
    m_keptRecords.resize(count);
    m_frame.nPointCount = KoDecodeLaserPoints(records, count, m_frame.param, points3D, m_keptRecords.data());
    m_bPixelsPending = true;
    m_p3DPoints = points3D;
    m_p2DPoints = points2D;
    m_pWorkBuffer->UnLockMemory();
    return true;
}

// A new format needs a case here, a matching cast in _ProjectPendingPixels and a wider range check
// in Decode.
bool CKoTarsaDetectLaserBlock::_DecodeFormat(EKoResultDataType type, unsigned char const* records, uint32_t count)
{
    switch (type) {
    case KoResultData3DPosition:
        return _DecodeRecords<SKoNL3DPosition, SKoNL2DPosition>(records, count);
    case KoResultData3DPointF:
        return _DecodeRecords<SKoNL3DPointF, SKoNL2DLRPoint>(records, count);
    case KoResultDataPointXYZ:
        return _DecodeRecords<SKoNLPointXYZ, SKoNL2DLRPoint>(records, count);
    case KoResultDataPointXYZRGBA:
        return _DecodeRecords<SKoNLPointXYZRGBA, SKoNL2DLRPoint>(records, count);
    case KoResultDataPointXYZGray:
        return _DecodeRecords<SKoNLPointXYZGray, SKoNL2DLRPoint>(records, count);
    case KoResultDataPointXYZI:
        return _DecodeRecords<SKoNLPointXYZI, SKoNL2DLRPoint>(records, count);
    case KoResultDataPointRGBA_D:
        return _DecodeRecords<SKoNLPointRGBA_D, SKoNL2DLRPoint>(records, count);
    }
    return false;
}

int CKoTarsaDetectLaserBlock::Decode(EKoResultDataType type)
{
    if (m_frame.IsDecoded(type)) {
        return 0;
    }
    // Pixels still pending belong to the previous decoding, whose records and buffer are about to
    // be overwritten.
    m_bPixelsPending = false;
    int result = c_nKoLaserPayloadUnreadable;
    if (m_frame.pPayload != nullptr) {
        IKoMemBlock::SKoLockMemory lock{};
        const bool locked = m_frame.pPayload->LockMemory(lock);
        unsigned char* data = locked ? lock.pData : nullptr;
        SKoLaserPayloadView view;
        result = KoParseLaserPayload(data, lock.nLength, view);
        if (result == 0) {
            // The unsigned cast turns a negative format into a large value, so one comparison
            // rejects both ends. The result stays 0 in this case.
            if (view.nCount == 0 || static_cast<uint32_t>(type) > KoResultDataPointRGBA_D) {
                m_frame.nPointCount = 0;  // a frame without points, or no such format
            } else if (!_DecodeFormat(type, data + view.nRecordsOffset, view.nCount)) {
                m_frame.nPointCount = 0;  // no work buffer to be had
            } else {
                KoDecodeLaserImages(data, lock.nLength, view.nImagesOffset, m_frame.leftROI, m_frame.rightROI,
                                    m_frame.pSurfacePool, &m_frame.pLeftImage, &m_frame.pRightImage);
            }
        }
        if (locked) {
            m_frame.pPayload->UnLockMemory();
        }
    }
    // Marked after a failure too, so that an unreadable payload is not parsed again at every
    // query.
    m_frame.MarkDecoded(type);
    return result;
}
