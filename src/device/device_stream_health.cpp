// The device's stream health: the counters' interface, the host receive
// times of results and blocks, the result queue's bound and the frame bound
// the receive path believes.
#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cstring>

#include "device/tarsa_device.h"
#include "stream/stream_health_client.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/status.h"

namespace {

// Shorter bounds would refuse the device's ordinary replies.
const uint32_t c_nMinFrameBound = 4096;

int64_t SteadyNs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

int64_t WallNs(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

int CKoTarsaDevice::GetStreamHealth(SKoStreamHealth* health)
{
    if (health == nullptr) {
        return c_nKoInvalidArgument;
    }
    const uint32_t size = health->nSize;
    if (size < offsetof(SKoStreamHealth, bLinkDown)) {
        return c_nKoStreamHealthTooSmall;
    }
    SKoStreamHealth snapshot;
    m_pStreamHealth->Snapshot(snapshot);
    // A host built with an older, shorter record gets its fields only.
    std::memcpy(health, &snapshot, std::min<size_t>(size, sizeof(snapshot)));
    health->nSize = size;
    return c_nKoSuccess;
}

int CKoTarsaDevice::ResetStreamHealth()
{
    m_pStreamHealth->Reset();
    return c_nKoSuccess;
}

int CKoTarsaDevice::GetResultReceiveTime(IKoDetectResult* result, SKoHostReceiveStamp* time)
{
    if (result == nullptr || time == nullptr) {
        return c_nKoInvalidArgument;
    }
    return m_HostTimes.Find(result, result->GetTimeStamp(), result->GetFrameIndex(), *time) ? c_nKoSuccess
                                                                                           : c_nKoHostTimeUnknown;
}

int CKoTarsaDevice::GetBlockReceiveTime(IKoLaserEyeResultBlock* block, SKoHostReceiveStamp* time)
{
    if (block == nullptr || time == nullptr) {
        return c_nKoInvalidArgument;
    }
    return m_HostTimes.Find(block, block->GetTimeStamp(), block->GetFrameIndex(), *time) ? c_nKoSuccess
                                                                                        : c_nKoHostTimeUnknown;
}

int CKoTarsaDevice::SetResultQueueLimit(unsigned int limit, EKoResultQueuePolicy policy)
{
    return m_QueueLimit.Set(limit, policy) ? c_nKoSuccess : c_nKoInvalidArgument;
}

int CKoTarsaDevice::GetResultQueueLimit(unsigned int* limit, EKoResultQueuePolicy* policy)
{
    if (limit == nullptr || policy == nullptr) {
        return c_nKoInvalidArgument;
    }
    *limit = m_QueueLimit.Limit();
    *policy = m_QueueLimit.Policy();
    return c_nKoSuccess;
}

int CKoTarsaDevice::SetResultQueueByteLimit(uint64_t bytes)
{
    m_QueueLimit.SetBytes(bytes);
    return c_nKoSuccess;
}

uint64_t CKoTarsaDevice::GetResultQueueByteLimit()
{
    return m_QueueLimit.ByteLimit();
}

int CKoTarsaDevice::SetMaxFrameLength(unsigned int bytes)
{
    if (bytes != 0 && bytes < c_nMinFrameBound) {
        return c_nKoInvalidArgument;
    }
    // The link now open takes it from its next frame (its wrapper reads it).
    m_nMaxFrameLength.store(std::min(bytes, c_nKoTCPMaxFrameLength));
    return c_nKoSuccess;
}

unsigned int CKoTarsaDevice::GetMaxFrameLength()
{
    const uint32_t set = m_nMaxFrameLength.load();
    if (set != 0) {
        return set;
    }
    // Twice both eye images at three bytes a pixel (the largest image reply
    // a device sends, uncompressed colour), and 1 MiB for the rest.
    const uint64_t resolution = m_nResolution.load(std::memory_order_relaxed);
    const uint64_t pixels = (resolution >> 32) * (resolution & 0xFFFFFFFFu);
    const uint64_t bound = 2 * 2 * 3 * pixels + (1u << 20);
    return static_cast<unsigned int>(std::min<uint64_t>(std::max<uint64_t>(bound, c_nMinFrameBound),
                                                         c_nKoTCPMaxFrameLength));
}

KoTCPClientWrap CKoTarsaDevice::_StreamHealthWrap()
{
    return CKoStreamHealthClient::MakeWrap(
        m_pStreamHealth, [this] { return GetMaxFrameLength(); },
        [this] { _NotifyHost(c_nKoNotifyStreamResynchronised); });
}

void CKoTarsaDevice::_FileHostTime(void const* object, unsigned long long stamp, unsigned long long index)
{
    const SKoHostReceiveTime now = m_pStreamHealth->CurrentFrameTime();
    SKoHostReceiveStamp entry;
    entry.nSteadyNs = SteadyNs(now.steady);
    entry.nWallNs = WallNs(now.wall);
    entry.nDeviceStamp = stamp;
    entry.nFrameIndex = index;
    m_HostTimes.File(object, entry);
}

void CKoTarsaDevice::_QueueResult(IKoDetectResult* result)
{
    uint32_t dropped = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        dropped = m_QueueLimit.Push(m_ResultQueue, result);  // the queue keeps the reference
        const size_t depth = m_ResultQueue.size();
        wake = depth > 0 && m_ResultWake.HasWaiters();
        m_pStreamHealth->OnQueueChange(depth, m_ResultQueue.bytes(), 0, dropped);
    }
    // After the lock is let go, so the woken host finds it free; and only
    // when a host waits (src/stream/queue_wake.h).
    if (wake) {
        m_ResultWake.NotifyOne();
    }
    // Back to their pools outside the detect lock.
    m_QueueLimit.ReleaseDropped();
}

void CKoTarsaDevice::_DropQueuedResults()
{
    CKoResultRing dropped;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        dropped.swap(m_ResultQueue);
        m_pStreamHealth->OnQueueChange(0, 0, 0, dropped.size());
    }
    // Results go back to their pools outside the lock.
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        IKoDetectResult* result = dropped[i];
        KoSafeRelease(&result);
    }
    // The room goes back to the queue, so the next stream fills it without allocating.
    dropped.clear();
    std::lock_guard<std::mutex> lock(m_DetectLock);
    if (m_ResultQueue.empty() && m_ResultQueue.capacity() < dropped.capacity()) {
        m_ResultQueue.swap(dropped);
    }
}

void CKoTarsaDevice::_PublishResolution()
{
    m_nResolution.store(static_cast<uint64_t>(m_DeviceInfo.nWidth) << 32 | m_DeviceInfo.nHeight,
                        std::memory_order_relaxed);
}

uint32_t CKoTarsaDevice::_ResolutionLongerSide() const
{
    const uint64_t resolution = m_nResolution.load(std::memory_order_relaxed);
    return static_cast<uint32_t>(std::max(resolution >> 32, resolution & 0xFFFFFFFFu));
}
