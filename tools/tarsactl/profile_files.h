// Writing a profile: points as PLY (ASCII) and CSV, eye images as PNG.
// Every writer returns false with a message naming the file when it fails.
#pragma once

#include <string>

#include "profile.h"

namespace tarsactl {

// Binary little-endian PLY through the library's export (PCL and Open3D load
// it): one vertex per point with x, y, z (float), the point number and the
// left and right eye pixels; the header names the time stamp and frame index.
bool WritePly(std::string const& path, Profile const& profile, std::string& error);
// Binary PCD through the library's export, with the same fields as the PLY.
bool WritePcd(std::string const& path, Profile const& profile, std::string& error);
// CSV with the header "index,x,y,z,left_x,left_y,right_x,right_y", then the
// library's comment line ("# tarsa point cloud, ...").
bool WriteCsv(std::string const& path, Profile const& profile, std::string& error);
// PNG of one eye image (at its own size).
bool WritePng(std::string const& path, IKoSurface* image, std::string& error);
// Creates the folder (and its parents) unless it exists.
bool MakeFolder(std::string const& path, std::string& error);

// The files of one profile written into a folder: "<stem>.ply", "<stem>.csv"
// with csv, "<stem>_left.png" / "<stem>_right.png" for the images it has.
struct WrittenFiles {
    std::string ply, csv, left, right;
};
bool WriteProfileFiles(std::string const& folder, std::string const& stem, Profile const& profile, bool csv,
                       WrittenFiles& written, std::string& error);

}  // namespace tarsactl
