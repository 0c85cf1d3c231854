// The receiver's switch that lets paired computers connect without asking, as admission reads it: its
// key and its value while none is stored depend on whether the receiver role keeps settings of its own.
// The page's paired and nearby computers as the receiver's published facts and the stored pins make them.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/consent/PeerPolicyStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "settings/receiver/ReceiverDevicesPage.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

TEST(ReceiverDevicesPage, AutomaticAllowReadsAndWritesTheRolesOwnKey) {
    struct Case {
        const char* name;
        bool separate;
        std::optional<bool> stored;  // under the role's key
        bool shown;
        const char* key;
    };
    const Case cases[] = {
        {"separate role, nothing stored", true, std::nullopt, false, "receiver.incomingSessionAutomaticallyAllow"},
        {"shared role, nothing stored", false, std::nullopt, true, "incomingSessionAutomaticallyAllow"},
        {"separate role, stored on", true, true, true, "receiver.incomingSessionAutomaticallyAllow"},
        {"shared role, stored off", false, false, false, "incomingSessionAutomaticallyAllow"},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults;
        if (c.stored) defaults.setBool(c.key, *c.stored);
        // The other role's key says the opposite: it is never read.
        defaults.setBool(c.separate ? "incomingSessionAutomaticallyAllow" : "receiver.incomingSessionAutomaticallyAllow", !c.shown);
        std::vector<bool> storedShared;
        int changes = 0;
        SettingsRow row = automaticallyAllowConnectionsRow(defaults, c.separate,
                                                           [&](bool on) { storedShared.push_back(on); }, [&] { ++changes; });
        EXPECT_EQ(row.title, "Automatically Allow Connections") << c.name;
        EXPECT_EQ(row.on, c.shown) << c.name;
        row.toggled(!c.shown);
        EXPECT_EQ(changes, 1) << c.name;
        if (c.separate) {
            EXPECT_EQ(defaults.boolean(c.key, c.shown), !c.shown) << c.name;
            EXPECT_TRUE(storedShared.empty()) << c.name << ": the sender role's setting is left alone";
        } else {
            EXPECT_EQ(storedShared, std::vector<bool>{!c.shown}) << c.name << ": the shared setting is stored where it is kept";
        }
    }
}

// Each paired computer's status line and dot follow the session and where the computer can be found; a
// pinned computer that announces itself is not offered to pair again, an unpinned one is.
// A receiver that is not running, with private defaults and a keychain file in a private home.
class ReceiverDevicesPageTest : public ::testing::Test {
protected:
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    FileKeychain keychain{home.path() / "keychain"};
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
};

