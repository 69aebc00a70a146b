// CKoTarsaDevice: the host's object for one Tarsa device on the network.
//
// Every operation that talks to the device is one catalogue command executed
// synchronously through the command transfer: the calling thread sends the
// frame and blocks until the device's end-of-execution frame. Replies come
// back on the transfer's receive thread through IKoCmdTransferCallBack; the
// frame's group, item and action select a reply handler in the handler map,
// which stores what the frame carries in the reply buffer or the caches, or
// turns it into result objects.
//
// The operations live in one file per area: lifecycle (device_lifecycle.cpp),
// command execution (device_execute.cpp), reply handlers
// (device_handlers*.cpp), detection and capture (device_detect.cpp),
// settings (device_settings.cpp), network (device_network.cpp), private data
// (device_private_data.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/setting_table.h"
#include "device/timestamp_converter.h"
#include "foundation/ko_ref.h"
#include "foundation/timed_lock.h"
#include "net/tcp_client_factory.h"
#include "net/tcp_link_options.h"
#include "protocol/cmd_transfer_callback.h"
#include "stream/queue_wake.h"
#include "stream/result_queue.h"
#include "stream/result_ring.h"
#include "stream/setting_journal.h"
#include "stream/stream_health.h"
#include "stream/stream_health_times.h"
#include "stream/stream_recovery.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/link.h"
#include "tarsa/device/recovery.h"
#include "tarsa/device/stream_health.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/rebar.h"

class CKoPackageParser;
class CKoTarsaCmdTransfer;

