// Decoding of the device's compressed images (JPEG or PNG, told apart by
// their first bytes) into surfaces.
//
// Both libraries report errors by longjmp. Each decoder therefore keeps all
// its state in a context record owned by the caller and runs the library
// calls in a function that holds no C++ objects of its own, so no destructor
// is skipped and no local is left indeterminate by the jump. Every read is
// bounded by the given size; damaged data (a library error, or any libjpeg
// warning such as premature end of data) fails with no surface.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "base/surface_internal.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/log.h"

namespace {

const unsigned char c_jpegSignature[3] = {0xFF, 0xD8, 0xFF};
const unsigned char c_pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The largest image a decode may allocate.
struct SKoImageBound {
    uint32_t maxWidth;
    uint32_t maxHeight;

    bool Allows(uint64_t width, uint64_t height) const
    {
        return width > 0 && height > 0 && width <= maxWidth && height <= maxHeight &&
               width * height <= KoImageUtils::c_nKoMaxDecodedPixels;
    }
};

bool Starts(unsigned char const* data, unsigned int size, unsigned char const* signature, unsigned int length)
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// ---- JPEG -------------------------------------------------------------------

struct JpegContext {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    bool created = false;
    bool damaged = false;  // a warning was raised
    unsigned char const* data = nullptr;
    unsigned int size = 0;
    IKoSurfacePool* pool = nullptr;
    IKoSurface* surface = nullptr;
    SKoImageBound bound{0, 0};
};

JpegContext* JpegContextOf(j_common_ptr info) { return reinterpret_cast<JpegContext*>(info->client_data); }

void JpegErrorExit(j_common_ptr info) { std::longjmp(JpegContextOf(info)->jump, 1); }

void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        JpegContextOf(info)->damaged = true;
    }
}

void JpegOutputMessage(j_common_ptr /*info*/) {}

// The library calls; false on any error.
bool RunJpegDecode(JpegContext* context)
{
    if (setjmp(context->jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&context->info);
    context->created = true;
    jpeg_mem_src(&context->info, context->data, context->size);
    if (jpeg_read_header(&context->info, TRUE) != JPEG_HEADER_OK ||
        !context->bound.Allows(context->info.image_width, context->info.image_height)) {
        return false;
    }
    EKoPixelFormat format = KoPixelRGB24;
    if (context->info.num_components == 1) {
        context->info.out_color_space = JCS_GRAYSCALE;
        format = KoPixelGray8;
    } else if (context->info.num_components == 3) {
        context->info.out_color_space = JCS_RGB;
    } else {
        return false;  // CMYK and other colour spaces are not images of an eye
    }
    jpeg_start_decompress(&context->info);
    const JDIMENSION width = context->info.output_width;
    const JDIMENSION height = context->info.output_height;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !KoSurfaceInternal::AllocSurface(context->pool, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                         format, &context->surface)) {
        return false;
    }
    unsigned char* pixels = context->surface->GetData();
    const int32_t stride = context->surface->GetStride();
    while (context->info.output_scanline < height) {
        JSAMPROW row = pixels + static_cast<size_t>(context->info.output_scanline) * static_cast<size_t>(stride);
        if (jpeg_read_scanlines(&context->info, &row, 1) != 1) {
            return false;
        }
    }
    jpeg_finish_decompress(&context->info);
    return !context->damaged;
}

bool DecodeJpeg(unsigned char const* data, unsigned int size, IKoSurfacePool* pool, SKoImageBound bound,
                IKoSurface** surface)
{
    JpegContext context;
    context.bound = bound;
    context.info.err = jpeg_std_error(&context.errors);
    context.errors.error_exit = JpegErrorExit;
    context.errors.emit_message = JpegEmitMessage;
    context.errors.output_message = JpegOutputMessage;
    context.info.client_data = &context;
    context.data = data;
    context.size = size;
    context.pool = pool;
    const bool decoded = RunJpegDecode(&context);
    if (context.created) {
        jpeg_destroy_decompress(&context.info);
    }
    if (!decoded) {
        KoSafeRelease(&context.surface);
        return false;
    }
    *surface = context.surface;
    return true;
}

