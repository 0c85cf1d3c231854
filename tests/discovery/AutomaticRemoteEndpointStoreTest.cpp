/*
 * Checks how the remote endpoints recorded for each peer are kept in a defaults store, with all
 * peers inside a single JSON value. Each test hands fresh in-memory defaults to a store, drives it
 * through its calls, then reads back through load() or looks at the raw stored value. The defaults
 * hold the state, not the store objects, so stores with the same role flag over the same defaults
 * share their entries, while stores with different flags do not.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using namespace std::chrono;

// A fixed whole second, so that dates stored as floating-point seconds come back without rounding
// trouble.
const system_clock::time_point kWhen = system_clock::time_point(seconds(1'800'000'000));

TEST(AutomaticRemoteEndpointStore, IsOnUnlessFalseIsStoredAndOffForgetsEveryEntry) {
    testing::MemoryDefaults defaults;
    AutomaticRemoteEndpointStore store(defaults, false);
    EXPECT_TRUE(store.isEnabled());
    // Text is not the boolean false, so even "no" leaves the switch on.
    defaults.setString("automaticRemoteAccess.enabled", "no");
    EXPECT_TRUE(store.isEnabled());
    store.record("P", "key", {}, {"100.64.0.1"}, std::nullopt, kWhen);
    // Switching on what is already on must keep the entry recorded above.
    store.setEnabled(true);
    EXPECT_EQ(store.load().size(), 1u);
    store.setEnabled(false);
    EXPECT_FALSE(store.isEnabled());
    EXPECT_FALSE(defaults.contains("automaticRemoteEndpoints.v1"));
}

TEST(AutomaticRemoteEndpointStore, RecordsBoundToTheKeyAndRoundTrips) {
    testing::MemoryDefaults defaults;
    // The flag true selects the keys that begin with "receiver.".
    AutomaticRemoteEndpointStore store(defaults, true);
    store.record("P", "abc", {"mac.example.ts.net"}, {"100.64.0.1", "fd7a:115c:a1e0::1"}, std::nullopt, kWhen);
    auto entries = store.load();
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries.at("P");
    // SHA-256 of "abc".
    EXPECT_EQ(entry.pin, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(entry.names, (std::vector<std::string>{"mac.example.ts.net"}));
    EXPECT_EQ(entry.ips, (std::vector<std::string>{"100.64.0.1", "fd7a:115c:a1e0::1"}));
    EXPECT_EQ(time_point_cast<milliseconds>(entry.updatedAt), time_point_cast<milliseconds>(kWhen));
    EXPECT_FALSE(entry.device);
    // Receiver-role keys; the date counts from 2001.
    auto stored = *defaults.value("receiver.automaticRemoteEndpoints.v1");
    // 1,800,000,000 less the 978,307,200 seconds from 1970 to 2001 is 821,692,800, the number that
    // must be stored.
    EXPECT_DOUBLE_EQ(stored["P"]["updatedAt"].get<double>(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_FALSE(stored["P"].contains("device"));
    EXPECT_FALSE(defaults.contains("automaticRemoteEndpoints.v1"));
    EXPECT_TRUE(AutomaticRemoteEndpointStore(defaults, false).load().empty());
}

TEST(AutomaticRemoteEndpointStore, LoadSkipsEntriesThatFailTheChecks) {
    testing::MemoryDefaults defaults;
    // The pin "x" is no SHA-256 digest, yet "good" loads with it: loading does not check the pin's
    // form.
    auto entry = [](int version, std::vector<std::string> ips) {
        return nlohmann::json{{"version", version}, {"pin", "x"}, {"names", nlohmann::json::array()}, {"ips", ips},
                              {"updatedAt", 1.5}};
    };
    defaults.set("automaticRemoteEndpoints.v1", {{"good", entry(1, {"100.64.0.1"})},
                                                 {"version2", entry(2, {"100.64.0.1"})},
                                                 {"private", entry(1, {"10.0.0.1"})},
                                                 {"longForm", entry(1, {"fd7a:115c:a1e0:0:0:0:0:1"})}});
    AutomaticRemoteEndpointStore store(defaults, false);
    auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.count("good"));

    // One entry without "updatedAt" makes the whole value unreadable, and it is left as it is.
    auto broken = nlohmann::json{{"good", entry(1, {"100.64.0.1"})}, {"noDate", entry(1, {"100.64.0.2"})}};
    broken["noDate"].erase("updatedAt");
    defaults.set("automaticRemoteEndpoints.v1", broken);
    // The same store object sees the replaced value, so load() reads the defaults anew instead of
    // keeping a copy.
    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(*defaults.value("automaticRemoteEndpoints.v1"), broken);
}

TEST(AutomaticRemoteEndpointStore, EmptyReportsRemoveAndWriteOnlyWhenThereWasAnEntry) {
    testing::MemoryDefaults defaults;
    AutomaticRemoteEndpointStore store(defaults, false);
    // Stored as a text blob: any write turns it into an object.
    const nlohmann::json blob = nlohmann::json{{"Q", {{"version", 1}, {"pin", "x"}, {"names", nlohmann::json::array()},
                                                      {"ips", {"100.64.0.9"}}, {"updatedAt", 0.0}}}}
                                    .dump();
    defaults.set("automaticRemoteEndpoints.v1", blob);
    // P has no entry, so neither the empty report nor the removal has anything to take out.
    store.record("P", "key", {}, {}, std::nullopt, kWhen);
    store.removeEntry("P");
    EXPECT_EQ(*defaults.value("automaticRemoteEndpoints.v1"), blob);

    store.record("P", "key", {}, {"100.64.0.1"}, std::string("iPad"), kWhen);
    EXPECT_EQ(store.load().at("P").device, "iPad");
    store.record("P", "key", {}, {}, std::nullopt, kWhen);
    // The entry left is Q, which shows that recording P read the text blob and carried its entry
    // over.
    EXPECT_EQ(store.load().size(), 1u);
    store.removeEntry("Q");
    // Taking out the last entry removes the key itself instead of leaving an empty object.
    EXPECT_FALSE(defaults.contains("automaticRemoteEndpoints.v1"));
}

// Sessions record on queues of their own: eight of them recording their peer at once, over and over,
// leave every peer's entry in the store.
TEST(AutomaticRemoteEndpointStore, RecordsFromManyThreadsAtOnceAllLand) {
    testing::MemoryDefaults defaults;
    std::vector<std::thread> sessions;
    for (int peer = 0; peer < 8; ++peer)
        sessions.emplace_back([&defaults, peer] {
            // Each thread has a store object of its own, so a lock inside one object could not
            // order these updates. All peers share one stored value, and an update made from an
            // outdated copy would drop another peer's entry.
            AutomaticRemoteEndpointStore store(defaults, false);
            const std::string address = "100.64.0." + std::to_string(peer + 1);
            for (int i = 0; i < 100; ++i)
                store.record("peer-" + std::to_string(peer), "key", {}, {address}, std::nullopt, kWhen + seconds(i));
        });
    for (auto& session : sessions) session.join();
    const auto entries = AutomaticRemoteEndpointStore(defaults, false).load();
    ASSERT_EQ(entries.size(), 8u);
    // i runs from 0 to 99, so the last record of each peer carries kWhen plus 99 seconds.
    for (int peer = 0; peer < 8; ++peer)
        EXPECT_EQ(entries.at("peer-" + std::to_string(peer)).updatedAt, kWhen + seconds(99)) << peer;
}

}  // namespace
}  // namespace velkora