TEST_F(ReceiverDevicesPageTest, PairedStatusesAndNearbyComputersFollowTheReceiversFacts) {
    TrustStore trust(TrustStore::Namespace::sender(), keychain, defaults);
    ASSERT_TRUE(trust.setPin("peer-a", std::string(65, '\x04'), "Studio", false));
    RemoteEndpointStore::saveHints(defaults, {{"peer-a", RemoteEndpointHint{1, "192.0.2.9", 9003}}}, false);
    ReceiverDevicesPage page({receiver, defaults, trust, false, {}, {}});
    auto found = [](const std::string& name, const std::string& id) {
        return BrowsedService{ServiceInstance{name, "_ferrowinkle-mac-pair._tcp"}, std::map<std::string, std::string>{{"id", id}}};
    };
    struct Case {
        const char* name;
        ReceiverDevicesFacts facts;
        const char* status;
        SettingsRow::Dot dot;
        std::vector<std::string> nearby;  // the titles under Nearby Computers
    };
    const Case cases[] = {
        {"connected to it", {{}, true, "peer-a", std::nullopt}, "Connected", SettingsRow::Dot::green, {"No unpaired computers nearby"}},
        {"connected to another, it announces itself", {{found("Studio", "peer-a")}, true, "peer-b", std::nullopt},
         "Paired \u00B7 Nearby", SettingsRow::Dot::dimmed, {"No unpaired computers nearby"}},
        {"an unpaired one nearby too", {{found("Loft", "peer-c"), found("Studio", "peer-a")}, false, std::nullopt, std::nullopt},
         "Paired \u00B7 Nearby", SettingsRow::Dot::dimmed, {"Loft", "Pair"}},
        {"only its address stored", {{found("Loft", "peer-c")}, false, std::nullopt, "Waiting\u2026"}, "Paired \u00B7 Remote Access",
         SettingsRow::Dot::dimmed, {"Loft", "Pair"}},
        {"the discovery service not running", {{}, false, std::nullopt, std::nullopt, false}, "Paired \u00B7 Remote Access",
         SettingsRow::Dot::dimmed,
         {"Computers nearby can't be found because the network discovery service (Avahi) isn't running on this computer. "
          "They show here once it runs."}},
    };
    for (const auto& c : cases) {
        const auto sections = page.sections(c.facts);
        ASSERT_EQ(sections.size(), 2u) << c.name;
        const auto& paired = sections[0].rows;
        auto row = std::find_if(paired.begin(), paired.end(), [](const auto& r) { return r.title == "Studio"; });
        ASSERT_NE(row, paired.end()) << c.name;
        EXPECT_EQ(row->value, c.status) << c.name;
        EXPECT_EQ(row->dot, c.dot) << c.name;
        EXPECT_EQ(paired.front().title, c.facts.pairingStatus.value_or("Automatically Allow Connections")) << c.name;
        std::vector<std::string> nearby;
        for (const auto& r : sections[1].rows) nearby.push_back(r.title);
        EXPECT_EQ(nearby, c.nearby) << c.name;
    }
    RemoteEndpointStore::saveHints(defaults, {}, false);
    EXPECT_EQ(page.sections({})[0].rows[2].value, "Paired \u00B7 Not nearby");
}

TEST_F(ReceiverDevicesPageTest, EachPairedComputerShowsItsOwnStoredConnectionRequestsAndAddress) {
    TrustStore trust(TrustStore::Namespace::receiver(), keychain, defaults);
    for (const char* peer : {"peer-a", "peer-b", "peer-c"}) ASSERT_TRUE(trust.setPin(peer, std::string(65, peer[5]), peer, false));
    // The receiver role's own choices and addresses; the shared ones belong to the other role.
    peerpolicy::storeIncomingSessionPolicy(defaults, "peer-a", IncomingSessionPeerPolicy::blocked, true);
    peerpolicy::storeIncomingSessionPolicy(defaults, "peer-b", IncomingSessionPeerPolicy::alwaysAllow, true);
    peerpolicy::storeIncomingSessionPolicy(defaults, "peer-c", IncomingSessionPeerPolicy::blocked, false);
    RemoteEndpointStore::saveHints(defaults, {{"peer-b", RemoteEndpointHint{1, "192.0.2.9", 9003}}}, true);
    RemoteEndpointStore::saveHints(defaults, {{"peer-c", RemoteEndpointHint{1, "192.0.2.10", 9003}}}, false);
    ReceiverDevicesPage page({receiver, defaults, trust, true, {}, {}});
    std::map<std::string, std::pair<std::string, std::string>> shown;  // peer: (status, choice)
    std::string computer;
    const auto sections = page.sections({});
    for (const auto& row : sections[0].rows) {
        if (row.kind == SettingsRow::Kind::value) shown[computer = row.title].first = row.value;
        if (row.title == "Connection Requests" && row.chosen) shown[computer].second = row.choices[*row.chosen].title;
    }
    EXPECT_EQ(shown, (std::map<std::string, std::pair<std::string, std::string>>{
                         {"peer-a", {"Paired \u00B7 Not nearby", "Block"}},
                         {"peer-b", {"Paired \u00B7 Remote Access", "Always Allow"}},
                         {"peer-c", {"Paired \u00B7 Not nearby", "Default"}}}));
}

}  // namespace
}  // namespace velkora::testing
