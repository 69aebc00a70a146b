// tarsactl discover: lists the devices that answer a discovery search.
#include "commands.h"
#include "record_json.h"

namespace tarsactl {

namespace {

struct DiscoverCommand {
    DiscoverOptions options;
    bool requireOne = false;
};

// Finding nothing counts as success unless requireOne is set; a search that could not be carried
// out is reported with the usage code instead, so scripts can tell the two apart.
int RunDiscover(DiscoverCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    std::vector<SKoNLTarsaDeviceInfoEx> found;
    std::string error;
    if (!Discover(command.options, found, error)) {
        return out.Fail(kExitUsage, error);
    }
    // Created as an array so that an empty search gives [] in the JSON and not null.
    nlohmann::json devices = nlohmann::json::array();
    if (found.empty()) {
        out.Line("no device found");
    } else {
        out.Line("%zu device%s found", found.size(), found.size() == 1 ? "" : "s");
    }
    // The printed numbers start at 1, while the JSON array keeps the same order without a number.
    for (size_t i = 0; i < found.size(); ++i) {
        out.Line("device %zu", i + 1);
        PrintRecord(out, found[i], "  ");
        devices.push_back(RecordJson(found[i]));
    }
    out.Doc()["devices"] = devices;
    // Comes after the list is stored, so the document already holds the empty array when the
    // failure is reported.
    if (found.empty() && command.requireOne) {
        return out.Fail(kExitNoDevice, "no device answered the search");
    }
    return out.Finish();
}

}  // namespace

void AddDiscoverCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // Lives on in the callback, since the options write into its fields after this function has
    // returned.
    auto command = std::make_shared<DiscoverCommand>();
    CLI::App* sub = app.add_subcommand(
        "discover",
        "Search for devices (UDP broadcast to port 6679 on every IPv4 card, or on the chosen ones) and list "
        "them: address, MAC, identifier, protocol version, resolution. A search ends 800 ms after the last "
        "reply.");
    sub->add_option("--card", command->options.cards, "search on this network card only (repeatable)");
    sub->add_option("--to", command->options.to,
                    "send the request to this address only (a unicast search of one device)");
    sub->add_flag("--require", command->requireOne, "exit with 2 when no device is found");
    sub->callback([command, &global, &exitCode] { exitCode = RunDiscover(*command, global); });
}

}  // namespace tarsactl
