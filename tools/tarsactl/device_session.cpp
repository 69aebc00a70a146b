/*
 * Turns an IPv4 address into an open device connection for the length of one command. The address
 * is checked as text and searched for by unicast discovery; the record that answers, or one built
 * from the address alone, goes on to OpenRecord. There the pools are created before the device
 * that takes them, an optional hook runs, and only then is the connection opened. Failures are
 * reported through Output and returned as exit codes, and whatever was created by then stays in
 * the session until its destructor releases it.
 */
#include "device_session.h"

#include <cstring>

namespace tarsactl {

namespace {

const unsigned char kHostMask[4] = {255, 255, 255, 255};

// The card a unicast search to address goes out on: lo for 127.0.0.0/8,
// else the card whose network holds the address (none: an unbound socket).
SKoNetCardInfo CardFor(unsigned char const ip[4])
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    std::vector<SKoNetCardInfo> cards;
    QueryAllNetworkInfo(cards);
    for (SKoNetCardInfo const& candidate : cards) {
        unsigned char mine[4];
        unsigned char theirs[4];
        CalcNetworkAddress(candidate.byIP, candidate.byMask, mine);
        CalcNetworkAddress(ip, candidate.byMask, theirs);
        const bool loopback = ip[0] == 127 && candidate.byIP[0] == 127;
        if (loopback || std::memcmp(mine, theirs, 4) == 0) {
            card = candidate;
            break;
        }
    }
    if (card.szName[0] == '\0' && ip[0] == 127) {
        _kostrcpy(card.szName, sizeof(card.szName), "lo");
    }
    // The host mask makes the card's "broadcast" address the address itself.
    std::memcpy(card.byIP, ip, 4);
    std::memcpy(card.byMask, kHostMask, 4);
    return card;
}

}  // namespace

bool IsIPv4Address(std::string const& text)
{
    // Exactly four dotted decimal numbers 0-255: no short forms ("1.2.3" is not
    // 1.2.0.3 here), no signs, no hexadecimal or octal.
    if (text.size() > 15) {
        return false;
    }
    int parts = 0;
    size_t i = 0;
    // The bound includes the end of the text, so an empty text or a trailing dot gets one more
    // pass, which finds no digits and fails.
    while (i <= text.size()) {
        size_t digits = 0;
        unsigned value = 0;
        // Stopping at three digits keeps value below 1000; a fourth digit is then met where a dot
        // is expected and is refused.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++digits;
            ++i;
        }
        // text[i - digits] is the first digit of the number, so "0" passes but "01" does not.
        if (digits == 0 || value > 255 || (digits > 1 && text[i - digits] == '0')) {
            return false;
        }
        ++parts;
        if (i == text.size()) {
            break;
        }
        // A dot after the fourth number is refused as well, so 1.2.3.4. and 1.2.3.4.5 both fail.
        if (text[i] != '.' || parts == 4) {
            return false;
        }
        ++i;
    }
    unsigned char ip[4];
    return parts == 4 && IPString2Byte(text.c_str(), ip);
}

// options.to takes precedence over options.cards; with neither, no cards are set on the
// enumerator. A search that nobody answers still returns true with found empty, while a false
// return leaves found as it was.
bool Discover(DiscoverOptions const& options, std::vector<SKoNLTarsaDeviceInfoEx>& found, std::string& error)
{
    std::vector<SKoNetCardInfo> cards;
    if (!options.to.empty()) {
        unsigned char ip[4];
        if (!IsIPv4Address(options.to) || !IPString2Byte(options.to.c_str(), ip)) {
            error = "'" + options.to + "' is not an IPv4 address";
            return false;
        }
        cards.push_back(CardFor(ip));
    } else if (!options.cards.empty()) {
        std::vector<SKoNetCardInfo> all;
        QueryAllNetworkInfo(all);
        for (std::string const& name : options.cards) {
            bool known = false;
            for (SKoNetCardInfo const& card : all) {
                if (name == card.szName) {
                    // The loop goes on after a match, so a name that is listed several times adds
                    // each of its entries.
                    cards.push_back(card);
                    known = true;
                }
            }
            if (!known) {
                error = "no network card named '" + name + "' with an IPv4 address";
                return false;
            }
        }
    }

    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    if (!KoCreateTarsaEnumrator(&enumerator)) {
        error = "the enumerator could not be created";
        return false;
    }
    if (!cards.empty()) {
        KoSetTarsaEnumratorCards(enumerator, cards.data(), static_cast<int>(cards.size()));
    }
    enumerator->EnumTarsaDevice();
    found.clear();
    for (int i = 0; i < enumerator->GetDeviceCount(); ++i) {
        SKoNLTarsaDeviceInfoEx record;
        if (enumerator->GetDeviceInfo(i, record)) {
            found.push_back(record);
        }
    }
    KoSafeRelease(&enumerator);
    return true;
}

