/*
 * Builds the binary results of the 3D model and infrared mark detections from a small scene that
 * is worked out anew on each call. MakeObjects3DResultPayload picks the builder; the builder reads
 * its settings from the state, places the 3D points and passes them through ProjectToEyes, so
 * pixel fields and mark images agree with the 3D fields. PayloadWriter appends field after field,
 * which makes the order of its calls the layout the host parses. The state is only read.
 */
#include "sim/model/objects3d_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "sim/model/detect_payloads.h"
#include "sim/model/payload_writer.h"
#include "sim/protocol/frame.h"

namespace tarsasim {

char const* const kObjects3DDistanceKey = "objects3d.distance";
char const* const kObjects3DObjectsKey = "objects3d.objects";
char const* const kObjects3DMarksKey = "objects3d.marks";
char const* const kObjects3DImagesKey = "objects3d.images";

namespace {

const double kDefaultDistance = 600.0;
const double kBoxHalf = 20.0;
const uint32_t kMarkRecordSize = 176;

uint32_t U32Value(DeviceState const& state, char const* key, uint32_t fallback)
{
    // A value that is absent or shorter than 4 bytes gives the fallback. A stored 0 is a real
    // value and is returned, so a count of 0 yields a result without objects.
    std::vector<uint8_t> const* v = FindValue(state, key);
    if (v == nullptr || v->size() < 4) {
        return fallback;
    }
    return ReadU32(v->data());
}

double Distance(DeviceState const& state)
{
    std::vector<uint8_t> const* v = FindValue(state, kObjects3DDistanceKey);
    if (v == nullptr || v->size() < 8) {
        return kDefaultDistance;
    }
    double d;
    std::memcpy(&d, v->data(), 8);
    // ProjectToEyes divides by z, so a distance that is zero, negative, infinite or not a number
    // is replaced by the default.
    return std::isfinite(d) && d > 0.0 ? d : kDefaultDistance;
}

bool WantImages(DeviceState const& state)
{
    std::vector<uint8_t> const* v = FindValue(state, kObjects3DImagesKey);
    return v != nullptr && !v->empty() && (*v)[0] != 0;
}

// A grey image with bright 5 x 5 squares at the given pixels, as PNG.
std::vector<uint8_t> DotImage(int32_t width, int32_t height, std::vector<std::pair<int32_t, int32_t>> const& dots)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (auto const& dot : dots) {
        for (int32_t y = dot.second - 2; y <= dot.second + 2; ++y) {
            for (int32_t x = dot.first - 2; x <= dot.first + 2; ++x) {
                // The check is made per pixel, so a mark outside the region adds nothing and one
                // on the border is drawn in part.
                if (x >= 0 && y >= 0 && x < width && y < height) {
                    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 255;
                }
            }
        }
    }
    return EncodeGreyPng(pixels, width, height);
}

// ---- 3D model ------------------------------------------------------------

struct Box {
    Point3 grab;
    std::array<Point3, 8> corners;
};

// Corner k: bit 0 x, bit 1 y, bit 2 z (0 top face, nearer the device).
Box MakeBox(double cx, double distance)
{
    Box box;
    // Smaller z is nearer the device, so the top face lies at distance - 20. At the default
    // distance of 600 the top is z = 580 and the bottom z = 620.
    double const top = distance - kBoxHalf;
    box.grab = Point3{cx, 0.0, top};
    for (int k = 0; k < 8; ++k) {
        // For k = 5 (binary 101) bits 0 and 2 are set, which gives x = cx + 20, y = -20 and the
        // bottom z. kEdges and kFaces rely on this numbering.
        box.corners[k] = Point3{cx + ((k & 1) ? kBoxHalf : -kBoxHalf), (k & 2) ? kBoxHalf : -kBoxHalf,
                                (k & 4) ? distance + kBoxHalf : top};
    }
    return box;
}

// The two corners of an edge differ in exactly one bit of their number, the bit of the axis the
// edge runs along.
const std::array<std::array<uint32_t, 2>, 12> kEdges{{{0, 1}, {2, 3}, {4, 5}, {6, 7},  // along x
                                                      {0, 2}, {1, 3}, {4, 6}, {5, 7},  // along y
                                                      {0, 4}, {1, 5}, {2, 6}, {3, 7}}};  // along z
// Each face lists its corners in order around the rim, so neighbours in the list share an edge.
// That is why the first face is 0, 1, 3, 2: the order 0, 1, 2, 3 would cross over the diagonal.
const std::array<std::array<uint32_t, 4>, 6> kFaces{{{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}}};

// Takes 224 bytes per box: 4 + 12 x 8 for the edges and 4 + 6 x 20 for the faces. The 3D and 2D
// sections both use it, since the corner numbers mean the same in each.
void WriteEdgesAndFaces(PayloadWriter& w)
{
    w.U32(static_cast<uint32_t>(kEdges.size()));
    for (auto const& e : kEdges) {
        w.U32(e[0]);
        w.U32(e[1]);
    }
    w.U32(static_cast<uint32_t>(kFaces.size()));
    for (auto const& f : kFaces) {
        w.U32(static_cast<uint32_t>(f.size()));
        for (uint32_t v : f) w.U32(v);
    }
}

void MakeModelPayload(DeviceState const& state, std::vector<uint8_t>& payload)
{
    std::array<double, 16> const& q = state.identity.qMatrix;
    uint32_t const fix = state.identity.fixedDistance;
    double const distance = Distance(state);
    // The cap of 64 bounds the payload whatever count is stored.
    uint32_t const count = std::min<uint32_t>(U32Value(state, kObjects3DObjectsKey, 2), 64);
    std::vector<Box> boxes;
    for (uint32_t j = 0; j < count; ++j) {
        // Spreads the boxes evenly around x = 0: two boxes sit at -50 and 50, three at -100, 0 and
        // 100.
        boxes.push_back(MakeBox(100.0 * j - 50.0 * (count - 1), distance));
    }

    PayloadWriter w(payload);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    // The place of H is kept as an offset and not as a pointer, because later appends may move the
    // vector's memory.
    size_t const hAt = w.Size();
    w.U32(0);  // H, filled in below
    w.U32(count);
    for (Box const& box : boxes) {
        w.Zeros(8);
        w.U32(1);
        w.F64(box.grab.x);
        w.F64(box.grab.y);
        w.F64(box.grab.z);
        w.U32(static_cast<uint32_t>(box.corners.size()));
        for (Point3 const& c : box.corners) {
            w.F64(c.x);
            w.F64(c.y);
            w.F64(c.z);
        }
        WriteEdgesAndFaces(w);
    }
    // The 2D section repeats the boxes in the same order, with four pixel coordinates in place of
    // each 3D point.
    w.U32(count);
    for (uint32_t j = 0; j < count; ++j) {
        Box const& box = boxes[j];
        w.Zeros(4);
        w.U32(j + 1);  // object type
        w.U32(1);      // grab point present
        EyePixels const g = ProjectToEyes(q, fix, box.grab);
        w.F64(g.lx);
        w.F64(g.ly);
        w.F64(g.rx);
        w.F64(g.ry);
        w.U32(static_cast<uint32_t>(box.corners.size()));
        for (Point3 const& c : box.corners) {
            EyePixels const px = ProjectToEyes(q, fix, c);
            w.F64(px.lx);
            w.F64(px.ly);
            w.F64(px.rx);
            w.F64(px.ry);
        }
        WriteEdgesAndFaces(w);
    }
    // Must come right after the 2D section and before the line count, as the current size is the
    // offset of the line section. With n boxes it is 24 + 984 n, so 1992 for two. It counts from
    // the payload's start, which holds because the caller empties the payload first.
    w.PutU32(hAt, static_cast<uint32_t>(w.Size()));
    // One measured line per box: the top face's front edge (corners 0 and 1).
    w.U32(count);
    for (Box const& box : boxes) {
        Point3 const& a = box.corners[0];
        Point3 const& b = box.corners[1];
        WriteAlgoPoint(w, ProjectToEyes(q, fix, a), a);
        WriteAlgoPoint(w, ProjectToEyes(q, fix, b), b);
        // The length is taken along x alone, which is enough because corners 0 and 1 differ only
        // in x; it is 40 for every box.
        w.F64(std::fabs(b.x - a.x));
    }
    if (WantImages(state)) {
        // The image goes last without a length field, so it runs to the end of the payload.
        w.Bytes(DotImage(160, 120, {{80, 60}}));
    }
}

// ---- infrared marks --------------------------------------------------------

void MakeMarkPayload(DeviceState const& state, std::vector<uint8_t>& payload)
{
    std::array<double, 16> const& q = state.identity.qMatrix;
    uint32_t const fix = state.identity.fixedDistance;
    double const distance = Distance(state);
    uint32_t const count = std::min<uint32_t>(U32Value(state, kObjects3DMarksKey, 6), 1024);
    uint32_t const columns = 3;
    // Rounds up so that a part-filled last row counts: 7 marks need 3 rows.
    uint32_t const rows = (count + columns - 1) / columns;

    std::vector<Point3> marks;
    for (uint32_t i = 0; i < count; ++i) {
        // Mark i sits in column i % 3 and row i / 3. Six marks make two rows, so x is -60, 0 or 60
        // and y is -40 or 40; mark 4 lies at (0, 40).
        double const x = 60.0 * (static_cast<double>(i % columns) - (columns - 1) / 2.0);
        double const y = 80.0 * (static_cast<double>(i / columns) - (rows - 1) / 2.0);
        marks.push_back(Point3{x, y, distance});
    }

    PayloadWriter w(payload);
    w.U32(5 * count);
    // The test comes before the decrement takes effect in the body, so n runs from count - 1 down
    // to 0 and a count of 0 ends at once without the unsigned value being used.
    for (uint32_t n = count; n-- > 0;) {  // reverse order: the host sorts
        Point3 const& m = marks[n];
        EyePixels const px = ProjectToEyes(q, fix, m);
        size_t const start = w.Size();
        w.U32(n);  // mark number
        w.U32(0);
        w.F64(5.0);  // radius
        w.F64(m.x);
        w.F64(m.y);
        w.F64(m.z);
        w.F64(px.lx);
        w.F64(px.ly);
        w.F64(px.rx);
        w.F64(px.ry);
        // The fields above take 72 bytes, so 104 zeros follow to fill the record. Computing the
        // rest from the start keeps the record at 176 bytes if a field is added.
        w.Zeros(kMarkRecordSize - (w.Size() - start));
    }
    if (!WantImages(state)) {
        return;
    }
    for (int eye = 0; eye < 2; ++eye) {
        RegionWords const& region = eye == 0 ? state.leftRegion : state.rightRegion;
        // The clamp keeps each side at 1 pixel or more and limits the memory an odd region setting
        // can ask for.
        int32_t const width = std::clamp(region.words[1], 1, 4096);
        int32_t const height = std::clamp(region.words[3], 1, 4096);
        std::vector<std::pair<int32_t, int32_t>> dots;
        for (Point3 const& m : marks) {
            EyePixels const px = ProjectToEyes(q, fix, m);
            double const x = eye == 0 ? px.lx : px.rx;
            // Rounds to the nearest pixel, then moves from full-image to region coordinates. The
            // left row serves both eyes because ProjectToEyes gives them the same y.
            dots.emplace_back(static_cast<int32_t>(std::lround(x)) - region.words[0],
                              static_cast<int32_t>(std::lround(px.ly)) - region.words[2]);
        }
        std::vector<uint8_t> const png = DotImage(width, height, dots);
        // Two images follow each other here, so each has its length in front to let the host find
        // the second.
        w.U32(static_cast<uint32_t>(png.size()));
        w.Bytes(png);
    }
}

}  // namespace

bool MakeObjects3DResultPayload(DeviceState const& state, uint32_t detectType, std::vector<uint8_t>& payload)
{
    // Clearing first means old content never mixes with the result, and an unsupported type
    // returns false with an empty payload.
    payload.clear();
    switch (detectType) {
    case 11:
        MakeModelPayload(state, payload);
        return true;
    case 18:
    case 19:
        MakeMarkPayload(state, payload);
        return true;
    default:
        return false;
    }
}

}  // namespace tarsasim
