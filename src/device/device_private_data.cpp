// Private data areas (named, key, kernel and custom), algorithm library
// data, and the time-stamp test path.
//
// The key, kernel and custom areas travel scrambled with the device's
// identifier text; the device keeps them as they arrive. Their replies are
// handed from the receive thread to the reading host thread under the
// private data lock: the reader takes the block out of the device, so each
// reply is consumed once.
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "protocol/package_parser.h"
#include "tarsa/base/log.h"

namespace {

const unsigned int c_nAreaNameSize = 64;
const unsigned int c_nAlgoLibInfoSize = sizeof(SKoEyeInnerAlgoLibInfo);
const unsigned int c_nAlgoNameSize = 64;
const unsigned int c_nTestLineSize = 512;
const unsigned int c_nDefaultTimeOut = 0xFFFFFFFFu;
// The device answers the area reads within two seconds.
const unsigned int c_nAreaReadTimeOut = 2000;
// What QueryAlgoDataRange reports: the first value, and the largest
// algorithm data a host buffer must hold (and that ReadAlgoData writes).
const unsigned int c_nAlgoDataRangeFirst = 65;
const unsigned int c_nAlgoDataMaxSize = 0x20000;
// Largest data that fits a frame after the area header.
const unsigned int c_nMaxAreaData = static_cast<unsigned int>(INT_MAX) - 1024;

// The 64-byte name field of a named area, zero-filled.
std::vector<unsigned char> AreaNameField(char const* name)
{
    std::vector<unsigned char> field(c_nAreaNameSize, 0);
    std::memcpy(field.data(), name, std::strlen(name));
    return field;
}

// u32 first, u32 second (the header of the key, kernel and custom payloads).
void PutHeader(unsigned char* out, uint32_t first, uint32_t second)
{
    KoWriteU32LE(out, first);
    KoWriteU32LE(out + 4, second);
}

IKoMemBlock* TakeBlock(std::mutex& lock, IKoMemBlock*& slot)
{
    std::lock_guard<std::mutex> guard(lock);
    IKoMemBlock* block = slot;
    slot = nullptr;
    return block;
}

void DropBlock(std::mutex& lock, IKoMemBlock*& slot)
{
    IKoMemBlock* block = TakeBlock(lock, slot);
    KoSafeRelease(&block);
}

void CopyOut(std::vector<uint8_t> const& data, unsigned char* buffer, unsigned int capacity)
{
    const size_t n = capacity < data.size() ? capacity : data.size();
    if (buffer != nullptr && n > 0) {
        std::memcpy(buffer, data.data(), n);
    }
}

}  // namespace

// ---- named areas, key and kernel data -------------------------------------------

int CKoTarsaDevice::WriteData(EKoOpDataType type, unsigned char const* data, unsigned int length)
{
    const bool named = type == KoOpMatrixData;
    const bool keyed = type == KoOpKeyData || type == KoOpKernelData;
    if (!named && !keyed) {
        return 0;
    }
    if ((data == nullptr && length > 0) || length > c_nMaxAreaData) {
        return c_nKoInvalidArgument;
    }
    if (named) {
        std::vector<unsigned char> payload = AreaNameField(g_szMatrixDataName);
        payload.insert(payload.end(), data, data + length);
        const int r = ExecuteCmd(KoTarsaCmd_WritePrivateData, payload.data(),
                                 static_cast<unsigned int>(payload.size()), true, c_nDefaultTimeOut);
        if (r == 0) {
            m_MatrixData.assign(data, data + length);
        }
        return r;
    }
    std::vector<unsigned char> payload(8 + static_cast<size_t>(length));
    PutHeader(payload.data(), 0, length);
    _EncryptData(0, data, payload.data() + 8, length);
    const EKoTarsaDeviceCmd cmd = type == KoOpKeyData ? KoTarsaCmd_WriteKeyData : KoTarsaCmd_WriteKernelData;
    return ExecuteCmd(cmd, payload.data(), static_cast<unsigned int>(payload.size()), true, c_nDefaultTimeOut);
}

