// Encoding surfaces as JPEG or PNG, and saving them as PNG files.
//
// The library calls run in functions that keep their state in a caller-owned
// context and hold no C++ objects, for the same reason as in the decoders:
// both libraries report errors by longjmp.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "base/surface_internal.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/log.h"

namespace {

// Gate for the public encoders and SaveImage. The code behind it relies on this: sizes are cast to
// unsigned types without another check, and a format that is not Gray8 is taken to be RGB24.
bool IsEncodable(IKoSurface* image)
{
    return image != nullptr && image->GetData() != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0 &&
           (image->GetPixelFormat() == KoPixelGray8 || image->GetPixelFormat() == KoPixelRGB24);
}

// ---- JPEG -------------------------------------------------------------------

struct JpegEncodeContext {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    // Set once jpeg_create_compress has returned; tells EncodeJpeg whether there is a compressor
    // to destroy.
    bool created = false;
    IKoSurface* image = nullptr;
    int quality = 90;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

// Replaces libjpeg's default handler, which ends the process. The library does not expect this
// function to return, so it jumps back to the setjmp in RunJpegEncode.
void JpegEncodeErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegEncodeContext*>(info->client_data)->jump, 1);
}

// Keeps the library's messages off stderr.
void JpegEncodeOutputMessage(j_common_ptr /*info*/) {}

bool RunJpegEncode(JpegEncodeContext* context)
{
    // An error in a library call below comes back here with a nonzero value. What the caller needs
    // afterwards is therefore kept in the context and not in locals.
    if (setjmp(context->jump) != 0) {
        return false;
    }
    jpeg_create_compress(&context->info);
    context->created = true;
    jpeg_mem_dest(&context->info, &context->out, &context->outSize);
    IKoSurface* image = context->image;
    context->info.image_width = static_cast<JDIMENSION>(image->GetWidth());
    context->info.image_height = static_cast<JDIMENSION>(image->GetHeight());
    const bool grey = image->GetPixelFormat() == KoPixelGray8;
    // The component count and colour space must be set before jpeg_set_defaults, which derives the
    // file's colour space and sampling from the input's.
    context->info.input_components = grey ? 1 : 3;
    context->info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&context->info);
    jpeg_set_quality(&context->info, context->quality, TRUE);
    jpeg_start_compress(&context->info, TRUE);
    unsigned char* pixels = image->GetData();
    const size_t stride = static_cast<size_t>(image->GetStride());
    // The library advances next_scanline with each row written. Rows are addressed by stride, as
    // they may be padded: with a stride of 644, row 2 starts at byte 1288.
    while (context->info.next_scanline < context->info.image_height) {
        JSAMPROW row = pixels + context->info.next_scanline * stride;
        jpeg_write_scanlines(&context->info, &row, 1);
    }
    jpeg_finish_compress(&context->info);
    return true;
}

// ---- PNG --------------------------------------------------------------------

// Where PNG bytes go: a growing heap buffer or a file.
struct PngWriteContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IKoSurface* image = nullptr;
    // When null, the bytes go to the heap buffer below.
    std::FILE* file = nullptr;
    unsigned char* out = nullptr;
    size_t outSize = 0;
    size_t outCapacity = 0;
};

// Appends to the buffer, doubling its capacity until the chunk fits: with 4000 of 4096 bytes used,
// a chunk of 5000 needs 9000, so the capacity goes to 8192 and then 16384. png_error does not
// return.
void PngWriteToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    PngWriteContext* context = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    // Keeps the total within 32 bits, so EncodePng can narrow it without loss; subtracting avoids
    // an overflow in the test itself.
    if (length > 0xFFFFFFFFu - context->outSize) {
        png_error(png, "PNG output too large");
    }
    if (context->outSize + length > context->outCapacity) {
        size_t capacity = context->outCapacity == 0 ? 4096 : context->outCapacity;
        while (capacity < context->outSize + length) {
            capacity *= 2;
        }
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(context->out, capacity));
        // A failed realloc leaves the old block valid and still held by the context, where
        // EncodePng frees it.
        if (grown == nullptr) {
            png_error(png, "out of memory");
        }
        context->out = grown;
        context->outCapacity = capacity;
    }
    std::memcpy(context->out + context->outSize, data, length);
    context->outSize += length;
}

void PngWriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    PngWriteContext* context = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, context->file) != length) {
        png_error(png, "write failed");
    }
}

// Nothing to do here, since fclose flushes a file. With no flush function given, libpng would
// install its own, which takes the io pointer for a FILE.
void PngFlush(png_structp /*png*/) {}

