/*
 * Describes a profile and its written files twice, as JSON for the document and as aligned text
 * lines through Output. The text ranges are read back from the JSON, so both forms show the same
 * values. The print functions need no check for JSON mode, because Output::Line drops its text
 * there.
 */
#include "profile_summary.h"

#include <algorithm>

namespace tarsactl {

namespace {

// A missing image becomes JSON null, so the left_image and right_image keys are present in every
// document.
nlohmann::json ImageJson(IKoSurface* image)
{
    if (image == nullptr) {
        return nullptr;
    }
    return {{"width", image->GetWidth()}, {"height", image->GetHeight()}, {"channels", image->GetChannels()}};
}

std::string ImageText(IKoSurface* image)
{
    if (image == nullptr) {
        return "none";
    }
    // One channel is called grey, any other count colour.
    return std::to_string(image->GetWidth()) + " x " + std::to_string(image->GetHeight()) +
           (image->GetChannels() == 1 ? " grey" : " colour");
}

}  // namespace

nlohmann::json ProfileJson(Profile const& profile)
{
    nlohmann::json doc = {{"points", profile.points.size()},
                          {"time_stamp", profile.timeStamp},
                          {"frame_index", profile.frameIndex},
                          {"left_image", ImageJson(profile.left)},
                          {"right_image", ImageJson(profile.right)}};
    // Without points minmax_element returns end iterators, which must not be dereferenced, so
    // x_range and z_range are left out and readers have to test for them. Points with x of 3, -1
    // and 2 give an x_range of [-1, 3].
    if (!profile.points.empty()) {
        auto byX = std::minmax_element(profile.points.begin(), profile.points.end(),
                                       [](ProfilePoint const& a, ProfilePoint const& b) { return a.x < b.x; });
        auto byZ = std::minmax_element(profile.points.begin(), profile.points.end(),
                                       [](ProfilePoint const& a, ProfilePoint const& b) { return a.z < b.z; });
        doc["x_range"] = {byX.first->x, byX.second->x};
        doc["z_range"] = {byZ.first->z, byZ.second->z};
    }
    return doc;
}

void PrintProfile(Output& out, Profile const& profile, char const* indent)
{
    out.Line("%spoints            %zu", indent, profile.points.size());
    if (!profile.points.empty()) {
        // The range keys exist only for a profile with points, and reading a missing key from a
        // const document is undefined, so this must stay inside the check.
        const nlohmann::json doc = ProfileJson(profile);
        out.Line("%sx range           %.3f .. %.3f", indent, doc["x_range"][0].get<double>(),
                 doc["x_range"][1].get<double>());
        out.Line("%sz range           %.3f .. %.3f", indent, doc["z_range"][0].get<double>(),
                 doc["z_range"][1].get<double>());
    }
    out.Line("%sleft image        %s", indent, ImageText(profile.left).c_str());
    out.Line("%sright image       %s", indent, ImageText(profile.right).c_str());
}

// Empty names mean files that were not written; their keys are omitted rather than set to null,
// unlike the images in ProfileJson.
nlohmann::json FilesJson(WrittenFiles const& files)
{
    nlohmann::json doc = nlohmann::json::object();
    if (!files.ply.empty()) doc["ply"] = files.ply;
    if (!files.csv.empty()) doc["csv"] = files.csv;
    if (!files.left.empty()) doc["left_png"] = files.left;
    if (!files.right.empty()) doc["right_png"] = files.right;
    return doc;
}

void PrintFiles(Output& out, WrittenFiles const& files, char const* indent)
{
    for (std::string const* path : {&files.ply, &files.csv, &files.left, &files.right}) {
        if (!path->empty()) {
            out.Line("%swrote             %s", indent, path->c_str());
        }
    }
}

}  // namespace tarsactl
