// Objects made for every frame and reused: payload containers and laser
// blocks from their recycle bins. A reused object must hand out only its new
// frame, give its frame back at its last release (kept or not), and survive
// the one that made it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures.h"
#include "results/laser_block.h"
#include "results/result_data_mem_block.h"
#include "tarsa/results/detect_factory.h"

using namespace results_test;

namespace {

using ContainerBin = CKoTarsaResultDataMemBlock::Bin;

IKoTarsaResultDataMemBlock* Container(std::shared_ptr<ContainerBin> const& bin, IKoMemBlock* block,
                                      unsigned int offset, unsigned int length)
{
    IKoTarsaResultDataMemBlock* container = nullptr;
    EXPECT_TRUE(CKoTarsaResultDataMemBlock::CreateInstance(bin, block, offset, length, &container));
    return container;
}

TEST(PayloadContainerBin, AKeptContainerGivesItsFrameBackAndTakesTheNextWindow)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    const std::shared_ptr<ContainerBin> bin = ContainerBin::Create(2);
    ASSERT_TRUE(bin);
    IKoMemBlock* first = nullptr;
    IKoMemBlock* second = nullptr;
    ASSERT_TRUE(pool->Allocate(64, &first));
    ASSERT_TRUE(pool->Allocate(32, &second));

    IKoTarsaResultDataMemBlock* container = Container(bin, first, 8, 40);
    KoSafeRelease(&first);  // the receiver lets go; the container holds the frame
    EXPECT_EQ(pool->GetBusyBlockCount(), 2u);
    IKoTarsaResultDataMemBlock* const kept = container;
    KoSafeRelease(&container);
    EXPECT_EQ(pool->GetBusyBlockCount(), 1u) << "a kept container still held its frame";
    EXPECT_EQ(bin->KeptCount(), 1u);

    container = Container(bin, second, 4, 100);
    EXPECT_EQ(container, kept);
    EXPECT_EQ(bin->KeptCount(), 0u);
    IKoMemBlock::SKoLockMemory lock{};
    ASSERT_TRUE(container->LockMemory(lock));
    IKoMemBlock::SKoLockMemory frame{};
    ASSERT_TRUE(second->LockMemory(frame));
    EXPECT_EQ(lock.pData, frame.pData + 4);
    EXPECT_EQ(lock.nLength, 28u);  // the new window, cut to the new block
    container->UnLockMemory();
    // A second reference keeps it out of the bin until the last release.
    container->AddRef();
    EXPECT_EQ(container->Release(), 1u);
    EXPECT_EQ(bin->KeptCount(), 0u);
    KoSafeRelease(&container);
    EXPECT_EQ(bin->KeptCount(), 1u);
    KoSafeRelease(&second);
    EXPECT_EQ(pool->GetBusyBlockCount(), 0u);
    KoSafeRelease(&pool);
}

TEST(PayloadContainerBin, AFullBinDeletesAndContainersOutliveTheirMaker)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    std::shared_ptr<ContainerBin> bin = ContainerBin::Create(1);
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(pool->Allocate(16, &block));
    std::vector<IKoTarsaResultDataMemBlock*> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(Container(bin, block, 0, 16));
    }
    KoSafeRelease(&held[0]);
    KoSafeRelease(&held[1]);  // the bin is full: deleted
    EXPECT_EQ(bin->KeptCount(), 1u);
    bin.reset();  // the device goes; the bin lives on with the held container
    KoSafeRelease(&held[2]);  // the last share: the bin goes and frees both
    KoSafeRelease(&block);
    EXPECT_EQ(pool->GetBusyBlockCount(), 0u);
    KoSafeRelease(&pool);
}

class LaserBlockBinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces));
        ASSERT_TRUE(KoCreateDetectFactory(&m_pFactory));
        TestQMatrix(m_param.QMatrix);
        m_param.FixDisparity = 7;
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pFactory);
        KoSafeRelease(&m_pSurfaces);
    }

    IKoLaserEyeResultBlock* Block(PayloadHolder const& holder, unsigned long long frameIndex)
    {
        m_param.FrameIndex = frameIndex;
        IKoLaserEyeResultBlock* block = nullptr;
        EXPECT_TRUE(
            m_pFactory->CreateDetectLaserBlock(holder.container(), holder.pool(), m_pSurfaces, m_param, &block));
        return block;
    }

    IKoSurfacePool* m_pSurfaces = nullptr;
    IKoDetectFactory* m_pFactory = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam m_param{};
};

TEST_F(LaserBlockBinTest, AReusedBlockHandsOutOnlyItsNewFrame)
{
    const auto png = GreyPng(m_pSurfaces, 8, 4, 77);
    PayloadHolder withImage(LaserPayload({{1, 2, 500}, {3, 4, 600}}, Bytes().bytes(ImageBlock(png)).data()));
    PayloadHolder plain(LaserPayload({{5, 6, 700}}));

    IKoLaserEyeResultBlock* block = Block(withImage, 1);
    SKoLaserResultAfterProcParam flip;
    flip.FlipY = 1;
    block->ProcessData(flip);
    int count = 0;
    ASSERT_NE(block->Get3DResult(KoResultData3DPosition, count), nullptr);
    ASSERT_EQ(count, 2);
    block->Get2DResult(KoResultData3DPosition, count);
    IKoLaserEyeResultBlock* const first = block;
    KoSafeRelease(&block);

    block = Block(plain, 2);
    EXPECT_EQ(block, first) << "the released block was not reused";
    EXPECT_EQ(block->GetFrameIndex(), 2u);
    EXPECT_EQ(block->GetOriPointCount(), 0u);
    auto* points = static_cast<SKoNL3DPosition*>(block->Get3DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(points[0].x, 5.0);
    EXPECT_EQ(points[0].y, 6.0) << "the last frame's after-processing was kept";
    auto* pixels = static_cast<SKoNL2DPosition*>(block->Get2DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pixels[0].nIndex, 0u);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    block->QuerySurface(&left, &right);
    EXPECT_EQ(left, nullptr) << "the last frame's image was kept";
    EXPECT_EQ(right, nullptr);
    KoSafeRelease(&block);
}

TEST_F(LaserBlockBinTest, ABlockHeldPastItsFactoryIsStillReleasedWhole)
{
    PayloadHolder holder(LaserPayload({{1, 2, 500}}));
    IKoLaserEyeResultBlock* kept = Block(holder, 1);
    IKoLaserEyeResultBlock* held = Block(holder, 2);
    KoSafeRelease(&kept);
    KoSafeRelease(&m_pFactory);
    int count = 0;
    held->Get3DResult(KoResultData3DPosition, count);
    EXPECT_EQ(count, 1);
    KoSafeRelease(&held);  // frees itself and the kept block with the bin
    EXPECT_EQ(holder.pool()->GetBusyBlockCount(), 1u);  // only the holder's own frame
}

}  // namespace
