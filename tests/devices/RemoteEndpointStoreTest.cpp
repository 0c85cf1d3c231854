// Saved remote endpoints: only well-formed hints of version 1 count, the receiver role keeps its own,
// and a hint saved with this computer's connect-request port is dialled at the device's port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery/RemoteEndpointStore.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// Each bad entry breaks a single rule and is otherwise well formed, so a failure points at the
// check that let it through. The entry that is not an object is the exception.
TEST(RemoteEndpointStore, OnlyWellFormedHintsAreReadAndResolved) {
    MemoryDefaults defaults;
    defaults.set("remoteEndpointHints.v1", nlohmann::json{
                                               {"saved", {{"version", 1}, {"host", "mac.example.ts.net"}, {"port", 9002}}},
                                               {"own-port", {{"version", 1}, {"host", "100.70.1.2"}, {"port", 9003}}},
                                               {"later-version", {{"version", 2}, {"host", "h"}, {"port", 9001}}},
                                               {"no-port", {{"version", 1}, {"host", "h"}}},
                                               {"port-zero", {{"version", 1}, {"host", "h"}, {"port", 0}}},
                                               {"port-too-big", {{"version", 1}, {"host", "h"}, {"port", 70000}}},
                                               {"port-as-text", {{"version", 1}, {"host", "h"}, {"port", "9001"}}},
                                               {"empty-host", {{"version", 1}, {"host", ""}, {"port", 9001}}},
                                               {"not-an-object", 5},
                                           });
    auto hints = RemoteEndpointStore::loadHints(defaults, false);
    // Nine entries are stored and two survive. The one that is not an object is not resolved by
    // name below, so this count is what shows that it is dropped.
    EXPECT_EQ(hints.size(), 2u);
    EXPECT_EQ(resolveRemoteEndpoint(defaults, "saved"), (ResolvedRemoteEndpoint{"mac.example.ts.net", 9002, false}));
    // The stored 9003 comes back as 9001, while the 9002 of the hint above is kept. The port is
    // therefore changed when the hint is resolved, for that value and not for every port that
    // differs from 9001.
    EXPECT_EQ(resolveRemoteEndpoint(defaults, "own-port"), (ResolvedRemoteEndpoint{"100.70.1.2", 9001, false}));
    for (const char* peer : {"later-version", "no-port", "port-zero", "port-too-big", "port-as-text", "empty-host", "absent"})
        EXPECT_FALSE(resolveRemoteEndpoint(defaults, peer)) << peer;

    // The receiver role's hints are its own; what is saved reads back the same.
    EXPECT_TRUE(RemoteEndpointStore::loadHints(defaults, true).empty());
    // The last argument picks the role. The receiver's set starts empty although the other role
    // has two hints, and saving into it must leave those two in place.
    RemoteEndpointStore::saveHints(defaults, {{"R", {1, "[fd7a:115c:a1e0::1]", 9001}}}, true);
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, true),
              (std::map<std::string, RemoteEndpointHint>{{"R", {1, "[fd7a:115c:a1e0::1]", 9001}}}));
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, false).size(), 2u);

    // Text that is not JSON replaces the whole stored value. Loading must then give an empty map
    // and not throw.
    defaults.setString("remoteEndpointHints.v1", "not json");
    EXPECT_TRUE(RemoteEndpointStore::loadHints(defaults, false).empty());
}

}  // namespace
}  // namespace velkora::testing
