/*
 * Collects laser profiles into a scan, one row per profile, and moves each along y by its travel.
 * AddBlock unpacks a device result and passes it to AddProfile, which counts refusals and leaves
 * the work to _Add. _Add places the row by frame index, step or time stamp and fills skipped
 * frames with empty rows. GetCloud exposes the rows through a pointer table, and both WriteCloud
 * and WriteHeightMap go through it.
 */
#include "io/scan_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "io/height_map_writer.h"
#include "io/io_error.h"

using tarsa_io::Fail;
using tarsa_io::Succeed;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The finite test also refuses NaN and infinity, which may come from a caller's own division.
bool PositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

// Names the placement for the sidecar JSON. The default can stand for speed because _Init refuses
// unknown placements.
char const* PlacementName(uint32_t placement)
{
    switch (placement) {
    case KoScanPlaceFrameIndex: return "frame_index";
    case KoScanPlaceStep: return "step";
    default: return "speed";
    }
}

}  // namespace

// Construction has two steps so that bad settings can be reported through error: the object is
// made first, then _Init checks it. The output pointer is set only after both succeed and stays
// null otherwise.
bool CKoScanBuilder::CreateInstance(SKoScanSettings const& settings, IKoScanBuilder** builder, SKoIoError* error)
{
    *builder = nullptr;
    CKoScanBuilder* made = new (std::nothrow) CKoScanBuilder();
    if (made == nullptr) {
        Fail(error, KoIoOutOfMemory, "out of memory for a scan builder");
        return false;
    }
    if (made->_Init(settings, error) != KoIoOk) {
        // _Init has already filled the error record; only the unfinished object has to go.
        made->Release();
        return false;
    }
    *builder = made;
    Succeed(error);
    return true;
}

// Checks only the numbers that the chosen placement uses, so a zero speed is no obstacle to
// placing by step. The settings are stored once all checks have passed.
int32_t CKoScanBuilder::_Init(SKoScanSettings const& settings, SKoIoError* error)
{
    switch (settings.nPlacement) {
    case KoScanPlaceFrameIndex:
    case KoScanPlaceStep:
        if (!PositiveFinite(settings.dStep)) {
            return Fail(error, KoIoBadArgument, "the step per profile must be a positive number of mm (got %g)",
                        settings.dStep);
        }
        break;
    case KoScanPlaceSpeed:
        if (!PositiveFinite(settings.dSpeed)) {
            return Fail(error, KoIoBadArgument, "the travel speed must be a positive number of mm/s (got %g)",
                        settings.dSpeed);
        }
        if (!PositiveFinite(settings.dStampSeconds)) {
            return Fail(error, KoIoBadArgument, "the time-stamp unit must be a positive number of seconds (got %g)",
                        settings.dStampSeconds);
        }
        break;
    default:
        return Fail(error, KoIoBadArgument, "unknown placement %u (0 frame index, 1 step, 2 speed)",
                    settings.nPlacement);
    }
    if (settings.nMaxWidth == 0) {
        return Fail(error, KoIoBadArgument, "the width limit must be at least 1 point");
    }
    // With a wrap of 1 the only raw index is 0, so successive frames could not be told apart. A
    // wrap of 0 means that indices do not wrap.
    if (settings.nFrameIndexWrap == 1) {
        return Fail(error, KoIoBadArgument, "a frame index wrap of 1 leaves no index");
    }
    m_settings = settings;
    return KoIoOk;
}

int32_t CKoScanBuilder::AddBlock(IKoLaserEyeResultBlock* block, SKoIoError* error)
{
    if (block == nullptr) {
        ++m_refused;
        return Fail(error, KoIoBadArgument, "no laser result block");
    }
    int count3D = 0;
    int count2D = 0;
    auto const* points = static_cast<SKoNL3DPosition const*>(block->Get3DResult(KoResultData3DPosition, count3D));
    SKoNL2DPosition const* pixels = nullptr;
    if (m_settings.nKeepPixels != 0) {
        pixels = static_cast<SKoNL2DPosition const*>(block->Get2DResult(KoResultData3DPosition, count2D));
        // _Add reads one pixel pair for each point, so a shorter pixel list is dropped as a whole
        // and the row keeps zeros.
        if (count2D < count3D) {
            pixels = nullptr;
        }
    }
    // A block without 3D points is still a profile: it takes a row with no defined points. This
    // also keeps a negative count out of the unsigned cast.
    if (points == nullptr || count3D < 0) {
        count3D = 0;
    }
    return AddProfile(points, pixels, static_cast<uint32_t>(count3D), block->GetTimeStamp(), block->GetFrameIndex(),
                      error);
}

