// The handler map and the reply handlers that copy a small payload into the
// reply buffer or a cache. Each runs on the command transfer's receive thread
// while the command that asked for it is in flight. The replies of the
// settings table's queries take their size from their row (SettingReply).
#include <algorithm>
#include <cstring>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "tarsa/base/log.h"

// The separators keep different triples apart, so (6, 1, 4) becomes "cmd:6-item:1-action:4" and
// cannot be confused with (61, 4, ...).
std::string CKoTarsaDevice::MakeHandlerKey(int group, int item, int action)
{
    // The longest key fits: 18 characters of fixed text, three ints of at most 11 characters each
    // and the terminator make 52 bytes.
    char key[64];
    _kosprintf(key, sizeof(key), "cmd:%d-item:%d-action:%d", group, item, action);
    return key;
}

namespace {

// The handler is a pointer to a member function and needs a device to be called on, so one table
// serves all device objects.
struct SKoHandlerEntry {
    int group, item, action;
    CKoTarsaDevice::KoProcFun handler;
};

}  // namespace

// The one table of reply identities and their handlers.
static SKoHandlerEntry const* HandlerEntries()
{
    // Rows may stand in any order because InitCmdMap sorts its own copy, but a triple may appear
    // once: the lookup stops at one slot and a second row with the same triple would never be told
    // apart. Two triples may share a handler, as (1, 10, 4) and (8, 10, 4) do.
    static const SKoHandlerEntry entries[] = {
        {1, 12, 4, &CKoTarsaDevice::OnCmdGetSysStatus},
        {1, 124, 4, &CKoTarsaDevice::OnCmdGetNetWorkInfo},
        {1, 1, 4, &CKoTarsaDevice::OnInitSystem},
        {1, 10, 4, &CKoTarsaDevice::OnCmdRecvImageResult},
        {1, 11, 4, &CKoTarsaDevice::OnCmdIsEnableDebugMode},
        {1, 129, 4, &CKoTarsaDevice::OnCmdRecvKey},
        {4, 17, 4, &CKoTarsaDevice::OnCmdIsEnableEdgeMode},
        {4, 15, 4, &CKoTarsaDevice::OnCmdIsEnableDenoise},
        {4, 18, 4, &CKoTarsaDevice::OnGetExpose},
        {4, 13, 4, &CKoTarsaDevice::OnGetWhiteBalance},
        {2, 7, 4, &CKoTarsaDevice::OnGetDetectROI},
        {2, 6, 4, &CKoTarsaDevice::OnGetQMatrix},
        {5, 3, 4, &CKoTarsaDevice::OnReturnDetectResult},
        {5, 6, 4, &CKoTarsaDevice::OnCmdRecvAutoDetectResult},
        {5, 7, 4, &CKoTarsaDevice::OnCmdReturnResultCount},
        {125, 125, 4, &CKoTarsaDevice::OnCmdRecvSelfCheckResult},
        {2, 2, 4, &CKoTarsaDevice::OnCmdGetDetectThres},
        {6, 2, 4, &CKoTarsaDevice::OnCmdTransImage},
        {8, 10, 4, &CKoTarsaDevice::OnCmdRecvImageResult},
        {8, 3, 4, &CKoTarsaDevice::OnCmdRecvQMatrixData},
        {7, 11, 4, &CKoTarsaDevice::OnCmdRecvVersion},
        {7, 18, 2, &CKoTarsaDevice::OnCmdIsEnableEyeROI},
        {7, 20, 2, &CKoTarsaDevice::OnCmdGetEyeThresType},
        {7, 22, 2, &CKoTarsaDevice::OnCmdGetEyeThresValue},
        {7, 1, 4, &CKoTarsaDevice::OnCmdGetThirdServerIP},
        {7, 10, 4, &CKoTarsaDevice::OnCmdGetThirdServerPort},
        {7, 3, 4, &CKoTarsaDevice::OnCmdGetThirdTriansImgStatus},
        {7, 5, 4, &CKoTarsaDevice::OnCmdGetWifiInfo},
        {7, 31, 4, &CKoTarsaDevice::OnCmdReadPrivateData},
        {7, 32, 4, &CKoTarsaDevice::OnCmdGetSecondNetWorkAdapter},
        {2, 5, 4, &CKoTarsaDevice::OnCmdGetLaserThres},
        {6, 22, 4, &CKoTarsaDevice::OnCmdGetEnhancedDetection},
        {6, 23, 4, &CKoTarsaDevice::OnCmdGetLowLevelLaserStatus},
        {3, 14, 4, &CKoTarsaDevice::OnCmdGetGap},
        {6, 1, 4, &CKoTarsaDevice::OnCmdGetDetectParam},
        {6, 24, 4, &CKoTarsaDevice::OnCmdGetCircleOutputDetectParam},
        {6, 25, 4, &CKoTarsaDevice::OnCmdGetCircleThirdDetectParam},
        {6, 32, 4, &CKoTarsaDevice::OnCmdGetRobotCalibParam},
        {6, 37, 4, &CKoTarsaDevice::OnCmdGetTriggerMode},
        {6, 38, 4, &CKoTarsaDevice::OnCmdGetAlgoInfo},
        {6, 39, 4, &CKoTarsaDevice::OnCmdGetAlgoData},
        {7, 33, 4, &CKoTarsaDevice::OnCmdGetDetectGangueParam},
        {6, 11, 4, &CKoTarsaDevice::OnCmdIsCalibration},
        {6, 34, 4, &CKoTarsaDevice::OnCmdGetPointInterval},
        {6, 17, 4, &CKoTarsaDevice::OnCmdGetFrameRate},
        {5, 18, 4, &CKoTarsaDevice::OnCmdObjectCome},
        {5, 19, 4, &CKoTarsaDevice::OnCmdObjectLeave},
        {3, 15, 4, &CKoTarsaDevice::OnCmdGetCameraGain},
        {6, 35, 4, &CKoTarsaDevice::OnCmdIsEnableBaseHeight},
        {6, 48, 4, &CKoTarsaDevice::OnCmdGetFlashData},
        {6, 50, 4, &CKoTarsaDevice::OnCmdGetKeyData},
        {6, 52, 4, &CKoTarsaDevice::OnCmdGetKernelData},
        {3, 16, 4, &CKoTarsaDevice::OnCmdGetFixDistance},
    };
    // The array takes its size from its rows while the loops run to c_nHandlerCount. Adding or
    // removing a row without changing the constant stops the build instead of reading past the
    // table or leaving rows out.
    static_assert(sizeof(entries) / sizeof(entries[0]) == CKoTarsaDevice::c_nHandlerCount,
                  "one entry per reply identity");
    return entries;
}

