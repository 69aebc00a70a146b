/// @file
/// The Tarsa device: IKoTarsaDetectDevice, IKoTarsaDevice,
/// IKoTarsaDataExInterface and the exported creators.
///
/// A host creates a device from an information record that discovery filled
/// (or that it built), opens it and drives it with synchronous operations:
/// each one sends one or a few commands and blocks until the device has
/// answered. The order of the virtual operations is the binary contract with
/// hosts and detectors: never reorder, insert or remove one.
#pragma once

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/device.h"
#include "tarsa/protocol/command.h"

class IKoDetectResult;
class IKoLaserEyeResultBlock;
struct SKoRebarResult;

/// Command execution of a device, the part detector objects use.
///
/// Both operations block the calling thread until the device's end-of-execution
/// frame arrived and return its status: 0, the device's own code (for example
/// c_nKoDeviceBusy), c_nKoTimeOut when the device fell silent for the time-out,
/// c_nKoLinkLost when the link broke and the one reconnect failed,
/// c_nKoConnectFailed or c_nKoConnectTimedOut when that reconnect could not
/// connect, or c_nKoLinkWaitTimedOut when the time-out ran out while another
/// command held the device (this one was not sent). One command runs at a
/// time per device; other threads calling meanwhile wait their turn, each out
/// of its own time-out, which counts from its call.
class TARSA_INTERFACE IKoTarsaDetectDevice : public IKoEyeDevice {
public:
    /// 1: executes one catalogue command synchronously. data/length is the
    /// payload (null and 0 for none); the flag has no effect; timeOut is in
    /// milliseconds; 0xFFFFFFFF, which every operation of the device passes,
    /// stands for the device's command time-out (IKoTarsaLinkInterface,
    /// tarsa/device/link.h: 10000 ms of silence unless set, infinite only
    /// when set so).
    virtual int ExecuteCmd(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool flag,
                           unsigned int timeOut) = 0;
    /// 2: ExecuteCmd, then a copy of the 648-byte reply buffer on success.
    virtual int RequestData(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                            SKoTarsaNotifyData& reply) = 0;
};

