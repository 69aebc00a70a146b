/// @file
/// Records, enumerations and constants of the Tarsa device object.
///
/// The records keep the byte layout the device and discovery use on the wire
/// and that hosts keep in files. Their natural alignment gives exactly the
/// stated sizes, which are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarsa/points.h"
#include "tarsa/protocol/command.h"
#include "tarsa/status.h"

/// TCP port of the device's command service.
static const unsigned int g_nTarsaRecvPort = 6677;

/// Bits of the property word of the device information.
static const unsigned int c_nTarsaEyeTypeMask = 0xF00;     ///< eye type
static const unsigned int c_nTarsaEyeResTypeMask = 0xF0;   ///< resolution type (used by discovery)
static const unsigned int c_nTarsaEyePropTypeMask = 0xF;   ///< time-stamp kind

/// The only device type a device object can be created for.
static const unsigned int c_nTarsaDeviceType = 1;

/// What GetDeviceCap reports for every Tarsa device.
static const unsigned int c_nTarsaDeviceCap = 13;

/// Names of the two named private data areas.
static const char g_szMatrixDataName[] = "KoMatrixData";
static const char g_szMultiEyeDataName[] = "KoMultiEyeData";  ///< the multi-eye data area's name

// The status codes of the device object and its command transfer
// (c_nKoDeviceBusy, c_nKoLinkLost, ...) are declared in tarsa/status.h, from
// the one list in tarsa/status_list.h.

// The work states the command transfer reports (EKoDeviceWorkStatus, in
// tarsa/protocol/command.h) are forwarded to the notify sink with the same
// value; the device adds 8 (time-stamp jump), 13 (object arrives) and 14
// (object leaves) of its own.

/// Codes given to IKoTarsaDeviceCallBack with a payload. 131 and 135 are the
/// command values that request the replies.
enum : unsigned int {
    c_nKoCallBackDetectParam = 131,
    c_nKoCallBackCircleThirdDetectParam = 135,
    c_nKoCallBackObjectCome = 136,
    c_nKoCallBackObjectLeave = 137,
};

/// The system status word of the device's status reply, kept as the device
/// sends it.
enum EKoDeviceSystemStatus : uint32_t {
    KoSystemStatusNormal = 0,
};

/// Exposure mode word of SetExpose / GetExpose, passed through unchanged.
enum EKoNLExposeMode : uint32_t {
    KoExposeAuto = 0,
    KoExposeManual = 1,
};

/// Image quality word sent with every image request; the device starts at 2.
enum EKoNLImageCompress : uint32_t {
    KoImageCompressNone = 0,
    KoImageCompressLow = 1,
    KoImageCompressMedium = 2,
    KoImageCompressHigh = 3,
};

/// Exposure threshold type. Type 0 carries a value: SetExposeThres sends it
/// with a second command.
enum EKoExposeThresType : uint32_t {
    KoExposeThresValue = 0,
    KoExposeThresAuto = 1,
};


