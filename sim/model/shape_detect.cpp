/*
 * Builds the result bytes of the simulated shape detections from what earlier commands left in the
 * device state. The registered handlers store raw payloads under string keys in state.values, and
 * MakeShapeResultPayload later picks one builder by detect type. A builder reads its key back to
 * choose a depth, places fixed or requested geometry there, projects it through the Q matrix and
 * appends the fields in wire order. Stored parameters are parsed when a result is built, not when
 * they arrive, so a malformed one is accepted by its handler and shows up later as the default
 * distance.
 */
#include "sim/model/shape_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/model/detect_payloads.h"
#include "sim/model/handler_list.h"
#include "sim/model/payload_writer.h"
#include "sim/protocol/frame.h"

namespace tarsasim {

char const* const kShapeDetectTypeKey = "detect.type";
char const* const kShapeDetectImagesKey = "detect.images";

namespace {

// Stands in when no usable range is stored, and is the fixed depth of types 9, 10 and 12, which
// read no range.
const double kDefaultDistance = 600.0;

// The shape payloads' pixels leave out the fixed disparity.
EyePixels Project(std::array<double, 16> const& q, Point3 const& p)
{
    return ProjectToEyes(q, 0, p);
}

// Reads the little-endian word at a word index, so index 2 needs at least 12 bytes. ReadU32 checks
// no bounds, which makes the size test here the guard for short payloads. Callers choose a
// fallback that fails their own next test, such as -1 for a selector that must be 0.
int32_t Word(std::vector<uint8_t> const& bytes, size_t index, int32_t fallback)
{
    if (bytes.size() < (index + 1) * 4) {
        return fallback;
    }
    return static_cast<int32_t>(ReadU32(bytes.data() + index * 4));
}

// The middle of the last range (kind, selector 0, minimum, maximum) set for a
// shape kind; the default distance without one.
double ShapeDistance(DeviceState const& state, int32_t kind)
{
    std::vector<uint8_t> const* p = FindValue(state, "detect.param." + std::to_string(kind));
    if (p == nullptr || Word(*p, 1, -1) != 0) {
        return kDefaultDistance;
    }
    const int32_t minimum = Word(*p, 2, 0);
    const int32_t maximum = Word(*p, 3, 0);
    // A missing maximum reads as 0 and fails the first test, as do equal bounds. The words 1, 0,
    // 500, 900 give kind 1 a distance of 700.
    return maximum > minimum && minimum >= 0 ? (minimum + maximum) / 2.0 : kDefaultDistance;
}

// The number after `"name":"<name>","value":"` in the slot distance text.
bool SlotTextValue(std::string const& text, char const* name, int& value)
{
    const std::string key = std::string("\"name\":\"") + name + "\",\"value\":\"";
    const size_t at = text.find(key);
    // The key must match byte for byte, so a space after a colon makes the search fail. Reading
    // stops at the first character that is not part of the number, normally the closing quote, and
    // text that ends right after the key gives no conversion and so false.
    return at != std::string::npos && std::sscanf(text.c_str() + at + key.size(), "%d", &value) == 1;
}

// Both entries have to be found and form a rising range; one valid bound alone still gives the
// default. The order of the two in the text does not matter, because each search starts from the
// beginning.
double SlotDistance(DeviceState const& state)
{
    std::vector<uint8_t> const* p = FindValue(state, "detect.slot.distance");
    int minimum = 0, maximum = 0;
    if (p != nullptr) {
        const std::string text(p->begin(), p->end());
        if (SlotTextValue(text, "Max Distance", maximum) && SlotTextValue(text, "Min Distance", minimum) &&
            maximum > minimum && minimum >= 0) {
            return (minimum + maximum) / 2.0;
        }
    }
    return kDefaultDistance;
}

double CowDistance(DeviceState const& state)
{
    std::vector<uint8_t> const* p = FindValue(state, "detect.param.0");
    // Key 0 can also hold a model range, so the exact size of three words is what marks a teat
    // range. There is no selector word here: the bounds are words 1 and 2. Unlike ShapeDistance,
    // equal bounds count, so 500 and 500 give 500, but a first bound of 0 does not.
    if (p != nullptr && p->size() == 12) {
        const int32_t first = Word(*p, 1, 0);
        const int32_t second = Word(*p, 2, 0);
        if (first > 0 && second >= first) {
            return (first + second) / 2.0;
        }
    }
    return kDefaultDistance;
}

bool WantImages(DeviceState const& state)
{
    std::vector<uint8_t> const* p = FindValue(state, kShapeDetectImagesKey);
    return p != nullptr && !p->empty() && (*p)[0] != 0;
}

// A small grey PNG whose first pixel is `marker` (empty if encoding failed).
std::vector<uint8_t> MakeImage(int width, int height, uint8_t marker)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The gradient wraps at 256: in a 64 by 48 image the last pixel is 63 * 4 + 47 * 2 =
            // 346, stored as 90.
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>((x * 4 + y * 2) & 0xFF);
        }
    }
    // Written after the gradient so that it survives, and it needs at least one pixel. The marker
    // equals the detect type for a trailing image; the circle result uses 12 for left and 13 for
    // right.
    pixels[0] = marker;
    return EncodeGreyPng(pixels, width, height);
}