// libpng requires that an error handler does not return; this one jumps to the setjmp in
// RunPngEncode.
void PngWriteError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

void PngWriteWarning(png_structp /*png*/, png_const_charp /*message*/) {}

bool RunPngEncode(PngWriteContext* context)
{
    png_structp png = context->png;
    png_infop info = context->info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, context, context->file != nullptr ? PngWriteToFile : PngWriteToBuffer, PngFlush);
    IKoSurface* image = context->image;
    const int colourType = image->GetPixelFormat() == KoPixelGray8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->GetWidth()), static_cast<png_uint_32>(image->GetHeight()),
                 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char* pixels = image->GetData();
    const size_t stride = static_cast<size_t>(image->GetStride());
    for (int32_t y = 0; y < image->GetHeight(); ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * stride);
    }
    png_write_end(png, info);
    return true;
}

// Runs one encode from creating the libpng structs to destroying them, whatever the outcome. The
// buffer and the file in the context are left to the caller: EncodePng hands on or frees the one,
// SaveImage closes the other.
bool WritePng(PngWriteContext& context)
{
    context.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (context.png == nullptr) {
        return false;
    }
    context.info = png_create_info_struct(context.png);
    const bool written = context.info != nullptr && RunPngEncode(&context);
    png_destroy_write_struct(&context.png, context.info != nullptr ? &context.info : nullptr);
    return written;
}

}  // namespace

namespace KoImageUtils {

// Takes a quality from 1 to 100. On success the caller owns *data and gives it back through
// FreeEncoded; on failure neither output is written.
bool EncodeJpeg(IKoSurface* image, int quality, unsigned char** data, unsigned int* size)
{
    if (!IsEncodable(image) || quality < 1 || quality > 100 || data == nullptr || size == nullptr) {
        return false;
    }
    JpegEncodeContext context;
    // The handlers and client_data must be in place before RunJpegEncode, because creating the
    // compressor can already raise an error.
    context.info.err = jpeg_std_error(&context.errors);
    context.errors.error_exit = JpegEncodeErrorExit;
    context.errors.output_message = JpegEncodeOutputMessage;
    context.info.client_data = &context;
    context.image = image;
    context.quality = quality;
    const bool encoded = RunJpegEncode(&context);
    if (context.created) {
        jpeg_destroy_compress(&context.info);
    }
    if (!encoded || context.outSize > 0xFFFFFFFFu) {
        std::free(context.out);
        return false;
    }
    *data = context.out;
    *size = static_cast<unsigned int>(context.outSize);
    return true;
}

// Same ownership as EncodeJpeg: the outputs are written on success only, and the buffer goes back
// through FreeEncoded.
bool EncodePng(IKoSurface* image, unsigned char** data, unsigned int* size)
{
    if (!IsEncodable(image) || data == nullptr || size == nullptr) {
        return false;
    }
    PngWriteContext context;
    context.image = image;
    if (!WritePng(context)) {
        std::free(context.out);
        return false;
    }
    *data = context.out;
    *size = static_cast<unsigned int>(context.outSize);
    return true;
}

// Serves both encoders, as libjpeg's memory destination allocates with malloc and the PNG buffer
// comes from realloc.
void FreeEncoded(unsigned char* data) { std::free(data); }

// Scales only when both sizes are nonzero and differ from the image's: a 640x480 image with width
// 320 and height 0 is saved as 640x480. Negative sizes are refused.
bool SaveImage(char const* fileName, IKoSurface* image, int32_t width, int32_t height)
{
    if (fileName == nullptr || !IsEncodable(image) || width < 0 || height < 0) {
        return false;
    }
    IKoSurface* expanded = nullptr;
    IKoSurface* source = image;
    if (width != 0 && height != 0 && (width != image->GetWidth() || height != image->GetHeight())) {
        if (!FillImage(image, nullptr, width, height, &expanded)) {
            return false;
        }
        source = expanded;
    }
    PngWriteContext context;
    context.image = source;
    context.file = std::fopen(fileName, "wb");
    bool written = false;
    if (context.file != nullptr) {
        written = WritePng(context);
        // fclose stands first so that it runs even after a failed write; its result counts because
        // buffered bytes may reach the disk only here.
        written = (std::fclose(context.file) == 0) && written;
    }
    // Only the scaled temporary is released; the caller's image stays the caller's.
    KoSafeRelease(&expanded);
    if (!written) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "could not save the image %s\n", fileName);
        std::remove(fileName);
    }
    return written;
}

}  // namespace KoImageUtils
