// What the command transfer hands to the object it serves (the device).
//
// The transfer calls these on its TCP receive thread. The callback is not
// counted: whoever registers it keeps it alive while it is registered.
#pragma once

#include <cstdint>

#include "tarsa/base/mem_block.h"
#include "tarsa/protocol/command.h"

// One received data frame: its memory block (guaranteed only for the call; a
// receiver that keeps it adds a reference), the payload inside it and the
// payload length in bytes.
struct SKoProcFunParam {
    IKoMemBlock* pMemBlock;
    void* pData;
    int32_t nLength;
};

class IKoCmdTransferCallBack {
public:
    // 1: a frame of the command in flight (or, in receive mode, any frame).
    // The transfer ignores the result.
    virtual int OnTransData(SKoCommand const& command, SKoProcFunParam const& param) = 0;
    // 2: a change of the device's work state (4: the link broke).
    virtual void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus status) = 0;

protected:
    ~IKoCmdTransferCallBack() = default;
};

// Offered by a callback (found with dynamic_cast) that can say which frames
// its OnTransData may take on a host thread waiting for the link
// (net/tcp_caller_receive.h): those whose handling calls no host code. A
// callback that does not offer it takes every frame on the receive thread.
class IKoCallerCommandPolicy {
public:
    virtual bool CanHandleOnCaller(SKoCommand const& command) = 0;

protected:
    ~IKoCallerCommandPolicy() = default;
};
