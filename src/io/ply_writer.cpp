/*
 * Writes a cloud as a PLY file: the text header is collected in one string and sent to the sink,
 * then the shared record writers add the vertices in binary or ASCII.
 */
#include <string>

#include "io/cloud_writers.h"

namespace tarsa_io {

namespace {

// Maps the one-letter field type to PLY's name; any letter other than 'U' and 'I' counts as float.
char const* PlyType(char type)
{
    switch (type) {
    case 'U': return "uint";
    case 'I': return "int";
    default: return "float";
    }
}

}  // namespace

void WritePly(FileSink& sink, CloudPoints const& points, bool binary, char const* comment)
{
    std::string header = "ply\n";
    header += binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n";
    header += "comment tarsa point cloud, device coordinates\n";
    if (comment != nullptr && comment[0] != '\0') {
        // A PLY comment ends at the line break, so the caller's text is first made a single line.
        header += "comment " + OneLine(comment) + "\n";
    }
    if (points.Organized()) {
        // Rows and columns stay recoverable: point (row, column) is vertex
        // row * width + column. PCL's reader takes num_cols / num_rows as an
        // organized cloud's width and height.
        header += "comment organized width " + std::to_string(points.Width()) + " height " +
                  std::to_string(points.Height()) + "\n";
        header += "obj_info num_cols " + std::to_string(points.Width()) + "\n";
        header += "obj_info num_rows " + std::to_string(points.Height()) + "\n";
    }
    header += std::string("comment undefined points: ") + points.UndefinedRule() + "\n";
    header += "element vertex " + std::to_string(points.Count()) + "\n";
    for (FieldSpec const& field : points.Fields()) {
        // The properties describe the vertex data by position, so the order of Fields() has to
        // match the order in which the record writers emit the values.
        header += std::string("property ") + PlyType(field.type) + " " + field.name + "\n";
    }
    header += "end_header\n";
    sink.Text(header);
    if (binary) {
        WriteBinaryRecords(sink, points);
    } else {
        WriteAsciiRecords(sink, points, ' ');
    }
}

}  // namespace tarsa_io
