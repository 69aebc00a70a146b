// The writers behind KoIoWritePointCloud. Each writes a complete file into
// an open sink; the sink's Close reports whether it reached the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/cloud_points.h"
#include "io/file_sink.h"

namespace tarsa_io {

void WritePly(FileSink& sink, CloudPoints const& points, bool binary, char const* comment);
void WritePcd(FileSink& sink, CloudPoints const& points, bool binary, char const* comment);
void WriteCsv(FileSink& sink, CloudPoints const& points, char const* comment);
void WriteNpyCloud(FileSink& sink, CloudPoints const& points);

// The point records shared by the binary formats: every field as a 4-byte
// little-endian word, in the order of points.Fields().
void WriteBinaryRecords(FileSink& sink, CloudPoints const& points);
// One line a point, fields separated by sep, floats with 9 significant
// digits (enough to read back the same float), NaN as "nan".
void WriteAsciiRecords(FileSink& sink, CloudPoints const& points, char sep);

// The .npy preamble (magic, version 1.0, header length, padded header) for
// an array of the given descr ("'<f4'" or a structured list) and shape.
void WriteNpyHeader(FileSink& sink, std::string const& descr, std::vector<uint64_t> const& shape);

// A comment fit for a one-line header field: line breaks become spaces.
std::string OneLine(char const* text);

}  // namespace tarsa_io
