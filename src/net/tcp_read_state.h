// SKoTCPReadState: what a TCP client's receiving keeps between reads -- the
// cutter with the frame it is cutting, the staging buffer, the block a
// frame's start is read into in place -- and what a caller that received
// leaves for the receive thread. It belongs to whichever thread holds the
// client's reader token (net/tcp_caller_receive.h), never to two at once;
// the token's hand-over (an atomic exchange) orders each holder's changes
// before the next holder's reads.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/ko_ref.h"
#include "net/frame_cutter.h"
#include "tarsa/base/mem_block.h"

struct SKoTCPReadState {
    explicit SKoTCPReadState(IKoRandomMemBlockPool* pool) : cutter(pool) {}

    CKoFrameCutter cutter;
    // Taken once for the connection; empty when memory ran out, and then
    // each read takes only what the frame being received still lacks.
    std::vector<unsigned char> staging;
    // Reads wait in the read itself (the socket took a receive time-out).
    bool waitInRead = false;
    // The last read filled every buffer it had: read again before waiting.
    bool dataLeft = false;

    // The length of the last frame longer than the staging buffer (0: none
    // yet): a frame's start is received in place into a block of it,
    // `spare`, which becomes the frame when the frame has that length (a
    // stream's profiles have), so one read takes a whole frame without a copy.
    uint32_t expected = 0;
    KoRef<IKoMemBlock> spare;
    uint32_t spareLength = 0;

    // Frames a caller's read met that the receive thread hands on (a frame
    // the notify would not take on a caller's thread, and every frame after
    // it), in the order they came.
    std::vector<KoRef<IKoMemBlock>> handBack;
    bool handingBack = false;

    // Why reading ended on a failure a caller's read met (null: none); the
    // receive thread reports it.
    char const* failure = nullptr;
    long long failureValue = 0;
};
