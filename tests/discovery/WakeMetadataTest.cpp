/*
 * Checks how wake hints are kept per peer in a defaults store, how altered or damaged entries
 * read, and how peer names and wake reports are judged. The storage tests save through saveHints,
 * then change the JSON under the raw key with value and set, and read it back through loadHints or
 * hintForPeer with the same role flag. The last two tests need no store and run tables of input
 * against expected results.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery/WakeMetadata.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

TEST(WakeMetadata, HintsRoundTripPerRoleAndDropOtherVersions) {
    testing::MemoryDefaults defaults;
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    WakeMetadata record{1, "02:1a:2b:3c:4d:5e", "eth0", "192.168.1.23", "255.255.255.0", std::nullopt, when};
    // The last argument picks the role. With true the hints land under the receiver key that is
    // read directly below, so a load with false has to come back empty.
    WakeMetadata::saveHints(defaults, {{"P", record}}, true);
    auto loaded = WakeMetadata::hintForPeer(defaults, "P", true);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->macAddress, record.macAddress);
    EXPECT_EQ(loaded->subnetMask, record.subnetMask);
    EXPECT_FALSE(loaded->broadcastAddress);
    // Both sides are cut to milliseconds, so a stored form that drops finer ticks of the clock
    // still passes.
    EXPECT_EQ(std::chrono::time_point_cast<std::chrono::milliseconds>(loaded->updatedAt),
              std::chrono::time_point_cast<std::chrono::milliseconds>(when));
    // An unset optional must leave its key out altogether; contains would also be true for a key
    // written as null.
    EXPECT_FALSE(defaults.value("receiver.wakeMetadataHints.v1")->at("P").contains("broadcastAddress"));
    EXPECT_TRUE(WakeMetadata::loadHints(defaults, false).empty()) << "the other role's key";

    auto stored = *defaults.value("receiver.wakeMetadataHints.v1");
    stored["Q"] = stored["P"];
    // Q is a copy of P in all but its version, so the version alone can be what drops it, and P
    // must survive beside it.
    stored["Q"]["version"] = 2;
    defaults.set("receiver.wakeMetadataHints.v1", stored);
    auto hints = WakeMetadata::loadHints(defaults, true);
    EXPECT_EQ(hints.size(), 1u);
    EXPECT_FALSE(WakeMetadata::hintForPeer(defaults, "Q", true));
    // This stores a JSON string whose content does not parse as JSON, and loading must give an
    // empty result instead of throwing.
    defaults.set("receiver.wakeMetadataHints.v1", "not json");
    EXPECT_TRUE(WakeMetadata::loadHints(defaults, true).empty());
}

// Hints kept as JSON text read as the same object would; text nested deeper than the defaults file may
// nest reads as no hints, before it is built, whether its brackets close or not.
TEST(WakeMetadata, HintsStoredAsTextNestedTooDeepReadAsNone) {
    testing::MemoryDefaults defaults;
    WakeMetadata::saveHints(defaults, {{"P", {1, "02:1a:2b:3c:4d:5e", "eth0", "192.168.1.23", "255.255.255.0", std::nullopt,
                                              std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))}}},
                            true);
    const std::string text = defaults.value("receiver.wakeMetadataHints.v1")->dump();
    struct Case {
        const char* name;
        int arrays;  // around an unknown key of the peer's hint, two levels in
        bool closed;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"a few levels", 4, true, true},
        {"a hundred thousand levels", 100'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    for (const auto& c : cases) {
        std::string stored = text;
        // The dumped text ends in two braces, one for the peer's hint and one for the outer
        // object, so size minus 2 is a spot inside the hint. With 4 closed arrays the text ends in
        // ,"x":[[[[]]]]}} and is still valid JSON.
        stored.insert(stored.size() - 2, R"(,"x":)" + std::string(size_t(c.arrays), '[') +
                                             (c.closed ? std::string(size_t(c.arrays), ']') : ""));
        // Also cuts the two final braces, so the text stops right after the opening brackets.
        if (!c.closed) stored.resize(stored.size() - 2);
        defaults.set("receiver.wakeMetadataHints.v1", stored);
        EXPECT_EQ(WakeMetadata::hintForPeer(defaults, "P", true).has_value(), c.reads) << c.name;
    }
}

TEST(WakeMetadata, OnlyTheAuthenticatedPeerMayBeNamed) {
    using Peer = std::optional<std::string>;
    // Columns are the claimed peer, the authenticated one and the result. No claim takes the
    // authenticated name, a differing claim gives nothing, and an empty authenticated name backs
    // no claim.
    const std::vector<std::tuple<Peer, Peer, Peer>> cases = {
        {"A", "A", "A"}, {std::nullopt, "A", "A"}, {"B", "A", std::nullopt}, {"A", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [claimed, authenticated, expected] : cases)
        EXPECT_EQ(WakeMetadata::verifiedPeer(claimed, authenticated), expected)
            << claimed.value_or("-") << " / " << authenticated.value_or("-");
}

TEST(WakeMetadata, AWakeReportNeedsSixHexOctetsAndAShortInterfaceName) {
    // The interface rows sit on both sides of the Linux limit: 15 letters pass and 16 do not.
    // Hyphens in the address are refused here, though the magic packet code takes them.
    const std::vector<std::pair<nlohmann::json, bool>> cases = {
        {{{"mac", "02:1A:2b:3c:4d:5e"}, {"interface", "eth0"}}, true},
        {{{"mac", "02:1a:2b:3c:4d"}, {"interface", "eth0"}}, false},
        {{{"mac", "02:1a:2b:3c:4d:5e:6f"}, {"interface", "eth0"}}, false},
        {{{"mac", "02-1a-2b-3c-4d-5e"}, {"interface", "eth0"}}, false},
        {{{"mac", "0g:1a:2b:3c:4d:5e"}, {"interface", "eth0"}}, false},
        {{{"mac", "02:1a:2b:3c:4d:5e"}, {"interface", "abcdefghijklmno"}}, true},
        {{{"mac", "02:1a:2b:3c:4d:5e"}, {"interface", "abcdefghijklmnop"}}, false},
        {{{"mac", "02:1a:2b:3c:4d:5e"}, {"interface", ""}}, false},
        {{{"mac", "02:1a:2b:3c:4d:5e"}}, false},
        {{{"mac", 21}, {"interface", "eth0"}}, false},
    };
    for (const auto& [message, valid] : cases) EXPECT_EQ(parseWakeInfoMessage(message).has_value(), valid) << message;
    // The address comes out in lower case. A wrong type in an optional field, here 7 for ipv4,
    // only leaves that field unset, while a number for mac refuses the whole report.
    auto report = parseWakeInfoMessage({{"mac", "02:1A:2B:3C:4D:5E"}, {"interface", "eth0"}, {"peer", "A"},
                                        {"broadcast", "192.168.1.255"}, {"ipv4", 7}});
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (WakeInfoReport{"A", "02:1a:2b:3c:4d:5e", "eth0", std::nullopt, std::nullopt, "192.168.1.255"}));
}

}  // namespace
}  // namespace velkora