// One corner as the device's algorithm reports it (104 bytes).
void AlgoPoint(PayloadWriter& w, std::array<double, 16> const& q, Point3 const& p)
{
    WriteAlgoPoint(w, Project(q, p), p);
}

double Distance(Point3 const& a, Point3 const& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A closed polygon: its corners, then the length of each side from corner k
// to corner k + 1.
void Polygon(PayloadWriter& w, std::array<double, 16> const& q, std::vector<Point3> const& corners)
{
    for (Point3 const& c : corners) {
        AlgoPoint(w, q, c);
    }
    for (size_t k = 0; k < corners.size(); ++k) {
        // The modulo closes the outline: with four corners, side 3 runs from corner 3 back to
        // corner 0. A rectangle therefore takes 4 * 104 + 4 * 8 = 448 bytes and a triangle 336.
        w.F64(Distance(corners[k], corners[(k + 1) % corners.size()]));
    }
}

// The image of a shape frame, when asked for: it follows the records.
void TrailingImage(PayloadWriter& w, DeviceState const& state, uint8_t marker)
{
    // No size is written before the image, so this has to stay the last write of a builder.
    // Without a request for images the payload simply ends after the records.
    if (WantImages(state)) {
        w.Bytes(MakeImage(64, 48, marker));
    }
}

void LinePayload(PayloadWriter& w, DeviceState const& state)
{
    // Range kinds are numbered apart from detect types: lines are type 4 but kind 1, rectangles
    // type 5 but kind 4, triangles type 6 but kind 3.
    const double z = ShapeDistance(state, 1);
    w.I32(2);
    for (int i = 0; i < 2; ++i) {
        const Point3 a{-50.0, -20.0 + 40.0 * i, z};
        const Point3 b{50.0, -20.0 + 40.0 * i, z};
        AlgoPoint(w, state.identity.qMatrix, a);
        AlgoPoint(w, state.identity.qMatrix, b);
        w.F64(Distance(a, b));
    }
    TrailingImage(w, state, 4);
}

// The targets of a rectangle or triangle detection request: kind, selector 1,
// N, then N records of `doubles` doubles (none when the request has no
// complete targets).
std::vector<std::vector<double>> Targets(std::vector<uint8_t> const& request, size_t doubles)
{
    std::vector<std::vector<double>> targets;
    const int32_t count = Word(request, 2, 0);
    // Three words come before the records, so two rectangles of two doubles need 12 + 2 * 2 * 8 =
    // 44 bytes. The count is tested for being positive before the cast to size_t, where a negative
    // one would become huge. Extra bytes at the end are ignored.
    if (Word(request, 1, -1) != 1 || count <= 0 ||
        request.size() < 12 + static_cast<size_t>(count) * doubles * 8) {
        return targets;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::vector<double> t(doubles);
        // Copied rather than read through a cast pointer, since records start at byte 12 and need
        // not be aligned for a double. The bytes are taken in the host's order.
        std::memcpy(t.data(), request.data() + 12 + static_cast<size_t>(i) * doubles * 8, doubles * 8);
        targets.push_back(t);
    }
    return targets;
}

void RectPayload(PayloadWriter& w, DeviceState const& state, std::vector<uint8_t> const& request)
{
    // The requested sizes come back as the measured ones, one rectangle per target, centred on x =
    // 0 and stacked 60 apart in y. A request without usable targets gets a single 80 by 40
    // rectangle with corners at x = -40 and 40, y = -20 and 20.
    std::vector<std::vector<double>> sizes = Targets(request, 2);
    if (sizes.empty()) {
        sizes.push_back({80.0, 40.0});
    }
    const double z = ShapeDistance(state, 4);
    w.I32(static_cast<int32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double hw = sizes[i][0] / 2.0;
        const double hh = sizes[i][1] / 2.0;
        const double cy = 60.0 * static_cast<double>(i);
        Polygon(w, state.identity.qMatrix,
                {{-hw, cy - hh, z}, {hw, cy - hh, z}, {hw, cy + hh, z}, {-hw, cy + hh, z}});
    }
    TrailingImage(w, state, 5);
}

void TrianglePayload(PayloadWriter& w, DeviceState const& state, std::vector<uint8_t> const& request)
{
    std::vector<std::vector<double>> triangles = Targets(request, 3);
    if (triangles.empty()) {
        triangles.push_back({30.0, 40.0, 50.0});
    }
    const double z = ShapeDistance(state, 3);
    w.I32(static_cast<int32_t>(triangles.size()));
    for (size_t i = 0; i < triangles.size(); ++i) {
        // Sides a = BC, b = CA, c = AB; a triangle that cannot exist becomes 3-4-5.
        double a = triangles[i][0], b = triangles[i][1], c = triangles[i][2];
        // Written as a negated conjunction so that a NaN side, which fails every comparison, is
        // replaced too. The strict comparisons also reject flat triangles such as 1, 2, 3.
        if (!(a > 0 && b > 0 && c > 0 && a + b > c && b + c > a && a + c > b)) {
            a = 30.0;
            b = 40.0;
            c = 50.0;
        }
        // With A at the origin and B at (c, 0), the law of cosines gives the x of C. Sides 30, 40,
        // 50 give (1600 + 2500 - 900) / 100 = 32, and then y = sqrt(1600 - 1024) = 24.
        const double cx = (b * b + c * c - a * a) / (2.0 * c);
        // Rounding can push the difference just below zero for a very flat triangle; the clamp
        // keeps the square root from returning NaN.
        const double cy = std::sqrt(std::max(0.0, b * b - cx * cx));
        const double ox = 80.0 * static_cast<double>(i);
        // The corners go out as A, B, C, so Polygon writes the side lengths in the order c, a, b:
        // 50, 30, 40 for the default triangle.
        Polygon(w, state.identity.qMatrix, {{ox, 0.0, z}, {ox + c, 0.0, z}, {ox + cx, cy, z}});
    }
    TrailingImage(w, state, 6);
}

// Writes the outline twice, first as edges and then as corners, with left eye pixels in both. An
// edge record is 12 doubles and a corner record 5, so the payload is 8 + 4 * 96 + 4 + 4 * 40 = 556
// bytes before any image.
void SlotPayload(PayloadWriter& w, DeviceState const& state)
{
    const double z = SlotDistance(state);
    const std::vector<Point3> corners{{-60, -30, z}, {60, -30, z}, {60, 30, z}, {-60, 30, z}};
    auto const& q = state.identity.qMatrix;
    w.U32(0);
    w.U32(static_cast<uint32_t>(corners.size()));
    for (size_t k = 0; k < corners.size(); ++k) {
        Point3 const& a = corners[k];
        Point3 const& b = corners[(k + 1) % corners.size()];
        const EyePixels pa = Project(q, a);
        const EyePixels pb = Project(q, b);
        w.F64(0.0);
        w.F64(Distance(a, b));
        w.F64(a.x);
        w.F64(a.y);
        w.F64(a.z);
        w.F64(pa.lx);
        w.F64(pa.ly);
        w.F64(b.x);
        w.F64(b.y);
        w.F64(b.z);
        w.F64(pb.lx);
        w.F64(pb.ly);
    }
    w.U32(static_cast<uint32_t>(corners.size()));
    for (Point3 const& c : corners) {
        const EyePixels p = Project(q, c);
        // Pixels come before coordinates here, the reverse of the edge records above.
        w.F64(p.lx);
        w.F64(p.ly);
        w.F64(c.x);
        w.F64(c.y);
        w.F64(c.z);
    }
    TrailingImage(w, state, 7);
}

void CowPayload(PayloadWriter& w, DeviceState const& state)
{
    const double z = CowDistance(state);
    // The second pair lies 5 deeper than the first, so at the default distance the depths are 600,
    // 600, 605 and 605.
    const Point3 teats[4] = {{-40, -30, z}, {40, -30, z}, {-40, 30, z + 5}, {40, 30, z + 5}};
    w.I32(4);
    w.I32(4);
    for (uint32_t i = 0; i < 4; ++i) {
        const EyePixels p = Project(state.identity.qMatrix, teats[i]);
        w.U32(i + 1);
        // The zero runs keep later fields at their offsets: left pixels at 8, right pixels at 32,
        // coordinates at 56, and 128 bytes for the whole record.
        w.Zeros(4);
        w.F64(p.lx);
        w.F64(p.ly);
        w.Zeros(8);
        w.F64(p.rx);
        w.F64(p.ry);
        w.Zeros(8);
        w.F64(teats[i].x);
        w.F64(teats[i].y);
        w.F64(teats[i].z);
        w.Zeros(48);
    }
    TrailingImage(w, state, 8);
}

void RedDatesPayload(PayloadWriter& w, DeviceState const& state)
{
    const EyePixels low = Project(state.identity.qMatrix, {-15.0, -11.0, kDefaultDistance});
    const EyePixels high = Project(state.identity.qMatrix, {15.0, 11.0, kDefaultDistance});
    w.F64(1234.5);  // area
    w.Zeros(8);
    w.F64(31.25);  // sizes
    w.F64(22.5);
    w.F64(18.75);
    w.I32(static_cast<int32_t>(low.lx));  // box: x, width, y, height
    // The width is truncated from the unrounded difference, so it can differ by one from the gap
    // between truncated edges: 100.6 to 130.5 gives x = 100 and width 29.
    w.I32(static_cast<int32_t>(high.lx - low.lx));
    w.I32(static_cast<int32_t>(low.ly));
    w.I32(static_cast<int32_t>(high.ly - low.ly));
    w.Zeros(48);
    TrailingImage(w, state, 9);
}

void AsparagusPayload(PayloadWriter& w, DeviceState const& state)
{
    const EyePixels p = Project(state.identity.qMatrix, {10.0, 25.0, kDefaultDistance});
    // The pixel position is split: y goes first as a double with its fraction, while x follows the
    // length as a truncated integer. The padding brings the record to 104 bytes.
    w.F64(p.ly);     // position y
    w.F64(180.5);    // length
    w.I32(static_cast<int32_t>(p.lx));  // position x
    w.Zeros(84);
    TrailingImage(w, state, 10);
}

void CirclePayload(PayloadWriter& w, DeviceState const& state)
{
    const double z = kDefaultDistance;
    const int points = 8;
    w.I32(1);   // objects
    w.I32(1);   // circle type
    // The regions are copied from the device state as they stand and do not affect where the
    // circles are placed.
    for (int32_t v : state.leftRegion.words) {
        w.I32(v);
    }
    for (int32_t v : state.rightRegion.words) {
        w.I32(v);
    }
    w.I32(2);  // circles
    // The centres are at x = -30 and 30. Each circle takes 10 floats, a count and 8 points of 6
    // floats, 236 bytes in all.
    for (int j = 0; j < 2; ++j) {
        const float radius = 12.5f;
        const Point3 centre{-30.0 + 60.0 * j, 0.0, z};
        w.F32(radius);
        w.F32(static_cast<float>(centre.x));
        w.F32(static_cast<float>(centre.y));
        w.F32(static_cast<float>(centre.z));
        w.F32(0.0f);  // Point2: the circle's normal
        w.F32(0.0f);
        w.F32(1.0f);
        w.F32(radius);  // Point3: the radius vector of the first point
        w.F32(0.0f);
        w.F32(0.0f);
        w.U32(points);
        for (int k = 0; k < points; ++k) {
            // The points are 45 degrees apart. Point 0 lies at centre.x + 12.5 with direction (1,
            // 0, 0), which has to agree with the radius vector written above.
            const double a = 2.0 * 3.14159265358979323846 * k / points;
            w.F32(static_cast<float>(centre.x + radius * std::cos(a)));
            w.F32(static_cast<float>(centre.y + radius * std::sin(a)));
            w.F32(static_cast<float>(z));
            w.F32(static_cast<float>(std::cos(a)));  // Points2: the outward direction
            w.F32(static_cast<float>(std::sin(a)));
            w.F32(0.0f);
        }
    }
    std::vector<uint8_t> left, right;
    if (WantImages(state)) {
        left = MakeImage(64, 48, 12);
        right = MakeImage(64, 48, 13);
    }
    // Two images follow here, so each has its size in front, unlike the single trailing image of
    // the other types. The sizes are written even without images, as two zero words.
    w.U32(static_cast<uint32_t>(left.size()));
    w.Bytes(left);
    w.U32(static_cast<uint32_t>(right.size()));
    w.Bytes(right);
}

}  // namespace

