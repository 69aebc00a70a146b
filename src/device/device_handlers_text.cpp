// Reply handlers that decode texts and records: versions, wired network,
// third server address, second adapter and the wireless list.
#include <cstring>
#include <string>
#include <vector>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "tarsa/base/log.h"
#include "tarsa/net/network_utils.h"

namespace {

const int c_nVersionRecordSize = 100;
const unsigned int c_nVersionTextSize = 64;

// Pieces of text between separators; empty pieces are kept, and so is the
// piece after the last separator.
std::vector<std::string> SplitKeepEmpty(std::string const& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Stores a text with its terminator in a slot of the given capacity.
void StoreText(unsigned char* slot, size_t capacity, std::string const& text)
{
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(slot, text.data(), n);
    slot[n] = 0;
}

}  // namespace

int CKoTarsaDevice::OnCmdRecvVersion(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength >= 0 &&
                                         param->nLength % c_nVersionRecordSize == 0);
    if (r != 0) {
        return r;
    }
    // Records 1 to 7 fill texts 1 to 7, record 8 is not used, record 9 is the
    // KoltaEye version and record 10 the additional version text.
    static const int c_nTextOfRecord[10] = {1, 2, 3, 4, 5, 6, 7, -1, 8, 0};
    unsigned char const* record = static_cast<unsigned char const*>(param->pData);
    const int count = param->nLength / c_nVersionRecordSize;
    uint64_t held = 0;
    for (int i = 0; i < count && i < 10; ++i, record += c_nVersionRecordSize) {
        const int text = c_nTextOfRecord[i];
        if (text > 0) {
            held |= (1ull << text);
            std::memcpy(m_VersionInfo.szVersion[text], record, c_nVersionTextSize);
            // The records need not be terminated within 64 bytes; the cache is.
            m_VersionInfo.szVersion[text][c_nVersionTextSize - 1] = 0;
            m_VersionInfo.nMask |= (1ull << text);
        } else if (text == 0) {
            std::memcpy(m_DeviceInfo.szAdditionalVersion, record, c_nVersionTextSize);
            m_DeviceInfo.szAdditionalVersion[c_nVersionTextSize - 1] = 0;
        }
    }
    m_nVersionReplyTexts = held;
    return 0;
}

int CKoTarsaDevice::OnCmdGetNetWorkInfo(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength == 30);
    if (r != 0) {
        return r;
    }
    // The device sends A, B (addresses), C, D (values), E, F; the reply
    // buffer holds the pairs A C, B D, E F.
    unsigned char const* p = static_cast<unsigned char const*>(param->pData);
    unsigned char* out = m_NotifyData.szData;
    std::memcpy(out + 0, p + 0, 4);
    std::memcpy(out + 4, p + 8, 6);
    std::memcpy(out + 10, p + 4, 4);
    std::memcpy(out + 14, p + 14, 6);
    std::memcpy(out + 20, p + 20, 4);
    std::memcpy(out + 24, p + 24, 6);
    return 0;
}

int CKoTarsaDevice::OnCmdGetThirdServerIP(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength >= 16);
    if (r != 0) {
        return r;
    }
    char text[17];
    std::memcpy(text, param->pData, 16);
    text[16] = 0;
    IPString2Byte(text, m_NotifyData.szData);
    return 0;
}

int CKoTarsaDevice::OnCmdGetSecondNetWorkAdapter(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength == 64);
    if (r != 0) {
        return r;
    }
    char text[65];
    std::memcpy(text, param->pData, 64);
    text[64] = 0;
    IPString2Byte(text, m_NotifyData.szData);
    return 0;
}

int CKoTarsaDevice::OnCmdGetWifiInfo(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength > 0);
    if (r != 0) {
        return r;
    }
    char const* data = static_cast<char const*>(param->pData);
    const std::string text(data, strnlen(data, static_cast<size_t>(param->nLength)));

    // The first well-formed entry not named "koltaserver" wins; failing
    // that, the last well-formed one.
    std::vector<std::string> entry;
    for (std::string const& line : SplitKeepEmpty(text, '\n')) {
        std::vector<std::string> pieces = SplitKeepEmpty(line, '\t');
        if (pieces.size() < 5) {
            continue;
        }
        entry.assign(pieces.begin(), pieces.begin() + 4);
        if (entry[0] != "koltaserver") {
            break;
        }
    }
    if (!entry.empty() && !entry[0].empty()) {
        unsigned char* out = m_NotifyData.szData;
        StoreText(out + 0, 64, entry[0]);
        StoreText(out + 64, 64, entry[1]);
        StoreText(out + 128, 32, entry[2]);
        StoreText(out + 160, sizeof(m_NotifyData.szData) - 160, entry[3]);
    }
    return 0;
}