class CKoTarsaDevice : public IKoTarsaDevice,
                       public IKoCmdTransferCallBack,
                       public IKoTarsaDataExInterface,
                       public IKoTarsaStreamHealthInterface,
                       public IKoTarsaRecoveryInterface,
                       public IKoTarsaLinkInterface,
                       public IKoCallerCommandPolicy {
public:
    static bool CreateInstance(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                               IKoRandomMemBlockPool* memPool, IKoDevice** device);
    // Makes the device named by the record restart (command 57).
    static int ResetDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                           IKoRandomMemBlockPool* memPool);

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

    // ---- IKoCmdTransferCallBack (the transfer's receive thread) ------------
    int OnTransData(SKoCommand const& command, SKoProcFunParam const& param) override;
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus status) override;

    // ---- IKoTarsaDataExInterface -------------------------------------------
    int ReadAlgoInfo(SKoEyeInnerAlgoLibInfo* records, unsigned int* count) override;
    int ReadAlgoData(char const* name, unsigned char* buffer, unsigned int& size) override;
    int WriteMultiEyeData(unsigned char* data, unsigned int length) override;
    int ReadMultiEyeData(unsigned char* buffer, unsigned int& size) override;

    // ---- own virtual operations (called through the table) -----------------
    // Reads the detection regions (command 8) into the region cache.
    virtual int _UpdateROIInfo();
    // Command 54 with the widened argument.
    virtual int _SwitchDebugMode(unsigned char mode);
    // Status, regions and Q matrix; stops at the first failure.
    virtual int _UpdateInfo();

    // IKoCallerCommandPolicy: frames whose handler calls no host callback
    // (a stream's results while no data callback is given, replies that only
    // fill the device's caches) may be handled on a host thread that waits
    // for the link. (After the table's own entries: an overrider of a later
    // base's function takes a slot of its own in this class's table.)
    bool CanHandleOnCaller(SKoCommand const& command) override;

    // The handlers registered in the map, and the number of entries.
    typedef int (CKoTarsaDevice::*KoProcFun)(SKoProcFunParam*);
    static constexpr unsigned int c_nHandlerCount = 53;
    // The map key of a frame identity: "cmd:%d-item:%d-action:%d".
    static std::string MakeHandlerKey(int group, int item, int action);
    // The identity of the index-th handler of the map (index below
    // c_nHandlerCount); the fuzz target of the reply handlers walks them.
    static SKoCommand ReplyIdentity(unsigned int index);
    // Leaves an unopened device as a switch to detectType and a started
    // detection (or capture) leave it, without a command: streaming, time
    // stamps reset, the data callback given (null: results go to the queue).
    // Frames handed to OnTransData then take the stream path; the fuzz
    // targets of that path use it.
    void AssumeStreamStarted(uint32_t detectType, IKoEyeDeviceDataCallBack* callBack);

    // Executes the command, repeating it while the device answers busy
    // (-10014), three attempts at most; logs the outcome.
    int _ExecuteCmdBusyRetry(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length);

    // Runs the handler registered for the identity (0 when there is none).
    int _QueryCmdFun(SKoCommand const& command, SKoProcFunParam* param);
    // The handler registered for the identity, or null.
    KoProcFun _FindCmdFun(SKoCommand const& command) const;

    // ---- reply handlers (device_handlers*.cpp unless noted) -----------------
    int OnCmdGetSysStatus(SKoProcFunParam* param);
    int OnCmdGetNetWorkInfo(SKoProcFunParam* param);
    int OnInitSystem(SKoProcFunParam* param);
    int OnCmdRecvImageResult(SKoProcFunParam* param);       // device_detect.cpp
    int OnCmdIsEnableDebugMode(SKoProcFunParam* param);
    int OnCmdRecvKey(SKoProcFunParam* param);
    int OnCmdIsEnableEdgeMode(SKoProcFunParam* param);
    int OnCmdIsEnableDenoise(SKoProcFunParam* param);
    int OnGetExpose(SKoProcFunParam* param);
    int OnGetWhiteBalance(SKoProcFunParam* param);
    int OnGetDetectROI(SKoProcFunParam* param);
    int OnGetQMatrix(SKoProcFunParam* param);
    int OnReturnDetectResult(SKoProcFunParam* param);       // device_detect.cpp
    int OnCmdRecvAutoDetectResult(SKoProcFunParam* param);  // device_detect.cpp
    int OnCmdReturnResultCount(SKoProcFunParam* param);     // device_detect.cpp
    int OnCmdRecvSelfCheckResult(SKoProcFunParam* param);
    int OnCmdGetDetectThres(SKoProcFunParam* param);
    int OnCmdTransImage(SKoProcFunParam* param);            // device_detect.cpp
    int OnCmdRecvQMatrixData(SKoProcFunParam* param);
    int OnCmdRecvVersion(SKoProcFunParam* param);
    int OnCmdIsEnableEyeROI(SKoProcFunParam* param);
    int OnCmdGetEyeThresType(SKoProcFunParam* param);
    int OnCmdGetEyeThresValue(SKoProcFunParam* param);
    int OnCmdGetThirdServerIP(SKoProcFunParam* param);
    int OnCmdGetThirdServerPort(SKoProcFunParam* param);
    int OnCmdGetThirdTriansImgStatus(SKoProcFunParam* param);
    int OnCmdGetWifiInfo(SKoProcFunParam* param);
    int OnCmdReadPrivateData(SKoProcFunParam* param);       // device_private_data.cpp
    int OnCmdGetSecondNetWorkAdapter(SKoProcFunParam* param);
    int OnCmdGetLaserThres(SKoProcFunParam* param);
    int OnCmdGetEnhancedDetection(SKoProcFunParam* param);
    int OnCmdGetLowLevelLaserStatus(SKoProcFunParam* param);
    int OnCmdGetGap(SKoProcFunParam* param);
    int OnCmdGetDetectParam(SKoProcFunParam* param);
    int OnCmdGetCircleOutputDetectParam(SKoProcFunParam* param);
    int OnCmdGetCircleThirdDetectParam(SKoProcFunParam* param);
    int OnCmdGetRobotCalibParam(SKoProcFunParam* param);
    int OnCmdGetTriggerMode(SKoProcFunParam* param);
    int OnCmdGetAlgoInfo(SKoProcFunParam* param);           // device_private_data.cpp
    int OnCmdGetAlgoData(SKoProcFunParam* param);           // device_private_data.cpp
    int OnCmdGetDetectGangueParam(SKoProcFunParam* param);
    int OnCmdIsCalibration(SKoProcFunParam* param);
    int OnCmdGetPointInterval(SKoProcFunParam* param);
    int OnCmdGetFrameRate(SKoProcFunParam* param);
    int OnCmdObjectCome(SKoProcFunParam* param);            // device_detect.cpp
    int OnCmdObjectLeave(SKoProcFunParam* param);           // device_detect.cpp
    int OnCmdGetCameraGain(SKoProcFunParam* param);
    int OnCmdIsEnableBaseHeight(SKoProcFunParam* param);
    int OnCmdGetFlashData(SKoProcFunParam* param);          // device_private_data.cpp
    int OnCmdGetKeyData(SKoProcFunParam* param);            // device_private_data.cpp
    int OnCmdGetKernelData(SKoProcFunParam* param);         // device_private_data.cpp
    int OnCmdGetFixDistance(SKoProcFunParam* param);

    // ---- the link seam (net/tcp_client_factory.h) ---------------------------
    // The factory the device's command transfer gets its TCP clients from
    // (empty: the plain client). It takes effect at the next Open (or the
    // first command after a broken link's reconnect made a new transfer);
    // the transfer of a device already open keeps the factory it was made
    // with. Wrappers stack: SetTCPClientFactory(KoWrapTCPClientFactory(
    // GetTCPClientFactory(), wrap)). Safe from any host thread.
    void SetTCPClientFactory(KoTCPClientFactory factory);
    KoTCPClientFactory GetTCPClientFactory();

    // ---- state that tests and later operations read -----------------------
    SKoTarsaNotifyData const& GetReplyBuffer() const { return m_NotifyData; }
    SKoNLVersionInfo const& GetVersionCache() const { return m_VersionInfo; }
    size_t GetHandlerMapSize() const { return m_mapProcFun.size(); }
    // The blocks the device holds (no reference is added; for inspection).
    struct SKoHeldBlocks {
        IKoMemBlock* pImage;
        IKoMemBlock* pFlash;
        IKoMemBlock* pKey;
        IKoMemBlock* pKernel;
        IKoMemBlock* pAlgo;
    };
    SKoHeldBlocks PeekHeldBlocks()
    {
        SKoHeldBlocks held;
        {
            std::lock_guard<std::mutex> lock(m_ImageLock);
            held.pImage = m_pImageBlock;
        }
        std::lock_guard<std::mutex> lock(m_PrivateDataLock);
        held.pFlash = m_pFlashDataBlock;
        held.pKey = m_pKeyDataBlock;
        held.pKernel = m_pKernelDataBlock;
        held.pAlgo = m_pAlgoDataBlock;
        return held;
    }
    // What the detection path holds (under the detect lock; no reference is
    // added; for inspection).
    struct SKoHeldResults {
        IKoDetectResult* pDetectResult;
        IKoLaserEyeResultBlock* pLaserBlock;
        size_t nQueued;
        bool bDataCallBack;
        uint32_t nDetectType;
    };
    SKoHeldResults PeekHeldResults();
    std::vector<uint8_t> const& GetMatrixData() const { return m_MatrixData; }
    std::vector<uint8_t> const& GetMultiEyeData() const { return m_MultiEyeData; }
    size_t GetAlgoLibCount() const { return m_AlgoLibList.size(); }


    // ---- IKoTarsaStreamHealthInterface (device_stream_health.cpp) -----------
    int GetStreamHealth(SKoStreamHealth* health) override;
    int ResetStreamHealth() override;
    int GetResultReceiveTime(IKoDetectResult* result, SKoHostReceiveStamp* time) override;
    int GetBlockReceiveTime(IKoLaserEyeResultBlock* block, SKoHostReceiveStamp* time) override;
    int SetResultQueueLimit(unsigned int limit, EKoResultQueuePolicy policy) override;
    int GetResultQueueLimit(unsigned int* limit, EKoResultQueuePolicy* policy) override;
    int SetMaxFrameLength(unsigned int bytes) override;
    unsigned int GetMaxFrameLength() override;
    int SetResultQueueByteLimit(uint64_t bytes) override;
    uint64_t GetResultQueueByteLimit() override;
    // The stream counters. Link recovery calls OnLinkLost() when the link
    // breaks while detecting and OnLinkRestored(outage, frames lost) when the
    // stream resumes; both are safe from any thread.
    CKoStreamHealth& StreamHealth() { return *m_pStreamHealth; }

