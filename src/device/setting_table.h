// The device's setting operations, one row each: the command it sends, when
// it is refused, how its values go into the payload or come out of the reply
// buffer, and how many bytes the reply carries. The operations of
// device_settings.cpp and the reply handlers that fill the reply buffer for
// the queries read their facts from here only.
//
// Adding a setting: a row here (in the order of EKoSetting), the one-line
// operation in device_settings.cpp and, for a query with a new reply
// identity, its handler entry in device_handlers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tarsa/protocol/command.h"

enum EKoSetting : uint8_t {
    KoSettingSetDetectROI,
    KoSettingSetExpose,
    KoSettingGetExpose,
    KoSettingEnableAWB,
    KoSettingIsEnableAWB,
    KoSettingSetFrameRate,
    KoSettingGetFrameRate,
    KoSettingEnableAcc,
    KoSettingEnableDenoise,
    KoSettingEnableTransPicMode,
    KoSettingIsEnableTransPicMode,
    KoSettingEnableDynamicROI,
    KoSettingSetTriggerMode,
    KoSettingGetTriggerMode,
    KoSetting3DModelStop,
    KoSettingSet3DModelDetectDistance,
    KoSettingSet3DModelThres,
    KoSettingSet3DModelMinSide,
    KoSettingSet3DModelData,
    KoSettingSetRobotCalibParam,
    KoSettingGetRobotCalibParam,
    KoSettingSetLaserDetectMode,
    KoSettingSetDetectObjectCount,
    KoSettingSetCameraGain,
    KoSettingGetCameraGain,
    KoSettingSetDetectMode,
    KoSettingSetDetectThres,
    KoSettingGetDetectThres,
    KoSettingEnableEyeROI,
    KoSettingIsEnableEyeROI,
    KoSettingEnableEdgeImage,
    KoSettingIsEnableEdgeImage,
    KoSettingSetExposeThresType,
    KoSettingSetExposeThresValue,
    KoSettingGetExposeThresType,
    KoSettingGetExposeThresValue,
    KoSettingEnableEnhancedDetection,
    KoSettingIsEnableEnhancedDetection,
    KoSettingEnableLowLevelLaserDetect,
    KoSettingIsEnableLowLevelLaserDetect,
    KoSettingSetGap,
    KoSettingGetGap,
    KoSettingCount
};

// When an operation may reach the device.
enum class EKoSettingBusy : uint8_t {
    Free,          // at any time, also while the device streams
    Refused,       // refused with -79971 while continuous detection or capture runs
    RefusedRetry,  // refused as above, and repeated while the device answers busy (-10014)
};

// How a row's values go into the command payload (setters) or are read from
// the reply buffer (queries, R below). Values are little-endian.
enum class EKoSettingCodec : uint8_t {
    None,    // no payload
    Word,    // each value as a u32 (widened unchanged); R: u32 at 0, 4, ...
    Flag,    // u32 1 for a non-zero value, else 0; R: the reply word kept as one byte 0/1, read at 0
    Byte,    // each value as its own one byte
    Half,    // R: the 16-bit value at 0 of the reply word
    Double,  // each value as the 8 bytes of the double
    Bytes,   // the caller's bytes as they are (nValues bytes; 0: built by the operation)
};

struct SKoSettingRow {
    EKoSetting eSetting;  // the row's own key (rows are in key order)
    EKoTarsaDeviceCmd eCmd;
    EKoSettingBusy eBusy;
    EKoSettingCodec eCodec;
    uint8_t nValues;      // values a call carries or receives (bytes for Bytes)
    int32_t nSelector;    // a leading u32 telling the (6, 1, 3) commands apart, or -1
    uint16_t nReplySize;  // queries: the exact payload bytes of the reply; 0 for setters
};

// Queries are the rows with a reply; everything else is a setter.
constexpr bool KoIsSettingQuery(SKoSettingRow const& row) { return row.nReplySize != 0; }

