/*
 * Computes the laser line's points once with the box and once without it, and draws either version
 * into a pair of eye images. The constructor builds both profiles, and from then on the object
 * does not change: BoxAt tells which profile belongs to a frame number, Profile returns it and
 * RenderImages draws it. Points are held in full-image pixels; the region origin is subtracted
 * only when drawing.
 */
#include "sim/model/laser_scene.h"

#include <cmath>

namespace tarsasim {

namespace {

int32_t RegionWidth(RegionWords const& region, uint32_t width)
{
    // A width word of 0 or less stands for the whole image width, so the region never becomes
    // empty because of an unset word.
    return region.words[1] > 0 ? region.words[1] : static_cast<int32_t>(width);
}

int32_t RegionHeight(RegionWords const& region, uint32_t height)
{
    return region.words[3] > 0 ? region.words[3] : static_cast<int32_t>(height);
}

// Sets a (2 h + 1) x (2 h + 1) square around (x, y), clipped to the image.
void Stamp(std::vector<uint8_t>& image, int32_t width, int32_t height, int32_t x, int32_t y, int h, uint8_t level)
{
    // Parts of the square outside the image are skipped one by one, so a point near or beyond the
    // border draws only what is visible and never writes outside the buffer.
    for (int32_t row = y - h; row <= y + h; ++row) {
        if (row < 0 || row >= height) {
            continue;
        }
        for (int32_t column = x - h; column <= x + h; ++column) {
            if (column >= 0 && column < width) {
                image[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] = level;
            }
        }
    }
}

int32_t Round(double value)
{
    // Halves go up for negative values too (2.5 gives 3, -2.5 gives -2). A plain cast would cut
    // towards zero and shift points left of or above the origin.
    return static_cast<int32_t>(std::floor(value + 0.5));
}

}  // namespace

LaserScene::LaserScene(SceneConfig const& config, std::array<double, 16> const& qMatrix, uint32_t fixedDisparity,
                       RegionWords const& leftRegion, RegionWords const& rightRegion, uint32_t width, uint32_t height)
    : m_config(config),
      m_q(qMatrix),
      m_fixedDisparity(fixedDisparity),
      m_leftRegion(leftRegion),
      m_rightRegion(rightRegion),
      m_width(width),
      m_height(height)
{
    // _MakeProfile reads the config, matrix, left region and image size, so it may run only after
    // the initialiser list has set them.
    m_planeProfile = _MakeProfile(false);
    m_boxProfile = _MakeProfile(true);
}

bool LaserScene::BoxAt(uint64_t frame) const
{
    // A cycle of 0 switches the box off and also keeps the modulo below from dividing by zero.
    if (m_config.cycleFrames == 0) {
        return false;
    }
    // With the defaults of 100 and 40, frame 239 is number 39 of its cycle and shows the box,
    // while frame 240 does not.
    return frame % m_config.cycleFrames < m_config.boxFrames;
}

std::vector<ScenePoint> LaserScene::_MakeProfile(bool box) const
{
    // The line runs across the middle 60 % of the left region, low in the
    // image on the plane and higher where the box lifts it.
    const double regionX = m_leftRegion.words[0];
    const double regionY = m_leftRegion.words[2];
    const double regionW = RegionWidth(m_leftRegion, m_width);
    const double regionH = RegionHeight(m_leftRegion, m_height);
    const double first = regionX + 0.3 * regionW;
    const double span = 0.6 * regionW;
    const uint32_t n = m_config.points;
    // Dividing by n and not n - 1 leaves the last point one step short of the end. For a region
    // 1000 wide at x = 0 with 2048 points, u starts at 300 and the step is about 0.29 pixels.
    const double step = n > 1 ? span / static_cast<double>(n) : 0.0;
    const double groundV = regionY + 0.6 * regionH;
    // The box height cancels out in v: the box top is drawn a tenth of the region height above the
    // plane, whatever the height. In a region 1000 high at y = 0 the plane lies at v = 600 and the
    // box top at 500. A height of 0 or less divides by 1 instead.
    const double pixelsPerHeight = 0.25 * regionH / (m_config.boxHeight > 0 ? m_config.boxHeight * 2.5 : 1.0);

    std::vector<ScenePoint> profile(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double along = n > 1 ? static_cast<double>(i) / static_cast<double>(n) : 0.5;
        const bool onBox = box && along >= m_config.boxFirst && along < m_config.boxLast;
        ScenePoint& p = profile[i];
        p.z = onBox ? m_config.groundZ - m_config.boxHeight : m_config.groundZ;
        p.u = first + step * static_cast<double>(i);
        p.v = groundV - (m_config.groundZ - p.z) * pixelsPerHeight;
        // Invert the host's projection for this depth.
        p.disparity = (m_q[11] - p.z * m_q[15]) / (p.z * m_q[14]);
        const double w = m_q[14] * p.disparity + m_q[15];
        p.x = (p.u + m_q[3]) / w;
        p.y = (p.v + m_q[7]) / w;
    }
    return profile;
}

LaserScene::EyeImages LaserScene::RenderImages(bool box) const
{
    EyeImages images;
    const int32_t leftW = RegionWidth(m_leftRegion, m_width);
    const int32_t leftH = RegionHeight(m_leftRegion, m_height);
    const int32_t rightW = RegionWidth(m_rightRegion, m_width);
    const int32_t rightH = RegionHeight(m_rightRegion, m_height);
    images.leftWidth = leftW;
    images.leftHeight = leftH;
    images.rightWidth = rightW;
    images.rightHeight = rightH;
    images.left.assign(static_cast<size_t>(leftW) * static_cast<size_t>(leftH), m_config.background);
    images.right.assign(static_cast<size_t>(rightW) * static_cast<size_t>(rightH), m_config.background);
    // Each point stamps its own square and nothing joins neighbours, so the line is closed only
    // while the points lie nearer together than the square is wide (5 pixels by default).
    for (ScenePoint const& p : Profile(box)) {
        const int32_t v = Round(p.v);
        Stamp(images.left, leftW, leftH, Round(p.u) - m_leftRegion.words[0], v - m_leftRegion.words[2],
              m_config.lineHalfWidth, m_config.laser);
        // The right eye sees the point shifted by the disparity less the fixed part: u = 740, d =
        // 200 and a fixed disparity of 100 give 640. The row is the same in both eyes.
        const double rightU = p.u - p.disparity + static_cast<double>(m_fixedDisparity);
        Stamp(images.right, rightW, rightH, Round(rightU) - m_rightRegion.words[0], v - m_rightRegion.words[2],
              m_config.lineHalfWidth, m_config.laser);
    }
    return images;
}

}  // namespace tarsasim
