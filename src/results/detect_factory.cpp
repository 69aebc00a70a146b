/*
 * Creates detectors, and result objects filled from received payloads. _Init makes one pool per
 * result kind; CreateDetectResult chooses a handler by detect type, and the handler takes an
 * element from its pool, casts it to the concrete class and has it read the payload. Laser results
 * are given the payload block itself, the other kinds its bytes under a lock. Laser blocks are
 * created singly instead of coming from a pool. The reference to a finished object passes to the
 * caller.
 */
#include "results/detect_factory.h"

#include <algorithm>
#include <new>

#include "detect/detectors.h"
#include "results/laser_block.h"
#include "results/result_allocators.h"
#include "tarsa/results/detect_type.h"

namespace {

// Creates the pool of one kind with no limit on its size. The pool holds the
// only reference on its allocator; a pool that fails takes it along.
template <typename TAlloc, typename TInterface>
void CreatePool(IKoPool<TInterface>** pool)
{
    IKoElementAlloc* alloc = nullptr;
    // When the allocator cannot be made, *pool is left as it was, and the methods that draw on a
    // pool test it for null before use.
    if (TAlloc::CreateInstance(&alloc)) {
        CKoPool<TInterface>::CreateInstance(alloc, 0xFFFFFFFFu, pool);
    }
    KoSafeRelease(&alloc);
}

// Runs fn(address, length) with the payload locked; false when it cannot be.
template <typename TFn>
void WithLockedPayload(IKoTarsaResultDataMemBlock* payload, TFn fn)
{
    IKoMemBlock::SKoLockMemory lock{};
    const bool locked = payload->LockMemory(lock);
    // fn runs even when the lock fails, then with a null address and length 0, so it has to accept
    // an empty payload. The address holds only during the call, because the block is unlocked
    // right after it.
    fn(locked ? lock.pData : nullptr, locked ? lock.nLength : 0u);
    if (locked) {
        payload->UnLockMemory();
    }
}

}  // namespace

bool CKoDetectFactory::CreateInstance(IKoDetectFactory** factory)
{
    if (factory == nullptr) {
        return false;
    }
    CKoDetectFactory* object = new (std::nothrow) CKoDetectFactory();
    // A failed allocation and a failed _Init end the same way: the code counts on KoSafeRelease to
    // clear object, so *factory becomes null and the result false.
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *factory = object;
    return *factory != nullptr;
}

// Pools are created in the order laser, peak/valley, line, rectangle,
// triangle, workpiece slot, cow nipple, red dates, asparagus, laser object,
// circle, infrared mark, 3D object. Kinds without their line here have no
// pool yet and yield no result.
bool CKoDetectFactory::_Init()
{
    CreatePool<CKoLaserResultAlloc>(&m_pLaserPool);
    CreatePool<CKoLaserPeakValleyResultAlloc>(&m_pPeakValleyPool);
    CreatePool<CKoLineResultAlloc>(&m_pLinePool);
    CreatePool<CKoRectResultAlloc>(&m_pRectPool);
    CreatePool<CKoTriangleAlloc>(&m_pTrianglePool);
    CreatePool<CKoWpSlotResultAlloc>(&m_pWpSlotPool);
    CreatePool<CKoCowNippleResultAlloc>(&m_pCowNipplePool);
    CreatePool<CKoRedDatesResultAlloc>(&m_pRedDatesPool);
    CreatePool<CKoAspargusResultAlloc>(&m_pAsparagusPool);
    CreatePool<CKoLaserObjectResultAlloc>(&m_pLaserObjectPool);
    CreatePool<CKoCircleResultAlloc>(&m_pCirclePool);
    CreatePool<CKoInfraredMarkResultAlloc>(&m_pInfraredMarkPool);
    CreatePool<CKo3DModelObjectResultAlloc>(&m_p3DObjectPool);
    // A missing pool does not fail the factory. It shows up when a result of that kind is asked
    // for, and that one call returns false while the other kinds go on working.
    return true;
}

