// A simulated device's laser stream recorded through the library's
// recorder while a host takes its results, and the digests of those
// results: what playback must give back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/record/playback.h"
#include "tarsa/record/recorder.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/status.h"
#include "tests/record/record_files.h"
#include "tests/support/sim_device_info.h"

namespace tarsa_test {

using Digest = std::vector<uint8_t>;

// Adds nothing for a null pointer or a zero length. Callers write the count first, so an empty
// list still leaves its mark in the digest.
inline void Append(Digest& d, void const* p, size_t n)
{
    if (p != nullptr && n > 0) {
        auto const* b = static_cast<uint8_t const*>(p);
        d.insert(d.end(), b, b + n);
    }
}

// Copies the value's bytes as they lie in memory, in the machine's byte order and with any
// padding. Use it for plain numbers and enums; a struct with padding could make equal values
// differ.
template <typename T>
inline void AppendValue(Digest& d, T const& v)
{
    Append(d, &v, sizeof(v));
}

inline void AppendSurface(Digest& d, IKoSurface* s)
{
    if (s == nullptr) {
        // Stands where the width would be, so a missing image doesn't give the same digest as an
        // empty one, which begins with width 0.
        AppendValue(d, int32_t(-1));
        return;
    }
    AppendValue(d, s->GetWidth());
    AppendValue(d, s->GetHeight());
    AppendValue(d, s->GetOrigin());
    const int32_t row = s->GetWidth() * s->GetChannels();
    // Goes row by row because rows may be stored further apart than they are wide. The bytes
    // between them are no image data and could differ between a live and a played back surface
    // with equal pixels.
    for (int32_t y = 0; y < s->GetHeight(); ++y) {
        Append(d, s->GetData() + static_cast<size_t>(y) * s->GetStride(), static_cast<size_t>(row));
    }
}

// Everything a host can read from a laser result: kind, stamp, index, every
// point format, and the eye images.
inline Digest ResultDigest(IKoDetectResult* result)
{
    Digest d;
    AppendValue(d, result->GetType());
    AppendValue(d, result->GetTimeStamp());
    AppendValue(d, result->GetFrameIndex());
    // Results of other kinds skip the points and contribute only their type, stamp, index and
    // images.
    if (auto* laser = dynamic_cast<IKoDetectLaserResult*>(result)) {
        for (EKoResultDataType type : {KoResultData3DPosition, KoResultData3DPointF}) {
            int count = 0;
            void* p3 = laser->Get3DResult(type, count);
            AppendValue(d, count);
            // The sizes are fixed here: 32 or 12 bytes per 3D point by format, so two points add
            // 64 or 24 bytes, and 20 or 16 per 2D point below. They must match the library's point
            // structs, or the digest would miss bytes or read past the list.
            Append(d, p3, static_cast<size_t>(count) * (type == KoResultData3DPosition ? 32 : 12));
            // Set back to zero so that the 3D count can't pass for the 2D one if the call leaves
            // it alone.
            count = 0;
            void* p2 = laser->Get2DResult(type, count);
            AppendValue(d, count);
            Append(d, p2, static_cast<size_t>(count) * (type == KoResultData3DPosition ? 20 : 16));
        }
    }
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    result->GetSurface(&left, &right);
    AppendSurface(d, left);
    AppendSurface(d, right);
    // The surfaces came with references of their own, which must be given back, or they would
    // never return to their pool.
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    return d;
}

// Covers less than ResultDigest: the original stamp and index and the position format only, with
// no type and no images. Compare block digests only with other block digests.
inline Digest BlockDigest(IKoLaserEyeResultBlock* block)
{
    Digest d;
    AppendValue(d, block->GetOriTimeStamp());
    AppendValue(d, block->GetOriFrameIndex());
    int count = 0;
    void* p3 = block->Get3DResult(KoResultData3DPosition, count);
    AppendValue(d, count);
    Append(d, p3, static_cast<size_t>(count) * 32);
    count = 0;
    void* p2 = block->Get2DResult(KoResultData3DPosition, count);
    AppendValue(d, count);
    Append(d, p2, static_cast<size_t>(count) * 20);
    return d;
}

// Keeps the digests of the blocks a data callback receives.
class CBlockDigests : public IKoEyeDeviceDataCallBack {
public:
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    // The digest is made inside the callback, so the block need not be kept after it returns. The
    // lock is needed because the test's thread asks for Count while blocks are still coming in.
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        digests.push_back(BlockDigest(block));
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return digests.size();
    }
    std::mutex mutex;
    std::vector<Digest> digests;
};

