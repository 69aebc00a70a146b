// Private data areas (named, key, kernel and custom), algorithm library
// data, and the time-stamp test path.
#include <cstdio>
#include <cstring>
#include <new>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "tarsa/base/log.h"

namespace {
const unsigned int c_nAreaNameSize = 64;
const unsigned int c_nAlgoLibInfoSize = sizeof(SKoEyeInnerAlgoLibInfo);
const unsigned int c_nTestLineSize = 512;
}  // namespace

// Placeholders return "not supported" until the private data areas are built.
int CKoTarsaDevice::ReadData(EKoOpDataType, unsigned char*, unsigned int, unsigned int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteData(EKoOpDataType, unsigned char const*, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::ReadCustomData(unsigned int, unsigned char*, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteCustomData(unsigned int, unsigned char const*, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::ReadAlgoInfo(SKoEyeInnerAlgoLibInfo*, unsigned int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::ReadAlgoData(char const*, unsigned char*, unsigned int&) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteMultiEyeData(unsigned char*, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::ReadMultiEyeData(unsigned char*, unsigned int&) { return c_nKoNotSupported; }

// ---- answered locally ---------------------------------------------------------

void CKoTarsaDevice::QueryAlgoDataRange(unsigned int& first, unsigned int& second)
{
    first = 65;
    second = 0x20000;
}

int CKoTarsaDevice::GetCoreEye() { return 0; }

unsigned int CKoTarsaDevice::GetFixDisparity() { return m_nFixDisparity.load(); }

// ---- scrambling ---------------------------------------------------------------

void CKoTarsaDevice::_EncryptData(int start, unsigned char const* in, unsigned char* out, unsigned int length)
{
    if (in == nullptr || out == nullptr || length == 0) {
        return;
    }
    char const* key = m_DeviceInfo.szDeviceID;
    const size_t keyLength = strnlen(key, sizeof(m_DeviceInfo.szDeviceID));
    if (keyLength == 0) {
        // Without an identifier there is no key: the data goes unchanged.
        if (out != in) {
            std::memmove(out, in, length);
        }
        return;
    }
    size_t position = static_cast<unsigned int>(start) % keyLength;
    for (unsigned int i = 0; i < length; ++i) {
        out[i] = static_cast<unsigned char>(in[i] ^ static_cast<unsigned char>(key[position]));
        position = (position + 1 == keyLength) ? 0 : position + 1;
    }
}

// ---- reply handlers -----------------------------------------------------------

int CKoTarsaDevice::OnCmdReadPrivateData(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength >= static_cast<int>(c_nAreaNameSize));
    if (r != 0) {
        return r;
    }
    unsigned char const* p = static_cast<unsigned char const*>(param->pData);
    char name[c_nAreaNameSize + 1];
    std::memcpy(name, p, c_nAreaNameSize);
    name[c_nAreaNameSize] = 0;
    unsigned char const* data = p + c_nAreaNameSize;
    const size_t length = static_cast<size_t>(param->nLength) - c_nAreaNameSize;
    if (std::strcmp(name, g_szMatrixDataName) == 0) {
        m_MatrixData.assign(data, data + length);
    } else if (std::strcmp(name, g_szMultiEyeDataName) == 0) {
        m_MultiEyeData.assign(data, data + length);
    }
    return 0;
}

int CKoTarsaDevice::OnCmdGetAlgoInfo(SKoProcFunParam* param)
{
    int r = _CheckParam(param, param != nullptr && param->nLength >= 4);
    if (r != 0) {
        return r;
    }
    const uint32_t count = KoReadU32LE(param->pData);
    const uint64_t needed = 4 + static_cast<uint64_t>(c_nAlgoLibInfoSize) * count;
    r = _CheckParam(param, static_cast<uint64_t>(param->nLength) >= needed);
    if (r != 0) {
        return r;
    }
    unsigned char const* records = static_cast<unsigned char const*>(param->pData) + 4;
    m_AlgoLibList.resize(count);
    if (count > 0) {
        std::memcpy(m_AlgoLibList.data(), records, static_cast<size_t>(count) * c_nAlgoLibInfoSize);
    }
    return 0;
}

int CKoTarsaDevice::OnCmdGetAlgoData(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, true);
    if (r != 0) {
        return r;
    }
    _KeepMemBlock(m_pAlgoDataBlock, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdGetFlashData(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_PrivateDataLock);
    _KeepMemBlock(m_pFlashDataBlock, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdGetKeyData(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_PrivateDataLock);
    _KeepMemBlock(m_pKeyDataBlock, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdGetKernelData(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_PrivateDataLock);
    _KeepMemBlock(m_pKernelDataBlock, param->pMemBlock);
    return 0;
}

// ---- time-stamp test path ---------------------------------------------------------

bool CKoTarsaDevice::_Read3DDataFromTxtFile(char const* path)
{
    FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr) {
        return true;
    }
    char line[c_nTestLineSize];
    unsigned int stamp = 0;
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        // A line that does not fit the buffer ends the reading.
        if (std::strchr(line, '\n') == nullptr && !std::feof(file)) {
            break;
        }
        if (line[0] == '{' || std::strstr(line, "Line_") == nullptr) {
            continue;
        }
        unsigned int value = 0;
        int second = 0, number = 0;
        if (std::sscanf(line, "Line_%u_%d__LineNO:%d", &value, &second, &number) >= 1) {
            stamp = value;
        }
        unsigned long long outStamp = 0, outIndex = 0;
        _ProcessTimeStamp(stamp, 0, outStamp, outIndex);
    }
    std::fclose(file);
    return true;
}

TARSA_EXTERN_C int KoTestLaserData(char const* path)
{
    CKoTarsaDevice* device = new (std::nothrow) CKoTarsaDevice();
    if (device == nullptr) {
        return 0;
    }
    device->_Read3DDataFromTxtFile(path);
    KoSafeRelease(&device);
    return 0;
}