private:
    // The wrap of every TCP client the transfer makes (counts frames, reads
    // the cutter's skips, hands it the frame bound).
    KoTCPClientWrap _StreamHealthWrap();
    // Files the receive time of the frame in hand for a result or block.
    void _FileHostTime(void const* object, unsigned long long stamp, unsigned long long index);
    // Queues a result within the host's bound (receive thread); counts.
    void _QueueResult(IKoDetectResult* result);
    // Empties the result queue (a start of detection, Close); what waited is
    // counted as dropped.
    void _DropQueuedResults();
    // Counters and the current frame's time; shared with the TCP client
    // wrappers (which may outlive a transfer). Its lock is a leaf (level 5
    // of the lock order), taken under any lock.
    std::shared_ptr<CKoStreamHealth> m_pStreamHealth = std::make_shared<CKoStreamHealth>();
    CKoHostTimeTable m_HostTimes;      // own leaf lock
    CKoResultQueueLimit m_QueueLimit;  // pushes under the detect lock (receive thread)
    std::atomic<uint32_t> m_nMaxFrameLength{0};  // 0: from the resolution
    // The eye resolution (width << 32 | height) for the receive threads: Open
    // writes m_DeviceInfo's copy while the new link's receive thread already
    // sizes frames and images from it.
    std::atomic<uint64_t> m_nResolution{0};
    void _PublishResolution();
    uint32_t _ResolutionLongerSide() const;

