// Byte fixtures of 3D model object payloads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "support/payload_bytes.h"
#include "tarsa/detect/line_records.h"
#include "tarsa/points.h"

namespace model_fixture {

using tarsa_test::Bytes;

using Panels = std::vector<std::vector<uint32_t>>;
using ObjLines = std::vector<std::pair<uint32_t, uint32_t>>;

struct Entry3D {
    std::vector<SKoNL3DPoint> grab;
    std::vector<SKoNL3DPoint> points;
    ObjLines lines;
    Panels panels;
};

struct Entry2D {
    uint32_t type = 0;
    uint32_t grabFlag = 0;
    std::array<double, 4> grab{};  // left x, y, right x, y
    std::vector<std::array<double, 4>> pairs;
    ObjLines lines;
    Panels panels;
};

inline void WriteLinesAndPanels(Bytes& w, ObjLines const& lines, Panels const& panels)
{
    w.u32(static_cast<uint32_t>(lines.size()));
    for (auto const& l : lines) w.u32(l.first).u32(l.second);
    w.u32(static_cast<uint32_t>(panels.size()));
    for (auto const& p : panels) {
        w.u32(static_cast<uint32_t>(p.size()));
        for (uint32_t v : p) w.u32(v);
    }
}

inline void Write3D(Bytes& w, Entry3D const& e)
{
    w.u32(0xAAAAAAAA).u32(0xBBBBBBBB).u32(static_cast<uint32_t>(e.grab.size()));
    for (auto const& p : e.grab) w.f64(p.x).f64(p.y).f64(p.z);
    w.u32(static_cast<uint32_t>(e.points.size()));
    for (auto const& p : e.points) w.f64(p.x).f64(p.y).f64(p.z);
    WriteLinesAndPanels(w, e.lines, e.panels);
}

inline void Write2D(Bytes& w, Entry2D const& e)
{
    w.u32(0xCCCCCCCC).u32(e.type).u32(e.grabFlag);
    if (e.grabFlag != 0) {
        for (double d : e.grab) w.f64(d);
    }
    w.u32(static_cast<uint32_t>(e.pairs.size()));
    for (auto const& p : e.pairs) {
        for (double d : p) w.f64(d);
    }
    WriteLinesAndPanels(w, e.lines, e.panels);
}

// One wire line record with point k's left pixel (10.9 + k, -3.7 - k), right
// pixel (20 + k, 30 + k), 3D point (k, 2k, 3k) and the side value.
inline SKoAlgoLineResult AlgoLine(double side)
{
    SKoAlgoLineResult r{};
    for (int k = 0; k < 2; ++k) {
        r.Points[k].LeftX = 10.9 + k;
        r.Points[k].LeftY = -3.7 - k;
        r.Points[k].RightX = 20.0 + k;
        r.Points[k].RightY = 30.0 + k;
        r.Points[k].X = k;
        r.Points[k].Y = 2.0 * k;
        r.Points[k].Z = 3.0 * k;
    }
    r.SideValue = side;
    return r;
}

inline void WriteLineSection(Bytes& w, std::vector<SKoAlgoLineResult> const& lines, int32_t declared = -1)
{
    w.i32(declared >= 0 ? declared : static_cast<int32_t>(lines.size()));
    for (auto const& l : lines) {
        std::vector<char> bytes(sizeof l);
        std::memcpy(bytes.data(), &l, sizeof l);
        w.bytes(bytes);
    }
}

// Header (three unread words, H, C) and the 3D and 2D sections; the caller
// appends the line section and the image.
inline Bytes Sections(uint32_t h, std::vector<Entry3D> const& objects, std::vector<Entry2D> const& entries2D)
{
    Bytes w;
    w.u32(1).u32(2).u32(3).u32(h).u32(static_cast<uint32_t>(objects.size()));
    for (auto const& e : objects) Write3D(w, e);
    w.u32(static_cast<uint32_t>(entries2D.size()));
    for (auto const& e : entries2D) Write2D(w, e);
    return w;
}

}  // namespace model_fixture
