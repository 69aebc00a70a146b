// The device side of `tarsactl view`: the data callback keeps only the newest
// laser block (the receive thread never waits on a page) and follows the
// stream's health from every block that arrives; the notify sink counts link
// losses. Frames for the pages are encoded from the newest block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "tarsa/tarsa.h"

namespace tarsactl {

struct ViewHealth {
    unsigned long long arrived = 0;       // blocks received
    unsigned long long points = 0;        // points of those blocks
    unsigned long long droppedByDevice = 0;  // gaps in the frame index (32-bit, wrapping)
    unsigned long long skipped = 0;          // blocks replaced in the slot before a page saw them (not lost: the pages see at most 30 a second)
    unsigned long long timeStampJumps = 0;
    unsigned long long linkLosses = 0;    // work status 4 from the notify sink
    unsigned long long lastFrameIndex = 0;
};

class FrameFeed : public IKoEyeDeviceDataCallBack {
public:
    ~FrameFeed();
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override;

    // The newest block not taken yet (one reference for the caller), or null.
    IKoLaserEyeResultBlock* TakeNewest();
    ViewHealth Health();
    void CountLinkLoss();
    void Reset();

private:
    void _Follow(unsigned long long frameIndex, unsigned long long stamp, int points);

    std::mutex m_lock;
    IKoLaserEyeResultBlock* m_newest = nullptr;
    ViewHealth m_health;
    unsigned long long m_lastStamp = 0;
    unsigned long long m_nominal = 0;
    bool m_restart = false;
};

// Counts link losses for the feed (the device holds a reference while set).
class LinkWatch : public IKoDeviceNotify {
public:
    explicit LinkWatch(FrameFeed& feed) : m_feed(feed) {}
    void OnDeviceNotify(IKoDevice*, unsigned int code) override;

private:
    FrameFeed& m_feed;
};

// Binary frame message of the page (little-endian):
//   "TVF1", u32 flags (1: images follow), u64 frame index, u64 time stamp,
//   u32 point count, then x, z as float32 each (NaN: an undefined point),
//   then for each eye when flag 1: u32 width, u32 height, u32 scale,
//   i32 origin x, i32 origin y, width*height grey bytes (the image reduced by
//   scale so that it is at most maxImageWidth wide).
std::shared_ptr<std::string const> EncodeFrame(IKoLaserEyeResultBlock* block, bool withImages, int maxImageWidth);

}  // namespace tarsactl