// Common entry for blocks and raw arrays. Each failure here, whether returned or thrown as
// bad_alloc, adds one to m_refused.
int32_t CKoScanBuilder::AddProfile(SKoNL3DPosition const* points, SKoNL2DPosition const* pixels, uint32_t count,
                                   unsigned long long timeStamp, unsigned long long frameIndex, SKoIoError* error)
{
    if (count > 0 && points == nullptr) {
        ++m_refused;
        return Fail(error, KoIoBadArgument, "a profile of %u points without points", count);
    }
    try {
        const int32_t result = _Add(points, pixels, count, timeStamp, frameIndex, error);
        if (result != KoIoOk) {
            ++m_refused;
        }
        return result;
    } catch (std::bad_alloc const&) {
        ++m_refused;
        return Fail(error, KoIoOutOfMemory, "out of memory for row %zu of the scan", m_rows.size());
    }
}

// The refusals by return all come before the first member is changed, so a profile turned away by
// them leaves the rows, the width and the bounding box as they were.
int32_t CKoScanBuilder::_Add(SKoNL3DPosition const* points, SKoNL2DPosition const* pixels, uint32_t count,
                             unsigned long long timeStamp, unsigned long long frameIndex, SKoIoError* error)
{
    if (count > m_settings.nMaxWidth) {
        return Fail(error, KoIoProfileTooWide, "a profile of %u points is wider than the limit of %u", count,
                    m_settings.nMaxWidth);
    }
    const uint64_t wrap = m_settings.nFrameIndexWrap;
    // The unwrapping below relies on raw indices lying within 0 to wrap - 1.
    if (wrap != 0 && frameIndex >= wrap) {
        return Fail(error, KoIoBadArgument, "raw frame index %llu is not below its wrap %llu", frameIndex,
                    static_cast<unsigned long long>(wrap));
    }
    const bool first = m_profiles == 0;
    // The frame index as one continuous count (raw indices unwrapped).
    unsigned long long index = frameIndex;
    if (wrap != 0) {
        // Adds the forward distance from the last raw index, modulo the wrap. With wrap 256, raw
        // 250 followed by raw 3 gives (3 + 256 - 250) % 256 = 9 frames. Adding wrap before
        // subtracting keeps the unsigned difference from going below zero. The continuous count
        // starts at 0, whatever the first raw index is.
        index = first ? 0 : m_lastIndex + (frameIndex + wrap - m_lastRaw) % wrap;
    }
    // Step placement, like the first profile, takes the next free row and ignores the order of
    // frame indices.
    size_t row = m_rows.size();
    if (!first && m_settings.nPlacement != KoScanPlaceStep) {
        // A repeated raw index unwraps to a distance of 0 and is refused here too.
        if (index <= m_lastIndex) {
            return Fail(error, KoIoFrameOrder, "frame index %llu is not after the previous one (%llu)", frameIndex,
                        wrap != 0 ? m_lastRaw : m_lastIndex);
        }
        // Number of frames skipped: index 13 after 10 leaves a gap of 2, which a limit of 2 still
        // accepts.
        const unsigned long long gap = index - m_lastIndex - 1;
        if (gap > m_settings.nMaxGapRows) {
            return Fail(error, KoIoGapTooLarge, "frame index jumps by %llu frames, more than the gap limit %u",
                        gap + 1, m_settings.nMaxGapRows);
        }
        // Rows count from the first frame: if that was 5, index 8 goes to row 3. Since index is
        // above the last one, this row lies at or past the end of m_rows.
        row = static_cast<size_t>(index - m_firstIndex);
    }
    // Keeps the row count within the 32 bits that the cloud and the summary give it.
    if (row >= 0xFFFFFFFFu) {
        return Fail(error, KoIoGapTooLarge, "the scan has no room for more rows");
    }
    // The first accepted profile is the origin for rows and for travel.
    if (first) {
        m_firstIndex = index;
        m_firstStamp = timeStamp;
    }
    // Has to happen before the new row is sized, because that row is laid out at m_width.
    if (count > m_width) {
        _Widen(count);
    }
    double travel = 0;
    if (m_settings.nPlacement == KoScanPlaceSpeed) {
        // A stamp slightly behind the first (device jitter) gives a small negative position.
        const double ticks = timeStamp >= m_firstStamp ? static_cast<double>(timeStamp - m_firstStamp)
                                                       : -static_cast<double>(m_firstStamp - timeStamp);
        // 5000 ticks of 1e-6 s at 200 mm/s are 0.005 s and so 1 mm.
        travel = ticks * m_settings.dStampSeconds * m_settings.dSpeed;
    } else {
        // Uses the row and not the profile count, so skipped frames still take up distance: row 3
        // at a step of 0.5 lies at 1.5.
        travel = static_cast<double>(row) * m_settings.dStep;
    }

    m_rows.reserve(row + 1);
    // Placeholder rows for skipped frames. They hold no points, which _RefreshView turns into a
    // null row pointer, and NaN as travel. Their frame index follows from their position, as
    // m_rows.size() is the row about to be added.
    while (m_rows.size() < row) {
        Row missing;
        missing.travel = std::numeric_limits<double>::quiet_NaN();
        missing.frameIndex = m_firstIndex + m_rows.size();
        missing.timeStamp = 0;
        m_rows.push_back(std::move(missing));
        ++m_missing;
    }
    Row added;
    added.travel = travel;
    added.frameIndex = index;
    added.timeStamp = timeStamp;
    // One pass over the profile: every point written once (columns past
    // its end are NaN), the bounding box kept in locals.
    added.xyz.resize(static_cast<size_t>(m_width) * 3);
    float* out = added.xyz.data();
    const float shift = static_cast<float>(travel);
    float low[3] = {m_min[0], m_min[1], m_min[2]};
    float high[3] = {m_max[0], m_max[1], m_max[2]};
    uint64_t defined = 0;
    for (uint32_t i = 0; i < count; ++i, out += 3) {
        SKoNL3DPosition const& p = points[i];
        const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y) + shift, static_cast<float>(p.z)};
        // Not finite (no projection, or beyond float range): the whole point is undefined.
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
            // The point keeps its column: the loop header still moves out forward by three floats.
            out[0] = out[1] = out[2] = kNaN;
            continue;
        }
        // The first defined point of the whole scan starts the box, so the initial values of m_min
        // and m_max never enter it. m_points is updated only after the loop, which is why defined
        // is tested as well.
        if (m_points == 0 && defined == 0) {
            for (int a = 0; a < 3; ++a) {
                low[a] = high[a] = xyz[a];
            }
        }
        for (int a = 0; a < 3; ++a) {
            out[a] = xyz[a];
            low[a] = std::min(low[a], xyz[a]);
            high[a] = std::max(high[a], xyz[a]);
        }
        ++defined;
    }
    // out now stands just past the last point given. A profile of 600 points in a scan 640 wide
    // gets its remaining 120 floats filled here.
    std::fill(out, added.xyz.data() + added.xyz.size(), kNaN);
    for (int a = 0; a < 3; ++a) {
        m_min[a] = low[a];
        m_max[a] = high[a];
    }
    m_points += defined;
    if (m_settings.nKeepPixels != 0) {
        // Zeros stand for columns past the profile's end and for a profile that came without
        // pixels.
        added.pixels.assign(static_cast<size_t>(m_width) * 4, 0);
        for (uint32_t i = 0; pixels != nullptr && i < count; ++i) {
            int32_t* out = added.pixels.data() + 4 * static_cast<size_t>(i);
            out[0] = pixels[i].left.x;
            out[1] = pixels[i].left.y;
            out[2] = pixels[i].right.x;
            out[3] = pixels[i].right.y;
        }
    }
    m_rows.push_back(std::move(added));
    ++m_profiles;
    // Kept in both forms: the continuous index for order and gaps, the raw one for the next
    // unwrapping.
    m_lastIndex = index;
    m_lastRaw = frameIndex;
    return Succeed(error);
}

