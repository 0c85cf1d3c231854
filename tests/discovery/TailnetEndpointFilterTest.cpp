/*
 * Checks which names and addresses count as belonging to a tailnet, and in what spelling they are
 * kept. The two classify functions judge one text and give either its cleaned form or a reason for
 * refusal. filter() gives such verdicts on whole lists and adds limits, and localAddresses() picks
 * the machine's own tailnet addresses from interface entries, supplied here by a fake.
 */
#include <gtest/gtest.h>

#include "discovery/TailnetEndpointFilter.h"
#include "support/FakeNetworkInterfaces.h"

namespace velkora {
namespace {

using Verdict = std::variant<std::string, TailnetRefusal>;

TEST(TailnetEndpointFilter, ClassifiesNames) {
    struct Case {
        std::string name;
        // When set, the name must belong to this one tailnet; letter case and a closing dot in the
        // suffix do not matter.
        std::optional<std::string> suffix;
        Verdict expected;
    };
    // A DNS label may have at most 63 characters, so this is one too long.
    const std::string long64(64, 'a');
    // A tailnet name needs a host label and a tailnet label before ts.net, and x.ts.net has just
    // one.
    const std::vector<Case> cases = {
        {"  Host.Example.TS.NET. \n", std::nullopt, std::string("host.example.ts.net")},
        {"x.ts.net", std::nullopt, TailnetRefusal::notTailnet},
        {"host.example.com", std::nullopt, TailnetRefusal::notTailnet},
        {long64 + ".example.ts.net", std::nullopt, TailnetRefusal::invalid},
        {"host..example.ts.net", std::nullopt, TailnetRefusal::invalid},
        {"-host.example.ts.net", std::nullopt, TailnetRefusal::invalid},
        {"host-.example.ts.net", std::nullopt, TailnetRefusal::invalid},
        {"ho_st.example.ts.net", std::nullopt, TailnetRefusal::invalid},
        {"a.example.ts.net", std::string("Example.TS.net."), std::string("a.example.ts.net")},
        {"a.other.ts.net", std::string("example.ts.net"), TailnetRefusal::otherTailnet},
    };
    for (const auto& c : cases) EXPECT_EQ(tailnet::classifyName(c.name, c.suffix), c.expected) << c.name;
}

TEST(TailnetEndpointFilter, ClassifiesAddresses) {
    const std::vector<std::pair<std::string, Verdict>> cases = {
        {"100.64.0.1", std::string("100.64.0.1")},
        {"100.127.255.255", std::string("100.127.255.255")},
        {"100.128.0.1", TailnetRefusal::notTailnet},
        {"100.63.255.255", TailnetRefusal::notTailnet},
        {"10.0.0.1", TailnetRefusal::notTailnet},
        {"100.100.100.100", TailnetRefusal::reserved},
        {"100.064.0.1", TailnetRefusal::invalid},
        {"100.64.1", TailnetRefusal::invalid},
        {"100.64.0.256", TailnetRefusal::invalid},
        {"100.64.0.1.", TailnetRefusal::invalid},
        {"FD7A:115C:A1E0:0:0:0:0:1", std::string("fd7a:115c:a1e0::1")},
        {"fd7a:115c:a1e0:ab12:0:0:1:0", std::string("fd7a:115c:a1e0:ab12::1:0")},
        {"fd7a:115c:a1e0:0:1:0:0:1", std::string("fd7a:115c:a1e0:0:1::1")},
        {"fd7a:115c:a1e0::100.64.0.1", std::string("fd7a:115c:a1e0::6440:1")},
        {"fd7a:115c:a1e0::100.064.0.1", TailnetRefusal::invalid},
        {"fd7a:115c:a1e0::1%tailscale0", TailnetRefusal::invalid},
        {"fe80::1", TailnetRefusal::notTailnet},
        {"fd7a:115c:a1e1::1", TailnetRefusal::notTailnet},
        {"fd7a::115c::1", TailnetRefusal::invalid},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(tailnet::classifyAddress(address), expected) << address;
}

TEST(TailnetEndpointFilter, CapsDeduplicatesAndKeepsInputOrder) {
    auto result = tailnet::filter(
        {"a.example.ts.net", " ", "A.Example.ts.net.", "b.example.ts.net", "c.example.ts.net", "nope.com"},
        {"", "100.64.0.1", "100.64.0.2", "100.64.0.1", "100.64.0.3", "fd7a:115c:a1e0::1", "100.64.0.5",
         "100.100.100.100"});
    // Two names and four addresses fit. Blanks and repeats take no place and are not listed as
    // rejections.
    EXPECT_EQ(result.names, (std::vector<std::string>{"a.example.ts.net", "b.example.ts.net"}));
    EXPECT_EQ(result.ips, (std::vector<std::string>{"100.64.0.1", "100.64.0.2", "100.64.0.3", "fd7a:115c:a1e0::1"}));
    EXPECT_EQ(result.rejections, (std::vector<TailnetRejection>{{"c.example.ts.net", TailnetRefusal::overCap},
                                                                 {"nope.com", TailnetRefusal::notTailnet},
                                                                 {"100.64.0.5", TailnetRefusal::overCap},
                                                                 {"100.100.100.100", TailnetRefusal::reserved}}));
}

InterfaceAddressEntry address(std::string name, std::string text, bool up = true) {
    InterfaceAddressEntry entry;
    entry.name = std::move(name);
    entry.up = entry.running = up;
    entry.numericAddress = std::move(text);
    return entry;
}

TEST(TailnetEndpointFilter, LocalAddressesComeFromUpTailnetTunnelsIPv4First) {
    testing::FakeInterfaces interfaces;
    // eth0 is up and has the first IPv4 address in range, so its name alone rules it out; utun4 is
    // down, and fe80::1 is no tailnet address. The zone after the percent sign has to be cut off,
    // since classifyAddress refuses an address that carries one.
    interfaces.entries = {address("tailscale0", "fd7a:115c:a1e0::7%tailscale0"), address("eth0", "100.64.9.9"),
                          address("tailscale0", "100.101.2.3"), address("utun4", "100.64.0.4", false),
                          address("tailscale0", "fe80::1%tailscale0"), address("utun3", "100.64.0.3"),
                          address("tun1", "fd7a:115c:a1e0::9"), address("wg0", "100.64.0.8"), address("tailscale1", "100.64.0.9")};
    EXPECT_EQ(tailnet::localAddresses(interfaces),
              (std::vector<std::string>{"100.101.2.3", "100.64.0.3", "100.64.0.8", "fd7a:115c:a1e0::7"}));
    interfaces.entries = {address("tailscale0", "100.101.2.3", false)};
    EXPECT_TRUE(tailnet::localAddresses(interfaces).empty());
}

}  // namespace
}  // namespace velkora
