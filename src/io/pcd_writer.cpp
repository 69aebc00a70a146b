/*
 * Writes a cloud as a PCD file: a text header built from the cloud's fields and shape, then the
 * records in binary or ASCII. The header must go to the sink first.
 */
#include <string>

#include "io/cloud_writers.h"

namespace tarsa_io {

void WritePcd(FileSink& sink, CloudPoints const& points, bool binary, char const* comment)
{
    const uint64_t count = points.Count();
    std::string fields, sizes, types, counts;
    for (FieldSpec const& field : points.Fields()) {
        // One pass builds all four lists, so the columns of FIELDS, SIZE, TYPE and COUNT stay in
        // step.
        fields += std::string(" ") + field.name;
        sizes += " 4";
        types += std::string(" ") + field.type;
        counts += " 1";
    }
    std::string header = "# .PCD v0.7 - Point Cloud Data file format\n";
    header += "# tarsa point cloud, device coordinates\n";
    if (comment != nullptr && comment[0] != '\0') {
        // A line break in the comment would end the '#' line and leave the rest to be read as
        // header.
        header += "# " + OneLine(comment) + "\n";
    }
    header += std::string("# undefined points: ") + points.UndefinedRule() + "\n";
    header += "VERSION 0.7\nFIELDS" + fields + "\nSIZE" + sizes + "\nTYPE" + types + "\nCOUNT" + counts + "\n";
    if (points.Organized()) {
        header += "WIDTH " + std::to_string(points.Width()) + "\nHEIGHT " + std::to_string(points.Height()) + "\n";
    } else {
        // An unorganized cloud is a single row, so WIDTH times HEIGHT still equals POINTS.
        header += "WIDTH " + std::to_string(count) + "\nHEIGHT 1\n";
    }
    header += "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(count) + "\n";
    header += binary ? "DATA binary\n" : "DATA ascii\n";
    sink.Text(header);
    if (binary) {
        WriteBinaryRecords(sink, points);
    } else {
        WriteAsciiRecords(sink, points, ' ');
    }
}

}  // namespace tarsa_io