// Counts in the order of the table above, not in the sorted order of m_HandlerIndex. The index
// wraps, so c_nHandlerCount itself gives row 0 again, which is (1, 12, 4).
SKoCommand CKoTarsaDevice::ReplyIdentity(unsigned int index)
{
    SKoHandlerEntry const& e = HandlerEntries()[index % c_nHandlerCount];
    return SKoCommand(e.group, e.item, e.action, 0);
}

namespace {

// Strict order by group, then item, then action: (5, 19, 4) comes before (6, 1, 4) because the
// group decides first. Equal triples give false, which std::sort requires. The sort and the search
// both use this function; if their orders differed, the search would miss entries.
template <typename Slot>
bool SlotBefore(Slot const& slot, int group, int item, int action)
{
    if (slot.group != group) {
        return slot.group < group;
    }
    if (slot.item != item) {
        return slot.item < item;
    }
    return slot.action < action;
}

}  // namespace

// Must have run before a reply can be dispatched. It fills two structures from the same rows: the
// map with text keys and the index that _FindCmdFun searches, so a change of the table reaches
// both.
void CKoTarsaDevice::InitCmdMap()
{
    SKoHandlerEntry const* entries = HandlerEntries();
    for (unsigned int i = 0; i < c_nHandlerCount; ++i) {
        m_mapProcFun[MakeHandlerKey(entries[i].group, entries[i].item, entries[i].action)] = entries[i].handler;
        m_HandlerIndex[i] = SKoHandlerSlot{entries[i].group, entries[i].item, entries[i].action, entries[i].handler};
    }
    // The binary search in _FindCmdFun relies on this order, so it has to come after the loop has
    // filled all slots.
    std::sort(m_HandlerIndex.begin(), m_HandlerIndex.end(), [](SKoHandlerSlot const& a, SKoHandlerSlot const& b) {
        return SlotBefore(a, b.group, b.item, b.action);
    });
}