// The zeroed width and height stand for an unknown resolution: ResolutionText reports it as such,
// and OpenRecord puts 1280 and 1024 in their place.
SKoNLTarsaDeviceInfoEx RecordForAddress(std::string const& address, unsigned protocolVersion)
{
    SKoNLTarsaDeviceInfoEx record;
    std::memset(&record, 0, sizeof(record));
    record.nSize = sizeof(record);
    record.nDeviceType = c_nTarsaDeviceType;
    _kostrcpy(record.szIP, sizeof(record.szIP), address.c_str());
    record.nProtocolVersion = protocolVersion;
    return record;
}

std::string ResolutionText(SKoNLTarsaDeviceInfoEx const& record)
{
    if (record.nWidth == 0 && record.nHeight == 0) {
        return "not reported (resolution type 0)";
    }
    return std::to_string(record.nWidth) + " x " + std::to_string(record.nHeight);
}

DeviceSession::~DeviceSession()
{
    // The connection is closed while the device and both pools still exist; the pools go last
    // because the device was created with them.
    if (m_pDevice != nullptr) {
        m_pDevice->Close();
    }
    KoSafeRelease(&m_pDevice);
    KoSafeRelease(&m_pSurfaces);
    KoSafeRelease(&m_pBlocks);
}

int DeviceSession::Open(ConnectOptions const& options, Output& out)
{
    if (!IsIPv4Address(options.address)) {
        return out.Fail(kExitUsage, "'" + options.address + "' is not an IPv4 address");
    }
    SKoNLTarsaDeviceInfoEx record = RecordForAddress(options.address, options.protocolVersion);
    bool discovered = false;
    if (!options.noSearch) {
        DiscoverOptions search;
        search.to = options.address;
        std::vector<SKoNLTarsaDeviceInfoEx> found;
        std::string error;
        // A failed or unanswered search does not end the open: its message is dropped and the
        // record built above is used.
        if (Discover(search, found, error)) {
            for (SKoNLTarsaDeviceInfoEx const& candidate : found) {
                if (options.address == candidate.szIP) {
                    record = candidate;
                    discovered = true;
                    break;
                }
            }
        }
    }
    const int code = OpenRecord(record, out);
    // Set after the call, because OpenRecord marks its record as discovered.
    m_bDiscovered = discovered;
    return code;
}

int DeviceSession::OpenRecord(SKoNLTarsaDeviceInfoEx const& record, Output& out)
{
    m_record = record;
    m_bDiscovered = true;
    if (!KoCreateRandomMemBlockPool(&m_pBlocks) || !KoCreateSurfacePool(&m_pSurfaces)) {
        return out.Fail(kExitDeviceStatus, "the memory block and surface pools could not be created");
    }
    if (!KoCreateTarsaDevice(record, m_pSurfaces, m_pBlocks, &m_pDevice)) {
        return out.Fail(kExitUsage, std::string("no device can be made for the record of ") + record.szIP);
    }
    m_pTarsa = dynamic_cast<IKoTarsaDevice*>(m_pDevice);
    if (m_pTarsa == nullptr) {
        return out.Fail(kExitDeviceStatus, "the device object has no Tarsa interface");
    }
    // Width and height are used only by devices of eye type 0; the init word is 0.
    uint32_t parameter[4] = {record.nWidth != 0 ? record.nWidth : 1280u, record.nHeight != 0 ? record.nHeight : 1024u,
                             0, 0};
    if (m_beforeOpen) {
        const int prepared = m_beforeOpen(m_pDevice);
        if (prepared != 0) {
            return out.FailStatus(kExitDeviceStatus, "preparing the device failed", prepared);
        }
    }
    const int status = m_pDevice->Open(parameter);
    // These two statuses mean that no connection was made, so they get an exit code of their own,
    // apart from a device that was reached but failed to open.
    if (status == c_nKoConnectFailed || status == c_nKoCreateTCPClientFailed) {
        return out.FailStatus(kExitNoDevice, std::string("cannot connect to ") + record.szIP + ":6677", status);
    }
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, std::string("opening ") + record.szIP + " failed", status);
    }
    // From here on Record() returns the device's own information as it stands after the open, not
    // the record passed in.
    m_record = *m_pDevice->GetDeviceInfo();
    return kExitOk;
}

}  // namespace tarsactl
