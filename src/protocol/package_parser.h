// Packs and parses command frames, and turns a device command into the
// identity to send and the acknowledgement to expect.
//
// The parser holds no mutable state after creation (the command table is
// built once by _Init), so its operations may run on any thread.
#pragma once

#include <map>

#include "tarsa/base/mem_block.h"
#include "tarsa/protocol/command.h"
#include "tarsa/unknown.h"

class CKoPackageParser : public IKoUnknown {
public:
    static bool CreateInstance(CKoPackageParser** parser);

    // Writes one frame (unique id, group, item, action, payload) into output.
    // output null: a size query storing payloadLength + 24 in *outputSize (when
    // given); output given without outputSize: false. The caller provides at
    // least 24 + payloadLength bytes; *outputSize is neither read nor updated.
    // A positive length with a null payload sends that many zero bytes, so the
    // frame stays well formed. A negative length is refused.
    static bool _PackageCommand(int uniqueID, int group, int item, int action, void* payload, int payloadLength,
                                void* output, int* outputSize);

    // Parses a whole frame of frameLength bytes: true when it is at least 24
    // bytes long, begins with "cmds", ends with "cmde" and its payload length
    // field fits into the bytes given. Outputs are written only on success;
    // *payload points into the frame (nothing is copied). Any output pointer
    // may be null.
    static bool _ParseCmd(unsigned char* frame, int frameLength, unsigned int* uniqueID, int* group, int* item,
                          int* action, void** payload, int* payloadLength);

    bool PackageData(SKoCommand const& command, void* payload, unsigned int payloadLength, unsigned char* output,
                     int* outputSize);
    bool ParseData(unsigned char* frame, int frameLength, SKoCommand* command, void** payload, int* payloadLength);
    // Parses the frame held by a block; the payload address stays valid while
    // the caller holds its reference to the block.
    bool ParseData(IKoMemBlock* block, SKoCommand* command, void** payload, int* payloadLength);

    // The request identity (table triple, fresh unique id) and the expected
    // acknowledgement (same group, item and id, action 6). False, outputs
    // untouched, for a value without a row.
    bool ReqGenerateCommand(EKoTarsaDeviceCmd cmd, SKoCommand& request, SKoCommand& reply);

private:
    CKoPackageParser() = default;
    ~CKoPackageParser() override = default;
    bool _Init();

    std::map<EKoTarsaDeviceCmd, SKoCommand> m_mapCommand;
};
