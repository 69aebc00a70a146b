#include "profile_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace tarsactl {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason(std::string const& path)
{
    return "cannot write " + path + ": " + std::strerror(errno);
}

// Closes the file and reports whether everything reached it.
bool Close(FilePtr& file, std::string const& path, std::string& error)
{
    const bool failed = std::ferror(file.get()) != 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (failed || !closed) {
        error = Reason(path);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WritePly(std::string const& path, Profile const& profile, std::string& error)
{
    FilePtr file(std::fopen(path.c_str(), "w"));
    if (!file) {
        error = Reason(path);
        return false;
    }
    std::fprintf(file.get(),
                 "ply\nformat ascii 1.0\ncomment tarsa laser profile, device coordinates\n"
                 "comment time_stamp %llu frame_index %llu\n"
                 "element vertex %zu\nproperty double x\nproperty double y\nproperty double z\n"
                 "property uint index\nproperty int left_x\nproperty int left_y\n"
                 "property int right_x\nproperty int right_y\nend_header\n",
                 profile.timeStamp, profile.frameIndex, profile.points.size());
    for (ProfilePoint const& p : profile.points) {
        std::fprintf(file.get(), "%.17g %.17g %.17g %u %d %d %d %d\n", p.x, p.y, p.z, p.index, p.leftX, p.leftY,
                     p.rightX, p.rightY);
    }
    return Close(file, path, error);
}

bool WriteCsv(std::string const& path, Profile const& profile, std::string& error)
{
    FilePtr file(std::fopen(path.c_str(), "w"));
    if (!file) {
        error = Reason(path);
        return false;
    }
    std::fprintf(file.get(), "index,x,y,z,left_x,left_y,right_x,right_y\n");
    for (ProfilePoint const& p : profile.points) {
        std::fprintf(file.get(), "%u,%.17g,%.17g,%.17g,%d,%d,%d,%d\n", p.index, p.x, p.y, p.z, p.leftX, p.leftY,
                     p.rightX, p.rightY);
    }
    return Close(file, path, error);
}

bool WritePng(std::string const& path, IKoSurface* image, std::string& error)
{
    if (image == nullptr) {
        error = "no image for " + path;
        return false;
    }
    errno = 0;
    if (!KoImageUtils::SaveImage(path.c_str(), image, 0, 0)) {
        error = errno != 0 ? Reason(path) : "cannot write " + path;
        return false;
    }
    return true;
}

bool MakeFolder(std::string const& path, std::string& error)
{
    if (path.empty()) {
        error = "empty folder name";
        return false;
    }
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create folder " + partial + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

bool WriteProfileFiles(std::string const& folder, std::string const& stem, Profile const& profile, bool csv,
                       WrittenFiles& written, std::string& error)
{
    const std::string base = folder + "/" + stem;
    written = WrittenFiles{};
    if (!WritePly(base + ".ply", profile, error)) {
        return false;
    }
    written.ply = base + ".ply";
    if (csv) {
        if (!WriteCsv(base + ".csv", profile, error)) {
            return false;
        }
        written.csv = base + ".csv";
    }
    if (profile.left != nullptr) {
        if (!WritePng(base + "_left.png", profile.left, error)) {
            return false;
        }
        written.left = base + "_left.png";
    }
    if (profile.right != nullptr) {
        if (!WritePng(base + "_right.png", profile.right, error)) {
            return false;
        }
        written.right = base + "_right.png";
    }
    return true;
}

}  // namespace tarsactl
