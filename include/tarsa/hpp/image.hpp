// tarsa::image: one eye image of a frame.
#pragma once

#include <cstdint>

#include "tarsa/base/surface.h"
#include "tarsa/hpp/ref.hpp"

namespace tarsa {

/// One image (8-bit grey or 24-bit RGB, row by row) as the library decoded it.
/// The image holds one reference on its surface: its pixels stay valid while
/// the image (or a copy, which shares the surface) lives. Empty when the frame
/// carried no image.
class image {
public:
    /// An empty image.
    image() noexcept = default;
    /// Takes over one reference on `surface` (may be null: an empty image).
    explicit image(ref<IKoSurface> surface) noexcept : m_surface(std::move(surface)) {}

    /// Whether there is no image.
    bool empty() const noexcept { return !m_surface; }
    /// Whether there is an image.
    explicit operator bool() const noexcept { return !empty(); }
    /// Width in pixels (0 when empty).
    int width() const noexcept { return m_surface ? m_surface->GetWidth() : 0; }
    /// Height in pixels (0 when empty).
    int height() const noexcept { return m_surface ? m_surface->GetHeight() : 0; }
    /// Bytes from one row to the next (at least width() x channels(); rows
    /// start on 4-byte boundaries).
    int stride() const noexcept { return m_surface ? m_surface->GetStride() : 0; }
    /// Bytes a pixel: 1 (grey) or 3 (red, green, blue).
    int channels() const noexcept { return m_surface ? m_surface->GetChannels() : 0; }
    /// Where the image lies in the eye's full image, in pixels (the corner of
    /// the detection region).
    SKoNL2DPoint origin() const noexcept { return m_surface ? m_surface->GetOrigin() : SKoNL2DPoint{0, 0}; }
    /// The first byte of the first row (null when empty); height() x stride() bytes.
    std::uint8_t const* data() const noexcept
    {
        return m_surface ? static_cast<IKoSurface const*>(m_surface.get())->GetData() : nullptr;
    }
    /// The first byte of row y (unchecked).
    std::uint8_t const* row(int y) const noexcept { return data() + static_cast<std::ptrdiff_t>(y) * stride(); }
    /// The surface, borrowed.
    IKoSurface* raw() const noexcept { return m_surface.get(); }

private:
    ref<IKoSurface> m_surface;
};

}  // namespace tarsa