namespace ko_setting_rows {
using B = EKoSettingBusy;
using C = EKoSettingCodec;
constexpr int32_t none = -1;

inline constexpr SKoSettingRow c_Rows[] = {
    {KoSettingSetDetectROI, KoTarsaCmd_SetDetectROI, B::RefusedRetry, C::Word, 8, none, 0},
    {KoSettingSetExpose, KoTarsaCmd_SetExpose, B::RefusedRetry, C::Word, 2, none, 0},
    {KoSettingGetExpose, KoTarsaCmd_GetExpose, B::Refused, C::Word, 2, none, 8},
    {KoSettingEnableAWB, KoTarsaCmd_EnableAWB, B::Refused, C::Word, 1, none, 0},
    {KoSettingIsEnableAWB, KoTarsaCmd_IsEnableAWB, B::Refused, C::Flag, 1, none, 4},
    {KoSettingSetFrameRate, KoTarsaCmd_SetFrameRate, B::Refused, C::Word, 1, none, 0},
    {KoSettingGetFrameRate, KoTarsaCmd_GetFrameRate, B::Refused, C::Half, 1, none, 4},
    {KoSettingEnableAcc, KoTarsaCmd_EnableAcc, B::Refused, C::Byte, 1, none, 0},
    {KoSettingEnableDenoise, KoTarsaCmd_EnableDenoise, B::Refused, C::Word, 1, none, 0},
    {KoSettingEnableTransPicMode, KoTarsaCmd_EnableTransPicMode, B::Refused, C::Flag, 1, none, 0},
    {KoSettingIsEnableTransPicMode, KoTarsaCmd_IsEnableTransPicMode, B::Refused, C::Flag, 1, none, 4},
    {KoSettingEnableDynamicROI, KoTarsaCmd_EnableDynamicROI, B::Refused, C::Byte, 1, none, 0},
    {KoSettingSetTriggerMode, KoTarsaCmd_SetTriggerMode, B::Refused, C::Word, 1, none, 0},
    {KoSettingGetTriggerMode, KoTarsaCmd_GetTriggerMode, B::Refused, C::Word, 1, none, 4},
    // The device takes a new 3D model distance only once its detection is stopped.
    {KoSetting3DModelStop, KoTarsaCmd_StopCapture, B::Refused, C::None, 0, none, 0},
    {KoSettingSet3DModelDetectDistance, KoTarsaCmd_Set3DModelDetectDistance, B::Refused, C::Word, 2, 0, 0},
    {KoSettingSet3DModelThres, KoTarsaCmd_Set3DModelThres, B::Refused, C::Double, 3, 2, 0},
    {KoSettingSet3DModelMinSide, KoTarsaCmd_Set3DModelMinSide, B::Refused, C::Word, 1, 3, 0},
    {KoSettingSet3DModelData, KoTarsaCmd_Set3DModelData, B::Refused, C::Bytes, 0, none, 0},
    {KoSettingSetRobotCalibParam, KoTarsaCmd_SetRobotCalibParam, B::Refused, C::Bytes, 128, none, 0},
    {KoSettingGetRobotCalibParam, KoTarsaCmd_GetRobotCalibParam, B::Refused, C::Bytes, 128, none, 128},
    {KoSettingSetLaserDetectMode, KoTarsaCmd_SetLaserDetectMode, B::Refused, C::Word, 1, none, 0},
    {KoSettingSetDetectObjectCount, KoTarsaCmd_SetDetectObjectCount, B::Refused, C::Word, 1, none, 0},
    {KoSettingSetCameraGain, KoTarsaCmd_SetCameraGain, B::Refused, C::Word, 1, none, 0},
    {KoSettingGetCameraGain, KoTarsaCmd_GetCameraGain, B::Free, C::Half, 1, none, 4},
    {KoSettingSetDetectMode, KoTarsaCmd_SetDetectMode, B::Free, C::Word, 1, none, 0},
    {KoSettingSetDetectThres, KoTarsaCmd_SetDetectThres, B::Free, C::Word, 2, none, 0},
    {KoSettingGetDetectThres, KoTarsaCmd_GetDetectThres, B::Free, C::Word, 2, none, 8},
    {KoSettingEnableEyeROI, KoTarsaCmd_EnableEyeROI, B::Free, C::Flag, 1, none, 0},
    {KoSettingIsEnableEyeROI, KoTarsaCmd_IsEnableEyeROI, B::Free, C::Flag, 1, none, 4},
    {KoSettingEnableEdgeImage, KoTarsaCmd_EnableEdgeImage, B::Free, C::Flag, 1, none, 0},
    {KoSettingIsEnableEdgeImage, KoTarsaCmd_IsEnableEdgeImage, B::Free, C::Flag, 1, none, 4},
    {KoSettingSetExposeThresType, KoTarsaCmd_SetExposeThresType, B::Free, C::Word, 1, none, 0},
    {KoSettingSetExposeThresValue, KoTarsaCmd_SetExposeThresValue, B::Free, C::Word, 1, none, 0},
    {KoSettingGetExposeThresType, KoTarsaCmd_GetExposeThresType, B::Free, C::Word, 1, none, 4},
    {KoSettingGetExposeThresValue, KoTarsaCmd_GetExposeThresValue, B::Free, C::Word, 1, none, 4},
    {KoSettingEnableEnhancedDetection, KoTarsaCmd_EnableEnhancedDetection, B::Free, C::Word, 1, none, 0},
    {KoSettingIsEnableEnhancedDetection, KoTarsaCmd_IsEnableEnhancedDetection, B::Free, C::Flag, 1, none, 4},
    {KoSettingEnableLowLevelLaserDetect, KoTarsaCmd_EnableLowLevelLaserDetect, B::Free, C::Word, 1, none, 0},
    {KoSettingIsEnableLowLevelLaserDetect, KoTarsaCmd_IsEnableLowLevelLaserDetect, B::Free, C::Flag, 1, none, 4},
    {KoSettingSetGap, KoTarsaCmd_SetGap, B::Free, C::Word, 1, none, 0},
    {KoSettingGetGap, KoTarsaCmd_GetGap, B::Free, C::Word, 1, none, 4},
};

constexpr size_t CodecWidth(EKoSettingCodec codec)
{
    return codec == C::Word || codec == C::Flag ? 4 : codec == C::Byte ? 1 : codec == C::Double ? 8 : 0;
}

// The payload bytes of a setter encoded from its values.
constexpr size_t PayloadSize(SKoSettingRow const& row)
{
    return (row.nSelector >= 0 ? 4u : 0u) + row.nValues * CodecWidth(row.eCodec);
}

constexpr bool RowsAreValid()
{
    for (size_t i = 0; i < sizeof(c_Rows) / sizeof(c_Rows[0]); ++i) {
        SKoSettingRow const& row = c_Rows[i];
        if (row.eSetting != i || PayloadSize(row) > 32) {
            return false;
        }
        // The reply handlers of flag and half queries take one reply word.
        if ((row.eCodec == C::Flag || row.eCodec == C::Half) && KoIsSettingQuery(row) && row.nReplySize != 4) {
            return false;
        }
        if (row.eCodec == C::Word && KoIsSettingQuery(row) && row.nReplySize != 4u * row.nValues) {
            return false;
        }
    }
    return sizeof(c_Rows) / sizeof(c_Rows[0]) == KoSettingCount;
}
static_assert(RowsAreValid(), "one row per setting, in key order, with payloads and replies that fit");
}  // namespace ko_setting_rows

// Room for the largest payload a row encodes (the two detection regions).
constexpr size_t c_nKoSettingPayloadMax = 32;

constexpr SKoSettingRow const& KoSettingRow(EKoSetting setting) { return ko_setting_rows::c_Rows[setting]; }

// One value of a setting call: an integer (or enumeration, or bool) widened
// to its u32 word, or a double.
struct SKoSettingValue {
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
    constexpr SKoSettingValue(T value) : nWord(static_cast<uint32_t>(value))
    {
    }
    constexpr SKoSettingValue(double value) : dValue(value) {}

    uint32_t nWord = 0;
    double dValue = 0;
};

// Writes the payload of a setter row (selector, then each value by the row's
// codec) to out, which holds c_nKoSettingPayloadMax bytes; returns its size.
size_t KoEncodeSetting(SKoSettingRow const& row, SKoSettingValue const* values, unsigned char* out);

// Reads the row's nValues outputs of a query from the reply buffer.
void KoDecodeSetting(SKoSettingRow const& row, unsigned char const* reply, uint32_t* words);