int CKoTarsaDevice::ReadData(EKoOpDataType type, unsigned char* buffer, unsigned int capacity, unsigned int* size)
{
    if (type == KoOpMatrixData) {
        if (!m_bMatrixDataLoaded) {
            std::vector<unsigned char> name = AreaNameField(g_szMatrixDataName);
            const int r = ExecuteCmd(KoTarsaCmd_ReadPrivateData, name.data(), c_nAreaNameSize, true, c_nDefaultTimeOut);
            if (r != 0) {
                return r;
            }
            m_bMatrixDataLoaded = 1;  // the (7, 31, 4) reply filled the matrix data
        }
        CopyOut(m_MatrixData, buffer, capacity);
        if (size != nullptr) {
            *size = static_cast<unsigned int>(m_MatrixData.size());
        }
        return 0;
    }
    if (type != KoOpKeyData && type != KoOpKernelData) {
        return 0;
    }
    const bool key = type == KoOpKeyData;
    IKoMemBlock*& slot = key ? m_pKeyDataBlock : m_pKernelDataBlock;
    // A block left by an earlier read that failed is not this read's answer.
    DropBlock(m_PrivateDataLock, slot);
    unsigned char request[8];
    PutHeader(request, 0, capacity);
    const int r = ExecuteCmd(key ? KoTarsaCmd_ReadKeyData : KoTarsaCmd_ReadKernelData, request, sizeof(request), true,
                             c_nAreaReadTimeOut);
    if (r != 0) {
        return r;
    }
    IKoMemBlock* block = TakeBlock(m_PrivateDataLock, slot);
    if (block == nullptr) {
        return c_nKoPrivateDataMissing;
    }
    SKoCommand command;
    void* payload = nullptr;
    int length = 0;
    int result = 0;
    if (!m_pPackageParser->ParseData(block, &command, &payload, &length) || length < 0) {
        result = c_nKoParseFrameFailed;
    } else {
        if (buffer == nullptr || capacity != static_cast<unsigned int>(length)) {
            result = c_nKoPrivateDataMissing;
        } else {
            _EncryptData(0, static_cast<unsigned char const*>(payload), buffer, capacity);
        }
        if (size != nullptr) {
            *size = static_cast<unsigned int>(length);
        }
    }
    KoSafeRelease(&block);
    return result;
}

// ---- custom area ------------------------------------------------------------------

int CKoTarsaDevice::WriteCustomData(unsigned int offset, unsigned char const* data, unsigned int length)
{
    if ((data == nullptr && length > 0) || length > c_nMaxAreaData) {
        return c_nKoInvalidArgument;
    }
    std::vector<unsigned char> payload(8 + static_cast<size_t>(length));
    PutHeader(payload.data(), offset, length);
    // Scrambled from the key position of the offset, so that any part of the
    // area can be written and read on its own.
    _EncryptData(static_cast<int>(offset), data, payload.data() + 8, length);
    return ExecuteCmd(KoTarsaCmd_WriteCustomData, payload.data(), static_cast<unsigned int>(payload.size()), true,
                      c_nDefaultTimeOut);
}

int CKoTarsaDevice::ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length)
{
    DropBlock(m_PrivateDataLock, m_pFlashDataBlock);
    unsigned char request[8];
    PutHeader(request, offset, length);
    const int r = ExecuteCmd(KoTarsaCmd_ReadCustomData, request, sizeof(request), true, c_nAreaReadTimeOut);
    if (r != 0) {
        return r;
    }
    IKoMemBlock* block = TakeBlock(m_PrivateDataLock, m_pFlashDataBlock);
    if (block == nullptr) {
        return c_nKoPrivateDataMissing;
    }
    SKoCommand command;
    void* payload = nullptr;
    int received = 0;
    int result = 0;
    if (!m_pPackageParser->ParseData(block, &command, &payload, &received) || received < 0) {
        result = c_nKoParseFrameFailed;
    } else if (buffer == nullptr || static_cast<unsigned int>(received) != length) {
        result = c_nKoPrivateDataMissing;
    } else {
        _EncryptData(static_cast<int>(offset), static_cast<unsigned char const*>(payload), buffer, length);
    }
    KoSafeRelease(&block);
    return result;
}

