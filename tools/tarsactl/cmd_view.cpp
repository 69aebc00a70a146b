// tarsactl view ADDRESS: a live viewer in the browser. The device streams
// into a latest-block slot; this thread turns the newest block into a frame
// for the pages at most 30 times a second and sends the health figures four
// times a second; the pages' controls reach the device on the server's
// network thread through the settings table of get / set.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "commands.h"
#include "profile.h"
#include "profile_files.h"
#include "settings_table.h"
#include "status_text.h"
#include "stream_runner.h"
#include "tarsa/status.h"
#include "web/view_feed.h"
#include "web/view_server.h"

namespace tarsactl {

namespace {

// Serves a live view of a device to browser pages. The main thread publishes frames and health
// figures, while requests from the pages arrive on the server's network thread and go to
// ViewDevice. Its mutex keeps device operations from overlapping and guards the cached settings
// and the last detection. An operation the device cannot do while streaming stops the stream, does
// its work and starts it again. At the end the server is stopped before the stream, so that no
// page can start the stream again during the shutdown.
constexpr double kFramesPerSecond = 30.0;
constexpr int kImageEvery = 3;  // frames: the images go at 10 Hz
constexpr int kMaxImageWidth = 640;

struct ViewCommand {
    ConnectOptions connect;
    uint16_t port = 8080;
    // Empty means 127.0.0.1. The warning about other hosts looks at this field and not at the
    // final address.
    std::string listen;
    double seconds = 0.0;
};

// Builds 32 hex digits of 4 bits each, 128 bits in all. Taking the remainder by 16 favours no
// digit, because 16 divides the number of values the generator can return.
std::string MakeToken()
{
    std::random_device random;
    static char const digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        token += digits[random() % 16];
    }
    return token;
}

// The common base of the answers to the pages; callers add "ok" and, where it applies, "error" to
// it.
nlohmann::json StatusJson(int status)
{
    return {{"status", status}, {"status_name", KoStatusName(status)}, {"meaning", KoStatusText(status)}};
}

// The device as the pages drive it. Calls come from the network thread only.
class ViewDevice {
public:
    // Keeps a bare pointer and a reference, so the device and the feed must outlive this object.
    // RunViewCommand declares both of them before it.
    ViewDevice(IKoTarsaDevice* device, FrameFeed& feed) : m_device(device), m_feed(feed) {}

