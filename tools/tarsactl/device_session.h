// Finding a device and holding it open for one command.
//
// An ADDRESS on the command line becomes a device information record by a
// search sent to that address alone (unicast discovery, so nothing is
// broadcast); a device that does not answer discovery is opened from a record
// built from the address and --protocol-version.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

struct DiscoverOptions {
    std::vector<std::string> cards;  // card names; empty: every card of the host
    std::string to;                  // one address: the request goes there alone
};

// One search. False (with a message) when a card or the address is unusable.
bool Discover(DiscoverOptions const& options, std::vector<SKoNLTarsaDeviceInfoEx>& found, std::string& error);

// Whether text is a dotted IPv4 address.
bool IsIPv4Address(std::string const& text);

struct ConnectOptions {
    std::string address;
    bool noSearch = false;         // open from a record built from the address, without asking it
    unsigned protocolVersion = 3;  // for a record built from the address
};

// The pools, the device and its record; released in reverse order.
class DeviceSession {
public:
    DeviceSession() = default;
    DeviceSession(DeviceSession const&) = delete;
    DeviceSession& operator=(DeviceSession const&) = delete;
    ~DeviceSession();

    // Finds and opens the device. Returns kExitOk or the exit code of the
    // failure, which it has reported through out.
    int Open(ConnectOptions const& options, Output& out);
    // Opens the device of a record (from a search).
    int OpenRecord(SKoNLTarsaDeviceInfoEx const& record, Output& out);
    // Runs on the created device just before its Open (a recorder must see
    // the connection being made); a non-zero status fails the open.
    void SetBeforeOpen(std::function<int(IKoDevice*)> beforeOpen) { m_beforeOpen = std::move(beforeOpen); }

    IKoTarsaDevice* Device() { return m_pTarsa; }
    SKoNLTarsaDeviceInfoEx const& Record() const { return m_record; }
    bool Discovered() const { return m_bDiscovered; }
    IKoSurfacePool* SurfacePool() { return m_pSurfaces; }

private:
    IKoRandomMemBlockPool* m_pBlocks = nullptr;
    IKoSurfacePool* m_pSurfaces = nullptr;
    IKoDevice* m_pDevice = nullptr;
    IKoTarsaDevice* m_pTarsa = nullptr;  // the same object, not counted again
    SKoNLTarsaDeviceInfoEx m_record{};
    bool m_bDiscovered = false;
    std::function<int(IKoDevice*)> m_beforeOpen;
};

// The record of a device reached at address that did not answer discovery.
SKoNLTarsaDeviceInfoEx RecordForAddress(std::string const& address, unsigned protocolVersion);

// "1280 x 1024", "unknown" for 0 x 0.
std::string ResolutionText(SKoNLTarsaDeviceInfoEx const& record);

}  // namespace tarsactl
