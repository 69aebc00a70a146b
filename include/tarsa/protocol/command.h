/// @file
/// The command frame's identity and the device command catalogue.
///
/// Every exchange with a device over TCP is a command frame:
///
///   offset  size  field
///        0     4  head marker "cmds"
///        4     4  unique id (u32)
///        8     2  item (u16)
///       10     1  action (u8)
///       11     1  group (u8)
///       12     4  reserved, 0xFFFFFFFF when sent, not checked on receipt
///       16     4  payload length N (i32)
///       20     N  payload
///   20 + N     4  tail marker "cmde"
///
/// All integers are little-endian; a frame is 24 + N bytes long. Read as one
/// little-endian word, bytes 8 to 11 hold (group << 24) | (action << 16) | item.
///
/// Conventions of the actions: a request sets (1), reads (2) or triggers (3);
/// the device acknowledges with action 6 and the request's unique id, marks
/// the beginning and the end of the execution with (9, 2, 6) and (9, 3, 6) --
/// the end frame carrying a 32-bit status -- and answers queries with data
/// frames of action 4 (queries 13, 16 and 18 are answered with action 2).
#pragma once

#include <cstdint>

/// Sizes of the command frame.
static const unsigned int c_nKoCmdFrameHeadLength = 20;   ///< marker .. payload length
static const unsigned int c_nKoCmdFrameTailLength = 4;    ///< "cmde"
static const unsigned int c_nKoCmdFrameOverhead = 24;     ///< a frame is 24 + N bytes
static const unsigned int c_nKoCmdFrameLengthOffset = 16; ///< where the payload length lies

/// The action of the acknowledgement, and the group of the execution frames.
static const int c_nKoCmdActionAck = 6;
static const int c_nKoCmdGroupExecute = 9;  ///< the group of the begin and end of execution frames
static const int c_nKoCmdItemExecuteBegin = 2;  ///< the item of the begin of execution frame
static const int c_nKoCmdItemExecuteEnd = 3;  ///< the item of the end of execution frame (its payload: the status)

/// Identity of a command frame: group, item, action and unique id.
/// operator== compares all four fields, the unique id included.
struct SKoCommand {
    int32_t nGroup;  ///< the command's group
    int32_t nItem;  ///< the command's item
    int32_t nAction;  ///< the command's action (1 set, 2 query, 3 trigger, 4 data, 6 acknowledgement)
    uint32_t nUniqueID;  ///< the number that ties the frames of one execution together

    SKoCommand() : nGroup(0), nItem(0), nAction(0), nUniqueID(0) {}
    /// A command identity.
    SKoCommand(int32_t group, int32_t item, int32_t action, uint32_t uniqueID = 0)
        : nGroup(group), nItem(item), nAction(action), nUniqueID(uniqueID)
    {
    }
    /// Copies the four fields.
    SKoCommand(SKoCommand const& other)
        : nGroup(other.nGroup), nItem(other.nItem), nAction(other.nAction), nUniqueID(other.nUniqueID)
    {
    }

    /// The two operations are virtual: the record's layout (a table pointer
    /// before the four fields) is part of the binary contract with hosts.
    virtual SKoCommand& operator=(SKoCommand const& other)
    {
        nGroup = other.nGroup;
        nItem = other.nItem;
        nAction = other.nAction;
        nUniqueID = other.nUniqueID;
        return *this;
    }
    /// Whether all four fields, the unique id included, are equal.
    virtual bool operator==(SKoCommand const& other) const
    {
        return nGroup == other.nGroup && nItem == other.nItem && nAction == other.nAction &&
               nUniqueID == other.nUniqueID;
    }
    /// Not operator==.
    bool operator!=(SKoCommand const& other) const { return !(*this == other); }
};