/// Device information record (736 bytes), filled by discovery or by the host.
/// Texts are NUL-terminated where shorter than their field.
struct SKoNLTarsaDeviceInfoEx {
    uint32_t nSize;             ///<   0: 736
    uint32_t nDeviceType;       ///<   4: must be 1
    char szDeviceName[64];      ///<   8: text from discovery
    char szIP[16];              ///<  72: dotted IPv4 address the device is reached at
    char szMAC[18];             ///<  88: MAC address text
    char szGUID[64];            ///< 106: GUID text
    char szDeviceID[64];        ///< 170: device identifier; replaced at open by the DevID version
    char szDescription[256];    ///< 234: text from discovery
    uint8_t nFound;             ///< 490: set to 1 by the enumerator
    uint8_t nPadding;           ///< 491
    uint32_t nProtocolVersion;  ///< 492
    uint32_t nProperty;         ///< 496: eye type 0xF00, resolution type 0xF0, time-stamp kind 0xF
    char szExtraName[64];       ///< 500: text from discovery
    char szExtraIP[16];         ///< 564: text from discovery
    char szExtraMAC[18];        ///< 580: text from discovery
    uint8_t reserved[66];       ///< 598: zero
    uint32_t nWidth;            ///< 664: image width in pixels
    uint32_t nHeight;           ///< 668: image height in pixels
    char szAdditionalVersion[64];  ///< 672: from the tenth version record; last byte always 0
};
static_assert(sizeof(SKoNLTarsaDeviceInfoEx) == 736, "device information record is 736 bytes");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nDeviceType) == 4, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szDeviceName) == 8, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szIP) == 72, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szMAC) == 88, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szGUID) == 106, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szDeviceID) == 170, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szDescription) == 234, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nFound) == 490, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nPadding) == 491, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nProtocolVersion) == 492, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nProperty) == 496, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szExtraName) == 500, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szExtraIP) == 564, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szExtraMAC) == 580, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, reserved) == 598, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nWidth) == 664, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, nHeight) == 668, "layout");
static_assert(offsetof(SKoNLTarsaDeviceInfoEx, szAdditionalVersion) == 672, "layout");

/// Width and height of the device's images.
struct SKoVideoResolution {
    uint32_t nWidth;  ///< image width, pixels
    uint32_t nHeight;  ///< image height, pixels
};
static_assert(sizeof(SKoVideoResolution) == 8, "two 32-bit words");

/// Versions of the device's parts: a presence mask and ten texts. Text 0 is
/// never filled; the others are named by the indices below with mask bit
/// (1 << index).
struct SKoNLVersionInfo {
    uint64_t nMask;  ///< bit (1 << i) set when text i is filled
    char szVersion[10][64];  ///< the texts, zero-terminated
};
static_assert(sizeof(SKoNLVersionInfo) == 648, "version record is 648 bytes");
static_assert(offsetof(SKoNLVersionInfo, szVersion) == 8, "the texts follow the 64-bit mask");

enum : unsigned int {
    c_nKoVersionApp = 1,
    c_nKoVersionCamera = 2,
    c_nKoVersionAlgo = 3,
    c_nKoVersionApk = 4,
    c_nKoVersionDevID = 5,
    c_nKoVersionWifi = 6,
    c_nKoVersionHDMI = 7,
    c_nKoVersionKoltaEye = 8,
    c_nKoVersionFW = 9,
};

/// The device's reply buffer: a reply handler writes its payload from offset 0
/// and the operation that sent the query reads it back.
struct SKoTarsaNotifyData {
    unsigned char szData[648];  ///< the reply's bytes, from offset 0
};
static_assert(sizeof(SKoTarsaNotifyData) == 648, "reply buffer is 648 bytes");

/// One algorithm library installed on the device, copied whole.
struct SKoEyeInnerAlgoLibInfo {
    unsigned char szData[108];  ///< the record's bytes, as the device sent them
};
static_assert(sizeof(SKoEyeInnerAlgoLibInfo) == 108, "algorithm library record is 108 bytes");


/// One group of a 3D model object: count items of 4 bytes.
struct SKoNL3DObjectGroup {
    int32_t nCount;  ///< the number of items
    int32_t* pItems;  ///< nCount items, copied as bytes
};

/// One 3D model object for Set3DModelData. Items are copied as bytes.
struct SKoNL3DObjectDesc {
    int32_t nID;  ///< the object's identifier
    SKoNL3DPoint* pFirstPoints;   ///< 24-byte items
    int32_t nFirstCount;  ///< the number of pFirstPoints items
    SKoNL3DPoint* pSecondPoints;  ///< 24-byte items
    int32_t nSecondCount;  ///< the number of pSecondPoints items
    double* pValues;              ///< 8-byte items
    int32_t nValueCount;  ///< the number of pValues items
    SKoNL3DObjectGroup* pGroups;  ///< nGroupCount groups
    int32_t nGroupCount;  ///< the number of groups
};
