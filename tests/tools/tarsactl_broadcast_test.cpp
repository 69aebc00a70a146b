// tarsactl discover with its default search (a broadcast on every card), run
// inside a private network namespace whose only card is lo, so the broadcast
// reaches nothing but the simulated devices of this test.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/discovery/device_discovery.h"
#include "sim/discovery/responder.h"
#include "sim/sim.h"
#include "support/net_namespace.h"
#include "tool_runner.h"

namespace {

TEST(TarsactlDiscover, BroadcastSearchOnEveryCardListsEveryDevice)
{
    TARSA_IN_NET_NAMESPACE([] {
        tarsasim::Simulator first;
        tarsasim::Simulator second;
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(second.Start());
        tarsasim::DiscoveryResponder firstDiscovery;
        tarsasim::DiscoveryResponder secondDiscovery;
        // Wildcard-bound, as real devices are: they answer lo's broadcast.
        ASSERT_TRUE(tarsasim::StartDiscovery(firstDiscovery, first, true));
        ASSERT_TRUE(tarsasim::StartDiscovery(secondDiscovery, second, true));

        for (char const* card : {"", "lo"}) {
            SCOPED_TRACE(*card != '\0' ? "--card lo" : "every card");
            std::vector<std::string> args = {"--json", "discover", "--require"};
            if (*card != '\0') {
                args.push_back("--card");
                args.push_back(card);
            }
            const tarsactl_test::ToolRun run = tarsactl_test::RunTool(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const nlohmann::json doc = nlohmann::json::parse(run.out);
            std::set<std::string> addresses;
            for (nlohmann::json const& device : doc["devices"]) {
                addresses.insert(device["address"].get<std::string>());
            }
            EXPECT_EQ(addresses, (std::set<std::string>{first.Address(), second.Address()}));
        }
        secondDiscovery.Stop();
        firstDiscovery.Stop();
    });
}

}  // namespace