// Compares the three numbers directly and builds no text key for a received frame. Returns nullptr
// for an identity that is not in the table.
CKoTarsaDevice::KoProcFun CKoTarsaDevice::_FindCmdFun(SKoCommand const& command) const
{
    // Finds the first slot that is not before the wanted triple, which need not be a match: a
    // search for (5, 8, 4) lands on (5, 18, 4), the next one after (5, 7, 4).
    auto it = std::lower_bound(m_HandlerIndex.begin(), m_HandlerIndex.end(), command,
                               [](SKoHandlerSlot const& slot, SKoCommand const& key) {
                                   return SlotBefore(slot, key.nGroup, key.nItem, key.nAction);
                               });
    // The end test comes first because the end iterator must not be dereferenced; the other tests
    // turn down a mere neighbour.
    if (it == m_HandlerIndex.end() || it->group != command.nGroup || it->item != command.nItem ||
        it->action != command.nAction) {
        return nullptr;
    }
    return it->handler;
}

// An identity without a handler is ignored and gives 0, but m_bReplyStored stays as it was, so a
// RequestData waiting for its reply still ends with c_nKoNoReply.
int CKoTarsaDevice::_QueryCmdFun(SKoCommand const& command, SKoProcFunParam* param)
{
    const KoProcFun handler = _FindCmdFun(command);
    if (handler == nullptr) {
        return 0;
    }
    const int r = (this->*handler)(param);
    // The flag is set after the handler has finished writing, and not at all when the handler
    // refused the payload. RequestData clears it before sending and copies m_NotifyData out only
    // if it finds it set.
    if (r == 0) {
        m_bReplyStored.store(true);  // the query waiting for it got its reply
    }
    return r;
}

// Tells whether the handler may run on the thread that waits for the command, which is refused
// where host code would be called. An unknown identity gives true, since _QueryCmdFun does nothing
// for it. A new handler that calls the host back has to be added to these tests.
bool CKoTarsaDevice::CanHandleOnCaller(SKoCommand const& command)
{
    const KoProcFun handler = _FindCmdFun(command);
    // The handlers that hand their frame to the host's device callback.
    if (handler == &CKoTarsaDevice::OnCmdGetDetectParam || handler == &CKoTarsaDevice::OnCmdGetCircleThirdDetectParam ||
        handler == &CKoTarsaDevice::OnCmdObjectCome || handler == &CKoTarsaDevice::OnCmdObjectLeave) {
        return false;
    }
    // A stream's results go to the data callback when one is given.
    if (handler == &CKoTarsaDevice::OnCmdRecvAutoDetectResult) {
        std::lock_guard<std::mutex> lock(m_DataCallBackLock);
        return m_pDataCallBack == nullptr;
    }
    return true;
}

int CKoTarsaDevice::OnTransData(SKoCommand const& command, SKoProcFunParam const& param)
{
    // Handlers take a pointer they may write through, so they get a copy of the parameter block.
    // The payload is not duplicated: pData still points at the caller's bytes, which must stay
    // valid until this call returns.
    SKoProcFunParam copy = param;
    return _QueryCmdFun(command, &copy);
}

// ---- common checks -----------------------------------------------------------

int CKoTarsaDevice::_CheckParam(SKoProcFunParam const* param, bool lengthOk)
{
    // Callers pass lengthOk as false for a null param, so this test has to come before the length
    // test: it gives null its own error code and protects the reads of param below.
    if (param == nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Invalid ParseData");
        return c_nKoInvalidParseData;
    }
    // A positive length with no payload cannot be read either.
    if (!lengthOk || (param->nLength > 0 && param->pData == nullptr)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "ParseData Length Error");
        return c_nKoParseDataLengthError;
    }
    // Zero length with a null payload passes if the caller's rule allows it. A negative length is
    // not caught here; the caller's lengthOk has to exclude it.
    return 0;
}

