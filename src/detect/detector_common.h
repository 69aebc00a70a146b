// What every detector shares: the fixed answers of the auto-detection
// operations, attaching to a device and sending one command.
#pragma once

#include <vector>

#include "tarsa/base/mem_file.h"
#include "tarsa/detect/detect.h"
#include "tarsa/device/tarsa_device.h"

// Every detector command waits as long as the device's own operations.
static const unsigned int c_nKoDetectCmdTimeOut = 0xFFFFFFFFu;
// Initial capacities of the payload buffers.
static const unsigned int c_nKoShapePayloadCapacity = 1024;
static const unsigned int c_nKoCowNipplePayloadCapacity = 256;

// Implements operations 2 and 4 to 9 of IKoDetect for the detector interface
// I; adds no virtual operation and no field.
template <class I>
class CKoDetectCommon : public I {
public:
    void GetResolution(SKoVideoResolution& resolution) override { (void)resolution; }
    int EnableAutoDetect(bool enable) override
    {
        (void)enable;
        return c_nKoDetectNotSupported;
    }
    bool IsAutoDetecting() override { return false; }
    int GetDetectResult(IKoDetectResult** result) override
    {
        (void)result;
        return -1;
    }
    void RegisterResultSink(IKoEyeDeviceSink* sink) override { (void)sink; }
    void UnRegisterResultSink() override {}
    int QueryAlgo(IKoEyeAlgo** algo) override
    {
        (void)algo;
        return c_nKoDetectNoAlgo;
    }
};

// Attaches a device held as IKoTarsaDetectDevice: -1 when one is already
// attached or the argument is no Tarsa detection device, else 0 with one
// reference taken.
int KoAttachDetectDevice(IKoTarsaDetectDevice*& attached, IKoDevice* device);

// Executes one command on the device with flag true (unless given) and the
// detectors' time-out.
int KoExecuteDetectCmd(IKoTarsaDetectDevice* device, EKoTarsaDeviceCmd cmd, unsigned char* data = nullptr,
                       unsigned int length = 0, bool flag = true);

// Sends the payload buffer's content.
int KoExecuteDetectCmd(IKoTarsaDetectDevice* device, EKoTarsaDeviceCmd cmd, CKoMemFile& payload);

// Starts a payload in the buffer: empties it and appends the 32-bit values.
void KoBeginPayload(CKoMemFile& payload, std::vector<int32_t> const& values);

// Largest file the file operations send: the largest frame payload that a
// tarsa receiver accepts (the TCP receive bound less the frame overhead).
extern const unsigned int c_nKoDetectMaxFileSize;

// Reads the whole file at the host's path (opened read-only, as given) into
// content. False when it cannot be opened or read, is empty, or is larger
// than c_nKoDetectMaxFileSize (nothing is read then).
bool KoLoadDetectFile(char const* path, std::vector<unsigned char>& content);
