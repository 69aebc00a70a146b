/*
 * Encodes a grey image with libpng. WriteGreyPng checks the size, prepares row pointers and text
 * chunks, opens the file and hands plain pointers to EncodePng; afterwards it closes the file and
 * removes it if any step failed.
 */
#include "io/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "io/io_error.h"

namespace tarsa_io {

namespace {

// Only plain data lives between setjmp and a libpng error's longjmp, so no
// destructor is skipped.
bool EncodePng(std::FILE* file, GreyImage const& image, png_bytep const* rows, png_text* texts, int textCount,
               char* message, size_t capacity)
{
    // With null handlers libpng uses its default error handling, which jumps back to the setjmp
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(message, capacity, "libpng cannot start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(message, capacity, "libpng cannot start");
        return false;
    }
    // setjmp returns 0 on the first pass. A later libpng error returns here with a nonzero value,
    // so this must stand before the calls that encode.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(message, capacity, "libpng failed to encode");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast compression: a height map of a long scan is tens of megabytes.
    png_set_compression_level(png, 3);
    if (textCount > 0) {
        png_set_text(png, info, texts, textCount);
    }
    // The text has to be set before this call for the chunks to land ahead of the image data.
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int32_t WriteGreyPng(char const* path, GreyImage const& image,
                     std::vector<std::pair<std::string, std::string>> const& texts, SKoIoError* error)
{
    if (path == nullptr || path[0] == '\0') {
        return Fail(error, KoIoBadArgument, "no PNG file name");
    }
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) {
        return Fail(error, KoIoBadArgument, "PNG of %u x %u pixels", image.width, image.height);
    }
    // A 16-bit row of 640 pixels takes 1280 bytes; pixels must hold height times this many.
    const size_t rowBytes = static_cast<size_t>(image.width) * (image.bitDepth == 16 ? 2 : 1);
    std::vector<png_bytep> rows(image.height);
    for (uint32_t r = 0; r < image.height; ++r) {
        // Points into the image without copying; the cast only drops const because libpng's row
        // type lacks it.
        rows[r] = const_cast<png_bytep>(image.pixels.data() + r * rowBytes);
    }
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(&chunks[i], 0, sizeof(png_text));
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The chunks borrow the strings in texts, which stay alive until the encoding is done.
        chunks[i].key = const_cast<char*>(texts[i].first.c_str());
        chunks[i].text = const_cast<char*>(texts[i].second.c_str());
        chunks[i].text_length = texts[i].second.size();
    }
    // Opened only after both vectors are built, so a failed allocation leaves neither an open
    // handle nor an empty file.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return Fail(error, KoIoOpenFailed, "cannot create %s: %s", path, std::strerror(errno));
    }
    char message[128] = {0};
    const bool encoded = EncodePng(file, image, rows.data(), chunks.data(), static_cast<int>(chunks.size()),
                                   message, sizeof(message));
    // The error flag has to be read before fclose ends the stream, and errno is saved because
    // later calls may change it.
    const bool failed = std::ferror(file) != 0;
    const int savedErrno = errno;
    // fclose writes out what stdio still buffers, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (!encoded || failed || !closed) {
        std::remove(path);
        return Fail(error, KoIoWriteFailed, "cannot write %s: %s", path,
                    encoded ? std::strerror(savedErrno) : message);
    }
    return Succeed(error);
}

}  // namespace tarsa_io