// Takes the payload whole or not at all. Just exactLength bytes are written, so the rest of szData
// keeps what earlier replies left, and exactLength must not exceed that buffer.
int CKoTarsaDevice::_CopyReply(SKoProcFunParam const* param, int exactLength)
{
    // The argument is evaluated before _CheckParam runs its own null test, so the null check has
    // to be repeated here.
    const int r = _CheckParam(param, param != nullptr && param->nLength == exactLength);
    if (r != 0) {
        return r;
    }
    std::memcpy(m_NotifyData.szData, param->pData, static_cast<size_t>(exactLength));
    return 0;
}

int CKoTarsaDevice::_BoolReply(SKoProcFunParam const* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength == 4);
    if (r != 0) {
        return r;
    }
    // The whole word is tested, not its first byte: the bytes 00 01 00 00 count as set and store
    // 1. The other bytes of szData stay untouched.
    m_NotifyData.szData[0] = KoReadLE32(param->pData) != 0 ? 1 : 0;
    return 0;
}

// ---- handlers without content --------------------------------------------------

int CKoTarsaDevice::OnInitSystem(SKoProcFunParam*) { return 0; }
// The payload is not looked at, so even a null param succeeds. The 0 still makes _QueryCmdFun mark
// the reply as stored, although the buffer did not change.
int CKoTarsaDevice::OnCmdRecvKey(SKoProcFunParam*) { return 0; }
int CKoTarsaDevice::OnCmdRecvSelfCheckResult(SKoProcFunParam*) { return 0; }

// ---- flags: one word, stored as one byte 0/1 --------------------------------------

int CKoTarsaDevice::OnCmdIsEnableDebugMode(SKoProcFunParam* param)
{
    // The row named here decides which length is accepted, whatever the handler is called; this
    // one uses the row of the TransPicMode setting.
    return SettingReply(KoSettingIsEnableTransPicMode, param);
}
int CKoTarsaDevice::OnCmdIsEnableEdgeMode(SKoProcFunParam* param)
{
    return SettingReply(KoSettingIsEnableEdgeImage, param);
}
// Takes its fixed length of 4 from _BoolReply and not from a settings row, as do the calibration
// and base height flags below.
int CKoTarsaDevice::OnCmdIsEnableDenoise(SKoProcFunParam* param) { return _BoolReply(param); }
int CKoTarsaDevice::OnGetWhiteBalance(SKoProcFunParam* param) { return SettingReply(KoSettingIsEnableAWB, param); }
int CKoTarsaDevice::OnCmdIsEnableEyeROI(SKoProcFunParam* param)
{
    return SettingReply(KoSettingIsEnableEyeROI, param);
}
int CKoTarsaDevice::OnCmdGetEnhancedDetection(SKoProcFunParam* param)
{
    return SettingReply(KoSettingIsEnableEnhancedDetection, param);
}
int CKoTarsaDevice::OnCmdGetLowLevelLaserStatus(SKoProcFunParam* param)
{
    return SettingReply(KoSettingIsEnableLowLevelLaserDetect, param);
}
int CKoTarsaDevice::OnCmdIsCalibration(SKoProcFunParam* param) { return _BoolReply(param); }
int CKoTarsaDevice::OnCmdIsEnableBaseHeight(SKoProcFunParam* param) { return _BoolReply(param); }

// ---- fixed-size copies ------------------------------------------------------------

