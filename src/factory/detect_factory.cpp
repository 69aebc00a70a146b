/*
 * Turns a detect type code and a result frame into a filled result object, by way of the table of
 * result kinds. Initialisation makes one pool for each table row, and table index and pool index
 * stay equal from then on: a frame's code picks a row, and that row's draw function gets the pool
 * at the same index. Laser blocks take another path, through a shared bin of released blocks and
 * not through the table. Detectors are made directly, with no pool.
 */
#include "factory/detect_factory.h"

#include <algorithm>
#include <new>

#include "detect/detectors.h"
#include "results/laser_block.h"
#include "results/result_pool.h"
#include "tarsa/results/laser_object_result.h"
#include "tarsa/results/detect_type.h"

bool CKoDetectFactory::CreateInstance(IKoDetectFactory** factory)
{
    if (factory == nullptr) {
        return false;
    }
    CKoDetectFactory* object = new (std::nothrow) CKoDetectFactory();
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *factory = object;
    return *factory != nullptr;
}

// One pool per registered kind, in the table's order. Initialisation always
// succeeds; a kind whose pool could not be made yields no result.
bool CKoDetectFactory::_Init()
{
    for (size_t i = 0; i < g_nKoResultKindCount; ++i) {
        // The return value is not needed: a failed creation leaves a null slot, which the row's
        // draw function and CreateLaserObjectResult both answer with false.
        g_koResultKinds[i].createPool(m_pools[i].Put());
    }
    m_pLaserBlockBin = CKoTarsaDetectLaserBlock::Bin::Create(c_nKeptLaserBlocks);
    return true;
}

// In the table's order (an array's members would go in reverse).
CKoDetectFactory::~CKoDetectFactory()
{
    for (KoRef<IKoPoolUnknown>& pool : m_pools) {
        pool.Reset();
    }
}

IKoPoolUnknown* CKoDetectFactory::_PoolOf(unsigned int resultType) const
{
    // This matches resultType and not the codes list, so a code that merely leads to a kind, such
    // as c_nKoDetectTypeLaser17, is not a key for its pool.
    for (size_t i = 0; i < g_nKoResultKindCount; ++i) {
        if (g_koResultKinds[i].resultType == resultType) {
            return m_pools[i].Get();
        }
    }
    return nullptr;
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
    const SKoResultInput input{payload, surfacePool, param};
    for (size_t i = 0; i < g_nKoResultKindCount; ++i) {
        // The first row that lists the code decides, and its outcome is final. For example,
        // c_nKoDetectTypeLaser20 is listed in row 0, so the element comes from m_pools[0]. When
        // the draw fails, or no row matches, *result is not written.
        if (g_koResultKinds[i].Makes(type)) {
            return g_koResultKinds[i].draw(m_pools[i].Get(), input, result);
        }
    }
    return false;
}

bool CKoDetectFactory::CreateDetectLaserBlock(IKoTarsaResultDataMemBlock* payload, IKoRandomMemBlockPool* blockPool,
                                              IKoSurfacePool* surfacePool, SKoCreateDetectResultParam const& param,
                                              IKoLaserEyeResultBlock** block)
{
    if (block == nullptr) {
        return false;
    }
    KoRef<CKoTarsaDetectLaserBlock> object;
    if (CKoTarsaDetectLaserBlock::CreateInstance(m_pLaserBlockBin, object.Put())) {
        double qMatrix[16];
        // SetResultData works on a local copy of the 16 values, so nothing it does to the array
        // can reach the caller's param.
        std::copy(param.QMatrix, param.QMatrix + 16, qMatrix);
        if (object->SetResultData(blockPool, payload, surfacePool, param.LeftROI, param.RightROI, qMatrix,
                                  param.TimeStamp, param.FrameIndex, param.FixDisparity) != 0) {
            // A non-zero code means the block did not take the frame. Dropping it here makes
            // Detach give null, so the caller gets a null block together with false.
            object.Reset();
        }
    }
    *block = object.Detach();
    return *block != nullptr;
}

bool CKoDetectFactory::CreateLaserObjectResult(IKoDetectLaserObjectResult** result)
{
    // The cast holds because the table row for this type creates its pool with the same interface;
    // changing the interface there means changing it here. A missing pool stays null through the
    // cast and is refused below.
    auto* pool = static_cast<IKoPool<IKoDetectLaserObjectResult>*>(_PoolOf(c_nKoDetectTypeLaserObject));
    if (result == nullptr || pool == nullptr) {
        return false;
    }
    // The element is handed out without a frame. The row for this kind lists no codes, so
    // CreateDetectResult does not draw from this pool.
    return pool->QueryPoolElement(0, nullptr, result);
}

TARSA_EXTERN_C bool KoCreateDetectFactory(IKoDetectFactory** factory)
{
    return CKoDetectFactory::CreateInstance(factory);
}
