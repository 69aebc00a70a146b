/// @file
/// The device interfaces every host and detector holds: IKoDevice and
/// IKoEyeDevice.
///
/// The order of the virtual operations is the binary contract with hosts:
/// never reorder, insert or remove one. Every int result is a status: 0 for
/// success, the device's own status passed through, or a library code (see
/// tarsa/device/device_types.h). Query outputs are written only on success.
#pragma once

#include "tarsa/base/device_notify.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/device/device_types.h"
#include "tarsa/results/roi_rect.h"
#include "tarsa/unknown.h"

class IKoSurface;

/// The generic device interface every device object offers (the first part of
/// IKoTarsaDevice's table). Operations returning int give 0 or a status as
/// IKoTarsaDetectDevice::ExecuteCmd; each blocks until the device answered.
class TARSA_INTERFACE IKoDevice : public IKoUnknown {
public:
    /// Area selector of ReadData / WriteData; other values select nothing.
    enum EKoOpDataType : int32_t {
        KoOpMatrixData = 1,
        KoOpKeyData = 2,
        KoOpKernelData = 3,
    };

    /// 1: the device type of the information record (1).
    virtual unsigned int GetDeviceType() = 0;
    /// 2: asks the device for its versions (result ignored) and returns the
    /// device's own information record, valid while the device lives.
    virtual SKoNLTarsaDeviceInfoEx* GetDeviceInfo() = 0;
    /// 3: connects; the first successful open of a device object also runs the
    /// initial command sequence. The argument points to four 32-bit words:
    /// width, height, unused, init word. On a network device the connect
    /// gives up after the connect time-out (c_nKoConnectTimedOut) and each
    /// command of the sequence after the command time-out (c_nKoTimeOut;
    /// tarsa/device/link.h).
    virtual int Open(void* parameter) = 0;
    /// 4: drops the connection without telling the device, from any host
    /// thread (also from a notify sink or callback on the receive thread): a
    /// command another thread is waiting for ends with -79996 (it never waits
    /// for that command), and once it returns no callback runs.
    virtual void Close() = 0;
    /// 5: whether a connection is held and intact.
    virtual bool IsOpen() = 0;
    /// 6: does nothing.
    virtual void Uninstall() = 0;
    /// 7: the sink of work-status notifications (one reference held; may be null).
    virtual void SetNotify(IKoDeviceNotify* notify) = 0;
    /// 8: does nothing.
    virtual void RegisterListener(IKoDeviceListener* listener) = 0;
    /// 9: always 13.
    virtual unsigned int GetDeviceCap() = 0;
    /// 10: width and height of the information record.
    virtual void GetResolution(SKoVideoResolution& resolution) = 0;
    /// 11, 12: a recursive lock for hosts that need a sequence of calls
    /// undisturbed; no device operation takes it.
    virtual void LockDevice() = 0;
    /// 12: releases the lock taken by LockDevice.
    virtual void UnLockDevice() = 0;
    /// 13: reads a private data area into buffer (capacity bytes); the area's
    /// size goes to *size.
    virtual int ReadData(EKoOpDataType type, unsigned char* buffer, unsigned int capacity, unsigned int* size) = 0;
    /// 14: writes a private data area.
    virtual int WriteData(EKoOpDataType type, unsigned char const* data, unsigned int length) = 0;
    /// 15, 16: the custom data area, addressed by offset.
    virtual int ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length) = 0;
    /// 16: writes length bytes of data at offset of the custom data area.
    virtual int WriteCustomData(unsigned int offset, unsigned char const* data, unsigned int length) = 0;
    /// 17: the range of algorithm data (65 and 131072).
    virtual void QueryAlgoDataRange(unsigned int& first, unsigned int& second) = 0;
};

/// The camera side of a device: versions, exposure, regions, gain, images,
/// frame rate and the reprojection matrix. Regions and images are in pixels;
/// time-outs in milliseconds.
class TARSA_INTERFACE IKoEyeDevice : public IKoDevice {
public:
    /// 1: the device's versions; refused while detecting or capturing.
    virtual int GetVersion(SKoNLVersionInfo& version) = 0;
    /// 2: denoising on (1) or off (0).
    virtual int EnableDenoise(unsigned char enable) = 0;
    virtual bool IsEnableDenoise() = 0;  ///< always false
    /// 4: the exposure mode and time (microseconds, as the device counts them).
    virtual int SetExpose(EKoNLExposeMode mode, unsigned int value) = 0;
    /// 5: the exposure mode and time the device holds.
    virtual int GetExpose(EKoNLExposeMode& mode, unsigned int& value) = 0;
    /// 6, 7: detection regions, left eye first.
    virtual int SetDetectROI(SKoNLROIRect const& left, SKoNLROIRect const& right) = 0;
    /// 7: the regions the device holds (the library's cache is refreshed).
    virtual int GetDetectROI(SKoNLROIRect& left, SKoNLROIRect& right) = 0;
    /// 8, 9: the first argument is not sent.
    virtual int SetCameraGain(unsigned int eye, unsigned short gain) = 0;
    /// 9: the gain the device holds.
    virtual int GetCameraGain(unsigned int eye, unsigned short& gain) = 0;
    /// 10: one image of each eye (one reference each), waiting at most
    /// timeOut milliseconds.
    virtual int GetImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut) = 0;
    /// 11: always 0.
    virtual int GetCoreEye() = 0;
    /// 12: the frame rate, frames per second (1 to 65535).
    virtual int SetFrameRate(unsigned short rate) = 0;
    /// 13: the frame rate the device holds, frames per second.
    virtual int GetFrameRate(unsigned short& rate) = 0;
    /// 14: the 16 doubles of the 4x4 reprojection matrix, row by row.
    virtual int GetQMatrix(double* matrix) = 0;
    /// 15: not supported (-80000).
    virtual int SetQMatrix(double* matrix) = 0;
    /// 16: does nothing.
    virtual void ChangeEtherInfo(unsigned char* info) = 0;
    /// 17 to 19: not supported (-80000).
    virtual int WriteSerialNum(unsigned char* serial) = 0;
    /// 18: not supported (-80000).
    virtual int WriteDeviceID(char* id) = 0;
    /// 19: not supported (-80000).
    virtual int WriteMACAddress(unsigned char* mac) = 0;
    /// 20: whether the device answers its status request.
    virtual bool CheckOnline() = 0;
    /// 21: reconnects a broken link (0 when the link is intact).
    virtual int Reconnect() = 0;
};