private:
    CKoTarsaDevice();
    ~CKoTarsaDevice() override;

    bool _Init(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool, IKoRandomMemBlockPool* memPool);
    void InitCmdMap();
    int _InitDevice();
    int _UpdateQMatrix();
    int _ExecuteCmd(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool flag, unsigned int timeOut);
    // A single detection command (1-7-3 of any detection kind): the command's
    // status, or c_nKoNoResultObject when it ended well but its result frame
    // did not come or made no result object.
    int _ExecuteSingleDetection(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool flag,
                                unsigned int timeOut);
    int _ResetDevice();
    // Creates the command transfer for the device's address and registers
    // with it (a transfer left from a broken link is released first).
    int _CreateCmdTransfer();
    void _ReleaseCmdTransfer();
    // The only calls into the command transfer (device_transfer.cpp). A
    // caller holds its own reference (_Transfer) for as long as it uses the
    // transfer, so Close may release the device's reference meanwhile; a
    // null transfer (never opened, or closed) gives -79996 / false.
    KoRef<CKoTarsaCmdTransfer> _Transfer();
    int _TransferSend(CKoTarsaCmdTransfer* transfer, EKoTarsaDeviceCmd cmd, unsigned char* data,
                      unsigned int length, unsigned int timeOut);
    int _TransferReConnect(CKoTarsaCmdTransfer* transfer);
    bool _TransferIsConnect(CKoTarsaCmdTransfer* transfer);
    // Runs the host's device callback (SetCallBack) under the data callback
    // lock, as the data callback runs, so clearing either waits for a call.
    void _CallDeviceCallBack(unsigned int code, void* data, int length);
    void _SwitchRecvMode(bool on);
    void _ProcessTimeStamp(unsigned int stamp, unsigned int frameIndex, unsigned long long& outStamp,
                           unsigned long long& outIndex);
    int _QueryImageData(IKoMemBlock* block, IKoSurface** left, IKoSurface** right);
    void _EncryptData(int start, unsigned char const* in, unsigned char* out, unsigned int length);
    bool _Read3DDataFromTxtFile(char const* path);
    void _NotifyHost(unsigned int code);
    // Replaces a held block with the frame's block (adding a reference).
    static void _KeepMemBlock(IKoMemBlock*& slot, IKoMemBlock* block);
    int _KeepPrivateDataBlock(IKoMemBlock*& slot, SKoProcFunParam* param);

    // ---- the operations of the settings table (device_settings.cpp) ------
    // A setter row sent with its values (checked against the row when built).
    template <EKoSetting S, typename... T>
    int PutSetting(T... values)
    {
        constexpr SKoSettingRow const& row = KoSettingRow(S);
        static_assert(!KoIsSettingQuery(row) && row.nValues == sizeof...(T), "a setter row with these values");
        SKoSettingValue const words[sizeof...(T) + 1] = {SKoSettingValue(values)..., SKoSettingValue(0)};
        return SendSetting(row, words);
    }
    // A query row; the outputs are written only when it succeeds.
    template <EKoSetting S, typename... T>
    int GetSetting(T&... outputs)
    {
        constexpr SKoSettingRow const& row = KoSettingRow(S);
        static_assert(KoIsSettingQuery(row) && row.nValues == sizeof...(T), "a query row with these outputs");
        uint32_t words[sizeof...(T)];
        const int r = QuerySetting(row, words);
        if (r == 0) {
            size_t i = 0;
            ((outputs = static_cast<T>(words[i++])), ...);
        }
        return r;
    }
    // A one-value query that returns its value (0 on failure) and writes its
    // status to the pointer (if not null); while refused it writes nothing.
    int QuerySettingValue(EKoSetting setting, int* status);
    // Whether the row is refused now (continuous detection or capture runs).
    bool IsSettingRefused(EKoSetting setting);
    int SendSetting(SKoSettingRow const& row, SKoSettingValue const* values);
    int SendSettingBytes(SKoSettingRow const& row, unsigned char* payload, unsigned int length);
    int QuerySetting(SKoSettingRow const& row, uint32_t* words);
    int QuerySettingBytes(SKoSettingRow const& row, void* out);
    // The reply handler of a query row: takes exactly the row's reply size.
    int SettingReply(EKoSetting setting, SKoProcFunParam const* param);

    // Handler helpers: the common checks of the copy handlers.
    int _CheckParam(SKoProcFunParam const* param, bool lengthOk);
    int _CopyReply(SKoProcFunParam const* param, int exactLength);
    int _BoolReply(SKoProcFunParam const* param);

    friend int KoTestLaserData(char const* path);

    // Lock order (outermost first; a thread holding one may take only those
    // below it):
    //   1. m_DeviceLock (hosts only, LockDevice) -- held across commands;
    //      then m_CommandLock -- held by the commanding host thread across
    //      one command and the copy of its reply out of the reply buffer;
    //   2. the command transfer's send lock, then its reply lock or its
    //      client lock (never both; protocol/cmd_transfer.h);
    //   3. m_DataCallBackLock -- held while the host's data callback runs, so
    //      the callback may take the locks below (never a command: its reply
    //      would wait behind the callback);
    //   4. m_DetectLock, m_ImageLock, m_PrivateDataLock, m_NotifyLock,
    //      m_ClientFactoryLock, m_TransferLock -- each taken alone, never two
    //      at once, never while the holder waits for a command, never around
    //      host code;
    //   5. the base layer's own locks (pools, events, alarm clock, log):
    //      leaves, taken under any of the above.
    // The receive thread holds no transfer lock while it runs the handlers.

    // Guards the notify sink pointer only: a notification takes its own
    // reference under it and calls the sink outside it, so SetNotify on a
    // host thread cannot free a sink the receive thread is calling.
    std::mutex m_NotifyLock;

    // Fields, in the order of the device's field table.
    std::map<std::string, KoProcFun> m_mapProcFun;          // 1 handler map
    SKoNLTarsaDeviceInfoEx m_DeviceInfo;                    // 2
    CKoTarsaCmdTransfer* m_pCmdTransfer = nullptr;          // 3 one reference; created by Open, transfer lock
    CKoPackageParser* m_pPackageParser = nullptr;           // 4 owned
    std::recursive_mutex m_DeviceLock;                      // 5 hosts only (LockDevice)
    IKoDetectFactory* m_pDetectFactory = nullptr;           // 6 owned
    IKoRandomMemBlockPool* m_pMemBlockPool = nullptr;       // 7 one reference
    IKoSurfacePool* m_pSurfacePool = nullptr;               // 8 one reference
    EKoNLImageCompress m_eTransImageQuality = KoImageCompressMedium;  // 9
    SKoNLVersionInfo m_VersionInfo;                         // 10 mask all ones
    std::atomic<uint32_t> m_nSystemStatus{0};               // 11 EKoDeviceSystemStatus
    IKoDeviceNotify* m_pNotify = nullptr;                   // 12 one reference
    IKoDetectResult* m_pDetectResult = nullptr;             // 13 owned, detect lock
    SKoTarsaNotifyData m_NotifyData;                        // 14 reply buffer
    SKoRebarResult m_RebarResult;                           // 15 detect lock
    std::atomic<bool> m_bStopped{true};                     // 16
    uint32_t m_nDetectType = 0xFFFFFFFFu;                   // 17
    uint32_t m_nEyeType = 0;                                // 18 property word & 0xF00
    uint32_t m_nTimeStampKind = 0;                          // 19 property word & 0xF (as received)
    SKoNLROIRect m_LeftROI;                                 // 20 region cache
    SKoNLROIRect m_RightROI;
    // 21 last raw time stamp, 22 last raw frame index, 23 accumulated ticks,
    // 24 accumulated frame index and 47 nominal stamp interval live in the
    // converter, which also holds the effective time-stamp kind.
    CKoTimeStampConverter m_TimeStamp;
    uint8_t m_bQMatrixCached = 0;                           // 25
    double m_dQMatrix[16];                                  // 26 row by row
    std::vector<uint8_t> m_MatrixData;                      // 27
    uint8_t m_bMatrixDataLoaded = 0;
    std::vector<uint8_t> m_MultiEyeData;                    // 28
    uint8_t m_bMultiEyeDataLoaded = 0;
    std::vector<SKoEyeInnerAlgoLibInfo> m_AlgoLibList;      // 29
    uint8_t m_bAlgoLibListLoaded = 0;
    char m_szAlgoDataName[64];
    IKoMemBlock* m_pAlgoDataBlock = nullptr;                // 30 one reference
    IKoEvent* m_pImageEvent = nullptr;                      // 31 owned
    std::mutex m_ImageLock;                                 // 32
    IKoMemBlock* m_pImageBlock = nullptr;                   // 33 image lock
    std::mutex m_PrivateDataLock;                           // 34
    IKoMemBlock* m_pFlashDataBlock = nullptr;               // 35 private data lock
    IKoMemBlock* m_pKeyDataBlock = nullptr;                 // 36 private data lock
    IKoMemBlock* m_pKernelDataBlock = nullptr;              // 37 private data lock
    std::mutex m_DetectLock;                                // 38
    CKoResultRing m_ResultQueue;                            // 39 one reference each
    // 40 queued count, 41 result event: the ring's own size, and the wake
    // of the hosts waiting for it (its waiters counted under the detect lock).
    CKoQueueWake m_ResultWake;
    uint32_t m_nInitWord = 0;                               // 42
    uint8_t m_bInitialised = 0;                             // 43
    int32_t m_n3DModelMinDistance = 0;                      // 44
    int32_t m_n3DModelMaxDistance = 0;
    double m_d3DModelThres[3] = {0, 0, 0};                  // 45
    int32_t m_n3DModelMinSide = 0;                          // 46
    std::atomic<uint32_t> m_nFixDisparity{0};               // 48
    std::atomic<IKoTarsaDeviceCallBack*> m_pCallBack{nullptr};  // 49 not owned
    IKoLaserEyeResultBlock* m_pLaserBlock = nullptr;        // 50 owned, detect lock
    IKoEyeDeviceDataCallBack* m_pDataCallBack = nullptr;    // 51 not owned, data callback lock
    uint8_t m_bLaserBlockMode = 0;                          // 52 detect lock

    // Not in the field table: what the last single result frame made of its
    // payload (0, or c_nKoNoResultObject when no result object came of it),
    // and how many such frames came, so a single detection knows whether its
    // own frame made a result. Detect lock.
    int32_t m_nSingleResultStatus = 0;
    // Not in the field table: the version texts (mask bits) the last version
    // reply held; the identifier is taken only from a reply that held it.
    uint64_t m_nVersionReplyTexts = 0;
    uint64_t m_nSingleResultFrames = 0;

    // Not in the field table: the link seam.
    std::mutex m_ClientFactoryLock;        // guards m_ClientFactory only, taken alone
    KoTCPClientFactory m_ClientFactory;    // empty: the plain client
    // One command and the reading of its reply at a time per device (level 1
    // above; recursive: a query runs its command through ExecuteCmd).
    CKoRecursiveTimedLock m_CommandLock;
    // Set when a reply handler accepted a frame, cleared by a query before
    // its command is sent: a query without it got no reply of its own.
    std::atomic<bool> m_bReplyStored{false};
    // Guards m_pDataCallBack and is held while it runs (level 3 above), so
    // clearing the callback waits for a call in progress.
    std::mutex m_DataCallBackLock;
    // The thread running a host callback under m_DataCallBackLock (none when
    // no callback runs): SetCallBack called from inside a callback finds its
    // own thread here and does not wait for the lock it already holds.
    std::atomic<std::thread::id> m_CallBackThread{std::thread::id()};
    // Guards the m_pCmdTransfer pointer only (level 4 above): users copy a
    // reference out under it, Close takes the pointer out under it and shuts
    // the transfer down outside it, so Close never waits for a command.
    std::mutex m_TransferLock;

    // ---- IKoTarsaLinkInterface (device_link.cpp) ---------------------------
