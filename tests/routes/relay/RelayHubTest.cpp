/*
 * Tests the switch that turns the relay on and off, and what the hub lets through while it is on.
 * Setting the switch stores it and queues the start of a client, which asks the factory for a
 * network and opens a control link. Registration then changes the snapshot, and subscribers hear
 * of it. Work is spread over the relay queue and the main actor, so a test calls settle() to drain
 * both before it checks. The hubs of one test share the same queue, network, defaults and route
 * table.
 */
#include <gtest/gtest.h>

#include "routes/relay/RelayHubParts.h"
#include "routes/RelayHub.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {
namespace {

class RelayHubTest : public ::testing::Test, public RelayHubParts {
protected:
    // The hubs go while the identities and lists used by their callbacks still exist. The
    // RelayHubParts destructor runs afterwards and drains the jobs they left behind.
    ~RelayHubTest() override { hubs.clear(); }

    RelayHub& makeHub(RelayRole role = RelayRole::sender,
                      std::optional<RelayConfiguration> configuration = RelayConfiguration{"relay.test", 443, {}}) {
        RelayTrust trust;
        // The callbacks read the fixture's members when they are called, so a test can take the
        // identity away and supply another after the hub is built.
        trust.identity = [this] { return identity; };
        trust.ownKey = [this] { return identity ? std::optional(keyOf(identity)) : std::nullopt; };
        // Three outcomes: a usable key, a pinned value that is not a key and so yields no relay
        // ID, and no pairing at all.
        trust.pin = [this](const std::string& peerID) -> std::optional<std::string> {
            if (peerID == "paired") return keyOf(peer);
            if (peerID == "odd key") return std::string("not a key");
            return std::nullopt;
        };
        trust.pairedKeys = [this] { return std::vector<std::string>{keyOf(peer)}; };
        // Each role has its own stored switch, so two hubs can share the defaults without changing
        // each other's setting. The counter goes up once for each network the factory is asked
        // for.
        hubs.push_back(std::make_unique<RelayHub>(
            role, configuration, trust, defaults, role == RelayRole::sender ? RelayHub::kSenderEnabledKey : RelayHub::kReceiverEnabledKey,
            queue, networkFactory(&clients), routes));
        auto& hub = *hubs.back();
        // Records which hub announced. The hubs are held by pointer, so the address stays valid
        // when the vector grows.
        subscriptions.push_back(hub.subscribe([this, &hub] { changes.push_back(&hub); }));
        return hub;
    }
    std::shared_ptr<const TlsIdentity> identity = newIdentity();
    std::shared_ptr<const TlsIdentity> peer = newIdentity();
    int clients = 0;
    std::vector<RelayHub*> changes;
    std::vector<RelayHub::Subscription> subscriptions;
    std::vector<std::unique_ptr<RelayHub>> hubs;
};

TEST_F(RelayHubTest, SwitchingOnTwiceStartsOneClientAndAnnouncesOnce) {
    auto& hub = makeHub();
    hub.setEnabled(true);
    hub.setEnabled(true);
    settle();
    EXPECT_EQ(clients, 1);
    EXPECT_EQ(network->relays.size(), 1u);
    // The second call changes nothing, so it is not announced.
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(defaults.boolean(RelayHub::kSenderEnabledKey, false), true);
    EXPECT_EQ(hub.snapshot(), (RelayHub::Snapshot{true, false}));
}

TEST_F(RelayHubTest, SwitchingOffWhileRegisteredAnnouncesBothChanges) {
    auto& hub = makeHub();
    hub.setEnabled(true);
    settle();
    confirmRegistration();
    EXPECT_EQ(hub.snapshot(), (RelayHub::Snapshot{true, true}));
    // Forgets the announcements made while switching on, so the count below covers only switching
    // off.
    changes.clear();
    hub.setEnabled(false);
    settle();
    // One for the switch and one for the lost registration.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(hub.snapshot(), (RelayHub::Snapshot{false, false}));
    EXPECT_TRUE(network->relays.front()->cancelled);
}

TEST_F(RelayHubTest, ABuildWithoutARelayIgnoresTheSwitch) {
    auto& hub = makeHub(RelayRole::sender, std::nullopt);
    hub.setEnabled(true);
    hub.start();
    settle();
    // Asks whether the key exists, because reading it with a default of false could not tell an
    // unwritten switch from one stored as off.
    EXPECT_FALSE(defaults.contains(RelayHub::kSenderEnabledKey));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(clients, 0);
    EXPECT_FALSE(hub.dial("paired", RelayService::media, [](RelayDialResult) {}));
}

TEST_F(RelayHubTest, TheStoredSwitchWaitsForStartAndAMissingIdentityStartsNothing) {
    // Stored before the hub is made, so the first snapshot already shows the switch as on though
    // nothing runs yet.
    defaults.setBool(RelayHub::kSenderEnabledKey, true);
    identity = nullptr;
    auto& hub = makeHub();
    EXPECT_EQ(hub.snapshot(), (RelayHub::Snapshot{true, false}));
    settle();
    EXPECT_EQ(clients, 0);
    hub.start();
    settle();
    EXPECT_EQ(clients, 0) << "no identity, no client";
    identity = newIdentity();
    // A start that found no identity leaves the hub able to start later, once there is one.
    hub.start();
    settle();
    EXPECT_EQ(clients, 1);
}

TEST_F(RelayHubTest, DialsOnlyPairedPeersOnceTheClientRuns) {
    auto& hub = makeHub();
    hub.setEnabled(true);
    EXPECT_FALSE(hub.dial("paired", RelayService::media, [](RelayDialResult) {})) << "the start is still queued";
    settle();
    EXPECT_FALSE(hub.dial("stranger", RelayService::media, [](RelayDialResult) {}));
    EXPECT_FALSE(hub.dial("odd key", RelayService::media, [](RelayDialResult) {}));
    // True means only that the dial was accepted; its link appears after the queue has run.
    EXPECT_TRUE(hub.dial("paired", RelayService::media, [](RelayDialResult) {}));
    settle();
    // The control link and the dial's own link. The control link is not even ready here, so a dial
    // does not wait for registration.
    ASSERT_EQ(network->relays.size(), 2u);
    network->relays.back()->becomeReady();
    queue.drain();
    // Parsing accepts the trailing newline but would throw on a second line, so this also shows
    // that exactly one was sent.
    auto line = nlohmann::json::parse(network->relays.back()->takeSent());
    // The peer is addressed by the ID derived from its pinned key, not by the local name "paired".
    EXPECT_EQ(line["to"], *RelayTrust::relayID(keyOf(peer)));
}

TEST_F(RelayHubTest, IncomingTunnelsAreAdmittedByTheHubsRoleAndPairings) {
    auto& hub = makeHub();
    hub.setEnabled(true);
    settle();
    confirmRegistration();
    const std::string from = *RelayTrust::relayID(keyOf(peer));
    auto& control = *network->relays.front();
    control.deliver("{\"op\":\"incoming\",\"tunnel\":\"a\",\"from\":\"" + from + "\",\"service\":\"media\"}\n");
    settle();
    // Still only the control link: a tunnel that is turned down opens no link of its own.
    EXPECT_EQ(network->relays.size(), 1u) << "a Mac takes no media tunnels";
    control.deliver("{\"op\":\"incoming\",\"tunnel\":\"b\",\"from\":\"" + from + "\",\"service\":\"knock\"}\n");
    settle();
    ASSERT_EQ(network->relays.size(), 2u);
    network->relays.back()->becomeReady();
    queue.drain();
    network->relays.back()->deliver("{\"ok\":true}\n");
    settle();
    // The loopback connection to the knock port is checked after the service has accepted the
    // tunnel's own link.
    EXPECT_EQ(network->loopbackPorts, std::vector<uint16_t>{9003});
}

TEST_F(RelayHubTest, AModelShowsTheSnapshotAtOnceAndFollowsOnlyItsOwnHub) {
    auto& hub = makeHub();
    auto& other = makeHub(RelayRole::receiver);
    hub.setEnabled(true);
    settle();
    confirmRegistration();
    // Made after the registration, so the state it shows comes from the hub's current snapshot and
    // not from an announcement.
    RelayHubModel model(hub);
    EXPECT_EQ(model.snapshot(), (RelayHub::Snapshot{true, true}));
    int refreshed = 0;
    model.setObserver([&] { ++refreshed; });
    other.setEnabled(true);
    settle();
    EXPECT_EQ(refreshed, 0);
    hub.setEnabled(false);
    settle();
    // Switching off makes two changes, and the test leaves open how many refreshes they cause.
    EXPECT_GE(refreshed, 1);
    EXPECT_EQ(model.snapshot(), (RelayHub::Snapshot{false, false}));
}

}  // namespace
}  // namespace velkora::testing
