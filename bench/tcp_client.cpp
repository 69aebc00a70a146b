// Frames per second received by the TCP client for 64 KiB frames, beside a
// plain recv loop reading the same frames over the same kind of connection.
// The ratio of the two is the cost of the client's framing, its memory block
// per frame and its notify call.
#include <benchmark/benchmark.h>

#include "bench/bench_pairs.h"
#include "bench/bench_support.h"

#include <atomic>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/protocol/listener.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"

namespace {

const size_t kFrameSize = 64 * 1024;  // whole frame, header and tail included
// One batch is 64 * 65536 = 4194304 bytes. Both benchmarks wait for the whole batch before sending
// the next, so this also bounds the frames in flight.
const int kFramesPerBatch = 64;

// Layout: 4 bytes "cmds", 12 zero bytes, a 4-byte payload length, the payload, 4 bytes "cmde". The
// 24 subtracted from the frame size is the 20-byte header plus the 4-byte tail.
std::vector<uint8_t> MakeFrame()
{
    std::vector<uint8_t> frame(kFrameSize, 0x5A);
    const uint32_t payload = static_cast<uint32_t>(kFrameSize - 24);
    std::memcpy(frame.data(), "cmds", 4);
    std::memset(frame.data() + 4, 0, 12);
    // Low byte first: the payload of 65512 bytes is 0xFFE8, stored as E8 FF 00 00.
    for (int i = 0; i < 4; ++i) frame[16 + i] = static_cast<uint8_t>(payload >> (8 * i));
    std::memcpy(frame.data() + kFrameSize - 4, "cmde", 4);
    return frame;
}

// kFramesPerBatch frames in one buffer, written with one send call each batch.
std::vector<uint8_t> const& Batch()
{
    // Built on the first call and then shared by both benchmarks, so they send identical bytes.
    static const std::vector<uint8_t> batch = [] {
        std::vector<uint8_t> frame = MakeFrame();
        std::vector<uint8_t> out;
        for (int i = 0; i < kFramesPerBatch; ++i) out.insert(out.end(), frame.begin(), frame.end());
        return out;
    }();
    return batch;
}

class Counter : public IKoTCPClientNotify {
public:
    // One call counts as one frame, whatever the block holds. The release pairs with the acquire
    // in Frames().
    void OnReceiveData(IKoMemBlock*) override { m_frames.fetch_add(1, std::memory_order_release); }
    void OnSocketBroken(EKoNotifySocketFailed) override { m_broken.store(true); }
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }
    long Frames() const { return m_frames.load(std::memory_order_acquire); }
    bool Broken() const { return m_broken.load(); }

private:
    std::atomic<long> m_frames{0};
    std::atomic<bool> m_broken{false};
};

// Yields rather than sleeps, so timer granularity does not enter the measured time.
void WaitFor(std::atomic<long> const& count, long target)
{
    while (count.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void BM_TcpClientReceive(benchmark::State& state)
{
    tarsasim::Listener listener;
    IKoRandomMemBlockPool* pool = nullptr;
    IKoTCPClient* client = nullptr;
    Counter counter;
    // The order matters: the client is created from the pool, and Connect needs the port the
    // listener has bound.
    if (!listener.ListenOnFreeLoopback(6677) || !KoCreateRandomMemBlockPool(&pool) ||
        !KoCreateTCPClient(pool, &client) ||
        !client->Connect(listener.Address().c_str(), listener.Port(), &counter)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // Accepting after Connect on the same thread works because the kernel completes the TCP
    // handshake from the listen backlog.
    const int peer = listener.Accept(5000);
    long expected = 0;
    for (auto _ : state) {
        if (!tarsabench::SendAll(peer, Batch().data(), Batch().size())) {
            state.SkipWithError("send failed");
            break;
        }
        // The counter is not reset between iterations, so the target is cumulative: 64, 128, 192
        // and so on.
        expected += kFramesPerBatch;
        while (counter.Frames() < expected && !counter.Broken()) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    state.SetBytesProcessed(state.iterations() * kFramesPerBatch * static_cast<int64_t>(kFrameSize));
    client->DisConnect();
    close(peer);
    // The client goes before the pool it was created with.
    KoSafeRelease(&client);
    KoSafeRelease(&pool);
}
// Receiving happens outside the benchmark thread, so rates are taken from wall-clock time, not
// that thread's CPU time.
BENCHMARK(BM_TcpClientReceive)->UseRealTime();

// The same stream read by a thread with plain recv calls into one buffer:
// header first, then the rest of the frame, as the client does.
void BM_RawSocketReceive(benchmark::State& state)
{
    tarsasim::Listener listener;
    if (!listener.ListenOnFreeLoopback(6677)) {
        state.SkipWithError("no loopback address");
        return;
    }
    const int reader = socket(AF_INET, SOCK_STREAM, 0);
    const int recvBuffer = 4194304;
    // Set before connect because TCP settles its window scaling during the handshake. The size
    // requested equals one batch.
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.Port());
    inet_pton(AF_INET, listener.Address().c_str(), &address.sin_addr);
    if (connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        state.SkipWithError("connect failed");
        close(reader);
        return;
    }
    const int peer = listener.Accept(5000);
    std::atomic<long> frames{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<uint8_t> buffer(kFrameSize);
        while (!stop.load()) {
            size_t got = 0;
            // The cap on each recv means got cannot jump past 20: short reads of 12 and 8 bytes
            // still land on it exactly, and want then grows to the full frame.
            size_t want = 20;
            while (got < kFrameSize) {
                const ssize_t n = recv(reader, buffer.data() + got, want - got, 0);
                // End of stream or an error ends the thread, and a partly read frame is not
                // counted.
                if (n <= 0) return;
                got += static_cast<size_t>(n);
                if (got == 20) want = kFrameSize;
            }
            frames.fetch_add(1, std::memory_order_release);
        }
    });
    long expected = 0;
    for (auto _ : state) {
        if (!tarsabench::SendAll(peer, Batch().data(), Batch().size())) {
            state.SkipWithError("send failed");
            break;
        }
        expected += kFramesPerBatch;
        WaitFor(frames, expected);
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    state.SetBytesProcessed(state.iterations() * kFramesPerBatch * static_cast<int64_t>(kFrameSize));
    stop.store(true);
    // Wakes a receiver blocked in recv, which would not see the stop flag. The descriptor is
    // closed after the join, so its number cannot be reused while the thread still reads.
    shutdown(reader, SHUT_RDWR);
    receiver.join();
    close(reader);
    close(peer);
}
BENCHMARK(BM_RawSocketReceive)->UseRealTime();

}  // namespace

// The pair is compared on the rate that SetItemsProcessed produces, which here is frames per
// second.
TARSA_BENCHMARK_PAIRED_MAIN(tarsabench::Pair{"BM_TcpClientReceive", "BM_RawSocketReceive", "items_per_second"})