    // The public methods take the lock and the underscore methods expect it to be held. std::mutex
    // is not recursive, so a method that already holds it must call _Start and _Stop; calling
    // Start or Stop would deadlock.
    int Start()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return _Start();
    }
    int Stop()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return _Stop();
    }
    // The main loop asks this for each health message, so it waits here while a page's request
    // holds the lock, for example during a detection.
    bool Streaming()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_streaming;
    }
    // Takes no lock itself, because each operation it calls takes its own. The message must be a
    // JSON object with text in the fields read here, since value() throws on other types. A
    // missing "op" becomes an empty string and ends as an unknown operation.
    nlohmann::json Control(nlohmann::json const& message)
    {
        const std::string op = message.value("op", "");
        if (op == "start" || op == "stop") {
            const int status = op == "start" ? Start() : Stop();
            nlohmann::json answer = StatusJson(status);
            answer["ok"] = status == 0;
            answer["streaming"] = Streaming();
            return answer;
        }
        if (op == "settings") {
            return Settings();
        }
        if (op == "detect") {
            return Detect();
        }
        if (op == "set") {
            return Set(message.value("name", ""), message.value("value", ""));
        }
        return {{"ok", false}, {"error", "unknown operation '" + op + "'"}};
    }
    // What the page shows: read once before the stream starts, then kept
    // up to date by every change (the device answers no settings command
    // while it streams).
    nlohmann::json Settings()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The device is read only while the cache is empty; later calls answer from memory and
        // leave the stream alone.
        if (m_settings.empty()) {
            const bool resume = m_streaming;
            if (resume) {
                _Stop();
            }
            // The qualification is needed: inside the class the plain name finds the member
            // function, not the table.
            for (Setting const& setting : tarsactl::Settings()) {
                const SettingValue value = setting.get(m_device);
                // A failed read stores its status object in place of the value, so one unreadable
                // setting does not hide the others from the page.
                m_settings[setting.name] = value.status == 0 ? value.json : nlohmann::json(StatusJson(value.status));
            }
            // A failed restart is not reported as an error of its own; the "streaming" member of
            // the answer shows it.
            if (resume) {
                _Start();
            }
        }
        return {{"ok", true}, {"settings", m_settings}, {"streaming", m_streaming}};
    }
    // A change pauses the stream for the command and its read-back.
    nlohmann::json Set(std::string const& name, std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Setting const* setting = FindSetting(name);
        if (setting == nullptr) {
            return {{"ok", false}, {"name", name}, {"error", "unknown setting '" + name + "'"}};
        }
        int status = 0;
        std::string error;
        nlohmann::json wanted;
        // Checks the text with a null device before the stream is touched, so a typing mistake on
        // the page causes no interruption.
        if (!setting->set(nullptr, text, &status, error, &wanted)) {
            return {{"ok", false}, {"name", name}, {"error", "bad value '" + text + "': " + error}};
        }
        const bool resume = m_streaming;
        if (resume) {
            const int stopped = _Stop();
            // _Stop has closed the device and marked the stream as ended by now, so there is
            // nothing to resume and the setting is not sent.
            if (stopped != 0) {
                nlohmann::json answer = StatusJson(stopped);
                answer["ok"] = false;
                answer["error"] = "pausing the stream for the change failed: " + FormatStatus(stopped);
                return answer;
            }
        }
        // The return value is not looked at, because the same text passed the check above; the
        // device's answer arrives in status.
        setting->set(m_device, text, &status, error, &wanted);
        nlohmann::json answer = StatusJson(status);
        answer["name"] = name;
        answer["ok"] = status == 0;
        // Read back even after a refusal, so the page and the cache show what the device really
        // holds and not what was typed.
        const SettingValue held = setting->get(m_device);
        if (held.status == 0) {
            answer["value"] = held.json;
            m_settings[name] = held.json;
            if (status == 0 && !Holds(held.json, wanted)) {
                answer["ok"] = false;
                answer["error"] = "the device accepted " + text + " but holds " + held.text;
            }
        }
        if (status != 0) {
            answer["error"] = "the device refused " + text + ": " + FormatStatus(status);
        }
        // The stream is resumed whether or not the change worked. If that fails, its message
        // replaces an earlier one, while "status" still belongs to the change itself.
        if (resume) {
            const int started = _Start();
            if (started != 0) {
                answer["ok"] = false;
                answer["error"] = "the stream did not start again after the change: " + FormatStatus(started);
            }
        }
        answer["streaming"] = m_streaming;
        return answer;
    }

    // One detection (the stream paused for it), kept for the downloads.
    nlohmann::json Detect()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const bool resume = m_streaming;
        if (resume && _Stop() != 0) {
            return {{"ok", false}, {"error", "pausing the stream for the detection failed"}};
        }
        IKoLaserEyeResultBlock* block = nullptr;
        const int status = m_device->DetectLaser(&block);
        nlohmann::json answer = StatusJson(status);
        // A status of 0 is not enough: the device can finish without sending a result, and that
        // counts as a failure with its own message.
        answer["ok"] = status == 0 && block != nullptr;
        if (status != 0) {
            answer["error"] = "the detection failed: " + FormatStatus(status);
        } else if (block == nullptr) {
            answer["error"] = "the device finished the detection without sending a result";
        } else {
            // Replaced only when a result has arrived, so after a failed detection the previous
            // one can still be downloaded.
            m_detection = std::make_unique<Profile>();
            m_detection->TakeFrom(block);
            answer["points"] = m_detection->points.size();
            answer["frame_index"] = m_detection->frameIndex;
            answer["images"] = {{"left", m_detection->left != nullptr}, {"right", m_detection->right != nullptr}};
        }
        KoSafeRelease(&block);
        if (resume) {
            const int started = _Start();
            if (started != 0) {
                answer["ok"] = false;
                answer["error"] = "the stream did not start again after the detection: " + FormatStatus(started);
            }
        }
        return answer;
    }
    // GET /api/detection.ply, .pcd, _left.png, _right.png: the last
    // detection, written by the library's exports into a private folder and
    // read back.
    ViewReply Download(std::string const& path, std::string const& folder)
    {
        // The lock keeps a new detection from replacing the profile while it is being written. It
        // also keeps two downloads of the same kind apart, as they share one file name.
        std::lock_guard<std::mutex> lock(m_lock);
        static const struct {
            char const* path;
            char const* file;
            char const* type;
        } kinds[] = {{"/api/detection.ply", "detection.ply", "application/octet-stream"},
                     {"/api/detection.pcd", "detection.pcd", "application/octet-stream"},
                     {"/api/detection_left.png", "detection_left.png", "image/png"},
                     {"/api/detection_right.png", "detection_right.png", "image/png"}};
        for (auto const& kind : kinds) {
            if (path != kind.path) {
                continue;
            }
            // A known path without a detection answers 409, so a page can tell "not yet" from a
            // wrong path, which gets 404.
            if (!m_detection) {
                return {409, "text/plain", "no detection yet: take one first\n", ""};
            }
            const std::string file = folder + "/" + kind.file;
            std::string error;
            bool written = false;
            // The writer is chosen by position in the table above, so reordering its rows or
            // inserting one means changing these indices too.
            if (path == kinds[0].path) {
                written = WritePly(file, *m_detection, error);
            } else if (path == kinds[1].path) {
                written = WritePcd(file, *m_detection, error);
            } else {
                written = WritePng(file, path == kinds[2].path ? m_detection->left : m_detection->right, error);
            }
            if (!written) {
                // Removes what a failed write may have left. The scratch folder is deleted with
                // rmdir, which works only on an empty folder.
                std::remove(file.c_str());
                return {500, "text/plain", error + "\n", ""};
            }
            std::ifstream in(file, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            std::remove(file.c_str());
            return {200, kind.type, bytes.str(), kind.file};
        }
        return {404, "text/plain", "no such call\n", ""};
    }

private:
    int _Start()
    {
        if (m_streaming) {
            return 0;
        }
        // Reset before the device is told to begin, because blocks may reach the feed as soon as
        // that call is made, and a later reset could discard them.
        m_feed.Reset();
        const int status = m_device->BeginGetAutoDetect(&m_feed, nullptr);
        m_streaming = status == 0;
        return status;
    }
    int _Stop()
    {
        if (!m_streaming) {
            return 0;
        }
        const int status = m_device->EndGetAutoDetect();
        // Cleared even when ending failed: the device is closed in that case, so no stream is left
        // to resume.
        m_streaming = false;
        if (status != 0) {
            m_device->Close();  // no frame may reach the feed after it is gone
        }
        return status;
    }

    std::mutex m_lock;  // one device operation at a time
    IKoTarsaDevice* m_device;
    FrameFeed& m_feed;
    bool m_streaming = false;
    // Starts as an empty object, and being empty is what marks the settings as not yet read.
    nlohmann::json m_settings = nlohmann::json::object();
    std::unique_ptr<Profile> m_detection;
};