// Expects a width above the current one. A row is packed point by point, so growing the vector
// adds columns at its right end and leaves the existing ones in place.
void CKoScanBuilder::_Widen(uint32_t width)
{
    // Rare: a profile wider than every one before it. The rows taken so far
    // are laid out again at the new width.
    for (Row& row : m_rows) {
        // Placeholder rows stay empty, and so do rows taken while the width was still 0.
        if (!row.xyz.empty()) {
            row.xyz.resize(static_cast<size_t>(width) * 3, kNaN);
        }
        if (!row.pixels.empty()) {
            row.pixels.resize(static_cast<size_t>(width) * 4, 0);
        }
    }
    m_width = width;
}

// Copies the current counters without changing the scan; an empty scan gives zeros for the frame
// indices and travel.
void CKoScanBuilder::GetSummary(SKoScanSummary* summary)
{
    if (summary == nullptr) {
        return;
    }
    *summary = SKoScanSummary{};
    summary->nWidth = m_width;
    summary->nRows = static_cast<uint32_t>(m_rows.size());
    summary->nProfiles = m_profiles;
    summary->nMissingRows = m_missing;
    summary->nRefused = m_refused;
    summary->nPoints = m_points;
    // These limits describe a box only once nPoints is above 0.
    for (int a = 0; a < 3; ++a) {
        summary->fMin[a] = m_min[a];
        summary->fMax[a] = m_max[a];
    }
    // The first and last rows are real profiles, because placeholders are added only ahead of a
    // new profile. Their travel is therefore a number and not NaN.
    if (!m_rows.empty()) {
        summary->nFirstFrameIndex = m_rows.front().frameIndex;
        summary->nLastFrameIndex = m_rows.back().frameIndex;
        summary->dFirstTravel = m_rows.front().travel;
        summary->dLastTravel = m_rows.back().travel;
    }
}

