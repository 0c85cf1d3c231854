/*
 * Checks two parts of a receiver session: the policy that holds the auto-reconnect setting, and
 * the describer that turns a connection's network path into a route value and a display label. The
 * policy tests follow one value through the stored defaults, the shared ReconnectContext and the
 * cancel callback, so a change that reaches one but not the others fails. The label tests first
 * make a fake link the current connection of ReceiverTransportState and then describe a path,
 * because a path changes the label just when its link is the current one.
 */
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/reconnect/AutoReconnectPolicy.h"
#include "receiver/session/ConnectionPathDescriber.h"
#include "support/FakeReceiverLink.h"

namespace velkora::testing {
namespace {

TEST(AutoReconnect, OnWhenNeverStoredAndWrittenOnlyWhenTheUserChangesIt) {
    MemoryDefaults defaults;
    auto context = std::make_shared<ReconnectContext>();
    // Starts from the opposite of the default, so the context can read true below just because
    // constructing the policy put it there.
    context->with([](ReconnectSnapshot& s) { s.autoReconnectPreferenceEnabled = false; });
    int cancels = 0;
    AutoReconnectPolicy policy(defaults, false, context, [&] { ++cancels; });
    EXPECT_TRUE(policy.enabled());
    EXPECT_TRUE(context->get().autoReconnectPreferenceEnabled) << "the pipeline sees the setting from the start";
    EXPECT_TRUE(defaults.keys().empty());

    LogCapture capture;
    policy.setEnabled(true);
    EXPECT_TRUE(defaults.keys().empty()) << "the same value writes nothing";
    policy.setEnabled(false);
    const std::string out = capture.take();
    // Equal first and last positions mean at most one policy line, so the earlier call with an
    // unchanged value logged nothing. Output without such a line would pass as well, which is why
    // the next check has to find it.
    EXPECT_EQ(out.find("reconnectPolicy:"), out.rfind("reconnectPolicy:")) << out;
    EXPECT_NE(out.find("reconnectPolicy: autoReconnect enabled=false"), std::string::npos);
    EXPECT_EQ(defaults.value("autoReconnectEnabled"), nlohmann::json(false));
    EXPECT_FALSE(context->get().autoReconnectPreferenceEnabled);
    EXPECT_EQ(cancels, 1);

    LogCapture again;
    policy.setEnabled(true);
    EXPECT_NE(again.take().find("reconnectPolicy: reenabled reevaluatingAvailability"), std::string::npos);
    EXPECT_EQ(cancels, 1) << "turning it on starts nothing";
}

TEST(AutoReconnect, TheSeparateReceiverRoleKeepsItsOwnKey) {
    MemoryDefaults defaults;
    defaults.setBool("autoReconnectEnabled", false);
    // No cancel callback is passed here, so switching the setting off must also work without one.
    AutoReconnectPolicy separate(defaults, true, std::make_shared<ReconnectContext>());
    EXPECT_TRUE(separate.enabled()) << "the shared key is ignored";
    separate.setEnabled(false);
    EXPECT_EQ(defaults.value("receiver.autoReconnectEnabled"), nlohmann::json(false));
    AutoReconnectPolicy shared(defaults, false, std::make_shared<ReconnectContext>());
    EXPECT_FALSE(shared.enabled()) << "outside the separate role both roles read one value";
}

NetworkPath pathOver(std::string name, InterfaceType type, std::string remote, uint16_t port) {
    NetworkPath path;
    path.availableInterfaces = {{std::move(name), type}};
    // The parse result is dereferenced directly, so remote must be an address literal that parses,
    // not a host name.
    path.remoteEndpoint = ConnectionEndpoint::address(*IPAddress::parse(remote), port);
    return path;
}

TEST(ConnectionRouteLabel, LoopbackIsRelayOrUsbAndADirectCableIsThunderbolt) {
    ReceiverHarness h;
    h.interfaces.cables = {"thunderbolt0"};
    // Loopback routes are told apart by port: 47001 is entered here and reads as Relay, while
    // 47002 is not and reads as USB. The third case runs over the interface listed as a cable,
    // which changes its label but leaves the route value at LAN.
    h.relays.setEntry(47001, {"relay-peer", "media"});
    struct Case {
        const char* name;
        NetworkPath path;
        std::string value;
        std::string label;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a registered relay port", pathOver("lo", InterfaceType::loopback, "127.0.0.1", 47001), "Relay", "Relay",
         "connection path from 127.0.0.1:47001: lo route=Relay label=Relay"},
        {"another loopback port", pathOver("lo", InterfaceType::loopback, "127.0.0.1", 47002), "USB", "USB",
         "connection path from 127.0.0.1:47002: lo route=USB label=USB"},
        {"a host-to-host cable", pathOver("thunderbolt0", InterfaceType::other, "169.254.10.2", 50000), "LAN",
         "Thunderbolt", // The log masks addresses other than loopback.
         "connection path from 169.x.x.x:50000: thunderbolt0 route=LAN label=Thunderbolt"},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<ReceiverTransportState>();
        int told = 0;
        // Set before setConnection, so the single notification expected below covers adopting the
        // link and describing its path together.
        state->setObserver([&] { ++told; });
        ConnectionPathDescriber describer(state, h.relays, h.cables);
        auto link = std::make_shared<FakeReceiverLink>();
        state->setConnection(link);
        LogCapture capture;
        describer.describe(*link, c.path);
        auto snapshot = state->snapshot();
        EXPECT_EQ(snapshot.value, c.value) << c.name;
        EXPECT_EQ(snapshot.displayLabel, c.label) << c.name;
        EXPECT_EQ(told, 1) << c.name;
        const std::string out = capture.take();
        EXPECT_NE(out.find(c.logged), std::string::npos) << c.name << ": " << out;
    }
}

TEST(ConnectionRouteLabel, APathOfAReplacedConnectionChangesNoLabel) {
    ReceiverHarness h;
    auto state = std::make_shared<ReceiverTransportState>();
    ConnectionPathDescriber describer(state, h.relays, h.cables);
    auto live = std::make_shared<FakeReceiverLink>(), old = std::make_shared<FakeReceiverLink>();
    state->setConnection(live);
    int told = 0;
    state->setObserver([&] { ++told; });
    auto path = pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.9", 9001);
    path.isExpensive = true;
    LogCapture capture;
    // The old link was never made current, so its path must neither move the label off the dash
    // nor call the observer.
    describer.describe(*old, path);
    EXPECT_EQ(state->snapshot().value, "—");
    EXPECT_EQ(told, 0);
    EXPECT_EQ(state->snapshot().cost, (ReceiverTransportState::PathCost{true, false})) << "the cost is still recorded";

    describer.describe(*live, path);
    EXPECT_EQ(state->snapshot().value, "LAN");
    // The two parts of the state end differently: the label falls back to the dash, while the cost
    // outlives the connection.
    state->clear();
    EXPECT_EQ(state->snapshot().displayLabel, "—");
    EXPECT_TRUE(state->snapshot().cost.has_value()) << "clearing keeps the last cost";
}

}  // namespace
}  // namespace velkora::testing
