// The device finder: broadcast the request on every card, collect replies.
#include "discovery/udp_device_finder.h"

#include <cstring>
#include <new>

#include "discovery/discovery_reply.h"
#include "foundation/no_throw.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/utils.h"
#include "tarsa/net/network_utils.h"

namespace {

// A search ends when this long has passed without a datagram.
const std::chrono::milliseconds c_quietTime(800);

}  // namespace

bool CKoUDPDeviceFinder::CreateInstance(CKoUDPDeviceFinder** finder)
{
    if (finder == nullptr) {
        return false;
    }
    CKoUDPDeviceFinder* object = KoCallNoThrow<CKoUDPDeviceFinder*>(nullptr, [] { return new CKoUDPDeviceFinder(); });
    if (object != nullptr && !KoCallNoThrow(false, [&] { return object->_Init(); })) {
        KoSafeRelease(&object);
    }
    *finder = object;
    return *finder != nullptr;
}

bool CKoUDPDeviceFinder::_Init()
{
    if (!CKoPackageParser::CreateInstance(m_pParser.Put())) {
        return false;
    }
    m_fnCardQuery = [](std::vector<SKoNetCardInfo>& cards) { return QueryAllNetworkInfo(cards); };
    SKoCommand request;
    SKoCommand reply;
    if (!m_pParser->ReqGenerateCommand(KoTarsaCmd_SearchDevice, request, reply)) {
        return true;  // no request to send; searches then only wait
    }
    char text[sizeof(c_szKoDiscoveryRequestText)];
    std::memcpy(text, c_szKoDiscoveryRequestText, sizeof(text));
    int size = 0;
    if (!m_pParser->PackageData(request, text, sizeof(text), nullptr, &size) || size <= 0) {
        return true;
    }
    m_pRequest.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (m_pRequest == nullptr || !m_pParser->PackageData(request, text, sizeof(text), m_pRequest.get(), &size)) {
        m_pRequest.reset();
        return true;
    }
    m_nRequestLength = static_cast<uint32_t>(size);
    return true;
}

CKoUDPDeviceFinder::~CKoUDPDeviceFinder() = default;

void CKoUDPDeviceFinder::SetCardQuery(KoCardQuery query)
{
    if (query) {
        m_fnCardQuery = std::move(query);
    }
}

std::vector<unsigned char> CKoUDPDeviceFinder::RequestFrame() const
{
    if (m_pRequest == nullptr) {
        return {};
    }
    return std::vector<unsigned char>(m_pRequest.get(), m_pRequest.get() + m_nRequestLength);
}

uint32_t CKoUDPDeviceFinder::GetStatus() { return m_nStatus; }

void CKoUDPDeviceFinder::SearchDevice(IKoDeviceFinderNotify* notify)
{
    if (notify == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pNotify = notify;
    }
    std::vector<SKoNetCardInfo> cards;
    m_fnCardQuery(cards);

    std::vector<KoRef<IKoUDPTransfer>> transfers;
    for (SKoNetCardInfo const& card : cards) {
        KoRef<IKoUDPTransfer> transfer;
        if (!KoCreateUDPTransfer(IKoUDPTransfer::eKoUDPBroadcast, transfer.Put(), true) || !transfer) {
            continue;
        }
        transfer->SetOption(card, c_nKoDiscoveryPort, 0);
        transfer->Connect(this);
        if (m_pRequest != nullptr) {
            transfer->SendData(m_pRequest.get(), m_nRequestLength);
        }
        transfers.push_back(std::move(transfer));
    }

    // One blocking wait: woken by each valid reply, it ends 800 ms after the
    // last one, or at the search's total bound whatever keeps arriving.
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const auto start = std::chrono::steady_clock::now();
        const auto bound = start + std::chrono::milliseconds(m_nSearchBoundMs.load());
        m_lastReply = start;
        for (;;) {
            const auto quietEnd = m_lastReply + c_quietTime;
            const auto end = quietEnd < bound ? quietEnd : bound;
            if (std::chrono::steady_clock::now() >= end) {
                break;
            }
            m_replied.wait_until(guard, end);
        }
    }

    // Every receive thread is stopped before the first transfer goes.
    for (KoRef<IKoUDPTransfer> const& transfer : transfers) {
        transfer->DisConnect();
    }
    transfers.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_pNotify = nullptr;
}

int CKoUDPDeviceFinder::OnReceiveMsg(unsigned char const* data, int length, SKoHostInfo& /*host*/,
                                     SKoNetCardInfo& /*card*/, SKoReplyMsg& /*reply*/)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (data == nullptr || length <= 0 || m_pNotify == nullptr) {
        return 0;
    }
    // The parser points into the datagram and checks that the frame's
    // length field fits it; the description must lie whole in the payload.
    SKoCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_pParser->ParseData(const_cast<unsigned char*>(data), length, &command, &payload, &payloadLength)) {
        return 0;
    }
    SKoNLTarsaDeviceInfoEx record;
    if (!KoBuildDeviceInfoFromReply(static_cast<unsigned char const*>(payload), payloadLength, record)) {
        return 0;
    }
    const std::string mac(record.szMAC);  // terminated within its field
    auto known = m_mapGUID.find(mac);
    if (known != m_mapGUID.end()) {
        _kostrcpy(record.szGUID, sizeof(record.szGUID), known->second.c_str());
        record.szGUID[sizeof(record.szGUID) - 1] = '\0';
    } else {
        KoStringUtils::CreateGUID(record.szGUID);
        m_mapGUID[mac] = record.szGUID;
    }
    // Only a reply that made a record keeps the search waiting: junk does not.
    m_lastReply = std::chrono::steady_clock::now();
    m_replied.notify_all();
    m_pNotify->OnFindNewDevice(&record);
    return 0;
}
