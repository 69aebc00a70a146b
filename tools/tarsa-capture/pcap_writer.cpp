/*
 * Turns payload bytes into a pcap file of Ethernet frames, making up the IPv4, UDP and TCP headers
 * around them. Udp and Tcp::_Segment build the transport part with its checksum, and _Packet puts
 * the outer headers in front and writes the record. Open has to succeed before packets are added;
 * a write failure after that sticks in m_ok, and Close reports it. A Tcp object tracks the
 * sequence numbers of both sides, so its calls must follow the order Connect, Data, Close.
 */
#include "pcap_writer.h"

#include <cmath>
#include <cstring>

namespace tarsacapture {

namespace {

constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kPsh = 0x08;
constexpr uint8_t kAck = 0x10;

// Stores in network byte order, high byte first: 0x0800 becomes 08 00. The vector must already
// reach past at + 1, since nothing is grown here.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    Put16(out, at, static_cast<uint16_t>(value >> 16));
    Put16(out, at + 2, static_cast<uint16_t>(value));
}

// The Internet checksum over the given bytes, continuing from sum.
uint32_t Sum(uint8_t const* bytes, size_t count, uint32_t sum)
{
    // Carries pile up in the upper 16 bits until Fold brings them back.
    for (size_t i = 0; i + 1 < count; i += 2) {
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (count % 2 != 0) {
        // An odd last byte is the high half of a word padded with zero: 0xAB counts as 0xAB00. So
        // when sums are chained, only the last piece may have an odd length.
        sum += static_cast<uint32_t>(bytes[count - 1] << 8);
    }
    return sum;
}

uint16_t Fold(uint32_t sum)
{
    // One pass can produce a new carry, hence the loop: 0x2FFFE gives 0xFFFE + 2 = 0x10000, then 0
    // + 1 = 1, and the result is ~1 = 0xFFFE.
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// The checksum of a TCP or UDP header and payload with its pseudo header.
uint16_t TransportChecksum(uint32_t from, uint32_t to, uint8_t protocol, std::vector<uint8_t> const& transport)
{
    // The pseudo header enters the sum but is not written to the file. The checksum field inside
    // transport must still be zero at this point.
    uint8_t pseudo[12];
    const uint32_t words[2] = {from, to};
    for (int w = 0; w < 2; ++w) {
        for (int b = 0; b < 4; ++b) {
            pseudo[w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
        }
    }
    pseudo[8] = 0;
    pseudo[9] = protocol;
    pseudo[10] = static_cast<uint8_t>(transport.size() >> 8);
    pseudo[11] = static_cast<uint8_t>(transport.size());
    return Fold(Sum(transport.data(), transport.size(), Sum(pseudo, sizeof(pseudo), 0)));
}

template <typename T>
void Write(std::FILE* file, T value, bool& ok)
{
    // pcap files are written in the host's byte order with the magic telling it.
    ok = ok && std::fwrite(&value, sizeof(value), 1, file) == 1;
}

}  // namespace

PcapWriter::~PcapWriter()
{
    // Closes a file the caller left open; the result is lost here, so a caller that needs it calls
    // Close first.
    Close();
}

bool PcapWriter::Open(std::string const& path, std::string& error)
{
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Forgets any failure of a file written earlier with this object.
    m_ok = true;
    Write<uint32_t>(m_file, 0xA1B23C4D, m_ok);  // nanosecond time stamps
    Write<uint16_t>(m_file, 2, m_ok);
    Write<uint16_t>(m_file, 4, m_ok);
    Write<int32_t>(m_file, 0, m_ok);
    Write<uint32_t>(m_file, 0, m_ok);
    Write<uint32_t>(m_file, 262144, m_ok);  // snap length
    Write<uint32_t>(m_file, 1, m_ok);       // Ethernet
    return m_ok;
}

bool PcapWriter::Close()
{
    if (m_file != nullptr) {
        // fclose stands first so that the file is closed even when an earlier write failed. It
        // also flushes buffered data, so a full disk may show up only here. A second call just
        // returns the same result.
        m_ok = std::fclose(m_file) == 0 && m_ok;
        m_file = nullptr;
    }
    return m_ok;
}

void PcapWriter::_Packet(double time, Endpoint const& from, Endpoint const& to, uint8_t protocol,
                         std::vector<uint8_t> const& transport)
{
    // A packet without an open file is dropped, and the next Close returns false.
    if (m_file == nullptr) {
        m_ok = false;
        return;
    }
    std::vector<uint8_t> packet(14 + 20);
    std::memcpy(packet.data(), to.mac, 6);
    std::memcpy(packet.data() + 6, from.mac, 6);
    Put16(packet, 12, 0x0800);
    uint8_t* ip = packet.data() + 14;
    // Version 4 and a header of 5 words, 5 * 4 = 20 bytes.
    ip[0] = 0x45;
    ip[1] = 0;
    // The field has 16 bits, so transport may hold at most 65535 - 20 = 65515 bytes.
    const size_t total = 20 + transport.size();
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[4] = static_cast<uint8_t>(m_ipId >> 8);
    ip[5] = static_cast<uint8_t>(m_ipId);
    ++m_ipId;
    ip[6] = 0x40;  // do not fragment
    ip[7] = 0;
    ip[8] = 64;
    ip[9] = protocol;
    for (int b = 0; b < 4; ++b) {
        ip[12 + b] = static_cast<uint8_t>(from.ip >> (24 - 8 * b));
        ip[16 + b] = static_cast<uint8_t>(to.ip >> (24 - 8 * b));
    }
    // Bytes 10 and 11 are still zero from the vector's construction, as the checksum requires;
    // every other header field must be set before this.
    const uint16_t check = Fold(Sum(ip, 20, 0));
    ip[10] = static_cast<uint8_t>(check >> 8);
    ip[11] = static_cast<uint8_t>(check);
    packet.insert(packet.end(), transport.begin(), transport.end());

    double whole = 0;
    // time is in seconds: 12.25 splits into 12 and 0.25, written as 250000000 nanoseconds.
    const double fraction = std::modf(time, &whole);
    Write<uint32_t>(m_file, static_cast<uint32_t>(whole), m_ok);
    Write<uint32_t>(m_file, static_cast<uint32_t>(fraction * 1e9), m_ok);
    // Captured and original length are equal, since no packet is cut.
    Write<uint32_t>(m_file, static_cast<uint32_t>(packet.size()), m_ok);
    Write<uint32_t>(m_file, static_cast<uint32_t>(packet.size()), m_ok);
    m_ok = m_ok && std::fwrite(packet.data(), 1, packet.size(), m_file) == packet.size();
}

void PcapWriter::Udp(double time, Endpoint const& from, Endpoint const& to, std::vector<uint8_t> const& payload)
{
    std::vector<uint8_t> udp(8);
    Put16(udp, 0, from.port);
    Put16(udp, 2, to.port);
    Put16(udp, 4, static_cast<uint16_t>(8 + payload.size()));
    udp.insert(udp.end(), payload.begin(), payload.end());
    uint16_t check = TransportChecksum(from.ip, to.ip, 17, udp);
    // In UDP over IPv4 a zero field means that no checksum was made, so a computed zero is sent as
    // its ones' complement equal, 0xFFFF.
    Put16(udp, 6, check == 0 ? 0xFFFF : check);
    _Packet(time, from, to, 17, udp);
}

PcapWriter::Tcp::Tcp(PcapWriter& writer, Endpoint const& client, Endpoint const& server, uint32_t clientIsn,
                     uint32_t serverIsn)
    : m_writer(writer), m_client(client), m_server(server), m_clientSeq(clientIsn), m_serverSeq(serverIsn)
{
}

void PcapWriter::Tcp::_Segment(double time, bool fromClient, uint8_t flags, uint8_t const* bytes, size_t count)
{
    Endpoint const& from = fromClient ? m_client : m_server;
    Endpoint const& to = fromClient ? m_server : m_client;
    // A reference, so the addition at the end advances the sender's own counter. The
    // acknowledgement is the other side's next expected number.
    uint32_t& seq = fromClient ? m_clientSeq : m_serverSeq;
    const uint32_t ack = fromClient ? m_serverSeq : m_clientSeq;
    std::vector<uint8_t> tcp(20);
    Put16(tcp, 0, from.port);
    Put16(tcp, 2, to.port);
    Put32(tcp, 4, seq);
    Put32(tcp, 8, (flags & kAck) != 0 ? ack : 0);
    // The header length in 32-bit words sits in the upper four bits.
    tcp[12] = 5 << 4;
    tcp[13] = flags;
    Put16(tcp, 14, 65535);
    tcp.insert(tcp.end(), bytes, bytes + count);
    Put16(tcp, 16, TransportChecksum(from.ip, to.ip, 6, tcp));
    m_writer._Packet(time, from, to, 6, tcp);
    // SYN and FIN take one sequence number each.
    seq += static_cast<uint32_t>(count) + ((flags & (kSyn | kFin)) != 0 ? 1 : 0);
}

// The handshake, needed once before any data. With start numbers 1000000 and 2000000, the SYN has
// 1000000, the reply 2000000 acknowledging 1000001, and the last ACK 1000001 acknowledging
// 2000001.
void PcapWriter::Tcp::Connect(double time)
{
    _Segment(time, true, kSyn, nullptr, 0);
    _Segment(time, false, kSyn | kAck, nullptr, 0);
    _Segment(time, true, kAck, nullptr, 0);
}

void PcapWriter::Tcp::Data(double time, bool fromClient, uint8_t const* bytes, size_t count, size_t segmentSize)
{
    // A zero size would keep the loop below from advancing.
    if (segmentSize == 0 || segmentSize > kMaxSegment) {
        segmentSize = kMaxSegment;
    }
    for (size_t at = 0; at < count; at += segmentSize) {
        // The last piece takes what is left: 3000 bytes at 1460 give 1460, 1460 and 80. A count of
        // zero writes no segment.
        const size_t n = count - at < segmentSize ? count - at : segmentSize;
        _Segment(time, fromClient, kPsh | kAck, bytes + at, n);
    }
}

// Three segments suffice, because the second FIN also acknowledges the first; the closing ACK
// answers the second.
void PcapWriter::Tcp::Close(double time, bool clientFirst)
{
    _Segment(time, clientFirst, kFin | kAck, nullptr, 0);
    _Segment(time, !clientFirst, kFin | kAck, nullptr, 0);
    _Segment(time, clientFirst, kAck, nullptr, 0);
}

}  // namespace tarsacapture
