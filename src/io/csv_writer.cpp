#include <string>

#include "io/cloud_writers.h"

namespace tarsa_io {

void WriteCsv(FileSink& sink, CloudPoints const& points, char const* comment)
{
    // The column names first, then one comment line (numpy's genfromtxt
    // with names=True and pandas with comment='#' skip it).
    std::string header = "# tarsa point cloud, device coordinates";
    if (points.Organized()) {
        header += ", organized width " + std::to_string(points.Width()) + " height " +
                  std::to_string(points.Height());
    }
    header += std::string(", undefined points: ") + points.UndefinedRule();
    if (comment != nullptr && comment[0] != '\0') {
        header += ", " + OneLine(comment);
    }
    header += "\n";
    std::string names;
    if (points.HasIndex()) {
        names = "index,";
    }
    names += "x,y,z";
    if (points.HasPixels()) {
        names += ",left_x,left_y,right_x,right_y";
    }
    if (points.HasIntensity()) {
        names += ",intensity";
    }
    sink.Text(names + "\n" + header);
    WriteAsciiRecords(sink, points, ',');
}

}  // namespace tarsa_io
