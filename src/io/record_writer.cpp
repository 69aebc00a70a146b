/*
 * Writes a cloud's points as fixed-size binary records or as text lines for the file formats to
 * share. Both writers visit the points through ForEach and emit x, y, z and then the optional
 * index, four pixel coordinates and intensity; the one exception is comma-separated text, where
 * the index leads.
 */
#include <cstdio>
#include <cstring>

#include "io/cloud_writers.h"

namespace tarsa_io {

namespace {

bool LittleEndianHost()
{
    const uint32_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Copying the bytes reads the bit pattern without breaking the aliasing rules: 1.0f gives
// 0x3F800000.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace

// Null gives an empty line, and a "\r\n" pair becomes two spaces.
std::string OneLine(char const* text)
{
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

void WriteBinaryRecords(FileSink& sink, CloudPoints const& points)
{
    // Must cover the final value of at below: with all optional fields that is 12 + 4 + 16 + 4 =
    // 36 bytes.
    const size_t recordSize = 4 * points.Fields().size();
    const bool extra = points.HasIndex() || points.HasPixels() || points.HasIntensity();
    if (LittleEndianHost() && !extra) {
        // The common case, x y z only: the floats go out as they are.
        points.ForEach([&](float const* xyz, uint32_t, int32_t const*, float) {
            std::memcpy(sink.Room(12), xyz, 12);
            sink.Commit(12);
        });
        return;
    }
    const bool index = points.HasIndex();
    const bool pixels = points.HasPixels();
    const bool intensity = points.HasIntensity();
    points.ForEach([&](float const* xyz, uint32_t number, int32_t const* pixel, float strength) {
        char* out = sink.Room(recordSize);
        PutLe32(out, FloatBits(xyz[0]));
        PutLe32(out + 4, FloatBits(xyz[1]));
        PutLe32(out + 8, FloatBits(xyz[2]));
        size_t at = 12;
        if (index) {
            PutLe32(out + at, number);
            at += 4;
        }
        if (pixels) {
            for (int i = 0; i < 4; ++i) {
                // A point without pixel coordinates gets zeros, so the records keep one length.
                PutLe32(out + at, pixel != nullptr ? static_cast<uint32_t>(pixel[i]) : 0u);
                at += 4;
            }
        }
        if (intensity) {
            PutLe32(out + at, FloatBits(strength));
            at += 4;
        }
        sink.Commit(at);
    });
}

void WriteAsciiRecords(FileSink& sink, CloudPoints const& points, char sep)
{
    const bool index = points.HasIndex();
    const bool pixels = points.HasPixels();
    const bool intensity = points.HasIntensity();
    const bool indexFirst = sep == ',';  // CSV puts the point number first
    // Nine values with separators and newline need at most 123 characters, so no line is cut and n
    // stays inside the room.
    const size_t kLine = 256;
    points.ForEach([&](float const* xyz, uint32_t number, int32_t const* pixel, float strength) {
        char* out = sink.Room(kLine);
        int n = 0;
        // Point 7 at (1.5, 2, 3) reads "7,1.5,2,3" here and "1.5 2 3 7" with a space as separator.
        if (index && indexFirst) {
            n += std::snprintf(out + n, kLine - n, "%u%c", number, sep);
        }
        // Nine significant digits are enough to read back the same float.
        n += std::snprintf(out + n, kLine - n, "%.9g%c%.9g%c%.9g", static_cast<double>(xyz[0]), sep,
                           static_cast<double>(xyz[1]), sep, static_cast<double>(xyz[2]));
        if (index && !indexFirst) {
            n += std::snprintf(out + n, kLine - n, "%c%u", sep, number);
        }
        if (pixels) {
            const int32_t zero[4] = {0, 0, 0, 0};
            int32_t const* p = pixel != nullptr ? pixel : zero;
            n += std::snprintf(out + n, kLine - n, "%c%d%c%d%c%d%c%d", sep, p[0], sep, p[1], sep, p[2], sep, p[3]);
        }
        if (intensity) {
            n += std::snprintf(out + n, kLine - n, "%c%.9g", sep, static_cast<double>(strength));
        }
        // Overwrites the terminator left by snprintf, so no zero byte reaches the file.
        out[n++] = '\n';
        sink.Commit(static_cast<size_t>(n));
    });
}

}  // namespace tarsa_io