// ---- multi-eye area ---------------------------------------------------------------

int CKoTarsaDevice::WriteMultiEyeData(unsigned char* data, unsigned int length)
{
    if ((data == nullptr && length > 0) || length > c_nMaxAreaData) {
        return c_nKoInvalidArgument;
    }
    std::vector<unsigned char> payload = AreaNameField(g_szMultiEyeDataName);
    payload.insert(payload.end(), data, data + length);
    const int r = ExecuteCmd(KoTarsaCmd_WritePrivateData, payload.data(), static_cast<unsigned int>(payload.size()),
                             true, c_nDefaultTimeOut);
    if (r == 0) {
        m_MultiEyeData.assign(data, data + length);
    }
    return r;
}

int CKoTarsaDevice::ReadMultiEyeData(unsigned char* buffer, unsigned int& size)
{
    if (!m_bMultiEyeDataLoaded) {
        std::vector<unsigned char> name = AreaNameField(g_szMultiEyeDataName);
        const int r = ExecuteCmd(KoTarsaCmd_ReadPrivateData, name.data(), c_nAreaNameSize, true, c_nDefaultTimeOut);
        if (r != 0) {
            return r;
        }
        m_bMultiEyeDataLoaded = 1;
    }
    CopyOut(m_MultiEyeData, buffer, size);
    size = static_cast<unsigned int>(m_MultiEyeData.size());
    return 0;
}

// ---- algorithm libraries ------------------------------------------------------------

int CKoTarsaDevice::ReadAlgoInfo(SKoEyeInnerAlgoLibInfo* records, unsigned int* count)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (count == nullptr) {
        return c_nKoInvalidArgument;
    }
    if (!m_bAlgoLibListLoaded) {
        // The reply fills the list, not the reply buffer.
        const int r = ExecuteCmd(KoTarsaCmd_ReadAlgoInfo, nullptr, 0, true, 0xFFFFFFFFu);
        if (r != 0) {
            return r;
        }
        m_bAlgoLibListLoaded = 1;  // the (6, 38, 4) reply filled the list
    }
    // The records are copied only when the device has as many as asked for.
    if (*count != 0 && records != nullptr && m_AlgoLibList.size() >= *count) {
        std::memcpy(records, m_AlgoLibList.data(), static_cast<size_t>(*count) * c_nAlgoLibInfoSize);
    }
    *count = static_cast<unsigned int>(m_AlgoLibList.size());
    return 0;
}

int CKoTarsaDevice::ReadAlgoData(char const* name, unsigned char* buffer, unsigned int& size)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    if (name == nullptr) {
        return c_nKoInvalidArgument;
    }
    if (std::strcmp(name, m_szAlgoDataName) != 0) {
        // The data held belongs to another library: if the device sends none
        // for this one, it must not be handed out under this name.
        DropBlock(m_PrivateDataLock, m_pAlgoDataBlock);
        m_szAlgoDataName[0] = 0;
        std::vector<unsigned char> text(name, name + std::strlen(name) + 1);
        // The reply (if the device has data for the library) is kept as a block.
        const int r = ExecuteCmd(KoTarsaCmd_ReadAlgoData, text.data(), static_cast<unsigned int>(text.size()), true,
                                 0xFFFFFFFFu);
        if (r != 0) {
            return r;
        }
    }
    IKoMemBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_PrivateDataLock);
        block = m_pAlgoDataBlock;
        KoSafeAddRef(block);
    }
    if (block == nullptr) {
        size = 0;  // the device sent no data for the library
        return 0;
    }
    _kostrcpy(m_szAlgoDataName, c_nAlgoNameSize, name);
    m_szAlgoDataName[c_nAlgoNameSize - 1] = 0;
    SKoCommand command;
    void* payload = nullptr;
    int length = 0;
    int result = 0;
    if (!m_pPackageParser->ParseData(block, &command, &payload, &length) || length < 0) {
        result = c_nKoParseFrameFailed;
    } else if (static_cast<unsigned int>(length) > c_nAlgoDataMaxSize) {
        // Hosts size the buffer by QueryAlgoDataRange: never write past it.
        size = static_cast<unsigned int>(length);
        result = c_nKoPrivateDataMissing;
    } else {
        if (buffer != nullptr && length > 0) {
            std::memcpy(buffer, payload, static_cast<size_t>(length));
        }
        size = static_cast<unsigned int>(length);
    }
    KoSafeRelease(&block);
    return result;
}