// A private folder for the downloads' files, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tarsactl-view-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with a
        // closing zero, which the vector provides.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        // On failure the path stays empty. The download handler tests for that and answers 500,
        // while the rest of the viewer goes on working.
        if (mkdtemp(name.data()) != nullptr) {
            m_path = name.data();
        }
    }
    ~ScratchFolder()
    {
        if (!m_path.empty()) {
            rmdir(m_path.c_str());
        }
    }
    // Copying is forbidden because each copy would try to remove the same folder when destroyed.
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

nlohmann::json HealthJson(ViewHealth const& now, ViewHealth const& before, double interval, bool streaming,
                          bool open, size_t clients)
{
    const double frames = static_cast<double>(now.arrived - before.arrived);
    const double bytes = static_cast<double>(now.points - before.points) * sizeof(SKoNL3DPosition);
    return {{"type", "health"},
            {"profiles_per_second", interval > 0 ? frames / interval : 0.0},
            {"megabytes_per_second", interval > 0 ? bytes / interval / 1e6 : 0.0},
            {"profiles", now.arrived},
            {"dropped_by_device", now.droppedByDevice},
            // The viewer keeps no queue: nothing that arrives is lost in the
            // tool, only skipped for the pages' 30 Hz.
            {"dropped_by_tool", 0},
            {"skipped_for_pages", now.skipped},
            {"time_stamp_jumps", now.timeStampJumps},
            {"link", open ? "up" : "lost"},
            {"link_losses", now.linkLosses},
            {"streaming", streaming},
            {"last_frame_index", now.lastFrameIndex},
            {"pages", clients}};
}