CKoDetectFactory::~CKoDetectFactory()
{
    // The pools are plain pointers with one reference each, so a pool added to _Init needs its
    // release here as well, or it leaks.
    KoSafeRelease(&m_pLaserPool);
    KoSafeRelease(&m_pPeakValleyPool);
    KoSafeRelease(&m_pLinePool);
    KoSafeRelease(&m_pRectPool);
    KoSafeRelease(&m_pTrianglePool);
    KoSafeRelease(&m_pWpSlotPool);
    KoSafeRelease(&m_pCowNipplePool);
    KoSafeRelease(&m_pRedDatesPool);
    KoSafeRelease(&m_pAsparagusPool);
    KoSafeRelease(&m_p3DObjectPool);
    KoSafeRelease(&m_pLaserObjectPool);
    KoSafeRelease(&m_pCirclePool);
    KoSafeRelease(&m_pInfraredMarkPool);
}

bool CKoDetectFactory::CreateDetectObj(unsigned int type, IKoDevice* device, IKoDetect** detect)
{
    // The detector comes attached to the device when it is a Tarsa detection
    // device: a host cannot reach AttachDevice through the interfaces.
    if (detect == nullptr) {
        return false;
    }
    KoCreateDetector(type, device, detect);
    return *detect != nullptr;
}

bool CKoDetectFactory::CreateDetectResult(unsigned int type, IKoTarsaResultDataMemBlock* payload,
                                          IKoSurfacePool* surfacePool, SKoCreateDetectResultParam const& param,
                                          IKoDetectResult** result)
{
    if (result == nullptr || payload == nullptr) {
        return false;
    }
    // Several type codes share a result class: five lead to the laser handler and two to the
    // infrared mark handler. An unlisted type returns false and leaves *result untouched, so the
    // return value has to be tested first. A new kind needs a case here, a handler and a pool made
    // in _Init.
    switch (type) {
    case c_nKoDetectTypeLaser:
    case c_nKoDetectTypeLaser1:
    case c_nKoDetectTypeLaser17:
    case c_nKoDetectTypeLaser20:
    case c_nKoDetectTypeLaser21:
        return _CreateLaserResult(payload, surfacePool, param, result);
    case c_nKoDetectTypeCircle:
        return _CreateCircleResult(payload, surfacePool, param, result);
    case c_nKoDetectType3DObject:
        return _Create3DObjectResult(payload, surfacePool, result);
    case c_nKoDetectTypeInfraredMark:
    case c_nKoDetectTypeInfraredMark19:
        return _CreateInfraredMarkResult(payload, surfacePool, param, result);
    default:
        return false;
    }
}

bool CKoDetectFactory::_CreateLaserResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                          SKoCreateDetectResultParam const& param, IKoDetectResult** result)
{
    IKoDetectLaserResult* element = nullptr;
    // From here on element carries a reference, which either goes to the caller through *result or
    // is released on failure.
    if (m_pLaserPool == nullptr || !m_pLaserPool->QueryPoolElement(0, nullptr, &element)) {
        return false;
    }
    CKoDetectLaserResult* laser = dynamic_cast<CKoDetectLaserResult*>(element);
    // SetResultData works on a copy, so nothing it does to the matrix reaches the caller's param.
    // The copy ends with this method; a result that needs the matrix later must keep its own.
    double qMatrix[16];
    std::copy(param.QMatrix, param.QMatrix + 16, qMatrix);
    if (laser == nullptr || laser->SetResultData(payload, surfacePool, param.LeftROI, param.RightROI, qMatrix,
                                                 param.TimeStamp, param.FrameIndex, param.FixDisparity) != 0) {
        // Released through element, since laser is only a second view of the same object and holds
        // no reference of its own.
        KoSafeRelease(&element);
        return false;
    }
    *result = element;
    return true;
}

