// Random bytes into the frame cutter alone (no socket), fed in pieces of a
// size the input chooses, compared frame by frame with the plain reference
// cutter. Input: [framing choice] [piece size] stream...
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_pools.h"
#include "net/frame_cutter.h"
#include "reference_cutter.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2 || size > c_nFuzzMaxInput) {
        return 0;
    }
    const SKoProtocolInfo info = FuzzFraming(data[0]);
    const uint32_t bound = FuzzFrameBound(data[0]);
    const size_t piece = 1 + data[1];
    data += 2;
    size -= 2;
    const SReferenceCut expected = ReferenceCut(data, size, info, bound);

    CKoFrameCutter cutter(FuzzBlockPool());
    cutter.SetProtocol(info);
    cutter.SetMaxFrameLength(bound);
    std::vector<std::vector<uint8_t>> frames;
    auto keep = [&frames](IKoMemBlock* frame) {
        IKoMemBlock::SKoLockMemory lock{};
        if (frame->LockMemory(lock)) {
            frames.emplace_back(lock.pData, lock.pData + lock.nLength);
            frame->UnLockMemory();
        }
        frame->Release();
    };
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t count = size - offset < piece ? size - offset : piece;
        const auto event = cutter.Feed(data + offset, static_cast<uint32_t>(count), keep);
        if (event == CKoFrameCutter::KoCut_NoBlock) {
            std::abort();  // the fuzz pool never refuses a block of at most 64 MiB
        }
    }
    size_t framed = 0;
    for (auto const& frame : frames) {
        framed += frame.size();
    }
    // Every byte is in a frame, skipped, or still held (at most one frame's worth).
    if (frames != expected.frames || framed + cutter.SkippedBytes() > size) {
        std::abort();
    }
    return 0;
}
