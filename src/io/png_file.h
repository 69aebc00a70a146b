// Writing a grey PNG (8 or 16 bits) with tEXt chunks through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarsa/io/io_types.h"

namespace tarsa_io {

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;             // 8 or 16
    std::vector<uint8_t> pixels;  // rows without padding; 16-bit samples big-endian as PNG stores them
};

// Writes the image with the (keyword, text) pairs as tEXt chunks. A file
// that could not be written completely is removed.
int32_t WriteGreyPng(char const* path, GreyImage const& image,
                     std::vector<std::pair<std::string, std::string>> const& texts, SKoIoError* error);

}  // namespace tarsa_io
