// tarsa-capture: writes a pcap file of a whole exchange between the library
// and the simulated device (discovery, open, a few commands, a short stream
// with images, close), made from the bytes actually sent, so the Wireshark
// dissector can be tried without a device or capture privileges.
//
//   tarsa-capture --out exchange.pcap [--segment-size N] [--frames N]
//                 [--no-images] [--junk] [--bad-length] [--lose-request]
//                 [--unknown-command] [--short-discovery] [--bad-tail]
//
// The fault options change the written capture, not what was sent: bytes
// between frames, a length field no receiver can hold, replies to a request
// the capture lacks, a command no catalogue member uses, a short discovery
// reply; for trying the dissector's expert info.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include <CLI/CLI.hpp>

#include "exchange.h"
#include "tarsa/base/log.h"
#include "pcap_writer.h"
#include "relay.h"
#include "sim/discovery/description.h"
#include "sim/discovery/device_discovery.h"
#include "sim/discovery/responder.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"

namespace {

using namespace tarsacapture;

struct Options {
    std::string out;
    size_t segmentSize = 1460;
    size_t frames = 3;
    bool images = true;
    bool junk = false;
    bool badLength = false;
    bool loseRequest = false;
    bool unknownCommand = false;
    bool shortDiscovery = false;
    bool badTail = false;
};

uint32_t ParseIp(std::string const& text)
{
    in_addr address{};
    ::inet_pton(AF_INET, text.c_str(), &address);
    return ntohl(address.s_addr);
}

void ParseMac(std::string const& text, uint8_t mac[6])
{
    unsigned values[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &values[0], &values[1], &values[2], &values[3], &values[4],
                &values[5]);
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(values[i]);
    }
}

// Where frames begin in one direction's byte stream.
std::set<size_t> FrameStarts(std::vector<uint8_t> const& stream)
{
    std::set<size_t> starts;
    size_t at = 0;
    while (at + 20 <= stream.size() && std::memcmp(stream.data() + at, "cmds", 4) == 0) {
        starts.insert(at);
        int32_t length = 0;
        std::memcpy(&length, stream.data() + at + 16, 4);  // little-endian hosts only build this tool
        if (length < 0) {
            break;
        }
        at += 24 + static_cast<size_t>(length);
    }
    return starts;
}

// Whether `at` is one of the four tail bytes of the frame at `start`.
bool IsTail(std::vector<uint8_t> const& stream, size_t start, size_t at)
{
    int32_t length = 0;
    std::memcpy(&length, stream.data() + start + 16, 4);
    const size_t tail = start + 20 + static_cast<size_t>(length);
    return length >= 0 && at >= tail && at < tail + 4;
}

// The bytes the capture shows of one direction: as sent, or with the faults
// asked for. Device: junk before every third frame, the fourth frame's length
// field or the fifth frame's tail marker spoilt. Host: the first request left out, the second request's group
// changed to one no command uses. chunkEnds (where each read ended) follows.
std::vector<uint8_t> Shown(std::vector<uint8_t> const& stream, bool fromHost, Options const& options,
                           std::vector<size_t>& chunkEnds)
{
    static const uint8_t junk[] = {'j', 'u', 'n', 'k', 0x00, 0xFF, 0x17};
    const std::set<size_t> starts = FrameStarts(stream);
    std::vector<uint8_t> shown;
    std::vector<size_t> ends;
    size_t frame = 0;
    size_t chunk = 0;
    size_t skipUntil = 0;
    size_t frameStart = 0;
    for (size_t at = 0; at < stream.size(); ++at) {
        if (starts.count(at) != 0) {
            ++frame;
            frameStart = at;
            if (!fromHost && options.junk && frame % 3 == 0) {
                shown.insert(shown.end(), junk, junk + sizeof(junk));
            }
            if (fromHost && options.loseRequest && frame == 1) {
                int32_t length = 0;
                std::memcpy(&length, stream.data() + at + 16, 4);
                skipUntil = at + 24 + static_cast<size_t>(length);
            }
        }
        if (at >= skipUntil) {
            uint8_t byte = stream[at];
            const size_t offset = at - frameStart;
            if (!fromHost && options.badLength && frame == 4 && offset >= 16 && offset < 20) {
                static const uint8_t bad[4] = {0xF0, 0xFF, 0xFF, 0x7F};  // 0x7FFFFFF0, little-endian
                byte = bad[offset - 16];
            }
            if (!fromHost && options.badTail && frame == 5 &&
                IsTail(stream, frameStart, at)) {
                byte = 'x';
            }
            if (fromHost && options.unknownCommand && frame == 2 && offset == 11) {
                byte = 200;  // the group
            }
            shown.push_back(byte);
        }
        while (chunk < chunkEnds.size() && chunkEnds[chunk] == at + 1) {
            ends.push_back(shown.size());
            ++chunk;
        }
    }
    chunkEnds = ends;
    return shown;
}

