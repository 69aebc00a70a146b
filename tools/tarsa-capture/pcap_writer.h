// A pcap file of IPv4 traffic over Ethernet: UDP datagrams and TCP
// conversations whose handshake, sequence and acknowledgement numbers,
// segments and close follow the bytes given, so Wireshark reassembles them as
// it would a capture of the wire.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarsacapture {

struct Endpoint {
    uint32_t ip = 0;    // host byte order: 127.0.0.1 is 0x7F000001
    uint16_t port = 0;
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
};

class PcapWriter {
public:
    PcapWriter() = default;
    ~PcapWriter();
    PcapWriter(PcapWriter const&) = delete;
    PcapWriter& operator=(PcapWriter const&) = delete;

    bool Open(std::string const& path, std::string& error);
    // False once any write failed.
    bool Close();

    // time: seconds since the epoch.
    void Udp(double time, Endpoint const& from, Endpoint const& to, std::vector<uint8_t> const& payload);

    // One TCP conversation: the client's SYN, the server's SYN-ACK, the
    // client's ACK.
    class Tcp {
    public:
        Tcp(PcapWriter& writer, Endpoint const& client, Endpoint const& server, uint32_t clientIsn, uint32_t serverIsn);
        void Connect(double time);
        // Bytes from one side, cut into segments of at most segmentSize bytes.
        void Data(double time, bool fromClient, uint8_t const* bytes, size_t count, size_t segmentSize);
        // FIN from the closing side, FIN-ACK from the other, the last ACK.
        void Close(double time, bool clientFirst);

    private:
        void _Segment(double time, bool fromClient, uint8_t flags, uint8_t const* bytes, size_t count);
        PcapWriter& m_writer;
        Endpoint m_client;
        Endpoint m_server;
        uint32_t m_clientSeq;
        uint32_t m_serverSeq;
    };

private:
    void _Packet(double time, Endpoint const& from, Endpoint const& to, uint8_t protocol,
                 std::vector<uint8_t> const& transport);
    std::FILE* m_file = nullptr;
    bool m_ok = true;
    uint16_t m_ipId = 1;
};

// The largest TCP payload one IPv4 packet holds (65535 minus the headers).
constexpr size_t kMaxSegment = 65535 - 20 - 20;

}  // namespace tarsacapture