// Rebuilds the pointer tables from scratch, since adding or widening rows may have moved their
// storage. Rows without points become null, which readers of the cloud take as undefined.
void CKoScanBuilder::_RefreshView()
{
    m_rowXYZ.resize(m_rows.size());
    m_rowPixels.resize(m_settings.nKeepPixels != 0 ? m_rows.size() : 0);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        m_rowXYZ[r] = m_rows[r].xyz.empty() ? nullptr : m_rows[r].xyz.data();
        if (m_settings.nKeepPixels != 0) {
            m_rowPixels[r] = m_rows[r].pixels.empty() ? nullptr : m_rows[r].pixels.data();
        }
    }
}

// The cloud borrows the builder's memory and owns nothing. Use it before adding another profile,
// as a wider one lays the rows out again, and before the builder is released.
int32_t CKoScanBuilder::GetCloud(SKoIoCloud* cloud, SKoIoError* error)
{
    if (cloud == nullptr) {
        return Fail(error, KoIoBadArgument, "no cloud record");
    }
    *cloud = SKoIoCloud{};
    if (m_profiles == 0) {
        return Fail(error, KoIoNoData, "the scan has no profiles");
    }
    // Profiles were added but each was empty, so there would be rows without a single column.
    if (m_width == 0) {
        return Fail(error, KoIoNoData, "the scan's profiles have no points");
    }
    try {
        _RefreshView();
    } catch (std::bad_alloc const&) {
        return Fail(error, KoIoOutOfMemory, "out of memory for the scan's row table");
    }
    cloud->nWidth = m_width;
    cloud->nHeight = static_cast<uint32_t>(m_rows.size());
    cloud->ppRowXYZ = m_rowXYZ.data();
    cloud->ppRowPixels = m_settings.nKeepPixels != 0 ? m_rowPixels.data() : nullptr;
    return Succeed(error);
}

