// CKoUDPDeviceFinder: one blocking UDP search for devices on every local card.
//
// SearchDevice opens one receiving UDP transfer per card, broadcasts the
// discovery request (command 3, (9, 1, 2), payload {"Request":"ServerIP"}
// and a zero byte) once on each to port 6679, and waits until 800 ms pass
// without a valid reply, or the search's total bound (c_nKoDefaultSearchBoundMs
// unless set) has passed. Only a datagram that is a frame with a whole
// description restarts the 800 ms; it becomes a record handed to the notify.
// Replies are handled one at a time under the finder's lock, since every
// card's transfer delivers on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/device_finder_notify.h"
#include "foundation/ko_ref.h"
#include "protocol/package_parser.h"
#include "tarsa/net/udp_transfer.h"

// The default total bound of one search: ten quiet times. Devices answer one
// request within the first 800 ms, so a search that runs longer is being kept
// alive by replies that repeat.
static const uint32_t c_nKoDefaultSearchBoundMs = 8000;

// Where a search takes its cards from: appends them, true when it found any.
typedef std::function<bool(std::vector<SKoNetCardInfo>&)> KoCardQuery;

class CKoUDPDeviceFinder : public IKoUnknown, public IKoUDPTransferNotify {
public:
    // False for a null output or when the package parser cannot be made.
    static bool CreateInstance(CKoUDPDeviceFinder** finder);

    // One complete search; nothing for a null notify.
    virtual void SearchDevice(IKoDeviceFinderNotify* notify);
    // Always 0.
    virtual uint32_t GetStatus();
    // One datagram from a card's transfer (its receive thread).
    int OnReceiveMsg(unsigned char const* data, int length, SKoHostInfo& host, SKoNetCardInfo& card,
                     SKoReplyMsg& reply) override;

    // The cards a search broadcasts on; QueryAllNetworkInfo unless replaced
    // (tests keep their searches on loopback this way).
    void SetCardQuery(KoCardQuery query);
    // The longest a search lasts, however many replies keep coming (0: the
    // quiet time alone ends it, which a stream of replies may never do).
    void SetSearchBound(uint32_t milliseconds) { m_nSearchBoundMs = milliseconds == 0 ? 0xFFFFFFFFu : milliseconds; }
    uint32_t GetSearchBound() const { return m_nSearchBoundMs.load(); }
    // The request datagram (47 bytes), empty when it could not be built.
    std::vector<unsigned char> RequestFrame() const;

private:
    CKoUDPDeviceFinder() = default;
    ~CKoUDPDeviceFinder() override;
    bool _Init();

    IKoDeviceFinderNotify* m_pNotify = nullptr;  // guarded by m_lock
    uint32_t m_nStatus = 0;
    KoRef<CKoPackageParser> m_pParser;
    std::unique_ptr<unsigned char[]> m_pRequest;
    uint32_t m_nRequestLength = 0;
    // A steady clock: a change of the wall clock neither ends a search early
    // nor stretches it.
    std::chrono::steady_clock::time_point m_lastReply;
    std::mutex m_lock;  // the last-reply time, the reply handling, the GUID map
    std::condition_variable m_replied;  // a valid reply came (with m_lock)
    std::atomic<uint32_t> m_nSearchBoundMs{c_nKoDefaultSearchBoundMs};
    std::map<std::string, std::string> m_mapGUID;  // MAC text -> GUID text
    KoCardQuery m_fnCardQuery;
};
