// CKoPlaybackDevice: a device that plays a recording (tarsa/record/playback.h).
//
// A playback thread (made through the base runtime library, like the
// receive thread of a live device) runs while continuous detection or
// capture runs. It reads the recording chunk by chunk, paces the frames, and
// hands each frame to the same steps a live device's receive thread takes:
// a continuous result (5, 6, 4) becomes a result object queued for
// GetAutoDetectResult or a laser block for the data callback, an image frame
// (6, 2, 4) the latest capture image, the object notices (5, 18, 4) and
// (5, 19, 4) calls of the device callback and the notify sink. Other frames
// (the replies to the recording host's commands) are passed over.
//
// Locks: the detect lock guards the queue, the data callback and the regions;
// the image lock the image block; the pace lock the position, the step
// credits and the seek request; the callback lock is held while the device
// callback runs. None is held while another is taken, and none while a host
// callback runs, except the detect lock around the data callback and the
// callback lock around the device callback (so that clearing either waits
// for a call in progress, as on a live device).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "device/timestamp_converter.h"
#include "record/recording_reader.h"
#include "stream/result_ring.h"
#include "tarsa/base/kernel.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/record/playback.h"
#include "tarsa/results/detect_factory.h"

class CKoPackageParser;

class CKoPlaybackDevice : public IKoTarsaDevice, public IKoTarsaDataExInterface, public IKoPlaybackControl {
public:
    static int CreateInstance(char const* path, SKoPlaybackOptions const* options, IKoSurfacePool* surfacePool,
                              IKoRandomMemBlockPool* memPool, IKoDevice** device);

