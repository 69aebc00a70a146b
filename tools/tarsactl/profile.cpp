/*
 * Copies the points out of a result block and takes its own references to the images, so a Profile
 * stays usable after the block is gone. One object can be refilled for frame after frame.
 */
#include "profile.h"

namespace tarsactl {

Profile::~Profile()
{
    KoSafeRelease(&left);
    KoSafeRelease(&right);
}

void Profile::TakeFrom(IKoLaserEyeResultBlock* block)
{
    // Dropping the old content first keeps earlier image references from leaking. A null block
    // therefore leaves no points.
    points.clear();
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    if (block == nullptr) {
        return;
    }
    int count3D = 0;
    int count2D = 0;
    auto const* positions = static_cast<SKoNL3DPosition const*>(block->Get3DResult(KoResultData3DPosition, count3D));
    auto const* pixels = static_cast<SKoNL2DPosition const*>(block->Get2DResult(KoResultData3DPosition, count2D));
    if (positions == nullptr || count3D <= 0) {
        count3D = 0;
    }
    points.reserve(static_cast<size_t>(count3D));
    for (int i = 0; i < count3D; ++i) {
        ProfilePoint point{};
        point.index = positions[i].nIndex;
        point.x = positions[i].x;
        point.y = positions[i].y;
        point.z = positions[i].z;
        // The pixel list may be shorter: with 5 positions and 3 pixels, points 3 and 4 keep zero
        // pixels.
        if (pixels != nullptr && i < count2D) {
            point.leftX = pixels[i].left.x;
            point.leftY = pixels[i].left.y;
            point.rightX = pixels[i].right.x;
            point.rightY = pixels[i].right.y;
        }
        points.push_back(point);
    }
    block->QuerySurface(&left, &right);
    timeStamp = block->GetTimeStamp();
    frameIndex = block->GetFrameIndex();
}

}  // namespace tarsactl
