/*
 * Gives detectors their path to the device: KoAttachDetectDevice obtains the pointer,
 * KoBeginPayload starts a reusable buffer, and the buffer overload of KoExecuteDetectCmd passes
 * its bytes to the raw one. The commands use the pointer unchecked, so attaching has to succeed
 * first. KoLoadDetectFile reads a host file whole.
 */
#include "detect/detector_common.h"

#include <cstdio>

#include "tarsa/base/log.h"
#include "tarsa/net/tcp_client.h"
#include "tarsa/protocol/command.h"

const unsigned int c_nKoDetectMaxFileSize = c_nKoTCPMaxFrameLength - c_nKoCmdFrameOverhead;

int KoAttachDetectDevice(IKoTarsaDetectDevice*& attached, IKoDevice* device)
{
    if (attached != nullptr) {
        return -1;
    }
    IKoTarsaDetectDevice* detectDevice = dynamic_cast<IKoTarsaDetectDevice*>(device);
    if (detectDevice == nullptr) {
        return -1;
    }
    attached = detectDevice;
    // Only this success path takes a reference, so a caller that got -1 has none to release.
    attached->AddRef();
    return 0;
}

int KoExecuteDetectCmd(IKoTarsaDetectDevice* device, EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                       bool flag)
{
    return device->ExecuteCmd(cmd, data, length, flag, c_nKoDetectCmdTimeOut);
}

int KoExecuteDetectCmd(IKoTarsaDetectDevice* device, EKoTarsaDeviceCmd cmd, CKoMemFile& payload)
{
    return KoExecuteDetectCmd(device, cmd, payload.GetBuffer(0), payload.GetFileSize());
}

void KoBeginPayload(CKoMemFile& payload, std::vector<int32_t> const& values)
{
    payload.Clear();
    for (int32_t value : values) {
        payload << value;
    }
}

namespace {

// Closes the file on every path out.
struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

}  // namespace

bool KoLoadDetectFile(char const* path, std::vector<unsigned char>& content)
{
    if (path == nullptr) {
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    FileCloser closer{file};
    if (fseeko(file, 0, SEEK_END) != 0) {
        return false;
    }
    const off_t size = ftello(file);
    // Covers ftello's failure value of -1 as well as an empty file.
    if (size <= 0) {
        return false;
    }
    // Compared in 64 bits: cut to 32, a file of 4294967297 bytes would count as 1 and pass.
    if (static_cast<unsigned long long>(size) > c_nKoDetectMaxFileSize) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "file of %lld bytes is larger than a command frame carries\n",
                             static_cast<long long>(size));
        return false;
    }
    content.resize(static_cast<size_t>(size));
    // The size query left the position at the end, hence the rewind. A short read empties content,
    // while the earlier failures leave it untouched.
    if (fseeko(file, 0, SEEK_SET) != 0 || std::fread(content.data(), 1, content.size(), file) != content.size()) {
        content.clear();
        return false;
    }
    return true;
}
