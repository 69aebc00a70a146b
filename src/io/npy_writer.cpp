/*
 * Writes NumPy .npy data, either a point cloud through WriteNpyCloud or a plain array through
 * KoIoWriteNpyArray. Both first send WriteNpyHeader's type and shape description to the sink, then
 * the elements in little-endian order, which the '<' in the type names promises.
 */
#include <cstring>
#include <string>

#include "io/cloud_writers.h"
#include "io/io_error.h"
#include "tarsa/io/cloud_export.h"

namespace tarsa_io {

// descr is pasted in as it stands, so it must already be a Python literal: a quoted type name or a
// list of fields.
void WriteNpyHeader(FileSink& sink, std::string const& descr, std::vector<uint64_t> const& shape)
{
    std::string dict = "{'descr': " + descr + ", 'fortran_order': False, 'shape': (";
    for (size_t i = 0; i < shape.size(); ++i) {
        dict += std::to_string(shape[i]);
        // Python needs the trailing comma in a tuple of one: (5,) against (4, 3).
        dict += shape.size() == 1 ? "," : (i + 1 < shape.size() ? ", " : "");
    }
    dict += "), }";
    // Magic (6), version (2) and length (2), then the dictionary padded with
    // spaces and ended by a newline so that the data starts 64-byte aligned.
    size_t total = 10 + dict.size() + 1;
    // Rounds up to a multiple of 64. A dictionary of 60 characters makes total 71 and padded 128,
    // so 57 spaces are added and the dictionary with its newline is 118 bytes long.
    const size_t padded = (total + 63) / 64 * 64;
    dict.append(padded - total, ' ');
    dict += '\n';
    char preamble[10] = {'\x93', 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
    // The length goes low byte first and has only two bytes, so the dictionary must stay below
    // 65536 bytes.
    preamble[8] = static_cast<char>(dict.size() & 0xFF);
    preamble[9] = static_cast<char>((dict.size() >> 8) & 0xFF);
    sink.Write(preamble, sizeof(preamble));
    sink.Text(dict);
}

void WriteNpyCloud(FileSink& sink, CloudPoints const& points)
{
    std::vector<uint64_t> shape;
    if (points.Organized()) {
        shape = {points.Height(), points.Width()};
    } else {
        shape = {points.Count()};
    }
    std::string descr;
    // Plain x y z becomes a float array with a last axis of 3, so 480 rows of 640 points have
    // shape (480, 640, 3). With more fields each point is one structured element and the shape
    // gets no extra axis.
    if (points.Fields().size() == 3) {
        descr = "'<f4'";
        shape.push_back(3);
    } else {
        descr = "[";
        for (FieldSpec const& field : points.Fields()) {
            // The text starts as "[", so a size above 1 means a field is already there and needs a
            // comma before the next.
            descr += std::string(descr.size() > 1 ? ", " : "") + "('" + field.name + "', '" +
                     (field.type == 'F' ? "<f4" : field.type == 'U' ? "<u4" : "<i4") + "')";
        }
        descr += "]";
    }
    WriteNpyHeader(sink, descr, shape);
    WriteBinaryRecords(sink, points);
}

}  // namespace tarsa_io

namespace {

// Returns 0 for an unknown type and leaves descr unset; the caller tests the size before using
// either.
size_t NpyElementSize(uint32_t type, char const*& descr)
{
    switch (type) {
    case KoNpyFloat32: descr = "'<f4'"; return 4;
    case KoNpyFloat64: descr = "'<f8'"; return 8;
    case KoNpyUInt16: descr = "'<u2'"; return 2;
    case KoNpyUInt32: descr = "'<u4'"; return 4;
    case KoNpyInt32: descr = "'<i4'"; return 4;
    default: return 0;
    }
}

}  // namespace

TARSA_EXTERN_C int32_t KoIoWriteNpyArray(char const* path, uint32_t type, uint32_t ndim, uint64_t const* shape,
                                         void const* data, SKoIoError* error)
{
    using namespace tarsa_io;
    char const* descr = nullptr;
    const size_t size = NpyElementSize(type, descr);
    if (size == 0) {
        return Fail(error, KoIoBadArgument, "unknown .npy element type %u", type);
    }
    if (ndim == 0 || ndim > 8 || shape == nullptr) {
        return Fail(error, KoIoBadArgument, "an array needs 1 to 8 dimensions (got %u)", ndim);
    }
    uint64_t elements = 1;
    for (uint32_t i = 0; i < ndim; ++i) {
        // Dividing the limit of 2^40 elements keeps the product from overflowing: 2^20 times 2^21
        // is refused because 2^20 exceeds 2^19. A zero dimension skips the division and makes the
        // array empty.
        if (shape[i] != 0 && elements > (uint64_t(1) << 40) / shape[i]) {
            return Fail(error, KoIoBadArgument, "array too large");
        }
        elements *= shape[i];
    }
    // An empty array may come without data; its file is just the header.
    if (elements > 0 && data == nullptr) {
        return Fail(error, KoIoBadArgument, "no array data");
    }
    try {
        FileSink sink;
        const int32_t opened = sink.Open(path, error);
        if (opened != KoIoOk) {
            return opened;
        }
        WriteNpyHeader(sink, descr, std::vector<uint64_t>(shape, shape + ndim));
        auto const* bytes = static_cast<unsigned char const*>(data);
        const uint32_t probe = 1;
        // The first byte of the integer 1 is 1 only on a little-endian host, where the memory can
        // go out unchanged.
        unsigned char first = 0;
        std::memcpy(&first, &probe, 1);
        if (first == 1 || size == 1) {
            sink.Write(bytes, elements * size);
        } else {
            for (uint64_t i = 0; i < elements; ++i) {
                char* out = sink.Room(size);
                for (size_t b = 0; b < size; ++b) {
                    // Reverses the bytes within one element: for size 4, out[0] takes byte 3.
                    out[b] = static_cast<char>(bytes[i * size + size - 1 - b]);
                }
                sink.Commit(size);
            }
        }
        return sink.Close(error);
    } catch (std::bad_alloc const&) {
        return Fail(error, KoIoOutOfMemory, "out of memory writing %s", path != nullptr ? path : "");
    }
}
