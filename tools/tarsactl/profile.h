// One laser profile as the tool handles it: the points of a laser result
// block in the device's 3D coordinates with their eye pixels, and the two eye
// images when the frame carried them.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/tarsa.h"

namespace tarsactl {

struct ProfilePoint {
    uint32_t index;
    double x, y, z;
    int32_t leftX, leftY, rightX, rightY;
};

class Profile {
public:
    Profile() = default;
    Profile(Profile const&) = delete;
    Profile& operator=(Profile const&) = delete;
    ~Profile();

    // Decodes the block (format 0) and takes a reference to its images.
    void TakeFrom(IKoLaserEyeResultBlock* block);

    std::vector<ProfilePoint> points;
    IKoSurface* left = nullptr;   // one reference each; null when absent
    IKoSurface* right = nullptr;
    unsigned long long timeStamp = 0;
    unsigned long long frameIndex = 0;
};

}  // namespace tarsactl