public:
    int SetConnectTimeOut(unsigned int milliseconds) override;
    unsigned int GetConnectTimeOut() override;
    int SetCommandTimeOut(unsigned int milliseconds) override;
    unsigned int GetCommandTimeOut() override;
    int SetStopTimeOut(unsigned int milliseconds) override;
    unsigned int GetStopTimeOut() override;
    int SetKeepAlive(SKoTarsaKeepAlive const& keepAlive) override;
    int GetKeepAlive(SKoTarsaKeepAlive& keepAlive) override;

private:
    // The connect time-out and keepalive as the TCP client takes them.
    SKoTCPLinkOptions _LinkOptions();
    // Hands the link options to the transfer held, for its reconnects.
    void _PushLinkOptions();
    // The time-out a command runs with: its own, or the command time-out
    // when it was given the infinite one.
    unsigned int _CommandTimeOut(unsigned int requested) const;
    // Takes m_CommandLock within the time-out (counted from now); false
    // (logged) when another command held it all that time.
    bool _LockCommand(std::unique_lock<CKoRecursiveTimedLock>& lock, EKoTarsaDeviceCmd cmd,
                      unsigned int timeOut);

    std::atomic<unsigned int> m_nConnectTimeOutMs{c_nKoDefaultConnectTimeOutMs};
    std::atomic<unsigned int> m_nCommandTimeOutMs{c_nKoDefaultCommandTimeOutMs};
    std::atomic<unsigned int> m_nStopTimeOutMs{c_nKoDefaultStopTimeOutMs};
    std::mutex m_KeepAliveLock;  // guards m_KeepAlive only (level 4 above)
    SKoTarsaKeepAlive m_KeepAlive = c_sKoDefaultKeepAlive;

    // Not in the field table: the handler map's entries sorted by reply
    // identity, filled with the map. Each frame's handler is found here
    // without building the map's text key (an allocation per frame).
    struct SKoHandlerSlot {
        int32_t group;
        int32_t item;
        int32_t action;
        KoProcFun handler;
    };
    std::array<SKoHandlerSlot, c_nHandlerCount> m_HandlerIndex{};

    // ---- link recovery of continuous detection (device_recovery.cpp, stream/) --
