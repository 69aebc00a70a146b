// Random bytes through a real loopback connection into the TCP client, whose
// receive loop cuts them with its frame cutter, compared frame by frame with
// the plain reference cutter. Each input is one connection: the peer writes
// the stream in pieces of a size the input chooses, then closes, and the
// client must have delivered exactly the reference's frames by the time it
// reports the link broken. Input: [framing choice] [piece size] stream...
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fuzz_pools.h"
#include "net/frame_cutter_control.h"
#include "reference_cutter.h"
#include "tarsa/net/tcp_client.h"

namespace {

// Inputs are kept small: each one costs a connection.
const size_t c_nMaxStream = 1u << 16;

class Collector : public IKoTCPClientNotify {
public:
    void OnReceiveData(IKoMemBlock* block) override
    {
        IKoMemBlock::SKoLockMemory lock{};
        if (block->LockMemory(lock)) {
            std::lock_guard<std::mutex> guard(m_lock);
            frames.emplace_back(lock.pData, lock.pData + lock.nLength);
            block->UnLockMemory();
        }
    }
    void OnSocketBroken(EKoNotifySocketFailed) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_broken = true;
        m_changed.notify_all();
    }
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }
    bool WaitBroken()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_broken; });
    }
    std::vector<std::vector<uint8_t>> frames;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_broken = false;
};

// One listening socket on the loopback for the whole run (an ephemeral port).
int Listener(uint16_t* port)
{
    static uint16_t s_port = 0;
    static const int s_fd = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        s_port = ntohs(address.sin_port);
        return fd;
    }();
    *port = s_port;
    return s_fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2 || size > c_nMaxStream) {
        return 0;
    }
    const SKoProtocolInfo info = FuzzFraming(data[0]);
    const uint32_t bound = FuzzFrameBound(data[0]);
    const size_t piece = 1 + static_cast<size_t>(data[1]) * 16;
    data += 2;
    size -= 2;
    const SReferenceCut expected = ReferenceCut(data, size, info, bound);

    uint16_t port = 0;
    const int listener = Listener(&port);
    IKoTCPClient* client = nullptr;
    Collector collector;
    if (!KoCreateTCPClient(FuzzBlockPool(), &client)) {
        std::abort();
    }
    client->SetRecvProtocol(info);
    auto* cutter = dynamic_cast<IKoFrameCutterControl*>(client);
    if (cutter == nullptr) {
        std::abort();
    }
    cutter->SetMaxFrameLength(bound);
    if (!client->Connect("127.0.0.1", port, &collector)) {
        std::abort();
    }
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        std::abort();
    }
    for (size_t offset = 0; offset < size;) {
        const size_t count = size - offset < piece ? size - offset : piece;
        const ssize_t sent = send(peer, data + offset, count, MSG_NOSIGNAL);
        if (sent <= 0) {
            break;  // the client stopped reading (it could not get a block)
        }
        offset += static_cast<size_t>(sent);
    }
    close(peer);
    if (!collector.WaitBroken()) {
        std::abort();
    }
    client->DisConnect();
    KoSafeRelease(&client);
    if (collector.frames != expected.frames) {
        std::abort();
    }
    return 0;
}
