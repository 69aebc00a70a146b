// The scan builder: profiles in order, placed along the travel axis, kept
// as the rows of an organized cloud.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/io/scan_builder.h"

class CKoScanBuilder final : public IKoScanBuilder {
public:
    static bool CreateInstance(SKoScanSettings const& settings, IKoScanBuilder** builder, SKoIoError* error);

    int32_t AddBlock(IKoLaserEyeResultBlock* block, SKoIoError* error) override;
    int32_t AddProfile(SKoNL3DPosition const* points, SKoNL2DPosition const* pixels, uint32_t count,
                       unsigned long long timeStamp, unsigned long long frameIndex, SKoIoError* error) override;
    void GetSummary(SKoScanSummary* summary) override;
    int32_t GetCloud(SKoIoCloud* cloud, SKoIoError* error) override;
    double GetRowTravel(uint32_t row) override;
    unsigned long long GetRowFrameIndex(uint32_t row) override;
    int32_t WriteCloud(char const* path, SKoIoWriteOptions const* options, SKoIoError* error) override;
    int32_t WriteHeightMap(char const* pngPath, char const* jsonPath, char const* previewPath,
                           SKoHeightMapOptions const* options, SKoHeightMapInfo* info, SKoIoError* error) override;

private:
    CKoScanBuilder() = default;
    int32_t _Init(SKoScanSettings const& settings, SKoIoError* error);
    int32_t _Add(SKoNL3DPosition const* points, SKoNL2DPosition const* pixels, uint32_t count,
                 unsigned long long timeStamp, unsigned long long frameIndex, SKoIoError* error);
    void _Widen(uint32_t width);
    void _RefreshView();

    // A row keeps its coordinates (width x 3 floats; empty for a missing
    // row) and, when asked for, its pixels (width x 4).
    struct Row {
        std::vector<float> xyz;
        std::vector<int32_t> pixels;
        double travel;
        unsigned long long frameIndex;
        unsigned long long timeStamp;
    };

    SKoScanSettings m_settings{};
    std::vector<Row> m_rows;
    uint32_t m_width = 0;
    uint32_t m_profiles = 0;
    uint32_t m_missing = 0;
    uint32_t m_refused = 0;
    uint64_t m_points = 0;
    float m_min[3] = {0, 0, 0};
    float m_max[3] = {0, 0, 0};
    // Frame index bookkeeping: the continuous index of the last profile and,
    // for raw indices, the last raw value.
    unsigned long long m_firstIndex = 0;
    unsigned long long m_lastIndex = 0;
    unsigned long long m_lastRaw = 0;
    unsigned long long m_firstStamp = 0;
    // The row pointers GetCloud hands out.
    std::vector<float const*> m_rowXYZ;
    std::vector<int32_t const*> m_rowPixels;
};