    // ---- IKoDevice ---------------------------------------------------------
    unsigned int GetDeviceType() override;
    SKoNLTarsaDeviceInfoEx* GetDeviceInfo() override;
    int Open(void* parameter) override;
    void Close() override;
    bool IsOpen() override;
    void Uninstall() override;
    void SetNotify(IKoDeviceNotify* notify) override;
    void RegisterListener(IKoDeviceListener* listener) override;
    unsigned int GetDeviceCap() override;
    void GetResolution(SKoVideoResolution& resolution) override;
    void LockDevice() override;
    void UnLockDevice() override;
    int ReadData(EKoOpDataType type, unsigned char* buffer, unsigned int capacity, unsigned int* size) override;
    int WriteData(EKoOpDataType type, unsigned char const* data, unsigned int length) override;
    int ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length) override;
    int WriteCustomData(unsigned int offset, unsigned char const* data, unsigned int length) override;
    void QueryAlgoDataRange(unsigned int& first, unsigned int& second) override;

    // ---- IKoEyeDevice ------------------------------------------------------
    int GetVersion(SKoNLVersionInfo& version) override;
    int EnableDenoise(unsigned char enable) override;
    bool IsEnableDenoise() override;
    int SetExpose(EKoNLExposeMode mode, unsigned int value) override;
    int GetExpose(EKoNLExposeMode& mode, unsigned int& value) override;
    int SetDetectROI(SKoNLROIRect const& left, SKoNLROIRect const& right) override;
    int GetDetectROI(SKoNLROIRect& left, SKoNLROIRect& right) override;
    int SetCameraGain(unsigned int eye, unsigned short gain) override;
    int GetCameraGain(unsigned int eye, unsigned short& gain) override;
    int GetImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut) override;
    int GetCoreEye() override;
    int SetFrameRate(unsigned short rate) override;
    int GetFrameRate(unsigned short& rate) override;
    int GetQMatrix(double* matrix) override;
    int SetQMatrix(double* matrix) override;
    void ChangeEtherInfo(unsigned char* info) override;
    int WriteSerialNum(unsigned char* serial) override;
    int WriteDeviceID(char* id) override;
    int WriteMACAddress(unsigned char* mac) override;
    bool CheckOnline() override;
    int Reconnect() override;

    // ---- IKoTarsaDetectDevice ----------------------------------------------
    int ExecuteCmd(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool flag,
                   unsigned int timeOut) override;
    int RequestData(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                    SKoTarsaNotifyData& reply) override;

    // ---- IKoTarsaDevice ----------------------------------------------------
    bool IsReady() override;
    int Detect(unsigned char* data, int length, IKoDetectResult** result) override;
    int DetectLaser(IKoLaserEyeResultBlock** block) override;
    int SetTransImageQuality(EKoNLImageCompress quality) override;
    EKoNLImageCompress GetTransImageQuality() override;
    EKoDeviceSystemStatus GetSystemStatus() override;
    int SetDebugCode(double code) override;
    int SetLogType(unsigned int type) override;
    int GetRebarResult(SKoRebarResult& result) override;
    int SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length) override;
    int EnableAWB(unsigned char enable) override;
    int IsEnableAWB(unsigned char& enable) override;
    int EnableAcc(unsigned char enable) override;
    int EnableDynamicROI(unsigned char enable) override;
    int EnableTransPicMode(unsigned char enable) override;
    int IsEnableTransPicMode(int* status) override;
    int StartCapture() override;
    int GetCaptureImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut) override;
    int StopCapture() override;
    int StartDetect(unsigned int reserved) override;
    int GetAutoDetectResult(IKoDetectResult** result, unsigned int timeOut) override;
    int StopDetect() override;
    bool IsAutoDetecting() override;
    int PreAutoDetect() override;
    int BeginGetAutoDetect(IKoEyeDeviceDataCallBack* callBack, IKoSignal** signal) override;
    int GetAutoDetectBlock(IKoLaserEyeResultBlock** block, unsigned int timeOut) override;
    int EndGetAutoDetect() override;
    int SetTriggerMode(unsigned int mode) override;
    int GetTriggerMode(unsigned int& mode) override;
    int Set3DModelDetectDistance(int minimum, int maximum) override;
    int Set3DModelThres(double first, double second, double third) override;
    int Set3DModelMinSide(int side) override;
    int Set3DModelData(SKoNL3DObjectDesc* objects, int count) override;
    int SetDetectMode(unsigned int mode) override;
    int SetDetectThres(int first, int second) override;
    int GetDetectThres(int& first, int& second) override;
    int EnableEyeROI(bool enable) override;
    int IsEnableEyeROI(bool& enable) override;
    int EnableEdgeImage(bool enable) override;
    int IsEnableEdgeImage(bool& enable) override;
    int SetExposeThres(EKoExposeThresType type, unsigned int value) override;
    int GetExposeThres(EKoExposeThresType& type, unsigned int& value) override;
    int ConfigEyeNetWork(unsigned char const* address, unsigned char const* value,
                         unsigned char const* gateway) override;
    int GetConfigEyeNetWork(unsigned char* address, unsigned char* value, unsigned char* gateway) override;
    int SetNetWorkAdapter(unsigned int adapter, unsigned char const* address) override;
    int GetNetWorkAdapter(unsigned int adapter, unsigned char* address) override;
    int ConfigThridNetWorkInfo(unsigned char* address, unsigned int port, bool transImage) override;
    int GetConfigThridNetWorkInfo(unsigned char* address, unsigned int& port, bool& transImage) override;
    int ConfigWifiInfo(char const* first, char const* second, unsigned char const* mac, char const* fourth) override;
    int GetConfigWifiInfo(char* first, char* second, unsigned char* mac, char* fourth) override;
    int RenameDeviceName(char* name) override;
    int EnableEnhancedDetection(unsigned char enable) override;
    int IsEnableEnhancedDetection(int* status) override;
    int EnableLowLevelLaserDetect(unsigned char enable) override;
    int IsEnableLowLevelLaserDetect(int* status) override;
    int SetGap(unsigned int gap) override;
    int GetGap(int* status) override;
    int EnableFlashLight(unsigned char enable) override;
    int SetCallBack(IKoTarsaDeviceCallBack* callBack) override;
    int SetRobotCalibParam(double* param) override;
    int GetRobotCalibParam(double* param) override;
    int SetLaserDetectMode(unsigned char mode) override;
    int SetDetectObjectCount(unsigned int count) override;
    unsigned int GetFixDisparity() override;

    // ---- IKoTarsaDataExInterface -------------------------------------------
    int ReadAlgoInfo(SKoEyeInnerAlgoLibInfo* records, unsigned int* count) override;
    int ReadAlgoData(char const* name, unsigned char* buffer, unsigned int& size) override;
    int WriteMultiEyeData(unsigned char* data, unsigned int length) override;
    int ReadMultiEyeData(unsigned char* buffer, unsigned int& size) override;

    // ---- IKoPlaybackControl -------------------------------------------------
    int Step(unsigned int frames) override;
    int SeekFrame(uint64_t frame) override;
    int SeekTime(int64_t monoNs) override;
    int GetState(SKoPlaybackState& state) override;
    bool WaitFinished(unsigned int milliseconds) override;

    CKoRecordingReader const& Reader() const { return *m_pReader; }