/// The device commands by catalogue value. Each value maps to one
/// group-item-action triple (given after each member); several members share a
/// triple and differ only in their payload. Values without a member (64, 83,
/// 92, 93, 112, 127, 136, 137, 139 to 144) are refused by the command table.
enum EKoTarsaDeviceCmd : int32_t {
    KoTarsaCmd_InitSystem = 1,                 ///< 1-1-1
    KoTarsaCmd_GetVersion = 2,                 ///< 7-11-2
    KoTarsaCmd_SearchDevice = 3,               ///< 9-1-2, the UDP discovery request
    KoTarsaCmd_GetImage = 4,                   ///< 1-10-3
    KoTarsaCmd_SetExpose = 5,                  ///< 4-16-1
    KoTarsaCmd_GetExpose = 6,                  ///< 4-18-2
    KoTarsaCmd_SetDetectROI = 7,               ///< 2-3-1
    KoTarsaCmd_GetDetectROI = 8,               ///< 2-7-3
    KoTarsaCmd_GetQMatrixEx = 9,               ///< 2-6-3
    KoTarsaCmd_GetQMatrix = 10,                ///< 8-3-2
    KoTarsaCmd_SetDetectThres = 11,            ///< 2-2-1
    KoTarsaCmd_GetDetectThres = 12,            ///< 2-2-2
    KoTarsaCmd_IsEnableEyeROI = 13,            ///< 7-18-2, answered with 7-18-2
    KoTarsaCmd_EnableEyeROI = 14,              ///< 7-19-1
    KoTarsaCmd_SetExposeThresType = 15,        ///< 7-21-1
    KoTarsaCmd_GetExposeThresType = 16,        ///< 7-20-2, answered with 7-20-2
    KoTarsaCmd_SetExposeThresValue = 17,       ///< 7-23-1
    KoTarsaCmd_GetExposeThresValue = 18,       ///< 7-22-2, answered with 7-22-2
    KoTarsaCmd_StopCapture = 19,               ///< 1-3-3, also ends a detection
    KoTarsaCmd_StartCapture = 20,              ///< 1-4-3
    KoTarsaCmd_EnableEdgeImage = 21,           ///< 4-17-1
    KoTarsaCmd_IsEnableEdgeImage = 22,         ///< 4-17-2
    KoTarsaCmd_EnableDenoise = 23,             ///< 4-15-1
    KoTarsaCmd_IsEnableDenoise = 24,           ///< 4-15-2
    KoTarsaCmd_EnableAWB = 25,                 ///< 4-13-1
    KoTarsaCmd_IsEnableAWB = 26,               ///< 4-13-2
    KoTarsaCmd_GetNetWorkInfo = 27,            ///< 1-124-2
    KoTarsaCmd_GetSysStatus = 28,              ///< 1-12-2
    KoTarsaCmd_SetTriggerMode = 29,            ///< 6-36-1
    KoTarsaCmd_GetTriggerMode = 30,            ///< 6-37-2
    KoTarsaCmd_ReadAlgoInfo = 31,              ///< 6-38-2
    KoTarsaCmd_ReadAlgoData = 32,              ///< 6-39-2
    KoTarsaCmd_WriteCustomData = 33,           ///< 6-49-1
    KoTarsaCmd_ReadCustomData = 34,            ///< 6-48-2
    KoTarsaCmd_ReadKeyData = 35,               ///< 6-50-2
    KoTarsaCmd_WriteKeyData = 36,              ///< 6-51-1
    KoTarsaCmd_ReadKernelData = 37,            ///< 6-52-2
    KoTarsaCmd_WriteKernelData = 38,           ///< 6-53-1
    KoTarsaCmd_SetIPAddress = 39,              ///< 3-3-1
    KoTarsaCmd_GetIPAddress = 40,              ///< 3-3-2
    KoTarsaCmd_SetMACAddress = 41,             ///< 3-4-1
    KoTarsaCmd_GetMACAddress = 42,             ///< 3-4-2
    KoTarsaCmd_ApplyNetWork = 43,              ///< 7-2-3
    KoTarsaCmd_SetGateWay = 44,                ///< 3-5-1
    KoTarsaCmd_GetGateWay = 45,                ///< 3-5-2
    KoTarsaCmd_SetThirdServerIP = 46,          ///< 7-1-3
    KoTarsaCmd_GetThirdServerIP = 47,          ///< 7-1-2
    KoTarsaCmd_SetThirdServerPort = 48,        ///< 7-10-3
    KoTarsaCmd_GetThirdServerPort = 49,        ///< 7-10-2
    KoTarsaCmd_SetThirdTransImage = 50,        ///< 7-3-1
    KoTarsaCmd_GetThirdTransImage = 51,        ///< 7-3-2
    KoTarsaCmd_SetWifiInfo = 52,               ///< 7-5-3
    KoTarsaCmd_GetWifiInfo = 53,               ///< 7-5-2
    KoTarsaCmd_EnableTransPicMode = 54,        ///< 1-11-3
    KoTarsaCmd_IsEnableTransPicMode = 55,      ///< 1-11-2
    KoTarsaCmd_RenameDevice = 56,              ///< 1-128-1
    KoTarsaCmd_ResetDevice = 57,               ///< 3-10-1
    KoTarsaCmd_SetGap = 58,                    ///< 3-14-1
    KoTarsaCmd_GetGap = 59,                    ///< 3-14-2
    KoTarsaCmd_SetNetWorkAdapter = 60,         ///< 7-32-1
    KoTarsaCmd_GetNetWorkAdapter = 61,         ///< 7-32-2
    KoTarsaCmd_DetectLine = 62,                ///< 1-7-3
    KoTarsaCmd_DetectReserved63 = 63,          ///< 1-7-3
    KoTarsaCmd_DetectRect = 65,                ///< 1-7-3
    KoTarsaCmd_DetectTriangle = 66,            ///< 1-7-3
    KoTarsaCmd_DetectWorkpieceSlot = 67,       ///< 1-7-3
    KoTarsaCmd_DetectReserved68 = 68,          ///< 1-7-3
    KoTarsaCmd_DetectReserved69 = 69,          ///< 1-7-3
    KoTarsaCmd_SetLineDetectDistance = 70,     ///< 6-1-3
    KoTarsaCmd_SetRectDetectDistance = 71,     ///< 6-1-3
    KoTarsaCmd_Set3DModelDetectDistance = 72,  ///< 6-1-3
    KoTarsaCmd_Set3DModelThres = 73,           ///< 6-1-3
    KoTarsaCmd_Set3DModelMinSide = 74,         ///< 6-1-3
    KoTarsaCmd_Set3DModelData = 75,            ///< 6-1-3
    KoTarsaCmd_SetSlotDetectDistance = 76,     ///< 6-12-1
    KoTarsaCmd_SetCowNippleParam = 77,         ///< 6-1-3
    KoTarsaCmd_SetCatchDirect = 78,            ///< 7-16-1
    KoTarsaCmd_SetDetectParam79 = 79,          ///< 6-1-3
    KoTarsaCmd_GetCatchDirect = 80,            ///< 7-16-2
    KoTarsaCmd_SendMachineDataFile = 81,       ///< 7-13-1
    KoTarsaCmd_SendWorkpieceStandardFile = 82, ///< 8-17-1
    KoTarsaCmd_SetTriangleDetectDistance = 84, ///< 6-1-3
    KoTarsaCmd_SetDetectParam85 = 85,          ///< 6-1-3
    KoTarsaCmd_Calibration = 86,               ///< 6-11-3
    KoTarsaCmd_SetLaserThres = 87,             ///< 2-5-1
    KoTarsaCmd_GetLaserThres = 88,             ///< 2-5-2
    KoTarsaCmd_DetectLaser = 89,               ///< 1-7-3, the single detection
    KoTarsaCmd_DetectReserved90 = 90,          ///< 1-7-3
    KoTarsaCmd_DetectProduce = 91,             ///< 1-7-3
    KoTarsaCmd_StartDetect = 94,               ///< 8-7-3
    KoTarsaCmd_StopDetect = 95,                ///< 8-7-3
    KoTarsaCmd_SetDetectParam96 = 96,          ///< 6-1-3
    KoTarsaCmd_SwitchDetectType = 97,          ///< 6-16-1
    KoTarsaCmd_SetDetectParam = 98,            ///< 6-1-1
    KoTarsaCmd_GetDetectParam = 99,            ///< 6-1-2
    KoTarsaCmd_Reserved100 = 100,              ///< 7-29-1
    KoTarsaCmd_WritePrivateData = 101,         ///< 7-31-1
    KoTarsaCmd_ReadPrivateData = 102,          ///< 7-31-2
    KoTarsaCmd_SetSlotParam103 = 103,          ///< 6-12-1
    KoTarsaCmd_SetFrameRate = 104,             ///< 6-17-1
    KoTarsaCmd_GetFrameRate = 105,             ///< 6-17-2
    KoTarsaCmd_EnableAcc = 106,                ///< 6-19-1
    KoTarsaCmd_EnableDynamicROI = 107,         ///< 6-18-1
    KoTarsaCmd_Reserved108 = 108,              ///< 5-16-3
    KoTarsaCmd_Reserved109 = 109,              ///< 8-9-3
    KoTarsaCmd_SetDebugCode = 110,             ///< 8-8-1
    KoTarsaCmd_SetLogType = 111,               ///< 8-18-1
    KoTarsaCmd_SetDetectMode = 113,            ///< 6-21-1
    KoTarsaCmd_EnableEnhancedDetection = 114,  ///< 6-22-1
    KoTarsaCmd_IsEnableEnhancedDetection = 115, ///< 6-22-2
    KoTarsaCmd_EnableLowLevelLaserDetect = 116, ///< 6-23-1
    KoTarsaCmd_IsEnableLowLevelLaserDetect = 117, ///< 6-23-2
    KoTarsaCmd_SetRobotCalibParam = 118,       ///< 6-32-1
    KoTarsaCmd_GetRobotCalibParam = 119,       ///< 6-32-2
    KoTarsaCmd_DetectLaserAgain = 120,         ///< 5-17-2, replaces 89 after a reconnect
    KoTarsaCmd_SetLaserDetectMode = 121,       ///< 6-33-3
    KoTarsaCmd_GetFixDistance = 122,           ///< 3-16-2
    KoTarsaCmd_SetDetectGangueParam = 123,     ///< 7-33-1
    KoTarsaCmd_GetDetectGangueParam = 124,     ///< 7-33-2
    KoTarsaCmd_IsCalibration = 125,            ///< 6-11-2
    KoTarsaCmd_SetCalibration = 126,           ///< 6-11-1
    KoTarsaCmd_SetPointInterval = 128,         ///< 6-34-1
    KoTarsaCmd_GetPointInterval = 129,         ///< 6-34-2
    KoTarsaCmd_SetDetectParam130 = 130,        ///< 6-1-3
    KoTarsaCmd_GetDetectParam131 = 131,        ///< 6-1-2
    KoTarsaCmd_SetCircleOutputParam = 132,     ///< 6-24-1
    KoTarsaCmd_GetCircleOutputParam = 133,     ///< 6-24-2
    KoTarsaCmd_SetCircleThirdParam = 134,      ///< 6-25-1
    KoTarsaCmd_GetCircleThirdParam = 135,      ///< 6-25-2
    KoTarsaCmd_SetDetectObjectCount = 138,     ///< 8-22-1
    KoTarsaCmd_SetCameraGain = 145,            ///< 3-15-1
    KoTarsaCmd_GetCameraGain = 146,            ///< 3-15-2
    KoTarsaCmd_EnableBaseHeight = 147,         ///< 6-35-1
    KoTarsaCmd_IsEnableBaseHeight = 148,       ///< 6-35-2
};

/// Work status of a device, as its exception reports and the command transfer
/// announce it to the device (and the device to its notify sink).
enum EKoDeviceWorkStatus : int32_t {
    KoDeviceWork_Comming = 1,          ///< the device came up
    KoDeviceWork_Reconnect = 2,        ///< the device reconnected
    KoDeviceWork_LinkLost = 4,         ///< the TCP link to the device broke
    KoDeviceWork_EyeTimeOut = 5,       ///< an eye stopped answering
    KoDeviceWork_EyeUnstability = 6,   ///< an eye is unstable
    KoDeviceWork_MemoryFull = 7,       ///< the device's memory is full
    KoDeviceWork_ErrorTimeStamp = 8,   ///< a time-stamp error or jump
    KoDeviceWork_TaskFull = 11,        ///< the device's task queue is full
    KoDeviceWork_GetImageError = 12,   ///< the device could not take an image
    KoDeviceWork_ObjectCome = 13,      ///< an object arrived (device notice)
    KoDeviceWork_ObjectLeave = 14,     ///< an object left (device notice)
};
