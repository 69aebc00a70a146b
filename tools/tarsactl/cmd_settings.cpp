// tarsactl get NAME ADDRESS / tarsactl set NAME VALUE ADDRESS.
#include "commands.h"
#include "settings_table.h"

namespace tarsactl {

namespace {

// Reads and writes device settings by name through a shared table whose entries carry a name, a
// help text, a getter and a setter. Both commands look the name up before they open a session, so
// a mistyped name does not reach a device. Reading walks the table and prints the chosen entries.
// Writing first checks the text without a device, then sends it, reads the setting back and
// compares the two, because a success status alone does not prove that the value took effect.
struct GetCommand {
    ConnectOptions connect;
    std::string name;
};

struct SetCommand {
    ConnectOptions connect;
    std::string name;
    std::string value;
};

// The comma goes in only when something precedes it, so the list never starts with one: entries a
// and b give "all, a, b" with withAll and "a, b" without. Only get accepts "all".
std::string SettingNames(bool withAll)
{
    std::string names = withAll ? "all" : "";
    for (Setting const& setting : Settings()) {
        names += (names.empty() ? "" : ", ") + std::string(setting.name);
    }
    return names;
}

std::string SettingsHelp()
{
    std::string help = "Settings:\n";
    for (Setting const& setting : Settings()) {
        char line[256];
        // Names are padded to 18 columns so that the help texts line up. A line is held to 255
        // characters, and what goes beyond that, the newline included, is cut.
        std::snprintf(line, sizeof(line), "  %-18s %s\n", setting.name, setting.help);
        help += line;
    }
    return help;
}

int RunGet(GetCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    Setting const* only = FindSetting(command.name);
    // A null result stands for an unknown name and for "all" alike; the comparison tells them
    // apart. After this test a null pointer means every setting.
    if (only == nullptr && command.name != "all") {
        return out.Fail(kExitUsage, "unknown setting '" + command.name + "' (one of " + SettingNames(true) + ")");
    }
    DeviceSession session;
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    for (Setting const& setting : Settings()) {
        // Compares addresses, not names, so FindSetting must return an element of the same table
        // that Settings() walks.
        if (only != nullptr && only != &setting) {
            continue;
        }
        const SettingValue value = setting.get(session.Device());
        // The first failed read ends the command. With "all", the settings further down the table
        // are then not read.
        if (value.status != 0) {
            return out.FailStatus(kExitDeviceStatus, std::string("reading ") + setting.name + " failed",
                                  value.status);
        }
        out.Line("%-18s %s", setting.name, value.text.c_str());
        out.Doc()[setting.name] = value.json;
    }
    return out.Finish();
}

int RunSet(SetCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    Setting const* setting = FindSetting(command.name);
    if (setting == nullptr) {
        return out.Fail(kExitUsage, "unknown setting '" + command.name + "' (one of " + SettingNames(false) + ")");
    }
    int status = 0;
    std::string error;
    nlohmann::json wanted;
    // A null device makes this call a check of the text only, so a bad value is reported without
    // connecting.
    if (!setting->set(nullptr, command.value, &status, error, &wanted)) {
        return out.Fail(kExitUsage, "bad value '" + command.value + "' for " + setting->name + ": " + error);
    }
    DeviceSession session;
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    // This call writes. Its two results mean different things: false says that the text was not
    // accepted, while status carries the device's own answer.
    if (!setting->set(session.Device(), command.value, &status, error, &wanted)) {
        return out.Fail(kExitUsage, "bad value '" + command.value + "' for " + setting->name + ": " + error);
    }
    if (status != 0) {
        return out.FailStatus(kExitDeviceStatus, std::string("setting ") + setting->name + " failed", status);
    }
    // What the device holds now.
    const SettingValue value = setting->get(session.Device());
    if (value.status != 0) {
        return out.FailStatus(kExitDeviceStatus, std::string(setting->name) + " was set, reading it back failed",
                              value.status);
    }
    out.Line("%-18s %s", setting->name, value.text.c_str());
    out.Doc()[setting->name] = value.json;
    if (!Holds(value.json, wanted)) {
        // The device answered success but reads back another value: it
        // accepted the command and does not apply it (a mode it does not
        // have, a value it keeps to itself).
        std::fprintf(stderr, "tarsactl: the device accepted %s %s but holds %s: it ignores this value\n",
                     setting->name, command.value.c_str(), value.text.c_str());
        out.Line("%-18s the device accepted %s but ignores it", "", command.value.c_str());
        out.Doc()["ignored"] = {{"setting", setting->name}, {"requested", wanted}, {"held", value.json}};
        // Finish() still writes the output, but its return value is dropped so that the exit code
        // tells an ignored value from a plain success.
        out.Finish();
        return kExitIgnored;
    }
    return out.Finish();
}

}  // namespace

void AddSettingsCommands(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    auto get = std::make_shared<GetCommand>();
    CLI::App* getCommand =
        app.add_subcommand("get", "Read a setting of a device by name ('all' reads every one).");
    // The footer is built from the table when the command is registered, so a new table entry
    // shows up in the help of get and set without a change here.
    getCommand->footer(SettingsHelp() + "\n" + ExitCodesHelp());
    getCommand->add_option("NAME", get->name, "setting name: " + SettingNames(true))->required();
    AddDeviceOptions(getCommand, get->connect);
    getCommand->callback([get, &global, &exitCode] { exitCode = RunGet(*get, global); });

    auto set = std::make_shared<SetCommand>();
    CLI::App* setCommand = app.add_subcommand(
        "set", "Write a setting of a device by name, then print what the device holds.");
    setCommand->footer(SettingsHelp() + "\n" + ExitCodesHelp());
    setCommand->add_option("NAME", set->name, "setting name: " + SettingNames(false))->required();
    setCommand->add_option("VALUE", set->value, "the new value (see the list above)")->required();
    AddDeviceOptions(setCommand, set->connect);
    setCommand->callback([set, &global, &exitCode] { exitCode = RunSet(*set, global); });
}

}  // namespace tarsactl