public:
    // IKoTarsaRecoveryInterface
    int EnableStreamRecovery(bool enable) override;
    bool IsStreamRecoveryEnabled() override;
    int SetRecoveryBackoff(unsigned int firstDelayMs, unsigned int ceilingMs) override;
    int GetRecoveryBackoff(unsigned int& firstDelayMs, unsigned int& ceilingMs) override;
    int SetStreamWatchdog(unsigned int silenceMs) override;
    unsigned int GetStreamWatchdog() override;
    int GetStreamRecoveryStatus(SKoStreamRecoveryStatus* status) override;
    // The settings the recovery would send again (for inspection).
    std::vector<CKoSettingJournal::SKoEntry> PeekSettingJournal() const { return m_SettingJournal.Entries(); }

private:
    // The hooks the device's operations call (each one line where it sits):
    // a command that ended (_TransferSend; setters are recorded), a stream
    // started (StartDetect) or stopping (StopDetect: true when it met an
    // outage), a result frame (receive thread), a lost-link notice (false:
    // not for the host, the outage was told already), Close and destruction.
    void _RecordSetting(EKoTarsaDeviceCmd cmd, unsigned char const* data, unsigned int length, int status);
    void _OnStreamStarted();
    bool _OnStreamStopping();
    void _OnStreamFrame(uint32_t rawStamp, uint32_t rawIndex);
    bool _OnLinkLostNotice();
    void _EndStreamRecovery();
    // What the recovery's worker does through the device.
    int _ReconnectStream();
    int _ReplayStream();
    int _ReplaySend(EKoTarsaDeviceCmd cmd, std::vector<unsigned char> payload);
    void _BreakStreamLink();
    void _InterruptStreamReplay();
    bool _StreamWatchdogApplies();

    // The setters that succeeded since Open (recovery replays them).
    CKoSettingJournal m_SettingJournal;
    // Set while a stop breaks the link under a replay (its notice is not told).
    std::atomic<bool> m_bInterruptingReplay{false};
    // The health counters hold the link down with no recovery to end it (a stop
    // ended an outage, or the link of a stream was lost with recovery off): the
    // next frame or start tells them the link is back.
    std::atomic<bool> m_bLinkDownUnwatched{false};
    // Last: its worker uses the members above, and is joined before they go.
    CKoStreamRecovery m_StreamRecovery;
};