// Sets up a simulated device with a result stream, records it and plays the file back. Live and
// played back digests are made by the same functions, so a test can compare them directly.
class StreamRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfacePool));
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        m_stream = std::make_unique<tarsasim::ResultStream>(m_sim);
    }
    void TearDown() override
    {
        // The order matters: playback, recorder and device go before the pools that were handed to
        // them, and the stream before the simulator it was built on.
        KoSafeRelease(&m_pPlayback);
        KoSafeRelease(&m_pRecorder);
        KoSafeRelease(&m_pDevice);
        m_stream.reset();
        m_sim.Stop();
        KoSafeRelease(&m_pSurfacePool);
        KoSafeRelease(&m_pMemPool);
    }

    // Records `frames` results of the live stream into `path` while the host
    // takes them; their digests go to m_live.
    void RecordLive(std::string const& path, int frames, bool images, bool compress, bool viaCallBack = false)
    {
        tarsasim::StreamConfig config = m_stream->Config();
        // The stream ends by itself after `frames` results, so what the host takes and what is
        // recorded can be the same set.
        config.maxFrames = static_cast<uint64_t>(frames);
        config.framesPerSecond = 400;
        config.images = images;
        m_stream->Configure(config);
        ASSERT_TRUE(KoCreateTarsaDevice(SimDeviceInfo(m_sim.Address()), m_pSurfacePool, m_pMemPool, &m_pDevice));
        // The recorder is attached before the device is opened and started before detection
        // begins, so that it is in place when the first result arrives.
        ASSERT_EQ(KoCreateTarsaRecorder(m_pDevice, &m_pRecorder), 0);
        uint32_t open[4] = {800, 600, 0, 5};
        ASSERT_EQ(m_pDevice->Open(open), 0);
        auto* tarsa = dynamic_cast<IKoTarsaDevice*>(m_pDevice);
        ASSERT_EQ(tarsa->SwitchDetectType(0, nullptr, 0), 0);
        SKoRecordingOptions options{};
        options.nSize = sizeof(options);
        // The option is phrased the other way round, so asking for compression means leaving it at
        // 0.
        options.bNoCompress = compress ? 0 : 1;
        options.nChunkKBytes = 64;
        ASSERT_EQ(m_pRecorder->Start(path.c_str(), &options), 0);
        if (viaCallBack) {
            ASSERT_EQ(tarsa->BeginGetAutoDetect(&m_liveBlocks, nullptr), 0);
            // Waits at most 500 * 10 ms = 5 s. Running out of time is no failure here; a test
            // using this path should check m_liveBlocks.Count() itself.
            for (int i = 0; i < 500 && m_liveBlocks.Count() < static_cast<size_t>(frames); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(tarsa->EndGetAutoDetect(), 0);
        } else {
            ASSERT_EQ(tarsa->StartDetect(0), 0);
            for (int i = 0; i < frames; ++i) {
                IKoDetectResult* result = nullptr;
                ASSERT_EQ(tarsa->GetAutoDetectResult(&result, 5000), 0) << "live result " << i;
                // The digest is taken before the release, since the result may be cleared or used
                // again as soon as it is let go.
                m_live.push_back(ResultDigest(result));
                KoSafeRelease(&result);
            }
            ASSERT_EQ(tarsa->StopDetect(), 0);
        }
        // Recording stops only after detection has ended, and the statistics are read after that,
        // so they cover the whole recording.
        ASSERT_EQ(m_pRecorder->Stop(), 0);
        m_pRecorder->GetStats(m_stats);
    }

    // Opens a recording as a device in place of any earlier one. The returned pointer is borrowed
    // from m_pPlayback: don't release it, and don't use it after the next Play. It is null when
    // the device couldn't be made.
    IKoTarsaDevice* Play(std::string const& path, uint32_t pacing, bool loop = false)
    {
        // Filled by position: the struct's size, the pacing, the loop flag and a zero. A field
        // added in between would shift the values.
        SKoPlaybackOptions options{sizeof(SKoPlaybackOptions), pacing, loop ? 1u : 0u, 0};
        KoSafeRelease(&m_pPlayback);
        EXPECT_EQ(KoCreatePlaybackDevice(path.c_str(), &options, m_pSurfacePool, m_pMemPool, &m_pPlayback), 0);
        if (m_pPlayback == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(m_pPlayback->Open(nullptr), 0);
        return dynamic_cast<IKoTarsaDevice*>(m_pPlayback);
    }

    // The results of a playback's detection until none comes for `quietMs`.
    std::vector<Digest> TakeAll(IKoTarsaDevice* device, size_t most, unsigned int quietMs = 1500)
    {
        std::vector<Digest> out;
        // `most` bounds the result, which a looping playback needs, as it may never fall quiet.
        while (out.size() < most) {
            IKoDetectResult* result = nullptr;
            // Ends on every status other than 0, not just on a timeout, so a failure shows only as
            // too few results.
            if (device->GetAutoDetectResult(&result, quietMs) != 0) {
                break;
            }
            out.push_back(ResultDigest(result));
            KoSafeRelease(&result);
        }
        return out;
    }

    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoSurfacePool* m_pSurfacePool = nullptr;
    tarsasim::Simulator m_sim;
    std::unique_ptr<tarsasim::ResultStream> m_stream;
    IKoDevice* m_pDevice = nullptr;
    IKoTarsaRecorder* m_pRecorder = nullptr;
    IKoDevice* m_pPlayback = nullptr;
    // Filled when RecordLive polls for results; with viaCallBack the digests go to m_liveBlocks
    // and this stays empty.
    std::vector<Digest> m_live;
    CBlockDigests m_liveBlocks;
    SKoRecordingStats m_stats{};
};

}  // namespace tarsa_test
