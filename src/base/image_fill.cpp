// Expanding a region image into the eye's full image.
#include <algorithm>
#include <cstring>

#include "base/surface_internal.h"
#include "tarsa/base/image_utils.h"

namespace KoImageUtils {

bool FillImage(IKoSurface* region, IKoSurfacePool* pool, int32_t width, int32_t height, IKoSurface** full)
{
    if (region == nullptr || region->GetData() == nullptr || full == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    IKoSurface* image = nullptr;
    if (!KoSurfaceInternal::AllocSurface(pool, width, height, region->GetPixelFormat(), &image)) {
        return false;
    }
    // The part of the region that falls inside the full image, in 64 bits so
    // that no origin or size can overflow.
    const SKoNL2DPoint origin = region->GetOrigin();
    const int64_t left = std::max<int64_t>(origin.x, 0);
    const int64_t top = std::max<int64_t>(origin.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{origin.x} + region->GetWidth(), width);
    const int64_t bottom = std::min<int64_t>(int64_t{origin.y} + region->GetHeight(), height);
    if (left < right && top < bottom) {
        const int64_t channels = region->GetChannels();
        const size_t rowBytes = static_cast<size_t>((right - left) * channels);
        unsigned char const* source = region->GetData();
        unsigned char* target = image->GetData();
        for (int64_t y = top; y < bottom; ++y) {
            unsigned char const* from =
                source + (y - origin.y) * region->GetStride() + (left - origin.x) * channels;
            std::memcpy(target + y * image->GetStride() + left * channels, from, rowBytes);
        }
    }
    KoSurfaceInternal::ReplaceSurface(full, image);
    return true;
}

}  // namespace KoImageUtils