/// The host's object for one Tarsa device (made by KoCreateTarsaDevice).
///
/// Ownership: the creator's output holds one reference; results, blocks and
/// images the operations hand out carry one reference for the caller, who
/// gives it back with KoSafeRelease (results return to their pool).
///
/// Threading: every operation may be called from any thread; commands are
/// serialised per device. Results of continuous detection and capture are
/// decoded on the device's receive thread and queued; callbacks
/// (IKoEyeDeviceDataCallBack, IKoTarsaDeviceCallBack) run on that thread and
/// must not block it.
///
/// Status codes: operations returning int give 0 or a status (tarsa/status.h,
/// KoStatusText names each): the device's own codes, c_nKoTimeOut,
/// c_nKoLinkLost, c_nKoConnectFailed, c_nKoConnectTimedOut and
/// c_nKoLinkWaitTimedOut as for ExecuteCmd, and
/// c_nKoAutoDetecting from the operations refused while continuous detection
/// or capture runs.
///
/// Units: coordinates in millimetres, image positions in pixels, time-outs in
/// milliseconds. Time stamps of results are the device's stamps made monotonic:
/// microseconds of the device's clock (for the models with a known tick;
/// otherwise the tick count times one million), counted from the device's own
/// counter, not the host's clock; they restart with every StartDetect.
class TARSA_INTERFACE IKoTarsaDevice : public IKoTarsaDetectDevice {
public:
    virtual bool IsReady() = 0;  ///< 1: always false
    /// 2 to 3: single detection, as a result object or a laser result block
    /// (one reference for the caller; null when no result arrived).
    virtual int Detect(unsigned char* data, int length, IKoDetectResult** result) = 0;
    /// 3: single laser detection into a laser result block (decoded when asked);
    /// 0 or the status of the detection command.
    virtual int DetectLaser(IKoLaserEyeResultBlock** block) = 0;
    virtual int SetTransImageQuality(EKoNLImageCompress quality) = 0;  ///< 4
    virtual EKoNLImageCompress GetTransImageQuality() = 0;             ///< 5
    virtual EKoDeviceSystemStatus GetSystemStatus() = 0;               ///< 6: cached status word
    virtual int SetDebugCode(double code) = 0;                         ///< 7
    virtual int SetLogType(unsigned int type) = 0;                     ///< 8
    virtual int GetRebarResult(SKoRebarResult& result) = 0;            ///< 9
    virtual int SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length) = 0;  ///< 10
    virtual int EnableAWB(unsigned char enable) = 0;                   ///< 11
    virtual int IsEnableAWB(unsigned char& enable) = 0;                ///< 12
    virtual int EnableAcc(unsigned char enable) = 0;                   ///< 13
    virtual int EnableDynamicROI(unsigned char enable) = 0;            ///< 14
    virtual int EnableTransPicMode(unsigned char enable) = 0;          ///< 15
    virtual int IsEnableTransPicMode(int* status) = 0;                 ///< 16: the flag; status to *status
    /// 17 to 19: capture (streamed images; the latest one is taken).
    virtual int StartCapture() = 0;
    /// 18: the latest captured pair of eye images (one reference each), waiting
    /// at most timeOut milliseconds; c_nKoNotCapturing without a capture,
    /// c_nKoTimeOut when no image arrived.
    virtual int GetCaptureImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut) = 0;
    /// 19: ends the capture; the status of the stop command, which waits at
    /// most the stop time-out in all (tarsa/device/link.h): c_nKoTimeOut or
    /// c_nKoLinkWaitTimedOut when the device did not confirm it in time.
    virtual int StopCapture() = 0;
    /// 20 to 27: continuous detection.
    virtual int StartDetect(unsigned int reserved) = 0;
    /// 21: the oldest queued result (one reference for the caller), waiting at
    /// most timeOut milliseconds; c_nKoResultQueueEmpty when none came. While
    /// the queue is empty the calling thread reads the connection itself
    /// (when no other thread does), so the next result is made on it: no
    /// hand-over from the receive thread. A data callback still runs on the
    /// receive thread only; a device notice a stream frame raises (a
    /// time-stamp jump, a stream resumed after an outage) may come on it.
    virtual int GetAutoDetectResult(IKoDetectResult** result, unsigned int timeOut) = 0;
    /// 22: ends continuous detection; queued results stay to be taken. Waits
    /// at most the stop time-out in all (tarsa/device/link.h), whatever the
    /// device does: c_nKoTimeOut or c_nKoLinkWaitTimedOut when the device did
    /// not confirm the stop in time (detection then counts as running).
    virtual int StopDetect() = 0;
    /// 23: whether continuous detection or capture runs.
    virtual bool IsAutoDetecting() = 0;
    /// 24: returns 0; nothing to prepare.
    virtual int PreAutoDetect() = 0;
    /// 25: continuous detection delivering laser result blocks to callBack on
    /// the receive thread (no reference taken on it; it must outlive
    /// EndGetAutoDetect). The signal output is not written.
    virtual int BeginGetAutoDetect(IKoEyeDeviceDataCallBack* callBack, IKoSignal** signal) = 0;
    /// 26: returns 0 and writes nothing (blocks go to the callback).
    virtual int GetAutoDetectBlock(IKoLaserEyeResultBlock** block, unsigned int timeOut) = 0;
    /// 27: StopDetect, then forgets the callback whatever the stop's status;
    /// once it returns, no call of the callback runs. Bounded as StopDetect
    /// (plus a callback call in progress); called from inside the callback it
    /// does not wait for that call.
    virtual int EndGetAutoDetect() = 0;
    virtual int SetTriggerMode(unsigned int mode) = 0;                 ///< 28
    virtual int GetTriggerMode(unsigned int& mode) = 0;                ///< 29
    /// 30 to 33: 3D model detection.
    virtual int Set3DModelDetectDistance(int minimum, int maximum) = 0;
    /// 31: the three thresholds of the 3D model detection.
    virtual int Set3DModelThres(double first, double second, double third) = 0;
    /// 32: the smallest side of a model object, millimetres.
    virtual int Set3DModelMinSide(int side) = 0;
    /// 33: the model objects to look for (count records, copied).
    virtual int Set3DModelData(SKoNL3DObjectDesc* objects, int count) = 0;
    virtual int SetDetectMode(unsigned int mode) = 0;                  ///< 34
    virtual int SetDetectThres(int first, int second) = 0;             ///< 35
    virtual int GetDetectThres(int& first, int& second) = 0;           ///< 36
    virtual int EnableEyeROI(bool enable) = 0;                         ///< 37
    virtual int IsEnableEyeROI(bool& enable) = 0;                      ///< 38
    virtual int EnableEdgeImage(bool enable) = 0;                      ///< 39
    virtual int IsEnableEdgeImage(bool& enable) = 0;                   ///< 40
    virtual int SetExposeThres(EKoExposeThresType type, unsigned int value) = 0;    ///< 41
    virtual int GetExposeThres(EKoExposeThresType& type, unsigned int& value) = 0;  ///< 42
    /// 43 to 51: network and identity. Addresses are 4 bytes, first number
    /// first; 6-byte values are passed through.
    virtual int ConfigEyeNetWork(unsigned char const* address, unsigned char const* value,
                                 unsigned char const* gateway) = 0;
    /// 44: the wired configuration the device holds (4, 6 and 4 bytes).
    virtual int GetConfigEyeNetWork(unsigned char* address, unsigned char* value, unsigned char* gateway) = 0;
    /// 45: the address of a further network adapter of the device.
    virtual int SetNetWorkAdapter(unsigned int adapter, unsigned char const* address) = 0;
    /// 46: reads that address back.
    virtual int GetNetWorkAdapter(unsigned int adapter, unsigned char* address) = 0;
    /// 47: the third-party server the device reports to, its port and whether
    /// images go there too.
    virtual int ConfigThridNetWorkInfo(unsigned char* address, unsigned int port, bool transImage) = 0;
    /// 48: reads the third-party server configuration back.
    virtual int GetConfigThridNetWorkInfo(unsigned char* address, unsigned int& port, bool& transImage) = 0;
    /// 49: the Wi-Fi entry: name, password, MAC and security texts. The
    /// password is sent to the device and never logged.
    virtual int ConfigWifiInfo(char const* first, char const* second, unsigned char const* mac,
                               char const* fourth) = 0;
    /// 50: the Wi-Fi entry the device holds (its own service entry skipped).
    virtual int GetConfigWifiInfo(char* first, char* second, unsigned char* mac, char* fourth) = 0;
    /// 51: the device's name (zero-terminated text).
    virtual int RenameDeviceName(char* name) = 0;
    virtual int EnableEnhancedDetection(unsigned char enable) = 0;     ///< 52
    virtual int IsEnableEnhancedDetection(int* status) = 0;            ///< 53
    virtual int EnableLowLevelLaserDetect(unsigned char enable) = 0;   ///< 54
    virtual int IsEnableLowLevelLaserDetect(int* status) = 0;          ///< 55
    virtual int SetGap(unsigned int gap) = 0;                          ///< 56
    virtual int GetGap(int* status) = 0;                               ///< 57: the gap; status to *status
    virtual int EnableFlashLight(unsigned char enable) = 0;            ///< 58: not supported
    /// 59: no reference taken. On a network device it returns once no call of
    /// the old callback runs (the host may free it then); called from inside
    /// a callback it does not wait, and the old callback is not called after
    /// that call.
    virtual int SetCallBack(IKoTarsaDeviceCallBack* callBack) = 0;
    virtual int SetRobotCalibParam(double* param) = 0;                 ///< 60: 16 doubles
    virtual int GetRobotCalibParam(double* param) = 0;                 ///< 61: 16 doubles
    virtual int SetLaserDetectMode(unsigned char mode) = 0;            ///< 62
    virtual int SetDetectObjectCount(unsigned int count) = 0;          ///< 63
    virtual unsigned int GetFixDisparity() = 0;                        ///< 64: read at open
};

