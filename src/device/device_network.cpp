// Network and identity configuration of the device: wired settings, second
// adapter, third server, wireless list and the device name.
#include "device/tarsa_device.h"

// Placeholders return "not supported" until the network settings are built.
int CKoTarsaDevice::ConfigEyeNetWork(unsigned char const*, unsigned char const*, unsigned char const*)
{
    return c_nKoNotSupported;
}
int CKoTarsaDevice::GetConfigEyeNetWork(unsigned char*, unsigned char*, unsigned char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetNetWorkAdapter(unsigned int, unsigned char const*) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetNetWorkAdapter(unsigned int, unsigned char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::ConfigThridNetWorkInfo(unsigned char*, unsigned int, bool) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetConfigThridNetWorkInfo(unsigned char*, unsigned int&, bool&) { return c_nKoNotSupported; }
int CKoTarsaDevice::ConfigWifiInfo(char const*, char const*, unsigned char const*, char const*)
{
    return c_nKoNotSupported;
}
int CKoTarsaDevice::GetConfigWifiInfo(char*, char*, unsigned char*, char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::RenameDeviceName(char*) { return c_nKoNotSupported; }

// ---- not supported by this library ----------------------------------------------

void CKoTarsaDevice::ChangeEtherInfo(unsigned char*) {}
int CKoTarsaDevice::WriteSerialNum(unsigned char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteDeviceID(char*) { return c_nKoNotSupported; }
int CKoTarsaDevice::WriteMACAddress(unsigned char*) { return c_nKoNotSupported; }