uint32_t ShapeDetectType(DeviceState const& state)
{
    std::vector<uint8_t> const* p = FindValue(state, kShapeDetectTypeKey);
    // A stored value shorter than 4 bytes reads as -1 and so gives the same 0xFFFFFFFF as a
    // missing key, a type that MakeShapeResultPayload refuses.
    return p == nullptr ? 0xFFFFFFFFu : static_cast<uint32_t>(Word(*p, 0, -1));
}

bool MakeShapeResultPayload(DeviceState const& state, uint32_t detectType, std::vector<uint8_t> const& request,
                            std::vector<uint8_t>& payload)
{
    // Cleared before the type is looked at, so an unsupported type such as 11 returns false with
    // an empty payload rather than the caller's old bytes.
    payload.clear();
    PayloadWriter w(payload);
    switch (detectType) {
    case 4:
        LinePayload(w, state);
        return true;
    case 5:
        RectPayload(w, state, request);
        return true;
    case 6:
        TrianglePayload(w, state, request);
        return true;
    case 7:
        SlotPayload(w, state);
        return true;
    case 8:
        CowPayload(w, state);
        return true;
    case 9:
        RedDatesPayload(w, state);
        return true;
    case 10:
        AsparagusPayload(w, state);
        return true;
    case 12:
        CirclePayload(w, state);
        return true;
    default:
        return false;
    }
}

