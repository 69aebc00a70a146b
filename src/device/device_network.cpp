// Network and identity configuration of the device: wired settings, second
// adapter, third server, wireless list and the device name. The library
// keeps none of these settings; the queries read the reply buffer that the
// handlers of device_handlers_text.cpp filled.
//
// The wireless texts include a password: nothing here logs a payload.
#include <cstring>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "tarsa/net/network_utils.h"

namespace {

const unsigned int c_nDefaultTimeOut = 0xFFFFFFFFu;
// The device needs a moment between the parts of a wired configuration.
const unsigned int c_nWiredConfigPauseMs = 100;
const unsigned int c_nAddressTextSize = 16;
const unsigned int c_nWifiTextSize = 128;
const unsigned int c_nWifiOutTextSize = 32;
// Where the wireless reply handler put the four texts.
const unsigned int c_nWifiFirstOffset = 0;
const unsigned int c_nWifiSecondOffset = 64;
const unsigned int c_nWifiMacOffset = 128;
const unsigned int c_nWifiFourthOffset = 160;

int Send(CKoTarsaDevice& device, EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
         unsigned int timeOut = c_nDefaultTimeOut)
{
    return device.ExecuteCmd(cmd, data, length, true, timeOut);
}

// "%d.%d.%d.%d" of a 4-byte address, first number first, zero-filled.
void FormatAddress(unsigned char const* address, char (&text)[c_nAddressTextSize])
{
    std::memset(text, 0, sizeof(text));
    _kosprintf(text, sizeof(text), "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

// The device takes the wired addresses with the last number first.
void ReverseAddress(unsigned char const* address, unsigned char (&reversed)[4])
{
    for (int i = 0; i < 4; ++i) {
        reversed[i] = address[3 - i];
    }
}

// A reply-buffer text copied into an output of `capacity` bytes, always
// terminated (a longer text is cut).
void CopyReplyText(char* out, unsigned int capacity, unsigned char const* slot, size_t slotSize)
{
    const size_t length = strnlen(reinterpret_cast<char const*>(slot), slotSize);
    const size_t copied = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, slot, copied);
    std::memset(out + copied, 0, capacity - copied);
}

}  // namespace

// ---- wired network ----------------------------------------------------------------

int CKoTarsaDevice::ConfigEyeNetWork(unsigned char const* address, unsigned char const* value,
                                     unsigned char const* gateway)
{
    if (address == nullptr || value == nullptr || gateway == nullptr) {
        return c_nKoInvalidArgument;
    }
    // Each part is sent whatever the previous one returned; the host reads
    // the settings back to learn whether the device took them.
    unsigned char reversed[4];
    ReverseAddress(address, reversed);
    Send(*this, KoTarsaCmd_SetIPAddress, reversed, sizeof(reversed));
    KoSleep(c_nWiredConfigPauseMs);

    unsigned char sixBytes[6];
    std::memcpy(sixBytes, value, sizeof(sixBytes));
    Send(*this, KoTarsaCmd_SetMACAddress, sixBytes, sizeof(sixBytes));
    KoSleep(c_nWiredConfigPauseMs);

    ReverseAddress(gateway, reversed);
    Send(*this, KoTarsaCmd_SetGateWay, reversed, sizeof(reversed));
    KoSleep(c_nWiredConfigPauseMs);

    // The device applies the configuration and may leave the address it was
    // reached at, so its answer is not waited for.
    char text[c_nAddressTextSize];
    FormatAddress(gateway, text);
    Send(*this, KoTarsaCmd_ApplyNetWork, reinterpret_cast<unsigned char*>(text), sizeof(text), 0);
    return 0;
}

int CKoTarsaDevice::GetConfigEyeNetWork(unsigned char* address, unsigned char* value, unsigned char* gateway)
{
    if (address == nullptr || value == nullptr || gateway == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetNetWorkInfo, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(address, reply.szData + 0, 4);
        std::memcpy(value, reply.szData + 4, 6);
        std::memcpy(gateway, reply.szData + 20, 4);
    }
    return r;
}

// ---- second adapter (the adapter number is not part of the command) ---------------

int CKoTarsaDevice::SetNetWorkAdapter(unsigned int, unsigned char const* address)
{
    if (address == nullptr) {
        return c_nKoInvalidArgument;
    }
    char text[c_nAddressTextSize];
    FormatAddress(address, text);
    return Send(*this, KoTarsaCmd_SetNetWorkAdapter, reinterpret_cast<unsigned char*>(text), sizeof(text));
}

int CKoTarsaDevice::GetNetWorkAdapter(unsigned int, unsigned char* address)
{
    if (address == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetNetWorkAdapter, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(address, reply.szData, 4);
    }
    return r;
}

// ---- third server -------------------------------------------------------------------

int CKoTarsaDevice::ConfigThridNetWorkInfo(unsigned char* address, unsigned int port, bool transImage)
{
    if (address == nullptr) {
        return c_nKoInvalidArgument;
    }
    // Each part is sent whatever the previous one returned.
    unsigned char ip[4];
    std::memcpy(ip, address, sizeof(ip));
    Send(*this, KoTarsaCmd_SetThirdServerIP, ip, sizeof(ip));
    unsigned char word[4];
    KoWriteU32LE(word, port);
    Send(*this, KoTarsaCmd_SetThirdServerPort, word, sizeof(word));
    KoWriteU32LE(word, transImage ? 1u : 0u);
    Send(*this, KoTarsaCmd_SetThirdTransImage, word, sizeof(word));
    return 0;
}

int CKoTarsaDevice::GetConfigThridNetWorkInfo(unsigned char* address, unsigned int& port, bool& transImage)
{
    if (address == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoTarsaNotifyData reply;
    int r = RequestData(KoTarsaCmd_GetThirdServerIP, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(address, reply.szData, 4);
    }
    r = RequestData(KoTarsaCmd_GetThirdServerPort, nullptr, 0, reply);
    if (r == 0) {
        port = KoReadLE32(reply.szData);
    }
    r = RequestData(KoTarsaCmd_GetThirdTransImage, nullptr, 0, reply);
    if (r == 0) {
        transImage = reply.szData[0] != 0;
    }
    return r;
}

// ---- wireless -----------------------------------------------------------------------

int CKoTarsaDevice::ConfigWifiInfo(char const* first, char const* second, unsigned char const* mac,
                                   char const* fourth)
{
    if (first == nullptr || second == nullptr || mac == nullptr || fourth == nullptr) {
        return c_nKoInvalidArgument;
    }
    char const* macText = reinterpret_cast<char const*>(mac);
    // A line the buffer cannot hold is refused rather than sent cut, which
    // would configure a wrong network (or a wrong password) on the device.
    const size_t needed = std::strlen(first) + std::strlen(second) + std::strlen(macText) + std::strlen(fourth) + 4;
    if (needed >= c_nWifiTextSize) {
        return c_nKoInvalidArgument;
    }
    char text[c_nWifiTextSize];
    std::memset(text, 0, sizeof(text));
    _kosprintf(text, sizeof(text), "%s\t%s\t%s\t%s\t", first, second, macText, fourth);
    const unsigned int length = static_cast<unsigned int>(strnlen(text, sizeof(text)));
    const int r = Send(*this, KoTarsaCmd_SetWifiInfo, reinterpret_cast<unsigned char*>(text), length);
    // The buffer held the password: do not leave it on the stack.
    volatile char* wipe = text;
    for (size_t i = 0; i < sizeof(text); ++i) {
        wipe[i] = 0;
    }
    return r;
}

int CKoTarsaDevice::GetConfigWifiInfo(char* first, char* second, unsigned char* mac, char* fourth)
{
    if (first == nullptr || second == nullptr || mac == nullptr || fourth == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetWifiInfo, nullptr, 0, reply);
    if (r == 0) {
        unsigned char const* data = reply.szData;
        CopyReplyText(first, c_nWifiOutTextSize, data + c_nWifiFirstOffset, c_nWifiSecondOffset - c_nWifiFirstOffset);
        CopyReplyText(second, c_nWifiOutTextSize, data + c_nWifiSecondOffset, c_nWifiMacOffset - c_nWifiSecondOffset);
        char macText[c_nWifiFourthOffset - c_nWifiMacOffset + 1];
        std::memcpy(macText, data + c_nWifiMacOffset, sizeof(macText) - 1);
        macText[sizeof(macText) - 1] = 0;
        MACString2Byte(macText, mac);  // a text that is not a MAC address leaves mac untouched
        CopyReplyText(fourth, c_nWifiOutTextSize, data + c_nWifiFourthOffset, sizeof(reply.szData) - c_nWifiFourthOffset);
    }
    return r;
}

// ---- identity -----------------------------------------------------------------------

// The device information record keeps the name discovery reported.
int CKoTarsaDevice::RenameDeviceName(char* name)
{
    if (name == nullptr) {
        return c_nKoInvalidArgument;
    }
    return Send(*this, KoTarsaCmd_RenameDevice, reinterpret_cast<unsigned char*>(name),
                static_cast<unsigned int>(std::strlen(name) + 1));
}

// ---- not supported by this library ----------------------------------------------

void CKoTarsaDevice::ChangeEtherInfo(unsigned char*) {}
int CKoTarsaDevice::WriteSerialNum(unsigned char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteDeviceID(char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteMACAddress(unsigned char*) { return c_nKoNotSupported; }
