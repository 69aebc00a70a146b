// tarsactl info ADDRESS: identity, versions, status, regions and Q matrix.
#include <cstring>

#include "commands.h"
#include "record_json.h"
#include "status_text.h"

namespace tarsactl {

namespace {

// One index serves twice: as the bit in nMask that says the version is present and as the row of
// szVersion that holds its text. The key goes into the JSON and the label into the printed list,
// so the two can differ, as with algo and algorithm.
struct VersionName {
    unsigned index;
    char const* key;
    char const* label;
};

const VersionName kVersionNames[] = {
    {c_nKoVersionApp, "app", "app"},           {c_nKoVersionCamera, "camera", "camera"},
    {c_nKoVersionAlgo, "algo", "algorithm"},   {c_nKoVersionApk, "apk", "apk"},
    {c_nKoVersionDevID, "dev_id", "device id"}, {c_nKoVersionWifi, "wifi", "wifi"},
    {c_nKoVersionHDMI, "hdmi", "hdmi"},        {c_nKoVersionKoltaEye, "kolta_eye", "kolta eye"},
    {c_nKoVersionFW, "fw", "firmware"},
};

nlohmann::json RegionJson(SKoNLROIRect const& region)
{
    // Braced pairs that each begin with a string become a JSON object, not an array of arrays.
    return {{"x", region.nX}, {"width", region.nWidth}, {"y", region.nY}, {"height", region.nHeight}};
}

// Prints and stores section by section and stops at the first read that fails, so the sections
// before it have already been handed to the output. In the demo a failed version read is
// tolerated; here it ends the command.
int RunInfo(ConnectOptions const& connect, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    DeviceSession session;
    const int opened = session.Open(connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    IKoTarsaDevice* device = session.Device();
    // A reference into the session, valid while the session lives.
    SKoNLTarsaDeviceInfoEx const& record = session.Record();
    out.Line("device");
    PrintRecord(out, record, "  ");
    out.Line("  found by search   %s", session.Discovered() ? "yes" : "no (record built from the address)");
    nlohmann::json& doc = out.Doc();
    doc["device"] = RecordJson(record);
    doc["device"]["found_by_search"] = session.Discovered();

    SKoNLVersionInfo versions;
    std::memset(&versions, 0, sizeof(versions));
    int status = device->GetVersion(versions);
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, "reading the versions failed", status);
    }
    out.Line("versions");
    nlohmann::json versionJson = nlohmann::json::object();
    for (VersionName const& name : kVersionNames) {
        // The 1ull makes the shift 64 bits wide, so an index of 32 or more would still select its
        // own bit.
        if ((versions.nMask & (1ull << name.index)) == 0) {
            continue;
        }
        // Bounded at 64 characters in case the field is full and has no terminator.
        const std::string text(versions.szVersion[name.index], strnlen(versions.szVersion[name.index], 64));
        versionJson[name.key] = text;
        // An empty text is shown as a dash to keep the column visible, while the JSON keeps the
        // empty string.
        out.Line("  %-16s  %s", name.label, text.empty() ? "-" : text.c_str());
    }
    doc["versions"] = versionJson;

    const bool online = device->CheckOnline();  // refreshes the status word
    // Must stay after CheckOnline: read earlier, the word would be the one from before the
    // refresh.
    const unsigned systemStatus = static_cast<unsigned>(device->GetSystemStatus());
    out.Line("status");
    out.Line("  online            %s", online ? "yes" : "no");
    out.Line("  system status     %u", systemStatus);
    out.Line("  fixed disparity   %u", device->GetFixDisparity());
    out.Line("  detecting         %s", device->IsAutoDetecting() ? "yes" : "no");
    doc["status"] = {{"online", online},
                     {"system_status", systemStatus},
                     {"fixed_disparity", device->GetFixDisparity()},
                     {"detecting", device->IsAutoDetecting()}};

    SKoNLROIRect left{};
    SKoNLROIRect right{};
    // One call fills both regions, so a failure leaves neither to print.
    status = device->GetDetectROI(left, right);
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, "reading the detection regions failed", status);
    }
    out.Line("regions (x, width, y, height)");
    out.Line("  left              %d, %d, %d, %d", left.nX, left.nWidth, left.nY, left.nHeight);
    out.Line("  right             %d, %d, %d, %d", right.nX, right.nWidth, right.nY, right.nHeight);
    doc["regions"] = {{"left", RegionJson(left)}, {"right", RegionJson(right)}};

    double q[16] = {};
    status = device->GetQMatrix(q);
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, "reading the Q matrix failed", status);
    }
    out.Line("Q matrix");
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < 4; ++row) {
        // The 16 values are taken row by row: row 2 prints q[8] to q[11].
        out.Line("  %14.6g %14.6g %14.6g %14.6g", q[row * 4], q[row * 4 + 1], q[row * 4 + 2], q[row * 4 + 3]);
        // Four numbers in braces are appended as one inner array, so q_matrix ends up as four rows
        // of four.
        rows.push_back({q[row * 4], q[row * 4 + 1], q[row * 4 + 2], q[row * 4 + 3]});
    }
    doc["q_matrix"] = rows;
    return out.Finish();
}

}  // namespace

void AddInfoCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // The options fill this object during parsing, after the function has returned; the callback's
    // copy of the pointer keeps it in existence.
    auto connect = std::make_shared<ConnectOptions>();
    CLI::App* sub = app.add_subcommand(
        "info", "Open a device and print its identity, versions, status, detection regions and Q matrix.");
    AddDeviceOptions(sub, *connect);
    sub->callback([connect, &global, &exitCode] { exitCode = RunInfo(*connect, global); });
}

}  // namespace tarsactl
