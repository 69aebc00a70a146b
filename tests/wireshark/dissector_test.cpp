// The Wireshark dissector (tools/wireshark) read by tshark on captures that
// tarsa-capture makes of whole simulated exchanges: command names, statuses,
// laser blocks, discovery records, reassembly of 1-byte segments, junk,
// a bad length field, and the links between requests and their replies. And
// the dissector's generated tables against the library's own.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/command_table.h"
#include "tarsa/status.h"

namespace {

std::string Binary(char const* relative)
{
    return std::string(TARSA_BINARY_DIR) + "/" + relative;
}

std::string DissectorPath()
{
    return Binary("tools/wireshark/tarsa.lua");
}

struct ShellRun {
    int exitCode = -1;
    std::string out;  // standard output and error
};

ShellRun Shell(std::string const& command)
{
    ShellRun run;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.push_back("");
    }
    return parts;
}

// The names the catalogue gives a triple, as the dissector joins them.
std::string CatalogueNames(std::string const& triple)
{
    size_t count = 0;
    SKoCommandTableRow const* rows = KoGetCommandTableRows(&count);
    std::string names;
    for (size_t i = 0; i < count; ++i) {
        const std::string key =
            std::to_string(rows[i].nGroup) + "-" + std::to_string(rows[i].nItem) + "-" + std::to_string(rows[i].nAction);
        if (key == triple) {
            names += (names.empty() ? "" : " / ") + std::string(rows[i].szName);
        }
    }
    return names;
}

class DissectorTest : public ::testing::Test {
protected:
    struct Capture {
        char const* name;
        char const* options;
    };

    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tarsa-wireshark-XXXXXX";
        char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        s_dir = made;
        // A home of its own: no plugin of the user's (an installed older
        // tarsa.lua) is loaded beside the one under test.
        ::mkdir((s_dir + "/home").c_str(), 0700);
        const Capture captures[] = {
            {"stream", "--frames 3"},
            {"plain", "--frames 0"},
            {"bytes", "--frames 0 --segment-size 1"},
            {"junk", "--frames 3 --junk"},
            {"bad", "--frames 0 --bad-length"},
            {"tail", "--frames 0 --bad-tail --segment-size 1"},  // one frame a packet
            {"faults", "--frames 0 --lose-request --unknown-command --short-discovery"},
        };
        for (Capture const& c : captures) {
            const ShellRun run = Shell(Binary("tools/tarsa-capture/tarsa-capture") + " --out " + Path(c.name) + " " +
                                  c.options);
            ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.out;
        }
    }

    static void TearDownTestSuite()
    {
        if (s_dir.rfind("/tmp/tarsa-wireshark-", 0) == 0) {
            Shell("rm -rf '" + s_dir + "'");
        }
    }

    static std::string Path(std::string const& name) { return s_dir + "/" + name + ".pcap"; }

    // tshark's lines of the fields asked for (separated by '|'), for the
    // frames that match the filter. Fails on a dissector error.
    static std::vector<std::vector<std::string>> Fields(std::string const& capture, std::string const& filter,
                                                        std::vector<std::string> const& fields, bool twoPass = false)
    {
        std::string command = "HOME='" + s_dir + "/home' tshark -n -X lua_script:" + DissectorPath() + " -r " +
                              Path(capture) + (twoPass ? " -2" : "") + " -Y '" + filter +
                              "' -T fields -E separator='|' -E occurrence=a -E aggregator=,";
        for (std::string const& field : fields) {
            command += " -e " + field;
        }
        const ShellRun run = Shell(command);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out;
        CheckNoDissectorError(run.out);
        std::vector<std::vector<std::string>> rows;
        for (std::string const& line : Split(run.out, '\n')) {
            // tshark warns on standard error when run as root.
            if (line.empty() || line.find("Running as user") != std::string::npos) {
                continue;
            }
            rows.push_back(Split(line, '|'));
        }
        return rows;
    }

    static void CheckNoDissectorError(std::string const& out)
    {
        for (char const* sign : {"Lua Error", "Malformed Packet", "Dissector bug", "lua_script"}) {
            EXPECT_EQ(out.find(sign), std::string::npos) << sign << " in:\n" << out.substr(0, 4000);
        }
    }

    // Every frame of the capture as its Info column says it ("request
    // GetExpose (4-18-2)", "end SetExpose (9-3-6) status -10014 (device
    // busy)"), junk left out: the host's in their order, then the device's in
    // theirs (how the two directions interleave differs from run to run).
    static std::vector<std::string> Frames(std::string const& capture)
    {
        std::vector<std::string> frames;
        std::vector<std::string> device;
        for (auto const& row : Fields(capture, "tarsa", {"_ws.col.Info"})) {
            std::string info = row.empty() ? "" : row[0];
            size_t at = 0;
            while (at <= info.size()) {
                size_t next = info.find("; ", at);
                if (next == std::string::npos) {
                    next = info.size();
                }
                const std::string frame = info.substr(at, next - at);
                if (frame.find("junk bytes") == std::string::npos && frame.find("bad length") == std::string::npos) {
                    (frame.rfind("request ", 0) == 0 ? frames : device).push_back(frame);
                }
                at = next + 2;
            }
        }
        frames.insert(frames.end(), device.begin(), device.end());
        return frames;
    }

    static std::string s_dir;
};