// ---- answered locally ---------------------------------------------------------------

void CKoTarsaDevice::QueryAlgoDataRange(unsigned int& first, unsigned int& second)
{
    first = c_nAlgoDataRangeFirst;
    second = c_nAlgoDataMaxSize;
}

int CKoTarsaDevice::GetCoreEye() { return 0; }

unsigned int CKoTarsaDevice::GetFixDisparity() { return m_nFixDisparity.load(); }

// ---- scrambling ---------------------------------------------------------------

// XOR with the device identifier text from key position start (mod its
// length); the same call scrambles and unscrambles. Without an identifier
// there is no key: the data passes unchanged, and nothing past the text is
// read.
void CKoTarsaDevice::_EncryptData(int start, unsigned char const* in, unsigned char* out, unsigned int length)
{
    if (in == nullptr || out == nullptr || length == 0) {
        return;
    }
    char const* key = m_DeviceInfo.szDeviceID;
    const size_t keyLength = strnlen(key, sizeof(m_DeviceInfo.szDeviceID));
    if (keyLength == 0) {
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
    const uint32_t count = KoReadLE32(param->pData);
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
    return _KeepPrivateDataBlock(m_pAlgoDataBlock, param);
}

// The area replies are kept whole, under the private data lock, until the
// host thread that asked for them reads them.
int CKoTarsaDevice::_KeepPrivateDataBlock(IKoMemBlock*& slot, SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_PrivateDataLock);
    _KeepMemBlock(slot, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdGetFlashData(SKoProcFunParam* param)
{
    return _KeepPrivateDataBlock(m_pFlashDataBlock, param);
}

int CKoTarsaDevice::OnCmdGetKeyData(SKoProcFunParam* param)
{
    return _KeepPrivateDataBlock(m_pKeyDataBlock, param);
}

int CKoTarsaDevice::OnCmdGetKernelData(SKoProcFunParam* param)
{
    return _KeepPrivateDataBlock(m_pKernelDataBlock, param);
}

// ---- time-stamp test path ---------------------------------------------------------

// Feeds the stamps of "Line_<stamp>_..." lines through the time-stamp
// conversion, whose warnings about backward or irregular stamps are the
// point of the exercise. Reading stops at the end of the file, at an
// unreadable file, or at a line of 512 characters or more.
bool CKoTarsaDevice::_Read3DDataFromTxtFile(char const* path)
{
    if (path == nullptr) {
        return true;
    }
    std::ifstream file(path);
    char line[c_nTestLineSize];
    unsigned int stamp = 0;
    while (file.getline(line, sizeof(line))) {
        if (line[0] == '{' || std::strstr(line, "Line_") == nullptr) {
            continue;
        }
        unsigned int value = 0;
        int second = 0;
        int number = 0;
        if (std::sscanf(line, "Line_%u_%d__LineNO:%d", &value, &second, &number) >= 1) {
            stamp = value;
        }
        unsigned long long outStamp = 0;
        unsigned long long outIndex = 0;
        _ProcessTimeStamp(stamp, 0, outStamp, outIndex);
    }
    return true;
}

TARSA_EXTERN_C int KoTestLaserData(char const* path)
{
    // A bare object: time-stamp kind 0 and no notify sink.
    CKoTarsaDevice* device = new (std::nothrow) CKoTarsaDevice();
    if (device == nullptr) {
        return 0;
    }
    device->_Read3DDataFromTxtFile(path);
    KoSafeRelease(&device);
    return 0;
}
