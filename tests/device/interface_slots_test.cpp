// The order of the virtual operations of the interfaces a host or a detector
// compiles against. Calls by name keep working when an operation moves, so
// only the table positions show a reordered, inserted or removed operation
// that would break hosts built against an earlier header.
#include <gtest/gtest.h>

#include <vector>

#include "device/tarsa_device.h"
#include "protocol/cmd_transfer.h"
#include "support/vtable_slots.h"
#include "tarsa/base/device_notify.h"

namespace {

using tarsa_test::c_nFirstSlotAfterUnknown;
using tarsa_test::ConsecutiveSlots;
using tarsa_test::Slot;
using tarsa_test::Slots;


// ConsecutiveSlots takes the first position and the number of operations. AddRef and Release sit
// at 2 and 3 because the virtual destructor fills the two entries before them. Interfaces built on
// IKoUnknown count on from c_nFirstSlotAfterUnknown.
TEST(InterfaceSlots, UnknownComesFirst)
{
    EXPECT_EQ(Slots(&IKoUnknown::AddRef, &IKoUnknown::Release), ConsecutiveSlots(2, 2));
}

// The four interfaces form one chain and share one table. Counted from the first slot after
// IKoUnknown, they start at 0, 17, 38 and 40, and the last operation sits at 103. A new operation
// in one of them moves those of the interfaces behind it.
TEST(InterfaceSlots, DeviceInterfacesFollowEachOtherInTableOrder)
{
    // The list follows the declared order, and Slots returns the position of each entry. An
    // operation missing from the list is noticed only through the gap it leaves.
    const std::vector<long> device =
        Slots(&IKoDevice::GetDeviceType, &IKoDevice::GetDeviceInfo, &IKoDevice::Open, &IKoDevice::Close,
              &IKoDevice::IsOpen, &IKoDevice::Uninstall, &IKoDevice::SetNotify, &IKoDevice::RegisterListener,
              &IKoDevice::GetDeviceCap, &IKoDevice::GetResolution, &IKoDevice::LockDevice, &IKoDevice::UnLockDevice,
              &IKoDevice::ReadData, &IKoDevice::WriteData, &IKoDevice::ReadCustomData, &IKoDevice::WriteCustomData,
              &IKoDevice::QueryAlgoDataRange);
    EXPECT_EQ(device, ConsecutiveSlots(c_nFirstSlotAfterUnknown, 17));

    const std::vector<long> eye = Slots(
        &IKoEyeDevice::GetVersion, &IKoEyeDevice::EnableDenoise, &IKoEyeDevice::IsEnableDenoise,
        &IKoEyeDevice::SetExpose, &IKoEyeDevice::GetExpose, &IKoEyeDevice::SetDetectROI, &IKoEyeDevice::GetDetectROI,
        &IKoEyeDevice::SetCameraGain, &IKoEyeDevice::GetCameraGain, &IKoEyeDevice::GetImage, &IKoEyeDevice::GetCoreEye,
        &IKoEyeDevice::SetFrameRate, &IKoEyeDevice::GetFrameRate, &IKoEyeDevice::GetQMatrix, &IKoEyeDevice::SetQMatrix,
        &IKoEyeDevice::ChangeEtherInfo, &IKoEyeDevice::WriteSerialNum, &IKoEyeDevice::WriteDeviceID,
        &IKoEyeDevice::WriteMACAddress, &IKoEyeDevice::CheckOnline, &IKoEyeDevice::Reconnect);
    // The start is taken from the measured end of the previous interface. An operation inserted
    // inside IKoDevice therefore fails only the check above, while one appended at its end leaves
    // that check passing and fails this one.
    EXPECT_EQ(eye, ConsecutiveSlots(device.back() + 1, 21));

    const std::vector<long> detect = Slots(&IKoTarsaDetectDevice::ExecuteCmd, &IKoTarsaDetectDevice::RequestData);
    EXPECT_EQ(detect, ConsecutiveSlots(eye.back() + 1, 2));

    using T = IKoTarsaDevice;
    const std::vector<long> tarsa = Slots(
        &T::IsReady, &T::Detect, &T::DetectLaser, &T::SetTransImageQuality, &T::GetTransImageQuality,
        &T::GetSystemStatus, &T::SetDebugCode, &T::SetLogType, &T::GetRebarResult, &T::SwitchDetectType,
        &T::EnableAWB, &T::IsEnableAWB, &T::EnableAcc, &T::EnableDynamicROI, &T::EnableTransPicMode,
        &T::IsEnableTransPicMode, &T::StartCapture, &T::GetCaptureImage, &T::StopCapture, &T::StartDetect,
        &T::GetAutoDetectResult, &T::StopDetect, &T::IsAutoDetecting, &T::PreAutoDetect, &T::BeginGetAutoDetect,
        &T::GetAutoDetectBlock, &T::EndGetAutoDetect, &T::SetTriggerMode, &T::GetTriggerMode,
        &T::Set3DModelDetectDistance, &T::Set3DModelThres, &T::Set3DModelMinSide, &T::Set3DModelData,
        &T::SetDetectMode, &T::SetDetectThres, &T::GetDetectThres, &T::EnableEyeROI, &T::IsEnableEyeROI,
        &T::EnableEdgeImage, &T::IsEnableEdgeImage, &T::SetExposeThres, &T::GetExposeThres, &T::ConfigEyeNetWork,
        &T::GetConfigEyeNetWork, &T::SetNetWorkAdapter, &T::GetNetWorkAdapter, &T::ConfigThridNetWorkInfo,
        &T::GetConfigThridNetWorkInfo, &T::ConfigWifiInfo, &T::GetConfigWifiInfo, &T::RenameDeviceName,
        &T::EnableEnhancedDetection, &T::IsEnableEnhancedDetection, &T::EnableLowLevelLaserDetect,
        &T::IsEnableLowLevelLaserDetect, &T::SetGap, &T::GetGap, &T::EnableFlashLight, &T::SetCallBack,
        &T::SetRobotCalibParam, &T::GetRobotCalibParam, &T::SetLaserDetectMode, &T::SetDetectObjectCount,
        &T::GetFixDisparity);
    // This is the end of the chain, so an operation appended to IKoTarsaDevice would not fail
    // here. It has to be added to the list and the count by hand.
    EXPECT_EQ(tarsa, ConsecutiveSlots(detect.back() + 1, 64));
}

TEST(InterfaceSlots, InterfacesWithoutBaseHaveNoDestructorEntries)
{
    // Starting at 0 means that no virtual destructor comes first. Adding one would move these
    // operations by two entries and break callers that were already built.
    EXPECT_EQ(Slots(&IKoTarsaDataExInterface::ReadAlgoInfo, &IKoTarsaDataExInterface::ReadAlgoData,
                    &IKoTarsaDataExInterface::WriteMultiEyeData, &IKoTarsaDataExInterface::ReadMultiEyeData),
              ConsecutiveSlots(0, 4));
    EXPECT_EQ(Slots(&IKoCmdTransferCallBack::OnTransData, &IKoCmdTransferCallBack::OnNotifyDeviceWorkStatus),
              ConsecutiveSlots(0, 2));
    // The stream health interface's later operations were appended, never inserted.
    using H = IKoTarsaStreamHealthInterface;
    EXPECT_EQ(Slots(&H::GetStreamHealth, &H::ResetStreamHealth, &H::GetResultReceiveTime, &H::GetBlockReceiveTime,
                    &H::SetResultQueueLimit, &H::GetResultQueueLimit, &H::SetMaxFrameLength, &H::GetMaxFrameLength,
                    &H::SetResultQueueByteLimit, &H::GetResultQueueByteLimit),
              ConsecutiveSlots(0, 10));
    // The host's callbacks: the device calls the first of IKoTarsaDeviceCallBack,
    // the fourth of IKoEyeDeviceDataCallBack and the first of IKoDeviceNotify.
    EXPECT_EQ(Slot(&IKoTarsaDeviceCallBack::OnDeviceCallBack), 0);
    // Positions count from 0, so the fourth operation is 3. The three before it must stay even if
    // the device never calls them.
    EXPECT_EQ(Slot(&IKoEyeDeviceDataCallBack::OnLaserEyeResultBlock), 3);
    // This interface derives from IKoUnknown, so its first operation comes after the destructor
    // entries, AddRef and Release.
    EXPECT_EQ(Slot(&IKoDeviceNotify::OnDeviceNotify), c_nFirstSlotAfterUnknown);
}

// The device's own virtual operations must stay behind those it implements for its interfaces.
// Their absolute position is left open, because it moves whenever an interface grows.
TEST(InterfaceSlots, DeviceAppendsItsOwnOperationsAfterAllInterfaces)
{
    const std::vector<long> own =
        Slots(&CKoTarsaDevice::_UpdateROIInfo, &CKoTarsaDevice::_SwitchDebugMode, &CKoTarsaDevice::_UpdateInfo);
    // An assertion, since front() on an empty list would be undefined.
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own, ConsecutiveSlots(own.front(), 3));
    // Samples from several of the implemented interfaces, taken through the device class. As the
    // own operations are consecutive, being below the first of them means being below all three.
    for (long before : Slots(&CKoTarsaDevice::GetFixDisparity, &CKoTarsaDevice::OnTransData,
                             &CKoTarsaDevice::OnNotifyDeviceWorkStatus, &CKoTarsaDevice::ReadAlgoInfo,
                             &CKoTarsaDevice::ReadMultiEyeData)) {
        EXPECT_LT(before, own.front());
    }
}