private:
    CKoPlaybackDevice();
    ~CKoPlaybackDevice() override;
    int _Init(char const* path, SKoPlaybackOptions const* options, IKoSurfacePool* surfacePool,
              IKoRandomMemBlockPool* memPool);

    enum class EMode { kIdle, kDetect, kCapture };
    // Starts the playback thread for a detection or a capture.
    int _StartPlaying(EMode mode);
    void _StopPlaying();
    static unsigned int _ThreadProc(void* user, IKoEvent* stopEvent);
    void _PlayLoop();
    // Waits until the frame may be played (false: stop or seek).
    bool _Pace(SKoRecordingChunkFrames::SKoFrame const& frame);
    void _Dispatch(uint8_t const* bytes, uint32_t length);
    void _OnResult(IKoMemBlock* block);
    void _OnImage(IKoMemBlock* block);
    void _OnNotice(IKoMemBlock* block, unsigned int code, unsigned int work);
    void _NotifyHost(unsigned int code);
    void _DropQueue();
    // A recorded setting of 32-bit words (c_nKoRecordingNotRecorded when absent).
    int _Setting(uint32_t key, uint32_t* words, size_t count) const;

    std::unique_ptr<CKoRecordingReader> m_pReader;
    SKoPlaybackOptions m_Options{};
    SKoNLTarsaDeviceInfoEx m_DeviceInfo;
    SKoNLVersionInfo m_Version;
    IKoSurfacePool* m_pSurfacePool = nullptr;        // one reference
    IKoRandomMemBlockPool* m_pMemBlockPool = nullptr;  // one reference
    IKoDetectFactory* m_pDetectFactory = nullptr;    // owned
    CKoPackageParser* m_pPackageParser = nullptr;    // owned
    IKoEvent* m_pResultEvent = nullptr;              // owned, manual reset
    IKoEvent* m_pImageEvent = nullptr;               // owned, manual reset
    IKoThread* m_pThread = nullptr;                  // owned while playing
    std::recursive_mutex m_DeviceLock;               // hosts only (LockDevice)
    std::mutex m_ControlLock;                        // start/stop of the playback thread
    std::atomic<bool> m_bOpen{false};
    std::atomic<int> m_eMode{0};                     // EMode
    std::atomic<bool> m_bStopRequested{false};

    std::mutex m_NotifyLock;
    IKoDeviceNotify* m_pNotify = nullptr;            // one reference
    std::atomic<IKoTarsaDeviceCallBack*> m_pCallBack{nullptr};
    // Held while the device callback runs, so SetCallBack waits for a call
    // in progress; the thread running it is kept, so SetCallBack called from
    // inside the call does not wait for the lock its own thread holds.
    std::mutex m_CallBackLock;
    std::atomic<std::thread::id> m_CallBackThread{std::thread::id()};

    std::mutex m_DetectLock;
    CKoResultRing m_ResultQueue;                     // one reference each (the network device's ring)
    std::atomic<int32_t> m_nQueuedCount{0};
    IKoEyeDeviceDataCallBack* m_pDataCallBack = nullptr;
    uint32_t m_nDetectType;

    std::mutex m_ImageLock;
    IKoMemBlock* m_pImageBlock = nullptr;

    // The playback thread's own state (touched by it alone while it runs).
    CKoTimeStampConverter m_TimeStamp;
    SKoRecordingChunkFrames m_Chunk;
    size_t m_nChunk = 0;        // chunk of m_Chunk
    size_t m_nInChunk = 0;      // next frame in m_Chunk
    bool m_bChunkLoaded = false;
    bool m_bHavePaceBase = false;
    int64_t m_nPaceBaseRecorded = 0;
    std::chrono::steady_clock::time_point m_PaceBaseStart;

    std::mutex m_PaceLock;
    std::condition_variable m_PaceWake;
    uint64_t m_nCredits = 0;             // stepped pacing
    bool m_bSeek = false;
    uint64_t m_nSeekFrame = 0;
    uint64_t m_nNextFrame = 0;
    uint64_t m_nPlayed = 0;
    uint64_t m_nLoops = 0;
    bool m_bFinished = false;
};