std::string DissectorTest::s_dir;

TEST_F(DissectorTest, LoadsUnderTheUserRunningTheTests)
{
    // Some builds disable Lua for root unless init.lua allows user scripts.
    const ShellRun run = Shell("HOME='" + s_dir + "/home' tshark -n -X lua_script:" + DissectorPath() + " -r " +
                               Path("plain") + " -Y tarsa");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("TARSA"), std::string::npos)
        << "the dissector did not load; as root, Wireshark's init.lua must set run_user_scripts_when_superuser = "
           "true:\n"
        << run.out;
}

TEST_F(DissectorTest, NamesEveryCommandOfTheInitialSequenceAsTheCatalogueDoes)
{
    std::vector<std::string> requests;
    for (auto const& row : Fields("plain", "tarsa.kind == \"request\"", {"tarsa.triple", "tarsa.command"})) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[1], CatalogueNames(row[0])) << row[0];
        requests.push_back(row[1]);
    }
    const std::vector<std::string> initial = {"InitSystem", "GetSysStatus", "GetDetectROI",
                                              "GetQMatrix", "GetVersion",   "GetFixDistance"};
    ASSERT_GE(requests.size(), initial.size());
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + initial.size()), initial);
}

// In the capture of 1-byte segments every packet ends at most one frame, so
// tshark's fields of a packet are those of one frame.
TEST_F(DissectorTest, EndFramesCarryTheirStatusAndMeaningAndLinkToTheirRequest)
{
    const auto ends = Fields("bytes", "tarsa.kind == \"end\"",
                             {"tarsa.command", "tarsa.status", "tarsa.status.name", "tarsa.status.meaning",
                              "tarsa.request_in", "tarsa.time"});
    ASSERT_FALSE(ends.empty());
    const auto requests = Fields("bytes", "tarsa.kind == \"request\"", {"frame.number", "tarsa.command"});
    std::map<std::string, std::string> requestCommand;
    for (auto const& row : requests) {
        requestCommand[row[0]] = row[1];
    }
    int busy = 0;
    for (auto const& row : ends) {
        ASSERT_EQ(row.size(), 6u);
        const int status = std::stoi(row[1]);
        EXPECT_EQ(row[2], KoStatusName(status));
        EXPECT_EQ(row[3], KoStatusText(status));
        // The end frame names the request it ends, and how long it took.
        ASSERT_EQ(requestCommand.count(row[4]), 1u) << "request_in " << row[4];
        EXPECT_EQ(requestCommand[row[4]], row[0]);
        EXPECT_GT(std::stod(row[5]), 0.0);
        if (status == c_nKoDeviceBusy) {
            ++busy;
            EXPECT_EQ(row[0], "SetExpose");
        }
    }
    EXPECT_EQ(busy, 1) << "the capture's SetExpose is answered busy once";
}

