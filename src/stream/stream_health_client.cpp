#include "stream/stream_health_client.h"

#include <new>
#include <utility>

#include "foundation/ko_ref.h"

bool CKoStreamHealthClient::CreateInstance(IKoTCPClient* inner, std::shared_ptr<CKoStreamHealth> health,
                                           std::function<uint32_t()> maxFrame, Notice notice, IKoTCPClient** client)
{
    if (client == nullptr) {
        return false;
    }
    *client = nullptr;
    KoRef<CKoStreamHealthClient> made = KoRef<CKoStreamHealthClient>::Adopt(new (std::nothrow) CKoStreamHealthClient);
    if (!made || !made->_Init(inner, std::move(health), std::move(maxFrame), std::move(notice))) {
        return false;
    }
    *client = made.Detach();
    return true;
}

KoTCPClientWrap CKoStreamHealthClient::MakeWrap(std::shared_ptr<CKoStreamHealth> health,
                                                std::function<uint32_t()> maxFrame, Notice notice)
{
    return [health, maxFrame, notice](IKoTCPClient* inner, IKoTCPClient** wrapped) {
        return CreateInstance(inner, health, maxFrame, notice, wrapped);
    };
}

bool CKoStreamHealthClient::_Init(IKoTCPClient* inner, std::shared_ptr<CKoStreamHealth> health,
                                  std::function<uint32_t()> maxFrame, Notice notice)
{
    if (health == nullptr || !CKoTCPClientDecorator::_Init(inner)) {
        return false;
    }
    m_pHealth = std::move(health);
    m_maxFrame = std::move(maxFrame);
    m_notice = std::move(notice);
    m_pCutter = dynamic_cast<IKoFrameCutterControl*>(inner);
    if (m_pCutter != nullptr) {
        m_seen = m_pCutter->GetCutterCounts();
    }
    return true;
}

bool CKoStreamHealthClient::Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify)
{
    _PassFrameBound();
    return CKoTCPClientDecorator::Connect(address, port, notify);
}

void CKoStreamHealthClient::_PassFrameBound()
{
    if (m_pCutter == nullptr || !m_maxFrame) {
        return;
    }
    const uint32_t bound = m_maxFrame();
    if (bound != m_nBoundPassed.exchange(bound)) {
        m_pCutter->SetMaxFrameLength(bound);
    }
}

void CKoStreamHealthClient::_CollectSkips()
{
    if (m_pCutter == nullptr) {
        return;
    }
    bool begun = false;
    {
        std::lock_guard<std::mutex> lock(m_skipLock);
        const SKoCutterCounts now = m_pCutter->GetCutterCounts();
        begun = m_pHealth->OnResync(now.nResyncEpisodes - m_seen.nResyncEpisodes,
                                    now.nSkippedBytes - m_seen.nSkippedBytes, now.nFalseFrames - m_seen.nFalseFrames);
        m_seen = now;
    }
    if (begun && m_notice) {
        m_notice();
    }
}

void CKoStreamHealthClient::OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time)
{
    // Skips come before the frame they led to: the frame then ends the episode.
    _CollectSkips();
    uint64_t bytes = 0;
    {
        KoLockedMemory memory;
        if (block != nullptr && memory.Lock(block)) {
            bytes = memory.Length();
        }
    }
    m_pHealth->OnFrame(bytes, time);
    // A bound the host changed meanwhile applies from the next frame.
    _PassFrameBound();
    DeliverFrame(block);
}

void CKoStreamHealthClient::OnSocketBroken(EKoNotifySocketFailed reason)
{
    _CollectSkips();
    CKoTCPClientDecorator::OnSocketBroken(reason);
}