// ---- PNG --------------------------------------------------------------------

struct PngContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char const* data = nullptr;
    unsigned int size = 0;
    unsigned int position = 0;
    IKoSurfacePool* pool = nullptr;
    IKoSurface* surface = nullptr;
    SKoImageBound bound{0, 0};
};

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    PngContext* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > context->size - context->position) {
        png_error(png, "PNG data ends early");
    }
    std::memcpy(out, context->data + context->position, length);
    context->position += static_cast<unsigned int>(length);
}

void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

bool RunPngDecode(PngContext* context)
{
    png_structp png = context->png;
    png_infop info = context->info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_benign_errors(png, 0);  // damaged image data is an error, not a warning
    png_set_read_fn(png, context, PngRead);
    // The header's size is refused by the library itself past the bound, and
    // checked again below before the surface is allocated.
    png_set_user_limits(png, context->bound.maxWidth, context->bound.maxHeight);
    png_read_info(png, info);
    if (!context->bound.Allows(png_get_image_width(png, info), png_get_image_height(png, info))) {
        return false;
    }

    // Palette, low bit depths and transparency become 8-bit grey or RGB
    // (transparency is dropped: an eye image has none).
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    EKoPixelFormat format = KoPixelGray8;
    size_t channels = 1;
    if (colourType == PNG_COLOR_TYPE_RGB) {
        format = KoPixelRGB24;
        channels = 3;
    } else if (colourType != PNG_COLOR_TYPE_GRAY) {
        return false;
    }
    if (png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != width * channels ||
        width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !KoSurfaceInternal::AllocSurface(context->pool, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                         format, &context->surface)) {
        return false;
    }
    unsigned char* pixels = context->surface->GetData();
    const size_t stride = static_cast<size_t>(context->surface->GetStride());
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, pixels + y * stride, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

bool DecodePng(unsigned char const* data, unsigned int size, IKoSurfacePool* pool, SKoImageBound bound,
               IKoSurface** surface)
{
    PngContext context;
    context.bound = bound;
    context.data = data;
    context.size = size;
    context.pool = pool;
    context.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (context.png == nullptr) {
        return false;
    }
    context.info = png_create_info_struct(context.png);
    const bool decoded = context.info != nullptr && RunPngDecode(&context);
    png_destroy_read_struct(&context.png, context.info != nullptr ? &context.info : nullptr, nullptr);
    if (!decoded) {
        KoSafeRelease(&context.surface);
        return false;
    }
    *surface = context.surface;
    return true;
}

}  // namespace

namespace KoImageUtils {

bool CompressData2Surface(unsigned char* data, unsigned int size, SKoNL2DPoint const& origin, IKoSurfacePool* pool,
                          IKoSurface** surface)
{
    return CompressData2SurfaceWithin(data, size, origin, pool, 0, 0, surface);
}

bool CompressData2SurfaceWithin(unsigned char* data, unsigned int size, SKoNL2DPoint const& origin,
                                IKoSurfacePool* pool, uint32_t maxWidth, uint32_t maxHeight, IKoSurface** surface)
{
    if (data == nullptr || surface == nullptr) {
        return false;
    }
    const SKoImageBound bound{maxWidth == 0 || maxWidth > c_nKoMaxDecodedSide ? c_nKoMaxDecodedSide : maxWidth,
                              maxHeight == 0 || maxHeight > c_nKoMaxDecodedSide ? c_nKoMaxDecodedSide : maxHeight};
    IKoSurface* decoded = nullptr;
    bool ok = false;
    if (Starts(data, size, c_jpegSignature, sizeof(c_jpegSignature))) {
        ok = DecodeJpeg(data, size, pool, bound, &decoded);
    } else if (Starts(data, size, c_pngSignature, sizeof(c_pngSignature))) {
        ok = DecodePng(data, size, pool, bound, &decoded);
    }
    if (!ok) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "image of %u bytes not decoded\n", size);
        return false;
    }
    decoded->SetOrigin(origin);
    KoSurfaceInternal::ReplaceSurface(surface, decoded);
    return true;
}

}  // namespace KoImageUtils