// A discovery reply cut to 500 bytes of record, its length field saying so.
std::vector<uint8_t> ShortReply(std::vector<uint8_t> const& reply)
{
    if (reply.size() < 20 + 500) {
        return reply;
    }
    std::vector<uint8_t> cut(reply.begin(), reply.begin() + 20 + 500);
    const int32_t length = 500;
    std::memcpy(cut.data() + 16, &length, 4);
    cut.insert(cut.end(), {'c', 'm', 'd', 'e'});
    return cut;
}

int Run(Options const& options)
{
    tarsasim::Simulator sim;
    tarsasim::DeviceIdentity identity = sim.Identity();
    identity.propertyWord = 0x130;  // eye type 1, 2048 x 1520
    identity.width = 2048;
    identity.height = 1520;
    identity.devId = "TSIM-CAPTURE";
    sim.SetIdentity(identity);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "tarsa-capture: the simulator did not start: %s\n", error.c_str());
        return 1;
    }
    tarsasim::ResultStream stream(sim);
    tarsasim::StreamConfig config;
    config.framesPerSecond = 50;
    config.maxFrames = options.frames;
    config.images = options.images;
    stream.Configure(config);
    tarsasim::DiscoveryResponder discovery;
    if (!tarsasim::StartDiscovery(discovery, sim, false, &error)) {
        std::fprintf(stderr, "tarsa-capture: discovery did not start: %s\n", error.c_str());
        return 1;
    }
    // The relay takes another free loopback address.
    Relay relay;
    std::mt19937 random(std::random_device{}());
    std::string relayIp;
    for (int attempt = 0; attempt < 20 && relayIp.empty(); ++attempt) {
        const std::string candidate = "127." + std::to_string(random() % 250 + 2) + "." +
                                      std::to_string(random() % 256) + "." + std::to_string(random() % 250 + 2);
        if (candidate != sim.Address() && relay.Start(candidate, sim.Address(), 6677, 6679, error)) {
            relayIp = candidate;
        }
    }
    if (relayIp.empty()) {
        std::fprintf(stderr, "tarsa-capture: no relay address: %s\n", error.c_str());
        return 1;
    }
    ExchangeOptions exchange;
    exchange.relayIp = relayIp;
    exchange.streamFrames = options.frames;
    const bool done = RunExchange(exchange, sim, error);
    relay.WaitForClosed(1, 5000);
    relay.Stop();
    discovery.Stop();
    if (!done) {
        std::fprintf(stderr, "tarsa-capture: %s\n", error.c_str());
        return 1;
    }

    // The capture shows the device at its own address.
    Endpoint device;
    device.ip = ParseIp(sim.Address());
    ParseMac(tarsasim::MacForAddress(sim.Address()), device.mac);
    Endpoint host;
    const uint8_t hostMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(host.mac, hostMac, 6);

    const std::vector<RelayEvent> events = relay.Events();
    PcapWriter pcap;
    if (!pcap.Open(options.out, error)) {
        std::fprintf(stderr, "tarsa-capture: %s\n", error.c_str());
        return 4;
    }
    // Each direction of the connection, cut as it was read, then shown.
    std::vector<uint8_t> streams[2];
    std::vector<size_t> ends[2];
    for (RelayEvent const& event : events) {
        if (event.kind == RelayEvent::kData && event.connection == 1) {
            std::vector<uint8_t>& s = streams[event.fromHost ? 0 : 1];
            s.insert(s.end(), event.bytes.begin(), event.bytes.end());
            ends[event.fromHost ? 0 : 1].push_back(s.size());
        }
    }
    const std::vector<uint8_t> shown[2] = {Shown(streams[0], true, options, ends[0]),
                                           Shown(streams[1], false, options, ends[1])};
    size_t sent[2] = {0, 0};
    size_t chunk[2] = {0, 0};
    std::unique_ptr<PcapWriter::Tcp> tcp;
    for (RelayEvent const& event : events) {
        Endpoint peer = host;
        peer.ip = event.hostIp;
        peer.port = event.hostPort;
        if (event.kind == RelayEvent::kDatagram) {
            Endpoint udpDevice = device;
            udpDevice.port = 6679;
            if (event.fromHost) {
                pcap.Udp(event.time, peer, udpDevice, event.bytes);
            } else {
                pcap.Udp(event.time, udpDevice, peer, options.shortDiscovery ? ShortReply(event.bytes) : event.bytes);
            }
            continue;
        }
        if (event.connection != 1) {
            continue;  // the exchange uses one connection
        }
        Endpoint tcpDevice = device;
        tcpDevice.port = 6677;
        if (event.kind == RelayEvent::kConnect) {
            tcp.reset(new PcapWriter::Tcp(pcap, peer, tcpDevice, 1000000, 2000000));
            tcp->Connect(event.time);
        } else if (event.kind == RelayEvent::kData && tcp) {
            const int side = event.fromHost ? 0 : 1;
            const size_t end = ends[side][chunk[side]++];
            tcp->Data(event.time, event.fromHost, shown[side].data() + sent[side], end - sent[side],
                      options.segmentSize);
            sent[side] = end;
        } else if (event.kind == RelayEvent::kClose && tcp) {
            tcp->Close(event.time, event.fromHost);
        }
    }
    if (!pcap.Close()) {
        std::fprintf(stderr, "tarsa-capture: writing %s failed\n", options.out.c_str());
        return 4;
    }
    std::printf("wrote %s: discovery, open, commands and %zu stream frames of %s (the device) through %s\n",
                options.out.c_str(), options.frames, sim.Address().c_str(), relayIp.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tarsa-capture: a pcap file of a simulated device's whole exchange with the library", "tarsa-capture"};
    Options options;
    app.add_option("--out", options.out, "the pcap file to write")->required();
    app.add_option("--segment-size", options.segmentSize, "largest TCP segment in the capture (1 splits every byte)")
        ->capture_default_str()
        ->check(CLI::Range(static_cast<size_t>(1), kMaxSegment));
    app.add_option("--frames", options.frames, "profiles of the stream (0: no stream)")
        ->capture_default_str()
        ->check(CLI::Range(0, 100));
    bool noImages = false;
    app.add_flag("--no-images", noImages, "stream profiles without their two JPEG images");
    app.add_flag("--junk", options.junk, "show junk bytes before every third frame of the device (capture only)");
    app.add_flag("--bad-length", options.badLength,
                 "spoil the length field of the device's fourth frame (capture only)");
    app.add_flag("--lose-request", options.loseRequest,
                 "leave the host's first request out, so its replies answer nothing seen (capture only)");
    app.add_flag("--unknown-command", options.unknownCommand,
                 "give the host's second request a group no command uses (capture only)");
    app.add_flag("--bad-tail", options.badTail,
                 "spoil the tail marker of the device's fifth frame (capture only)");
    app.add_flag("--short-discovery", options.shortDiscovery,
                 "cut the discovery reply to 500 bytes of record (capture only)");
    CLI11_PARSE(app, argc, argv);
    options.images = !noImages;
    // The busy answer the exchange provokes is expected: no log lines.
    KoLogUtils::SetLogLevel(0);
    return Run(options);
}
