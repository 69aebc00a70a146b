/*
 * Turns a caller's cloud view into one file of the chosen format. The arguments are checked first,
 * then a view of the points and an open sink are handed to the writer for the format. Writers
 * return nothing, so a disk error surfaces only in the result of the sink's Close.
 */
#include "tarsa/io/cloud_export.h"

#include <new>
#include <string>

#include "io/cloud_writers.h"
#include "io/io_error.h"

TARSA_EXTERN_C int32_t KoIoWritePointCloud(char const* path, SKoIoCloud const* cloud,
                                           SKoIoWriteOptions const* options, SKoIoError* error)
{
    using namespace tarsa_io;
    SKoIoWriteOptions settings;
    KoIoDefaultWriteOptions(&settings);
    if (options != nullptr) {
        settings = *options;
    }
    std::string reason;
    // Must come before CloudPoints is built, whose constructor reads the cloud without testing it.
    if (CloudPoints::Check(cloud, reason) != KoIoOk) {
        return Fail(error, KoIoBadArgument, "%s", reason.c_str());
    }
    if (settings.nFormat > KoIoNpy) {
        return Fail(error, KoIoBadArgument, "unknown point cloud format %u", settings.nFormat);
    }
    if (settings.nUndefined > KoIoUndefinedNaN) {
        return Fail(error, KoIoBadArgument, "unknown undefined-point rule %u", settings.nUndefined);
    }
    // The sink lives inside the try, so running out of memory destroys it, and its destructor
    // removes the half-written file before the handler reports.
    try {
        const CloudPoints points(*cloud, settings);
        // Records of 4 bytes a field; a text line takes up to about 4 times as much.
        const bool text = settings.nFormat == KoIoPlyAscii || settings.nFormat == KoIoPcdAscii ||
                          settings.nFormat == KoIoCsv;
        // Counts undefined points too, even if they are later omitted. For 100 points of x, y, z
        // in binary it gives 100 * 3 * 4 + 1024 = 2224 bytes.
        const uint64_t hint = static_cast<uint64_t>(cloud->nWidth) * cloud->nHeight * points.Fields().size() * 4 *
                                  (text ? 4 : 1) + 1024;
        FileSink sink;
        const int32_t opened = sink.Open(path, error, hint);
        if (opened != KoIoOk) {
            return opened;
        }
        switch (settings.nFormat) {
        case KoIoPlyBinary: WritePly(sink, points, true, settings.pszComment); break;
        case KoIoPlyAscii: WritePly(sink, points, false, settings.pszComment); break;
        case KoIoPcdBinary: WritePcd(sink, points, true, settings.pszComment); break;
        case KoIoPcdAscii: WritePcd(sink, points, false, settings.pszComment); break;
        case KoIoCsv: WriteCsv(sink, points, settings.pszComment); break;
        // Only KoIoNpy gets here, as larger values were refused above.
        default: WriteNpyCloud(sink, points); break;
        }
        return sink.Close(error);
    } catch (std::bad_alloc const&) {
        return Fail(error, KoIoOutOfMemory, "out of memory writing %s", path != nullptr ? path : "");
    }
}