TEST_F(DissectorTest, RequestsLinkToTheEndOfTheirExecutionInTwoPasses)
{
    const auto requests = Fields("bytes", "tarsa.kind == \"request\"", {"frame.number", "tarsa.response_in"}, true);
    const auto ends = Fields("bytes", "tarsa.kind == \"end\"", {"frame.number", "tarsa.request_in"}, true);
    std::map<std::string, std::string> endOf;
    for (auto const& row : ends) {
        endOf[row[1]] = row[0];
    }
    ASSERT_FALSE(requests.empty());
    for (auto const& row : requests) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[1], endOf[row[0]]) << "request in frame " << row[0];
    }
}

TEST_F(DissectorTest, LaserBlocksShowPointCountStampsAndImages)
{
    const auto results = Fields("stream", "tarsa.laser.points",
                                {"tarsa.command", "tarsa.laser.points", "tarsa.laser.layout",
                                 "tarsa.result.frame_index", "tarsa.laser.left_length", "tarsa.laser.right_length"});
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < results.size(); ++i) {
        auto const& row = results[i];
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[0], "continuous result");
        EXPECT_EQ(row[1], "2048");  // the simulator's scene
        EXPECT_EQ(row[2], "marker and time words");
        EXPECT_EQ(row[3], std::to_string(i));
        EXPECT_GT(std::stoul(row[4]), 0u);
        EXPECT_GT(std::stoul(row[5]), 0u);
    }
}

TEST_F(DissectorTest, DiscoveryRecordShowsTheDevice)
{
    const auto replies = Fields("plain", "tarsa_discovery.ip",
                                {"ip.src", "tarsa_discovery.ip", "tarsa_discovery.device_id",
                                 "tarsa_discovery.protocol_version", "tarsa_discovery.resolution",
                                 "tarsa_discovery.mac"});
    ASSERT_EQ(replies.size(), 1u);
    auto const& row = replies[0];
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], row[0]) << "the record's address is the device's";
    EXPECT_EQ(row[2], "TSIM-CAPTURE");
    EXPECT_EQ(row[3], "3");
    EXPECT_EQ(row[4], "2048 x 1520");
    EXPECT_EQ(row[5].size(), 17u);
    const auto requests = Fields("plain", "tarsa_discovery.request", {"tarsa_discovery.request"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][0], "{\"Request\":\"ServerIP\"}");
}

TEST_F(DissectorTest, OneByteSegmentsAreReassembledIntoTheSameFrames)
{
    const std::vector<std::string> whole = Frames("plain");
    ASSERT_GT(whole.size(), 40u);
    EXPECT_EQ(Frames("bytes"), whole);
}

TEST_F(DissectorTest, JunkBetweenFramesIsShownAndHidesNoFrame)
{
    const auto junk = Fields("junk", "tarsa.junk", {"tarsa.junk"});
    ASSERT_FALSE(junk.empty());
    for (auto const& row : junk) {
        for (std::string const& bytes : Split(row[0], ',')) {
            EXPECT_EQ(bytes, "6a756e6b00ff17");
        }
    }
    EXPECT_EQ(Frames("junk"), Frames("stream"));
}

TEST_F(DissectorTest, BadLengthIsFlaggedAndTheFramesAfterItAreRead)
{
    const auto flagged = Fields("bad", "tarsa.expert.bad_length", {"frame.number", "_ws.expert.message"});
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_NE(flagged[0][1].find("length 2147483632"), std::string::npos) << flagged[0][1];
    // Only the spoilt frame, the device's fourth (the acknowledgement of
    // GetSysStatus), is lost: every later one is read as before.
    std::vector<std::string> plain = Frames("plain");
    const std::string spoilt = "acknowledgement GetSysStatus (1-12-6)";
    ASSERT_EQ(std::count(plain.begin(), plain.end(), spoilt), 1);
    plain.erase(std::find(plain.begin(), plain.end(), spoilt));
    EXPECT_EQ(Frames("bad"), plain);
}

