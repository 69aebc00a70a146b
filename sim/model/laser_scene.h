// A synthetic scene for the simulated laser line: a flat plane with a box
// that passes under the line now and then, seen by the two eyes of a device
// with a given Q matrix.
//
// The profile is built backwards from the images: every point starts as a
// left-eye pixel (u, v) on the drawn laser line and a depth z; the Q matrix
// turns it into the 3D point the device reports. The host's projection of
// that point (d = (Q11 - z Q15) / (z Q14), w = Q14 d + Q15, u = x w - Q3,
// v = y w - Q7, right x = u - d + fixed disparity) therefore lands on the
// line that RenderImages draws in the left and right eye images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/model/device_state.h"

namespace tarsasim {

struct ScenePoint {
    double x = 0, y = 0, z = 0;
    double u = 0, v = 0;  // left-eye pixel (sub-pixel)
    double disparity = 0;  // left x minus right x, before the fixed disparity
};

struct SceneConfig {
    uint32_t points = 2048;        // points of one profile
    double groundZ = 600.0;        // depth of the plane (device units)
    double boxHeight = 100.0;      // the box top lies at groundZ - boxHeight
    double boxFirst = 0.4;         // the box covers this part of the line (fractions of its length)
    double boxLast = 0.6;
    uint32_t cycleFrames = 100;    // the box passes under the line once every cycleFrames frames,
    uint32_t boxFrames = 40;       // for boxFrames of them
    uint8_t background = 24;       // grey level of the images
    uint8_t laser = 250;           // grey level of the drawn line
    int lineHalfWidth = 2;         // the line is drawn 2 * half + 1 pixels thick
};

class LaserScene {
public:
    LaserScene(SceneConfig const& config, std::array<double, 16> const& qMatrix, uint32_t fixedDisparity,
               RegionWords const& leftRegion, RegionWords const& rightRegion, uint32_t width, uint32_t height);

    SceneConfig const& Config() const { return m_config; }
    // Whether the box is under the line at this frame number.
    bool BoxAt(uint64_t frame) const;
    // The profile with or without the box.
    std::vector<ScenePoint> const& Profile(bool box) const { return box ? m_boxProfile : m_planeProfile; }

    // Grey images of the two eyes' regions (each the size of its region,
    // row by row, no padding) with the profile's line drawn in them.
    struct EyeImages {
        int32_t leftWidth = 0, leftHeight = 0;
        int32_t rightWidth = 0, rightHeight = 0;
        std::vector<uint8_t> left, right;
    };
    EyeImages RenderImages(bool box) const;

private:
    std::vector<ScenePoint> _MakeProfile(bool box) const;

    SceneConfig m_config;
    std::array<double, 16> m_q;
    uint32_t m_fixedDisparity;
    RegionWords m_leftRegion, m_rightRegion;
    uint32_t m_width, m_height;
    std::vector<ScenePoint> m_planeProfile, m_boxProfile;
};

}  // namespace tarsasim
