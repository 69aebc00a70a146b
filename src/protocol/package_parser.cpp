/*
 * Builds and reads command frames: a 20-byte head opened by cmds, the payload, and a 4-byte cmde
 * tail. PackageData and both ParseData forms convert between SKoCommand and the static
 * _PackageCommand and _ParseCmd, which check lengths and do the byte work. The block form locks
 * the block's memory around the same parse. Apart from framing, ReqGenerateCommand looks a device
 * command up in the map that _Init fills during CreateInstance, and makes the request and reply
 * identities from the row it finds.
 */
#include "protocol/package_parser.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/le_read.h"
#include "protocol/command_table.h"

namespace {

unsigned char const c_szHead[4] = {'c', 'm', 'd', 's'};
unsigned char const c_szTail[4] = {'c', 'm', 'd', 'e'};

// Stores the value lowest byte first whatever the host's byte order, to match KoReadLE32 on the
// reading side; out may be unaligned.
void PutU32(unsigned char* out, uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

bool CKoPackageParser::CreateInstance(CKoPackageParser** parser)
{
    if (parser == nullptr) {
        return false;
    }
    CKoPackageParser* created = new (std::nothrow) CKoPackageParser();
    // A failed _Init ends on the same path as a failed allocation, so *parser is written in either
    // case.
    if (created != nullptr && !created->_Init()) {
        KoSafeRelease(&created);
    }
    *parser = created;
    return created != nullptr;
}

bool CKoPackageParser::_Init()
{
    size_t count = 0;
    SKoCommandTableRow const* rows = KoGetCommandTableRows(&count);
    for (size_t i = 0; i < count; ++i) {
        // The id stays 0 in the map; ReqGenerateCommand sets one in its copies.
        m_mapCommand[rows[i].eCmd] = SKoCommand(rows[i].nGroup, rows[i].nItem, rows[i].nAction, 0);
    }
    return true;
}

bool CKoPackageParser::_PackageCommand(int uniqueID, int group, int item, int action, void* payload,
                                       int payloadLength, void* output, int* outputSize)
{
    // Compared against INT_MAX minus the overhead, because adding first could overflow int for
    // lengths near the limit.
    if (payloadLength < 0 || payloadLength > INT_MAX - static_cast<int>(c_nKoCmdFrameOverhead)) {
        return false;
    }
    if (output == nullptr) {
        if (outputSize != nullptr) {
            *outputSize = payloadLength + static_cast<int>(c_nKoCmdFrameOverhead);
        }
        return true;
    }
    if (outputSize == nullptr) {
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(output);
    std::memcpy(out, c_szHead, 4);
    PutU32(out + 4, static_cast<uint32_t>(uniqueID));
    // Group 5, item 6, action 4 give 0x05040006, sent as 06 00 04 05. The masks keep a value too
    // wide for its field from spilling into its neighbour: item 65537 becomes 1.
    const uint32_t word = ((static_cast<uint32_t>(group) & 0xFFu) << 24) |
                          ((static_cast<uint32_t>(action) & 0xFFu) << 16) | (static_cast<uint32_t>(item) & 0xFFFFu);
    PutU32(out + 8, word);
    PutU32(out + 12, 0xFFFFFFFFu);
    PutU32(out + 16, static_cast<uint32_t>(payloadLength));
    if (payloadLength > 0) {
        if (payload != nullptr) {
            std::memcpy(out + c_nKoCmdFrameHeadLength, payload, static_cast<size_t>(payloadLength));
        } else {
            std::memset(out + c_nKoCmdFrameHeadLength, 0, static_cast<size_t>(payloadLength));
        }
    }
    std::memcpy(out + c_nKoCmdFrameHeadLength + payloadLength, c_szTail, 4);
    return true;
}

bool CKoPackageParser::_ParseCmd(unsigned char* frame, int frameLength, unsigned int* uniqueID, int* group,
                                 int* item, int* action, void** payload, int* payloadLength)
{
    if (frame == nullptr || frameLength < static_cast<int>(c_nKoCmdFrameOverhead)) {
        return false;
    }
    // The length test above must come first: for a 2-byte frame the tail comparison would start
    // before the frame.
    if (std::memcmp(frame, c_szHead, 4) != 0 || std::memcmp(frame + frameLength - 4, c_szTail, 4) != 0) {
        return false;
    }
    // The payload a caller reads must lie within the bytes received: a length
    // field announcing more than the frame holds (or a negative one) is refused.
    const int32_t length = static_cast<int32_t>(KoReadLE32(frame + c_nKoCmdFrameLengthOffset));
    // A 30-byte frame leaves room for 6 payload bytes, so 7 is refused. A smaller value passes,
    // since the tail is looked for at the end of the frame and not right after the payload.
    if (length < 0 || length > frameLength - static_cast<int>(c_nKoCmdFrameOverhead)) {
        return false;
    }
    const uint32_t word = KoReadLE32(frame + 8);
    if (uniqueID != nullptr) {
        *uniqueID = KoReadLE32(frame + 4);
    }
    if (group != nullptr) {
        *group = static_cast<int>(word >> 24);
    }
    if (action != nullptr) {
        *action = static_cast<int>((word >> 16) & 0xFFu);
    }
    if (item != nullptr) {
        *item = static_cast<int>(word & 0xFFFFu);
    }
    if (payload != nullptr) {
        *payload = frame + c_nKoCmdFrameHeadLength;
    }
    if (payloadLength != nullptr) {
        *payloadLength = length;
    }
    return true;
}

bool CKoPackageParser::PackageData(SKoCommand const& command, void* payload, unsigned int payloadLength,
                                   unsigned char* output, int* outputSize)
{
    // Checked before the cast, which would otherwise turn a large unsigned length into a negative
    // int.
    if (payloadLength > static_cast<unsigned int>(INT_MAX)) {
        return false;
    }
    return _PackageCommand(static_cast<int>(command.nUniqueID), command.nGroup, command.nItem, command.nAction,
                           payload, static_cast<int>(payloadLength), output, outputSize);
}

bool CKoPackageParser::ParseData(unsigned char* frame, int frameLength, SKoCommand* command, void** payload,
                                 int* payloadLength)
{
    unsigned int uniqueID = 0;
    int group = 0;
    int item = 0;
    int action = 0;
    if (!_ParseCmd(frame, frameLength, &uniqueID, &group, &item, &action, payload, payloadLength)) {
        return false;
    }
    if (command != nullptr) {
        command->nGroup = group;
        command->nItem = item;
        command->nAction = action;
        command->nUniqueID = uniqueID;
    }
    return true;
}

bool CKoPackageParser::ParseData(IKoMemBlock* block, SKoCommand* command, void** payload, int* payloadLength)
{
    if (block == nullptr) {
        return false;
    }
    IKoMemBlock::SKoLockMemory lock{nullptr, 0};
    if (!block->LockMemory(lock)) {
        return false;
    }
    bool parsed = false;
    // The overload takes an int length and cannot express a longer block. Falling through instead
    // of returning keeps the unlock below on this path too.
    if (lock.nLength <= static_cast<uint32_t>(INT_MAX)) {
        parsed = ParseData(lock.pData, static_cast<int>(lock.nLength), command, payload, payloadLength);
    }
    block->UnLockMemory();
    return parsed;
}

bool CKoPackageParser::ReqGenerateCommand(EKoTarsaDeviceCmd cmd, SKoCommand& request, SKoCommand& reply)
{
    auto found = m_mapCommand.find(cmd);
    if (found == m_mapCommand.end()) {
        return false;
    }
    request = found->second;
    reply = found->second;
    // The reply differs from the request only in its action; the shared id below ties an
    // acknowledgement to its request.
    reply.nAction = c_nKoCmdActionAck;
    // The processor-time clock gives the unique id; the transfer never has two
    // commands in flight, so ids repeating within one tick do no harm.
    const uint32_t uniqueID = static_cast<uint32_t>(std::clock());
    request.nUniqueID = uniqueID;
    reply.nUniqueID = uniqueID;
    return true;
}