TEST(InterfaceSlots, CommandTransferAndCommandRecord)
{
    // After the three TCP notifications come the destructor (two entries) and
    // the transfer's own operations.
    EXPECT_EQ(Slots(&CKoTarsaCmdTransfer::OnReceiveData, &CKoTarsaCmdTransfer::OnSocketBroken,
                    &CKoTarsaCmdTransfer::CanUseCircleBuffer),
              ConsecutiveSlots(0, 3));
    // The notifications use 0 to 2 and the destructor 3 and 4, which puts SendData at 5 and
    // IsConnect at 8.
    EXPECT_EQ(Slots(&CKoTarsaCmdTransfer::SendData, &CKoTarsaCmdTransfer::Register, &CKoTarsaCmdTransfer::ReConnect,
                    &CKoTarsaCmdTransfer::IsConnect),
              ConsecutiveSlots(5, 4));
    // Both operators are virtual and so belong to the table. The cast spells out which signature
    // of operator= is meant.
    EXPECT_EQ(Slots(static_cast<SKoCommand& (SKoCommand::*)(SKoCommand const&)>(&SKoCommand::operator=),
                    &SKoCommand::operator==),
              ConsecutiveSlots(0, 2));
    // With 8-byte pointers this is 24 bytes. An extra field or padding would change the size and
    // break callers that pass the record across the interface.
    EXPECT_EQ(sizeof(SKoCommand), sizeof(void*) + 16);  // table pointer, then the four 32-bit fields
}

}  // namespace
