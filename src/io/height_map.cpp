/*
 * Turns a gridded point cloud into a 16-bit grey PNG of z values, with an optional shaded preview
 * PNG and an optional JSON sidecar. WriteHeightMapFiles checks its input, pulls z out of the
 * cloud, settles the scale and offset, and quantizes each depth. It then writes the height map,
 * the preview and the JSON in that order, and the first failure ends the run. Pixel value 0 is
 * reserved for "no point" throughout, so defined pixels start at 1.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "io/cloud_points.h"
#include "io/height_map_writer.h"
#include "io/io_error.h"
#include "io/png_file.h"

namespace tarsa_io {

namespace {

// A cloud brings either a table of row pointers or one packed block; the table wins when both are
// set. Only a table entry can stand for a row without points, by being null. In the packed block
// of a cloud 100 points wide, row 2 starts at float 600.
float const* RowOf(SKoIoCloud const& cloud, uint32_t row)
{
    if (cloud.ppRowXYZ != nullptr) {
        return cloud.ppRowXYZ[row];
    }
    return cloud.pXYZ + static_cast<size_t>(row) * cloud.nWidth * 3;
}

// 17 significant digits are enough to read back the identical double, so the scale and offset in
// the PNG text lose nothing.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

// Depth of every pixel (NaN where there is no point), row after row.
std::vector<float> Depths(SKoIoCloud const& cloud)
{
    // Starting from NaN lets null rows and undefined points simply be skipped below.
    std::vector<float> z(static_cast<size_t>(cloud.nWidth) * cloud.nHeight, std::numeric_limits<float>::quiet_NaN());
    for (uint32_t r = 0; r < cloud.nHeight; ++r) {
        float const* row = RowOf(cloud, r);
        if (row == nullptr) {
            continue;
        }
        float* out = z.data() + static_cast<size_t>(r) * cloud.nWidth;
        for (uint32_t c = 0; c < cloud.nWidth; ++c) {
            if (Defined(row + 3 * static_cast<size_t>(c))) {
                out[c] = row[3 * static_cast<size_t>(c) + 2];
            }
        }
    }
    return z;
}

// Brightness from height (nearer the device, smaller z, is brighter) mixed
// with Lambert shading lit from the upper left, so that edges stand out.
GreyImage Preview(std::vector<float> const& z, uint32_t width, uint32_t height, float zMin, float zMax)
{
    GreyImage image;
    image.width = width;
    image.height = height;
    image.bitDepth = 8;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    // A flat cloud has zMax equal to zMin; the range of 1 avoids a division by zero and makes h 0
    // everywhere.
    const double range = zMax > zMin ? static_cast<double>(zMax) - zMin : 1.0;
    // Relief in pixel units: the full z range rises over about 1/16 of the image.
    const double relief = std::max(width, height) / 16.0;
    // Unit vector with equal components of 1/sqrt(3), so a level surface gets a Lambert term of
    // about 0.577.
    const double light[3] = {-0.57735, -0.57735, 0.57735};
    // Takes signed 64-bit coordinates so that row 0 minus 1 is -1 and not a huge unsigned number.
    // Outside the image or on an undefined neighbour it returns the fallback, the centre pixel's
    // own height, so that side adds no slope and holes get no false edges.
    auto at = [&](int64_t r, int64_t c, double fallback) {
        if (r < 0 || c < 0 || r >= height || c >= width) {
            return fallback;
        }
        const float v = z[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
        return std::isnan(v) ? fallback : (zMax - v) / range;
    };
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            const float v = z[static_cast<size_t>(r) * width + c];
            if (std::isnan(v)) {
                // The pixel keeps the 0 it was assigned above, black for no point.
                continue;
            }
            const double h = (zMax - v) / range;
            // Central difference: half the height change between the left and right neighbours,
            // scaled to pixel units.
            const double dx = (at(r, int64_t(c) + 1, h) - at(r, int64_t(c) - 1, h)) * 0.5 * relief;
            const double dy = (at(int64_t(r) + 1, c, h) - at(int64_t(r) - 1, c, h)) * 0.5 * relief;
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            // Dot product of the surface normal (-dx, -dy, 1), made unit length, with the light;
            // slopes facing away are cut to 0.
            const double lambert =
                std::max(0.0, (-dx * light[0] - dy * light[1] + light[2]) / length);
            // With h and lambert both within 0 to 1 this spans 30 to 255. A level surface at zMin
            // gives 30 + 225 * (0.6 + 0.231), about 217; one at zMax gives about 82. The lower
            // clamp of 1 keeps defined pixels apart from the 0 of undefined ones.
            const double value = 30.0 + 225.0 * (0.6 * h + 0.4 * lambert);
            image.pixels[static_cast<size_t>(r) * width + c] =
                static_cast<uint8_t>(std::min(255.0, std::max(1.0, value)));
        }
    }
    return image;
}

int32_t WriteJson(char const* path, nlohmann::json const& doc, SKoIoError* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return Fail(error, KoIoOpenFailed, "cannot create %s: %s", path, std::strerror(errno));
    }
    out << doc.dump(2) << "\n";
    // Closing flushes the buffered text, and a failure there shows in the stream state, so the
    // test has to come after it.
    out.close();
    if (!out) {
        std::remove(path);
        return Fail(error, KoIoWriteFailed, "cannot write %s", path);
    }
    return Succeed(error);
}

// Only '/' separates directories: "out/map.png" gives "map.png", and a name without a slash comes
// back whole.
std::string BaseName(char const* path)
{
    const std::string text = path;
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// A null or empty jsonPath or previewPath skips that output, while pngPath is required.
int32_t WriteHeightMapFiles(char const* pngPath, char const* jsonPath, char const* previewPath,
                            SKoIoCloud const& cloud, SKoHeightMapOptions const& options,
                            nlohmann::json const& extra, SKoHeightMapInfo* info, SKoIoError* error)
{
    std::string reason;
    // Only the text of the check is passed on; its code is replaced by KoIoBadArgument.
    if (CloudPoints::Check(&cloud, reason) != KoIoOk) {
        return Fail(error, KoIoBadArgument, "%s", reason.c_str());
    }
    if (pngPath == nullptr || pngPath[0] == '\0') {
        return Fail(error, KoIoBadArgument, "no height map file name");
    }
    // NaN compares false with 0, so it takes the isfinite test to refuse it. A scale of 0 is
    // accepted and asks for automatic scaling.
    if (options.dScale < 0 || !std::isfinite(options.dScale) || !std::isfinite(options.dOffset)) {
        return Fail(error, KoIoBadArgument, "height map scale must be a positive number or 0 (got %g)",
                    options.dScale);
    }
    // PNG limits each side to 2^31 - 1; testing here comes before the large allocations.
    if (cloud.nWidth > 0x7FFFFFFF || cloud.nHeight > 0x7FFFFFFF) {
        return Fail(error, KoIoBadArgument, "height map too large");
    }
    const std::vector<float> z = Depths(cloud);
    float zMin = std::numeric_limits<float>::infinity();
    float zMax = -std::numeric_limits<float>::infinity();
    uint64_t defined = 0;
    for (float v : z) {
        if (!std::isnan(v)) {
            zMin = std::min(zMin, v);
            zMax = std::max(zMax, v);
            ++defined;
        }
    }
    // Past this point zMin and zMax are real depths; with no defined point they would still be
    // infinities. No file has been created yet.
    if (defined == 0) {
        return Fail(error, KoIoNoData, "no defined point for the height map %s", pngPath);
    }
    double scale = options.dScale;
    double offset = options.dOffset;
    // Automatic scaling ignores the caller's offset and spreads the z range over values 1 to
    // 65535. Depths from 100 to 165.534 give scale 0.001 and offset 99.999, so 100 becomes 1 and
    // 165.534 becomes 65535. A flat cloud takes 1e-3 to avoid a zero scale, and its points all
    // become 1.
    if (scale == 0) {
        const double range = static_cast<double>(zMax) - zMin;
        scale = range > 0 ? range / 65534.0 : 1e-3;
        offset = zMin - scale;  // the lowest z is value 1
    }
    GreyImage map;
    map.width = cloud.nWidth;
    map.height = cloud.nHeight;
    map.bitDepth = 16;
    map.pixels.assign(z.size() * 2, 0);
    uint64_t clipped = 0;
    for (size_t i = 0; i < z.size(); ++i) {
        if (std::isnan(z[i])) {
            continue;
        }
        // Adding 0.5 before the floor rounds to the nearest step: 123.4 becomes 123, 123.6 becomes
        // 124.
        double value = std::floor((z[i] - offset) / scale + 0.5);
        // Depths outside a caller's scale are clamped and counted. The lower bound is 1 because 0
        // would turn a real point into a missing one; the clamp also keeps the cast to 16 bits in
        // range.
        if (value < 1 || value > 65535) {
            ++clipped;
            value = value < 1 ? 1 : 65535;
        }
        const auto word = static_cast<uint16_t>(value);
        // High byte first: value 258 is stored as 1, 2.
        map.pixels[2 * i] = static_cast<uint8_t>(word >> 8);
        map.pixels[2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
    }
    // The conversion back to z travels inside the PNG, so the image can be read without the
    // sidecar.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Software", "tarsa"},
        {"Description", "tarsa height map: z = z_offset + z_scale * value, value 0 = no point"},
        {"z_scale", Number(scale)},
        {"z_offset", Number(offset)},
        {"no_data", "0"},
        {"z_unit", "device units (mm)"},
    };
    int32_t result = WriteGreyPng(pngPath, map, texts, error);
    if (result != KoIoOk) {
        return result;
    }
    if (previewPath != nullptr && previewPath[0] != '\0') {
        result = WriteGreyPng(previewPath, Preview(z, cloud.nWidth, cloud.nHeight, zMin, zMax),
                              {{"Software", "tarsa"}, {"Description", "tarsa height map preview (shaded)"}}, error);
        if (result != KoIoOk) {
            return result;
        }
    }
    if (jsonPath != nullptr && jsonPath[0] != '\0') {
        nlohmann::json doc = {
            {"format", "tarsa height map"},
            {"png", BaseName(pngPath)},
            {"width", cloud.nWidth},
            {"height", cloud.nHeight},
            {"z_scale", scale},
            {"z_offset", offset},
            {"no_data", 0},
            {"z_formula", "z = z_offset + z_scale * value"},
            {"z_min", zMin},
            {"z_max", zMax},
            {"defined_pixels", defined},
            {"clipped_pixels", clipped},
            {"pixel", "column = point of a profile, row = profile"},
        };
        if (previewPath != nullptr && previewPath[0] != '\0') {
            doc["preview"] = BaseName(previewPath);
        }
        // Assigned after the built-in fields, so an extra field of the same name replaces one of
        // them. Anything but a JSON object is ignored.
        if (extra.is_object()) {
            for (auto const& item : extra.items()) {
                doc[item.key()] = item.value();
            }
        }
        result = WriteJson(jsonPath, doc, error);
        if (result != KoIoOk) {
            return result;
        }
    }
    // Reached only when each requested file was written; on a failure info is left untouched.
    if (info != nullptr) {
        info->dScale = scale;
        info->dOffset = offset;
        info->nWidth = cloud.nWidth;
        info->nHeight = cloud.nHeight;
        info->nDefined = defined;
        info->nClipped = clipped;
        info->fZMin = zMin;
        info->fZMax = zMax;
    }
    return Succeed(error);
}

}  // namespace tarsa_io

TARSA_EXTERN_C int32_t KoIoWriteHeightMap(char const* pngPath, char const* jsonPath, char const* previewPath,
                                          SKoIoCloud const* cloud, SKoHeightMapOptions const* options,
                                          SKoHeightMapInfo* info, SKoIoError* error)
{
    using namespace tarsa_io;
    if (cloud == nullptr) {
        return Fail(error, KoIoBadArgument, "no cloud");
    }
    // Without options the zero scale selects automatic scaling.
    const SKoHeightMapOptions settings = options != nullptr ? *options : SKoHeightMapOptions{0.0, 0.0};
    // Exceptions stop here so that none crosses the C interface. bad_alloc derives from
    // std::exception, so its handler has to come first.
    try {
        return WriteHeightMapFiles(pngPath, jsonPath, previewPath, *cloud, settings, nlohmann::json::object(), info,
                                   error);
    } catch (std::bad_alloc const&) {
        return Fail(error, KoIoOutOfMemory, "out of memory writing %s", pngPath != nullptr ? pngPath : "");
    } catch (std::exception const& e) {
        return Fail(error, KoIoWriteFailed, "height map: %s", e.what());
    }
}