// NaN has two meanings here: a row beyond the scan or a row for a skipped frame.
double CKoScanBuilder::GetRowTravel(uint32_t row)
{
    return row < m_rows.size() ? m_rows[row].travel : std::numeric_limits<double>::quiet_NaN();
}

// Returns 0 beyond the scan, which is also a valid frame index, so check the row against the
// summary's nRows first.
unsigned long long CKoScanBuilder::GetRowFrameIndex(uint32_t row)
{
    return row < m_rows.size() ? m_rows[row].frameIndex : 0;
}

int32_t CKoScanBuilder::WriteCloud(char const* path, SKoIoWriteOptions const* options, SKoIoError* error)
{
    SKoIoCloud cloud;
    const int32_t result = GetCloud(&cloud, error);
    if (result != KoIoOk) {
        return result;
    }
    return KoIoWritePointCloud(path, &cloud, options, error);
}

// Adds the scan's own fields to the sidecar and leaves the images to WriteHeightMapFiles.
// Exceptions from building the JSON or writing the files are turned into result codes here.
int32_t CKoScanBuilder::WriteHeightMap(char const* pngPath, char const* jsonPath, char const* previewPath,
                                       SKoHeightMapOptions const* options, SKoHeightMapInfo* info, SKoIoError* error)
{
    SKoIoCloud cloud;
    int32_t result = GetCloud(&cloud, error);
    if (result != KoIoOk) {
        return result;
    }
    try {
        nlohmann::json travel = nlohmann::json::array();
        for (Row const& row : m_rows) {
            // JSON has no NaN, so a skipped frame is entered as null and the list keeps one entry
            // per row.
            travel.push_back(std::isnan(row.travel) ? nlohmann::json(nullptr) : nlohmann::json(row.travel));
        }
        // GetCloud has refused an empty scan by now, so m_rows.front() exists.
        nlohmann::json extra = {
            {"placement", PlacementName(m_settings.nPlacement)},
            {"travel_axis", "y"},
            {"profiles", m_profiles},
            {"missing_rows", m_missing},
            {"first_frame_index", m_rows.front().frameIndex},
            {"row_travel", travel},
        };
        // Only the number that determined the travel is recorded.
        if (m_settings.nPlacement == KoScanPlaceSpeed) {
            extra["speed"] = m_settings.dSpeed;
        } else {
            extra["step"] = m_settings.dStep;
        }
        const SKoHeightMapOptions settings = options != nullptr ? *options : SKoHeightMapOptions{0.0, 0.0};
        result = tarsa_io::WriteHeightMapFiles(pngPath, jsonPath, previewPath, cloud, settings, extra, info, error);
    } catch (std::bad_alloc const&) {
        result = Fail(error, KoIoOutOfMemory, "out of memory writing %s", pngPath != nullptr ? pngPath : "");
    } catch (std::exception const& e) {
        result = Fail(error, KoIoWriteFailed, "height map: %s", e.what());
    }
    return result;
}

// These defaults pass _Init as they are. A caller who switches to speed placement must also set
// dSpeed, because its 0 is refused there.
TARSA_EXTERN_C void KoScanDefaultSettings(SKoScanSettings* settings)
{
    if (settings == nullptr) {
        return;
    }
    *settings = SKoScanSettings{};
    settings->nPlacement = KoScanPlaceFrameIndex;
    settings->nFrameIndexWrap = 0;
    settings->dStep = 1.0;
    settings->dSpeed = 0.0;
    settings->dStampSeconds = 1e-6;
    settings->nMaxWidth = 65536;
    settings->nMaxGapRows = 100000;
    settings->nKeepPixels = 0;
}

// The output is cleared before the settings are looked at, so a caller sees null after any later
// failure. Settings are required; null does not select the defaults.
TARSA_EXTERN_C bool KoCreateScanBuilder(SKoScanSettings const* settings, IKoScanBuilder** builder, SKoIoError* error)
{
    if (builder == nullptr) {
        Fail(error, KoIoBadArgument, "no output for the scan builder");
        return false;
    }
    *builder = nullptr;
    if (settings == nullptr) {
        Fail(error, KoIoBadArgument, "no scan settings");
        return false;
    }
    return CKoScanBuilder::CreateInstance(*settings, builder, error);
}
