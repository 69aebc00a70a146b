/*
 * Turns a Profile into files: the three point formats share one path, in which the points are
 * repacked as flat arrays and handed to the library's export, while images go through the
 * library's image writer. WriteProfileFiles combines these under one file stem and stops at the
 * first failure. It does not create the folder, so MakeFolder has to come first when the folder
 * may be absent.
 */
#include "profile_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace tarsactl {

namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string Reason(std::string const& path)
{
    return "cannot write " + path + ": " + std::strerror(errno);
}

// The profile as the library's exports take it: float x, y, z with the
// point numbers and the eye pixels.
struct ProfileCloud {
    std::vector<float> xyz;
    std::vector<uint32_t> index;
    std::vector<int32_t> pixels;
    SKoIoCloud cloud{};

    // cloud holds raw pointers into the three vectors, so they must not grow after this
    // constructor, and the object must outlive the export. Three points give 9 floats, 3 indices
    // and 12 pixel values, described as a cloud 3 wide and 1 high.
    explicit ProfileCloud(Profile const& profile)
    {
        xyz.reserve(profile.points.size() * 3);
        for (ProfilePoint const& p : profile.points) {
            xyz.insert(xyz.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
            index.push_back(p.index);
            pixels.insert(pixels.end(), {p.leftX, p.leftY, p.rightX, p.rightY});
        }
        if (profile.points.empty()) {
            // No points: one undefined point, left out, so the file has the
            // same header with 0 vertices.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            xyz = {nan, nan, nan};
            index = {0};
            pixels = {0, 0, 0, 0};
        }
        cloud.nWidth = static_cast<uint32_t>(index.size());
        cloud.nHeight = 1;
        cloud.pXYZ = xyz.data();
        cloud.pIndex = index.data();
        cloud.pPixels = pixels.data();
    }
};

bool Export(std::string const& path, Profile const& profile, uint32_t format, std::string& error)
{
    ProfileCloud points(profile);
    char comment[96];
    // At most 26 + 20 + 13 + 20 = 79 characters with two 20-digit numbers, so the buffer cannot
    // cut the text.
    std::snprintf(comment, sizeof(comment), "laser profile, time_stamp %llu frame_index %llu", profile.timeStamp,
                  profile.frameIndex);
    SKoIoWriteOptions options;
    // Fills the whole struct, so it must precede the assignments below or it would overwrite them.
    KoIoDefaultWriteOptions(&options);
    options.nFormat = format;
    options.nFields = KoIoFieldIndex | KoIoFieldPixels;
    options.pszComment = comment;
    SKoIoError failure{};
    const int32_t result = KoIoWritePointCloud(path.c_str(), &points.cloud, &options, &failure);
    if (result != KoIoOk) {
        error = failure.szText;
        return false;
    }
    return true;
}

}  // namespace

bool WritePly(std::string const& path, Profile const& profile, std::string& error)
{
    return Export(path, profile, KoIoPlyBinary, error);
}

bool WritePcd(std::string const& path, Profile const& profile, std::string& error)
{
    return Export(path, profile, KoIoPcdBinary, error);
}

bool WriteCsv(std::string const& path, Profile const& profile, std::string& error)
{
    return Export(path, profile, KoIoCsv, error);
}

bool WritePng(std::string const& path, IKoSurface* image, std::string& error)
{
    if (image == nullptr) {
        error = "no image for " + path;
        return false;
    }
    // A failure inside SaveImage need not set errno; clearing it keeps an older error from being
    // named as the reason.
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
    // Each pass creates one more level: "a/b/c" makes "a", "a/b", then "a/b/c". The leading slash
    // of an absolute path gives an empty part, which is skipped.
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
    // EEXIST is accepted above even when the name belongs to a plain file, so the final path is
    // checked to be a directory.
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
    // Cleared first and filled name by name after each success, so on failure it lists exactly the
    // files completed before the error.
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
