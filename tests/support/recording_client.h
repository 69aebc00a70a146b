// A TCP client wrapper for the link seam tests: it keeps a copy of every
// buffer sent and every frame received (with the host receive time the
// decorator stamps) and passes everything on unchanged.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "net/tcp_client_decorator.h"
#include "net/tcp_client_factory.h"

namespace tarsa_test {

// Puts a recorder in front of the plain TCP client: outgoing buffers, incoming frames and
// broken-connection reports are noted in a Log, then handed to the base class, which passes them
// on. The clients one factory makes share one Log, so entries of several connections stand mixed
// in the same lists. The client and the factory's lambda hold only a raw pointer to the Log, so
// the test must keep it alive longer than both. Tests read through Sent and Frames, which copy
// under the lock.
class RecordingClient : public CKoTCPClientDecorator {
public:
    using Bytes = std::vector<uint8_t>;
    struct Received {
        Bytes bytes;
        SKoHostReceiveTime time;
    };
    // What every RecordingClient a factory made has seen (one per connection).
    struct Log {
        std::mutex lock;
        std::vector<Bytes> sent;
        std::vector<Received> received;
        int brokenReports = 0;
        int clientsMade = 0;

        std::vector<Bytes> Sent()
        {
            std::lock_guard<std::mutex> guard(lock);
            return sent;
        }
        std::vector<Received> Frames()
        {
            std::lock_guard<std::mutex> guard(lock);
            return received;
        }
    };

    // False leaves *client null, whether the allocation or _Init failed; this counts on
    // KoSafeRelease clearing the pointer it is given.
    static bool CreateInstance(IKoTCPClient* inner, Log* log, IKoTCPClient** client)
    {
        RecordingClient* created = new (std::nothrow) RecordingClient(log);
        if (created != nullptr && !created->_Init(inner)) {
            KoSafeRelease(&created);
        }
        *client = created;
        return created != nullptr;
    }

    // A factory wrapping the plain client, recording into log.
    static KoTCPClientFactory Factory(Log* log)
    {
        return KoWrapTCPClientFactory(KoPlainTCPClientFactory(), [log](IKoTCPClient* inner, IKoTCPClient** out) {
            {
                std::lock_guard<std::mutex> guard(log->lock);
                // Counted before the client exists, so a creation that then fails is in the figure
                // too.
                ++log->clientsMade;
            }
            return CreateInstance(inner, log, out);
        });
    }

    bool SendData(unsigned char const* data, unsigned int length) override
    {
        {
            std::lock_guard<std::mutex> guard(m_log->lock);
            // Noted before the send is tried, so a buffer whose send fails is listed as well. The
            // lock ends with this scope and is not held during the send.
            m_log->sent.emplace_back(data, data + length);
        }
        return CKoTCPClientDecorator::SendData(data, length);
    }
    bool SendData(IKoMemBlock* block) override
    {
        IKoMemBlock::SKoLockMemory lock{nullptr, 0};
        // A null block, or one that cannot be locked, leaves no entry but is still passed on.
        if (block != nullptr && block->LockMemory(lock)) {
            {
                std::lock_guard<std::mutex> guard(m_log->lock);
                m_log->sent.emplace_back(lock.pData, lock.pData + lock.nLength);
            }
            block->UnLockMemory();
        }
        return CKoTCPClientDecorator::SendData(block);
    }

protected:
    void OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time) override
    {
        IKoMemBlock::SKoLockMemory lock{nullptr, 0};
        if (block->LockMemory(lock)) {
            std::lock_guard<std::mutex> guard(m_log->lock);
            // Stored before the frame is passed on, so whoever receives it already finds it in the
            // log.
            m_log->received.push_back(Received{Bytes(lock.pData, lock.pData + lock.nLength), time});
            block->UnLockMemory();
        }
        CKoTCPClientDecorator::OnFrame(block, time);
    }
    void OnSocketBroken(EKoNotifySocketFailed reason) override
    {
        {
            std::lock_guard<std::mutex> guard(m_log->lock);
            ++m_log->brokenReports;
        }
        CKoTCPClientDecorator::OnSocketBroken(reason);
    }

private:
    explicit RecordingClient(Log* log) : m_log(log) {}
    Log* m_log;
};

}  // namespace tarsa_test