void RegisterShapeDetectHandlers(HandlerRegistry& registry)
{
    // The detection parameters share (6, 1, 3); the settings model keeps the
    // last one as "model3D", which stays as it was.
    registry.Add({6, 1, 3}, [](DeviceState& state, Frame const& request) {
        state.values["model3D"] = request.payload;
        if (request.payload.size() >= 4) {
            // Keying by the first word lets the kinds keep their ranges side by side, while a
            // repeated kind replaces its own. A payload under 4 bytes has no kind and changes
            // model3D alone.
            state.values["detect.param." + std::to_string(Word(request.payload, 0, 0))] = request.payload;
        }
        return CommandReply{};
    });
    const std::pair<Triple, char const*> stored[] = {
        {{6, 12, 1}, "detect.slot.distance"},
        {{7, 16, 1}, "detect.catchDirect"},
        {{7, 13, 1}, "detect.machineDataFile"},
        {{8, 17, 1}, "detect.workpieceStandardFile"},
    };
    for (auto const& s : stored) {
        const std::string key = s.second;
        // The key is captured by value because the handler runs after this loop and its array are
        // gone.
        registry.Add(s.first, [key](DeviceState& state, Frame const& request) {
            state.values[key] = request.payload;
            return CommandReply{};
        });
    }
    // The catch direction query: the execution is counted; nothing is answered.
    registry.Add({7, 16, 2}, [](DeviceState&, Frame const&) { return CommandReply{}; });
}

}  // namespace tarsasim