// A tail marker that is not where the length field puts it: the frame is
// flagged and, as the library's receiver does, the length is trusted, so the
// next frame is read where the length says.
TEST_F(DissectorTest, MisplacedTailMarkerIsFlaggedAndTheNextFrameRead)
{
    const auto flagged = Fields("tail", "tarsa.expert.bad_length", {"tarsa.kind", "tarsa.command", "_ws.expert.message"});
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0][0], "begin");
    EXPECT_EQ(flagged[0][1], "GetSysStatus");
    EXPECT_NE(flagged[0][2].find("no tail marker"), std::string::npos) << flagged[0][2];
    EXPECT_EQ(Frames("tail"), Frames("plain"));
}

TEST_F(DissectorTest, ExpertInfoNamesUnseenRequestsUnknownCommandsAndShortReplies)
{
    // The capture lacks the first request (InitSystem): its acknowledgement,
    // begin and end answer nothing seen, and nothing else is flagged so.
    const auto unmatched = Fields("faults", "tarsa.expert.unmatched_reply", {"tarsa.kind", "tarsa.triple"});
    std::vector<std::string> kinds;
    for (auto const& row : unmatched) {
        for (std::string const& kind : Split(row[0], ',')) {
            kinds.push_back(kind);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"acknowledgement", "begin", "end"}));
    const auto unknown = Fields("faults", "tarsa.expert.unknown_command", {"tarsa.kind", "tarsa.triple", "tarsa.command"});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0], (std::vector<std::string>{"request", "200-12-2", "unknown command"}));
    const auto shortReply = Fields("faults", "tarsa_discovery.expert.short",
                                   {"tarsa_discovery.device_id", "tarsa_discovery.mac", "tarsa_discovery.property"});
    ASSERT_EQ(shortReply.size(), 1u);
    // What the 500 bytes hold is shown; the property word at 500 is not there.
    EXPECT_EQ(shortReply[0][0], "TSIM-CAPTURE");
    EXPECT_EQ(shortReply[0][1].size(), 17u);
    EXPECT_EQ(shortReply[0][2], "");
}

// The generated tables hold exactly the library's catalogue and status list.
TEST(DissectorTables, AreTheCatalogueAndTheStatusList)
{
    std::ifstream in(DissectorPath());
    ASSERT_TRUE(in) << DissectorPath();
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();

    const std::regex commandRow(R"re(\n    \{(\d+), "(\w+)", (\d+), (\d+), (\d+)\},)re");
    std::vector<std::string> generated;
    for (std::sregex_iterator it(text.begin(), text.end(), commandRow), end; it != end; ++it) {
        generated.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + "-" + (*it)[4].str() + "-" +
                            (*it)[5].str());
    }
    size_t count = 0;
    SKoCommandTableRow const* rows = KoGetCommandTableRows(&count);
    std::vector<std::string> catalogue;
    for (size_t i = 0; i < count; ++i) {
        catalogue.push_back(std::to_string(rows[i].eCmd) + " " + rows[i].szName + " " + std::to_string(rows[i].nGroup) +
                            "-" + std::to_string(rows[i].nItem) + "-" + std::to_string(rows[i].nAction));
    }
    EXPECT_EQ(generated, catalogue);
    EXPECT_EQ(catalogue.size(), 134u);

    const std::regex statusRow(R"re(\n    \[(-?\d+)\] = \{"([^"]*)", "([^"]*)"\},)re");
    std::vector<std::string> statuses;
    for (std::sregex_iterator it(text.begin(), text.end(), statusRow), end; it != end; ++it) {
        statuses.push_back((*it)[1].str() + " " + (*it)[2].str() + ": " + (*it)[3].str());
    }
    std::vector<std::string> list;
#define ROW(constant, code, name, meaning) list.push_back(std::to_string(code) + " " + name + ": " + meaning);
    TARSA_STATUS_MAP(ROW)
#undef ROW
    EXPECT_EQ(statuses, list);
}

}  // namespace