int CKoTarsaDevice::OnGetExpose(SKoProcFunParam* param) { return SettingReply(KoSettingGetExpose, param); }
int CKoTarsaDevice::OnGetDetectROI(SKoProcFunParam* param) { return _CopyReply(param, 32); }
int CKoTarsaDevice::OnGetQMatrix(SKoProcFunParam* param) { return _CopyReply(param, 128); }
int CKoTarsaDevice::OnCmdGetDetectThres(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetDetectThres, param);
}
// Same size and same place in the buffer as OnGetQMatrix, though the reply arrives under (8, 3, 4)
// instead of (2, 6, 4).
int CKoTarsaDevice::OnCmdRecvQMatrixData(SKoProcFunParam* param) { return _CopyReply(param, 128); }
int CKoTarsaDevice::OnCmdGetEyeThresType(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetExposeThresType, param);
}
int CKoTarsaDevice::OnCmdGetEyeThresValue(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetExposeThresValue, param);
}
int CKoTarsaDevice::OnCmdGetThirdServerPort(SKoProcFunParam* param) { return _CopyReply(param, 4); }
// The byte is handed on as received and not reduced to 0 or 1 as _BoolReply would do: a 2 stays a
// 2.
int CKoTarsaDevice::OnCmdGetThirdTriansImgStatus(SKoProcFunParam* param) { return _CopyReply(param, 1); }
// The four bytes are copied in the order they arrived; unlike the cached values below, they are
// not decoded into a number here.
int CKoTarsaDevice::OnCmdGetLaserThres(SKoProcFunParam* param) { return _CopyReply(param, 4); }
int CKoTarsaDevice::OnCmdGetGap(SKoProcFunParam* param) { return SettingReply(KoSettingGetGap, param); }
int CKoTarsaDevice::OnCmdGetCircleOutputDetectParam(SKoProcFunParam* param) { return _CopyReply(param, 12); }
int CKoTarsaDevice::OnCmdGetRobotCalibParam(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetRobotCalibParam, param);
}
int CKoTarsaDevice::OnCmdGetTriggerMode(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetTriggerMode, param);
}
int CKoTarsaDevice::OnCmdGetDetectGangueParam(SKoProcFunParam* param) { return _CopyReply(param, 24); }
int CKoTarsaDevice::OnCmdGetPointInterval(SKoProcFunParam* param) { return _CopyReply(param, 4); }
int CKoTarsaDevice::OnCmdGetFrameRate(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetFrameRate, param);
}
int CKoTarsaDevice::OnCmdGetCameraGain(SKoProcFunParam* param)
{
    return SettingReply(KoSettingGetCameraGain, param);
}

// ---- caches ---------------------------------------------------------------------

int CKoTarsaDevice::OnCmdGetSysStatus(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength == 4);
    if (r != 0) {
        return r;
    }
    // The value goes to this member and not to m_NotifyData, so it has to be read from here once
    // the command has ended.
    m_nSystemStatus.store(KoReadLE32(param->pData));
    return 0;
}

int CKoTarsaDevice::OnCmdGetFixDistance(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength == 4);
    if (r != 0) {
        return r;
    }
    // Kept as the plain received word, with no conversion, and like the system status it leaves
    // the reply buffer alone.
    m_nFixDisparity.store(KoReadLE32(param->pData));
    return 0;
}

// ---- detect parameter replies, also handed to the host's callback ------------------

int CKoTarsaDevice::OnCmdGetDetectParam(SKoProcFunParam* param)
{
    // The length is not fixed for this reply, but an empty one is refused, so the callback below
    // gets at least one byte.
    const int r = _CheckParam(param, param != nullptr && param->nLength > 0);
    if (r != 0) {
        return r;
    }
    // Only the 8-byte form is also kept for the waiting query. A payload of, say, 12 bytes goes to
    // the callback alone and leaves szData as it was.
    if (param->nLength == 8) {
        std::memcpy(m_NotifyData.szData, param->pData, 8);
    }
    // Runs host code on the current thread, which is why CanHandleOnCaller answers false for this
    // handler. The buffer is filled before the call, and the host is given the frame's own bytes
    // with their length.
    _CallDeviceCallBack(c_nKoCallBackDetectParam, param->pData, param->nLength);
    return 0;
}

int CKoTarsaDevice::OnCmdGetCircleThirdDetectParam(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength > 0);
    if (r != 0) {
        return r;
    }
    // The callback is the one way out for this payload: nothing is written to the reply buffer or
    // a cache.
    _CallDeviceCallBack(c_nKoCallBackCircleThirdDetectParam, param->pData, param->nLength);
    return 0;
}
