// CKoStreamHealthClient: the wrapper of the device's TCP client that feeds
// the stream counters (stream/stream_health.h) from the link: every frame's
// size and receive time, and what the frame cutter skipped to resynchronise.
//
// The device wraps every client its command transfer makes (outermost, so it
// counts what reaches the device after any host wrapper). On each frame it
// records the frame, then reads the plain client's cutter counts; when new
// bytes were skipped it calls the device's notice (once per episode). It
// also hands the device's frame bound to the cutter when it connects.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "net/frame_cutter_control.h"
#include "net/tcp_client_decorator.h"
#include "net/tcp_client_factory.h"
#include "stream/stream_health.h"

class CKoStreamHealthClient : public CKoTCPClientDecorator {
public:
    // Called on the receive thread when a resynchronisation episode begins.
    using Notice = std::function<void()>;
    // maxFrame: read at each Connect (0: the client's largest).
    static bool CreateInstance(IKoTCPClient* inner, std::shared_ptr<CKoStreamHealth> health,
                               std::function<uint32_t()> maxFrame, Notice notice, IKoTCPClient** client);

    // A wrap for KoWrapTCPClientFactory.
    static KoTCPClientWrap MakeWrap(std::shared_ptr<CKoStreamHealth> health, std::function<uint32_t()> maxFrame,
                                    Notice notice);

    bool Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify) override;

protected:
    void OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time) override;
    void OnSocketBroken(EKoNotifySocketFailed reason) override;
    // Counting and stamping a frame take only this wrapper's own leaf locks.
    bool FramesOnCallers() const override { return true; }

private:
    CKoStreamHealthClient() = default;
    ~CKoStreamHealthClient() override = default;
    bool _Init(IKoTCPClient* inner, std::shared_ptr<CKoStreamHealth> health, std::function<uint32_t()> maxFrame,
               Notice notice);
    // Takes the cutter's new counts into the health counters.
    void _CollectSkips();
    // Hands the device's frame bound to the cutter when it changed.
    void _PassFrameBound();

    std::shared_ptr<CKoStreamHealth> m_pHealth;
    std::function<uint32_t()> m_maxFrame;
    Notice m_notice;
    IKoFrameCutterControl* m_pCutter = nullptr;  // the inner stack's, or null
    std::atomic<uint32_t> m_nBoundPassed{0};
    // Receive thread (and a receive-side break): what was already counted.
    std::mutex m_skipLock;
    SKoCutterCounts m_seen;
};
