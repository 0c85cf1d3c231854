// The tool's status as the settings read it: nodes with an address only, names cut and checked, online
// peers first by host name; and the peers offered for a device's name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery/TailscaleStatus.h"

namespace velkora {
namespace {

using Node = TailscaleStatus::Node;

TEST(TailscaleStatus, NodesNeedAnAddressAndFallBackToTheirDnsNameOrAddress) {
    nlohmann::json status = {
        {"BackendState", "Running"},
        {"Self", {{"HostName", "desk"}, {"DNSName", " desk.example.ts.net.\t"}, {"TailscaleIPs", {"100.64.0.1", "fd7a:115c:a1e0::1"}}, {"OS", "linux"}, {"Online", true}}},
        {"Peer",
         {{"k1", {{"HostName", "zeta"}, {"TailscaleIPs", {"fd7a:115c:a1e0::9"}}, {"Online", true}}},
          {"k2", {{"HostName", ""}, {"DNSName", "bad name.ts.net"}, {"TailscaleIPs", {"nonsense", "100.64.0.7"}}, {"OS", "android"}, {"Online", "yes"}}},
          {"k3", {{"HostName", "Alpha"}, {"TailscaleIPs", {"not an address"}}, {"Online", true}}},
          {"k4", {{"HostName", std::string(90, 'h')}, {"DNSName", "x.example.ts.net"}, {"TailscaleIPs", {"100.64.0.4"}}, {"OS", std::string(30, 'o')}, {"Online", true}}},
          {"k5", {{"DNSName", "beta.example.ts.net."}, {"TailscaleIPs", {"100.64.0.5"}}, {"Online", true}}},
          {"k6", "not an object"}}},
    };
    auto parsed = TailscaleStatus::parse(status.dump());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->running);
    ASSERT_TRUE(parsed->selfNode);
    EXPECT_EQ(*parsed->selfNode, (Node{"desk", "desk.example.ts.net", "linux", "100.64.0.1", "fd7a:115c:a1e0::1", true}));
    // The one without an address is left out; online ones first, each group by host name.
    const std::vector<Node> expected{
        {"beta.example.ts.net", "beta.example.ts.net", "", "100.64.0.5", std::nullopt, true},
        {std::string(80, 'h'), "x.example.ts.net", std::string(20, 'o'), "100.64.0.4", std::nullopt, true},
        {"zeta", std::nullopt, "", std::nullopt, "fd7a:115c:a1e0::9", true},
        {"100.64.0.7", std::nullopt, "android", "100.64.0.7", std::nullopt, false},
    };
    EXPECT_EQ(parsed->peers, expected);

    EXPECT_FALSE(TailscaleStatus::parse("[]"));
    EXPECT_FALSE(TailscaleStatus::parse("{"));
    EXPECT_FALSE(TailscaleStatus::parse(std::string(TailscaleStatus::kMaxBytes + 1, ' ')));
    auto stopped = TailscaleStatus::parse(R"({"BackendState":"Stopped","Self":5,"Peer":[]})");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, TailscaleStatus{});
}

TEST(TailscaleStatus, AtMostFiveHundredPeersAreRead) {
    nlohmann::json peers = nlohmann::json::object();
    for (int i = 0; i < 600; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "p%03d", i);
        peers[key] = {{"HostName", key}, {"TailscaleIPs", {"100.64.1." + std::to_string(i % 250)}}};
    }
    auto parsed = TailscaleStatus::parse(nlohmann::json{{"Peer", peers}}.dump());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->peers.size(), 500u);
    EXPECT_EQ(parsed->peers.back().hostName, "p499");
}

// Output nested deeper than a status can be is no status, whether its brackets close or not, even where
// the rest of it reads; nesting within the bound is passed over as any unknown key is.
TEST(TailscaleStatus, OutputNestedTooDeepIsNoStatus) {
    struct Case {
        const char* name;
        int arrays;  // around a peer's unknown key, three levels in
        bool closed;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"thirty-two levels in all", 29, true, true},
        {"thirty-three levels in all", 30, true, false},
        {"a million levels", 1'000'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    for (const auto& c : cases) {
        const std::string nested = std::string(size_t(c.arrays), '[') + (c.closed ? std::string(size_t(c.arrays), ']') : "");
        const std::string output = R"({"BackendState":"Running","Peer":{"k1":{"HostName":"pad","TailscaleIPs":["100.64.0.2"],"x":)" +
                                   nested + (c.closed ? "}}}" : "");
        const auto status = TailscaleStatus::parse(output);
        EXPECT_EQ(status.has_value(), c.reads) << c.name;
        if (status) EXPECT_EQ(status->peers.size(), 1u) << c.name;
    }
}

TEST(TailscaleStatus, SuggestionsRankPeersByTheDeviceName) {
    auto node = [](std::string host, std::optional<std::string> dns, std::string os) {
        return Node{std::move(host), std::move(dns), std::move(os), "100.64.0.1", std::nullopt, true};
    };
    TailscaleStatus status;
    status.peers = {node("laptop", std::nullopt, "android"),   node("tablet", std::nullopt, "ipados"),
                    node("windows-box", std::nullopt, "windows"), node("x", "studio-tablet.example.ts.net", "iOS"),
                    node("my-studio-tablet-2", std::nullopt, ""), node("server", std::nullopt, "linux")};
    std::vector<std::string> ranked;
    for (const auto& peer : TailscaleStatus::suggestions("Studio Tablet", status)) ranked.push_back(peer.hostName);
    EXPECT_EQ(ranked, (std::vector<std::string>{"x", "tablet", "my-studio-tablet-2", "laptop", "server"}));
    // Without a name the status's order stands.
    ranked.clear();
    for (const auto& peer : TailscaleStatus::suggestions(" - ", status)) ranked.push_back(peer.hostName);
    EXPECT_EQ(ranked, (std::vector<std::string>{"laptop", "tablet", "x", "my-studio-tablet-2", "server"}));
}

}  // namespace
}  // namespace velkora