/// Algorithm libraries and the multi-eye data area. No base: reach it from a
/// device with dynamic_cast.
class TARSA_INTERFACE IKoTarsaDataExInterface {
public:
    /// 1: copies up to *count records when the device has at least that many;
    /// *count becomes the number of libraries.
    virtual int ReadAlgoInfo(SKoEyeInnerAlgoLibInfo* records, unsigned int* count) = 0;
    /// 2: the data of one library; size receives its length.
    virtual int ReadAlgoData(char const* name, unsigned char* buffer, unsigned int& size) = 0;
    /// 3: writes the multi-eye data area.
    virtual int WriteMultiEyeData(unsigned char* data, unsigned int length) = 0;
    /// 4: reads the multi-eye data area; size receives its length.
    virtual int ReadMultiEyeData(unsigned char* buffer, unsigned int& size) = 0;

protected:
    ~IKoTarsaDataExInterface() = default;
};

/// Creates a device for the record (whose device type must be 1). The device
/// holds a reference to each pool. True when *device holds a new device with
/// one reference; it is not connected yet.
TARSA_EXTERN_C bool KoCreateTarsaDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                        IKoRandomMemBlockPool* memPool, IKoDevice** device);

/// Connects to the device named by the record and makes it restart. Returns
/// the device's status, -69999 when it cannot be reached (-79940 when it did
/// not accept the connection within the default connect time-out), -1 for a refused
/// record.
TARSA_EXTERN_C int KoResetTarsaDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                      IKoRandomMemBlockPool* memPool);

/// Test path: feeds the time stamps of a recorded text file ("Line_<stamp>_...")
/// through the time-stamp conversion, which logs backward or irregular stamps.
/// Returns 0.
TARSA_EXTERN_C int KoTestLaserData(char const* path);
