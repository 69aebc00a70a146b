// The frame cutter alone: 64 KiB frames fed from memory in 16 KiB pieces
// (about what one socket read brings), beside a plain copy of the same bytes
// into one buffer. The ratio of the two is the cost of the cutting itself --
// the header checks, a block from the pool per frame and its lock -- with no
// socket in the way. A second pair does the same for 64-byte frames, where
// the per-frame cost dominates.
#include <benchmark/benchmark.h>

#include "bench/bench_pairs.h"

#include <cstring>
#include <vector>

#include "net/frame_cutter.h"
#include "tarsa/base/mem_block.h"

namespace {

const size_t kPiece = 16 * 1024;
const int kFramesPerBatch = 64;

std::vector<uint8_t> MakeBatch(size_t frameSize)
{
    std::vector<uint8_t> frame(frameSize, 0x5A);
    const uint32_t payload = static_cast<uint32_t>(frameSize - 24);
    std::memcpy(frame.data(), "cmds", 4);
    std::memset(frame.data() + 4, 0, 12);
    for (int i = 0; i < 4; ++i) frame[16 + i] = static_cast<uint8_t>(payload >> (8 * i));
    std::memcpy(frame.data() + frameSize - 4, "cmde", 4);
    std::vector<uint8_t> out;
    for (int i = 0; i < kFramesPerBatch; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

void BM_FrameCutterFeed(benchmark::State& state)
{
    const std::vector<uint8_t> batch = MakeBatch(static_cast<size_t>(state.range(0)));
    IKoRandomMemBlockPool* pool = nullptr;
    if (!KoCreateRandomMemBlockPool(&pool)) {
        state.SkipWithError("no pool");
        return;
    }
    CKoFrameCutter cutter(pool);
    long frames = 0;
    auto take = [&frames](IKoMemBlock* frame) {
        ++frames;
        frame->Release();
    };
    for (auto _ : state) {
        for (size_t offset = 0; offset < batch.size(); offset += kPiece) {
            const size_t count = batch.size() - offset < kPiece ? batch.size() - offset : kPiece;
            if (cutter.Feed(batch.data() + offset, static_cast<uint32_t>(count), take) !=
                CKoFrameCutter::KoCut_NeedMore) {
                state.SkipWithError("cut failed");
                break;
            }
        }
    }
    if (frames != static_cast<long>(state.iterations()) * kFramesPerBatch) {
        state.SkipWithError("frames lost");
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
    KoSafeRelease(&pool);
}
BENCHMARK(BM_FrameCutterFeed)->Arg(64 * 1024)->Arg(64);

// The baseline: the same bytes copied piece by piece into one frame-sized buffer.
void BM_PlainCopy(benchmark::State& state)
{
    const size_t frameSize = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> batch = MakeBatch(frameSize);
    std::vector<uint8_t> target(frameSize);
    for (auto _ : state) {
        size_t filled = 0;
        for (size_t offset = 0; offset < batch.size();) {
            size_t count = batch.size() - offset < kPiece ? batch.size() - offset : kPiece;
            if (count > frameSize - filled) count = frameSize - filled;
            std::memcpy(target.data() + filled, batch.data() + offset, count);
            benchmark::DoNotOptimize(target.data());
            offset += count;
            filled = (filled + count) % frameSize;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_PlainCopy)->Arg(64 * 1024)->Arg(64);

}  // namespace

TARSA_BENCHMARK_PAIRED_MAIN(tarsabench::Pair{"BM_FrameCutterFeed", "BM_PlainCopy", "items_per_second"})