bool CKoDetectFactory::_CreateCircleResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                           SKoCreateDetectResultParam const& param, IKoDetectResult** result)
{
    IKoDetectCircleResult* element = nullptr;
    if (m_pCirclePool == nullptr || !m_pCirclePool->QueryPoolElement(0, nullptr, &element)) {
        return false;
    }
    CKoDetectCircleResult* circle = dynamic_cast<CKoDetectCircleResult*>(element);
    if (circle != nullptr) {
        // The element reads the bytes while the block is locked, whereas the laser handler passes
        // the block on. The return value here says only that the pool gave an element; a payload
        // that could not be locked still yields a result, set from no data.
        WithLockedPayload(payload, [&](unsigned char* data, unsigned int length) {
            circle->SetResultData(data, length, surfacePool, param.LeftROI, param.RightROI, param.TimeStamp,
                                  param.FrameIndex, param.QMatrix);
        });
    }
    *result = element;
    return true;
}

bool CKoDetectFactory::_Create3DObjectResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                             IKoDetectResult** result)
{
    IKoDetect3DObjectResult* element = nullptr;
    if (m_p3DObjectPool == nullptr || !m_p3DObjectPool->QueryPoolElement(0, nullptr, &element)) {
        return false;
    }
    // Filled from the payload and the surface pool alone, which is why CreateDetectResult does not
    // pass param to this handler.
    CKoDetect3DModelObjectResult* model = dynamic_cast<CKoDetect3DModelObjectResult*>(element);
    if (model != nullptr) {
        WithLockedPayload(payload, [&](unsigned char* data, unsigned int length) {
            model->SetResultData(data, length, surfacePool);
        });
    }
    *result = element;
    return true;
}

bool CKoDetectFactory::_CreateInfraredMarkResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                                 SKoCreateDetectResultParam const& param, IKoDetectResult** result)
{
    IKoDetectInfraredMarkResult* element = nullptr;
    if (m_pInfraredMarkPool == nullptr || !m_pInfraredMarkPool->QueryPoolElement(0, nullptr, &element)) {
        return false;
    }
    CKoDetectInfraredMarkResult* marks = dynamic_cast<CKoDetectInfraredMarkResult*>(element);
    if (marks != nullptr) {
        // Marks take the ROIs, the time stamp and the frame index, but unlike circles no matrix.
        WithLockedPayload(payload, [&](unsigned char* data, unsigned int length) {
            marks->SetResultData(data, length, surfacePool, param.LeftROI, param.RightROI, param.TimeStamp,
                                 param.FrameIndex);
        });
    }
    *result = element;
    return true;
}

bool CKoDetectFactory::CreateDetectLaserBlock(IKoTarsaResultDataMemBlock* payload, IKoRandomMemBlockPool* blockPool,
                                              IKoSurfacePool* surfacePool, SKoCreateDetectResultParam const& param,
                                              IKoLaserEyeResultBlock** block)
{
    if (block == nullptr) {
        return false;
    }
    CKoTarsaDetectLaserBlock* object = nullptr;
    // No pool of this factory is involved, so this also works when _Init could not make the laser
    // pool. The block pool comes from the caller and is handed on to SetResultData.
    if (CKoTarsaDetectLaserBlock::CreateInstance(&object)) {
        double qMatrix[16];
        std::copy(param.QMatrix, param.QMatrix + 16, qMatrix);
        if (object->SetResultData(blockPool, payload, surfacePool, param.LeftROI, param.RightROI, qMatrix,
                                  param.TimeStamp, param.FrameIndex, param.FixDisparity) != 0) {
            // Clears object as well, so that a block that could not be filled leaves *block null
            // and the method returns false.
            KoSafeRelease(&object);
        }
    }
    *block = object;
    return *block != nullptr;
}

bool CKoDetectFactory::CreateLaserObjectResult(IKoDetectLaserObjectResult** result)
{
    if (result == nullptr || m_pLaserObjectPool == nullptr) {
        return false;
    }
    // The element is handed out without being given any payload; filling it is left to the caller.
    return m_pLaserObjectPool->QueryPoolElement(0, nullptr, result);
}

TARSA_EXTERN_C bool KoCreateDetectFactory(IKoDetectFactory** factory)
{
    return CKoDetectFactory::CreateInstance(factory);
}
