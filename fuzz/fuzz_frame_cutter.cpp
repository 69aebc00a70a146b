// Random bytes into the frame cutter alone (no socket), fed in pieces of a
// size the input chooses, compared frame by frame with the plain reference
// cutter. As the TCP client does at a wait, a piece that starts at a frame's
// start may first go into a block of the last frame's length and be offered
// to Adopt (the input's framing byte chooses whether). Input: [framing
// choice] [piece size] stream...
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_pools.h"
#include "fuzz_seeds.h"
#include "net/frame_cutter.h"
#include "reference_cutter.h"

namespace {

// A command frame of the default framing with `length` payload bytes.
void AppendFrame(std::vector<uint8_t>& out, uint8_t id, uint32_t length)
{
    const uint8_t head[] = {'c', 'm', 'd', 's', id, 0, 0, 0, 0x0C, 0x00, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    out.insert(out.end(), head, head + sizeof(head));
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    out.insert(out.end(), length, id);
    out.insert(out.end(), {'c', 'm', 'd', 'e'});
}

}  // namespace

// Seeds where the in-place path adopts: frames of one length in pieces of
// exactly one frame, then a longer and a shorter one, and pieces that cut
// frames in two.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t piece : {43, 21, 100}) {
        std::vector<uint8_t> seed = {0x40, piece};
        for (uint8_t id = 1; id <= 4; ++id) {
            AppendFrame(seed, id, 20);
        }
        AppendFrame(seed, 5, 30);
        AppendFrame(seed, 6, 10);
        AppendFrame(seed, 7, 20);
        seeds.push_back(seed);
    }
    FuzzWriteSeeds(argc, argv, seeds);
    return 0;
}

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
    const bool inPlace = (data[-2] & 0x40) != 0;
    uint32_t guess = 0;  // the last frame's length
    auto keepAndGuess = [&](IKoMemBlock* frame) {
        const size_t kept = frames.size();
        keep(frame);
        if (frames.size() > kept) {
            guess = static_cast<uint32_t>(frames.back().size());
        }
    };
    for (size_t offset = 0; offset < size; offset += piece) {
        size_t count = size - offset < piece ? size - offset : piece;
        uint8_t const* bytes = data + offset;
        if (inPlace && guess > 0 && cutter.AtFrameStart()) {
            const uint32_t placed = static_cast<uint32_t>(count < guess ? count : guess);
            IKoMemBlock* block = nullptr;
            IKoMemBlock::SKoLockMemory lock{};
            if (!FuzzBlockPool()->Allocate(guess, &block) || block == nullptr || !block->LockMemory(lock)) {
                std::abort();
            }
            std::memcpy(lock.pData, bytes, placed);
            block->UnLockMemory();
            CKoFrameCutter::EKoCutEvent event = CKoFrameCutter::KoCut_NeedMore;
            if (cutter.Adopt(block, placed, &event)) {
                while (event == CKoFrameCutter::KoCut_Frame) {
                    keepAndGuess(cutter.TakeFrame());
                    event = cutter.Next();
                }
                bytes += placed;
                count -= placed;
            }
            block->Release();
            if (event == CKoFrameCutter::KoCut_NoBlock) {
                std::abort();
            }
        }
        const auto event = cutter.Feed(bytes, static_cast<uint32_t>(count), keepAndGuess);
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
