// Reads a grey PNG with libpng as a consumer of our height maps would: its
// 8- or 16-bit values and its tEXt chunks.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarsa_test {

struct PngRead {
    uint32_t width = 0, height = 0;
    int bitDepth = 0;
    std::vector<uint32_t> values;  // row after row
    std::map<std::string, std::string> texts;
};

namespace png_detail {

// Only plain data between setjmp and libpng's longjmp: the buffers are the
// caller's, sized by the caller between the two calls.
inline bool ReadHeader(png_structp png, png_infop info, std::FILE* file, uint32_t& width, uint32_t& height,
                       int& depth, size_t& rowBytes)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    depth = png_get_bit_depth(png, info);
    rowBytes = png_get_rowbytes(png, info);
    return png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY;
}

inline bool ReadRows(png_structp png, png_infop info, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace png_detail

inline bool ReadPng(std::string const& path, PngRead& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t rowBytes = 0;
    bool ok = png != nullptr && info != nullptr &&
              png_detail::ReadHeader(png, info, file, out.width, out.height, out.bitDepth, rowBytes);
    std::vector<png_byte> data;
    std::vector<png_bytep> rows;
    if (ok) {
        data.resize(rowBytes * out.height);
        for (uint32_t r = 0; r < out.height; ++r) {
            rows.push_back(data.data() + r * rowBytes);
        }
        ok = png_detail::ReadRows(png, info, rows.data());
    }
    if (ok) {
        png_textp texts = nullptr;
        const int count = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < count; ++i) {
            out.texts[texts[i].key] = texts[i].text;
        }
        out.values.clear();
        for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i) {
            out.values.push_back(out.bitDepth == 16 ? (uint32_t(data[2 * i]) << 8) | data[2 * i + 1] : data[i]);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

}  // namespace tarsa_test