int RunViewCommand(ViewCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    DeviceSession session;
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    IKoTarsaDevice* device = session.Device();
    FrameFeed feed;
    LinkWatch* watch = new LinkWatch(feed);  // counted: the device holds a reference while it is set
    device->SetNotify(watch);
    ViewDevice control(device, feed);

    ViewServerOptions options;
    options.address = command.listen.empty() ? "127.0.0.1" : command.listen;
    options.port = command.port;
    options.token = MakeToken();
    ViewServer server;
    // Both handlers are set before the server starts, so the first request already finds them.
    // They hold references to locals of this function, so the server has to be stopped before
    // those go out of scope.
    server.OnControl([&control](nlohmann::json const& message) { return control.Control(message); });
    ScratchFolder scratch;
    server.OnApi([&control, &scratch](std::string const& path, std::string const&) {
        if (scratch.Path().empty()) {
            return ViewReply{500, "text/plain", "no folder for the download files\n", ""};
        }
        return control.Download(path, scratch.Path());
    });
    std::string error;
    // The watch is already registered at this point, so this early return has to detach it and
    // give up the reference from new, just as the normal end does.
    if (!server.Start(options, error)) {
        device->SetNotify(nullptr);
        watch->Release();
        return out.Fail(kExitUsage, error);
    }
    if (!command.listen.empty() && command.listen.rfind("127.", 0) != 0) {
        std::fprintf(stderr,
                     "tarsactl: warning: the viewer listens on %s: anyone who can reach this address sees the "
                     "device's images; settings still need the token\n",
                     options.address.c_str());
    }
    const std::string host = options.address == "0.0.0.0" ? "127.0.0.1" : options.address;
    // Uses the server's port and not the option's, because an option of 0 lets a free port be
    // chosen.
    out.Line("viewing %s at http://%s:%u/?token=%s", session.Record().szIP, host.c_str(), server.Port(),
             options.token.c_str());
    out.Doc()["url"] = "http://" + host + ":" + std::to_string(server.Port()) + "/?token=" + options.token;
    std::fflush(stdout);

    control.Settings();  // read while the device is idle
    const int started = control.Start();
    // Not fatal: the viewer keeps running, and a page can ask for the start again.
    if (started != 0) {
        std::fprintf(stderr, "tarsactl: starting continuous detection failed: status %s\n",
                     FormatStatus(started).c_str());
    }
    InstallStopSignals();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    Clock::time_point lastHealth = begin;
    ViewHealth before = feed.Health();
    const auto period = std::chrono::duration<double>(1.0 / kFramesPerSecond);
    Clock::time_point next = begin;
    unsigned long long sent = 0;
    while (!StopRequested()) {
        if (command.seconds > 0 &&
            std::chrono::duration<double>(Clock::now() - begin).count() >= command.seconds) {
            break;
        }
        // The target time moves on by a fixed 33.3 ms and is not counted from the present moment,
        // so small delays do not add up. After a slow round sleep_until returns at once until the
        // schedule has been caught up.
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
        IKoLaserEyeResultBlock* block = feed.TakeNewest();
        if (block != nullptr) {
            // With no page connected the block is released without the cost of encoding it. Only
            // published frames raise the counter, so images go with frames 0, 3, 6 and so on of
            // those really sent.
            if (server.Clients() > 0) {
                server.PublishFrame(EncodeFrame(block, sent % kImageEvery == 0, kMaxImageWidth));
                ++sent;
            }
            block->Release();
        }
        const Clock::time_point now = Clock::now();
        const double interval = std::chrono::duration<double>(now - lastHealth).count();
        // Tested once a frame period, so the step is not exactly 0.25 s: seven periods make 233 ms
        // and eight make 267 ms, which puts the message on the eighth.
        if (interval >= 0.25) {
            const ViewHealth health = feed.Health();
            server.PublishText(
                HealthJson(health, before, interval, control.Streaming(), device->IsOpen(), server.Clients()).dump());
            // This sample becomes the base of the next one, so each rate covers only the time
            // since the last message.
            before = health;
            lastHealth = now;
        }
    }
    // The order matters: once the server is down, no request can restart the stream that is
    // stopped next. The watch is detached from the device before this function drops its own
    // reference.
    server.Stop();
    // Returns 0 if a page has already stopped the stream, so that case exits normally.
    const int stopped = control.Stop();
    device->SetNotify(nullptr);
    watch->Release();
    out.Line("viewer stopped");
    if (stopped != 0) {
        return out.FailStatus(kExitDeviceStatus, "stopping continuous detection failed", stopped);
    }
    return out.Finish();
}

}  // namespace

void AddViewCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    auto command = std::make_shared<ViewCommand>();
    CLI::App* sub = app.add_subcommand(
        "view",
        "Serve a live viewer of the device in the browser (profile, eye images, health, settings) on "
        "127.0.0.1; open the printed URL. Settings changes need the token in that URL. Ctrl-C ends it.");
    AddDeviceOptions(sub, command->connect);
    sub->add_option("--port", command->port, "TCP port of the page (0: a free one)")->capture_default_str();
    sub->add_option("--listen", command->listen,
                    "address to listen on instead of 127.0.0.1 (other hosts may then watch: a warning is printed)");
    // 864000 s is ten days; 0 is allowed and means no limit.
    sub->add_option("--seconds", command->seconds, "stop after this many seconds (0: until Ctrl-C)")
        ->check(CLI::Range(0.0, 864000.0));
    sub->callback([command, &global, &exitCode] { exitCode = RunViewCommand(*command, global); });
}

}  // namespace tarsactl
