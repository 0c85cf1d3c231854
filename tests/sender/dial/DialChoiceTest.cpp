// Which protocol a session's dial takes: the device's preference, what is known of its QUIC support, the
// QUIC cooldown and the protocol the session keeps to; an explicit QUIC that cannot be met never becomes TCP.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialHarness.h"

namespace velkora::testing {
namespace {

using Pref = NetworkTransportPreference;

struct DialChoice : DialHarness {
    void makeDialingSender(Pref preference, ConnectionEndpoint endpoint, std::optional<NetworkTransportProtocol> sticky = {}) {
        SenderSettings settings;
        // A session that is to keep to a protocol starts on explicit QUIC, so that applying the
        // row's preference below is a real change.
        settings.networkPreference = sticky ? Pref::quic : preference;
        settings.transport = SenderTransport{SenderTransport::Tcp{std::move(endpoint), tlsPinning(receiverIdentity)}};
        makeSender(std::move(settings), control);
        if (sticky) {  // the session already runs on `sticky` when the user switches to automatic
            // Must be set before the preference is applied, since the control is where the session
            // learns which protocol it is running on.
            control->active = sticky;
            onQueue([&](SenderSession& s) { s.applyTransportPreference(preference); });
        }
    }
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

    // Passed to makeSender, which then builds no real transport controller.
    std::shared_ptr<StandInControl> control = std::make_shared<StandInControl>();
};

TEST_F(DialChoice, PreferenceEvidenceAndCooldownDecideTheProtocol) {
    const auto address = ConnectionEndpoint::hostPort("127.0.0.1", 9);
    const auto service = ConnectionEndpoint::service("Tablet", "_brindlemoss._tcp", "local.");
    const std::string notReported = "this device has not reported QUIC support";
    const std::string incompatible = "this device's QUIC version is not compatible";
    struct Case {
        const char* name;
        Pref preference;
        ConnectionEndpoint endpoint;
        std::optional<int64_t> memo;
        bool hint;             // the device advertised QUIC version 1
        bool localCooldown;    // QUIC failed lately on the advertised route
        std::optional<NetworkTransportProtocol> sticky;
        std::string expected;  // "tcp", "quic" or the refusal's reason
    };
    // Memo 2 refuses explicit QUIC but sends automatic to TCP. With memo 1 and a cooldown,
    // automatic takes TCP, while explicit QUIC, or automatic already kept to QUIC, still dials
    // QUIC. Without a memo, explicit QUIC is refused unless the hint vouches for the device.
    const std::vector<Case> cases = {
        {"explicit QUIC, address, no memo", Pref::quic, address, std::nullopt, false, false, {}, notReported},
        {"explicit QUIC, incompatible memo", Pref::quic, address, 2, false, false, {}, incompatible},
        {"automatic with an incompatible memo", Pref::automatic, address, 2, false, false, {}, "tcp"},
        {"explicit QUIC, confirmed memo", Pref::quic, address, 1, false, false, {}, "quic"},
        {"explicit QUIC ignores the cooldown", Pref::quic, service, 1, false, true, {}, "quic"},
        {"explicit QUIC, service advertised by the hint", Pref::quic, service, std::nullopt, true, false, {}, "quic"},
        {"automatic in a local cooldown", Pref::automatic, service, 1, false, true, {}, "tcp"},
        {"automatic kept to QUIC ignores the cooldown", Pref::automatic, service, 1, false, true,
         NetworkTransportProtocol::quic, "quic"},
        {"explicit TCP", Pref::tcp, address, 1, false, false, {}, "tcp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "receiver-1" is the peer identifier that tlsPinning puts in the session's TLS
        // configuration. Memo, cooldown and hint must carry the same one to count for this dial.
        defaults.remove("quicCapability.v1.receiver-1");
        cooldowns.clearCooldowns("receiver-1");
        hints.replaceHints({});
        logs.clear();
        statuses.clear();
        recovery->events.clear();
        dials = 0;
        control->quicDials.clear();
        if (c.memo) defaults.setInteger("quicCapability.v1.receiver-1", *c.memo);
        if (c.hint)
            hints.replaceHints({{{"receiver-1", 1},
                                 ConnectionEndpoint::service("Tablet-q", "_droxdisp-q._udp", "local.")}});
        // Started at the session queue's own time, which stands still unless a test moves it, so
        // the cooldown is still in force at the dial.
        if (c.localCooldown) cooldowns.startCooldown("receiver-1", false, queue->now());
        makeDialingSender(c.preference, c.endpoint, c.sticky);
        onQueue([](SenderSession& s) { s.dial(); });
        // Work that the dial handed to the main actor has to run before statuses are compared.
        mainActor.drain();
        // The log names the preference in force at the dial: the row kept to QUIC expects the word
        // for automatic, not for the QUIC it began with.
        const std::string word(rawValue(c.preference));
        if (c.expected == "tcp") {
            EXPECT_EQ(dials, 1);
            EXPECT_TRUE(control->quicDials.empty());
            EXPECT_TRUE(logged("connectDebug: dialStarted peer=Tablet route=tcp protocol=tcp preference=" + word));
        } else if (c.expected == "quic") {
            EXPECT_EQ(dials, 0);
            ASSERT_EQ(control->quicDials.size(), 1u);
            EXPECT_EQ(sender->dialingProtocol(), NetworkTransportProtocol::quic);
            EXPECT_EQ(sender->quicDialUsedDiscoveryHint(), c.hint);
            // The dial goes to the service named in the hint, "Tablet-q", and not to the session's
            // own endpoint "Tablet".
            if (c.hint) EXPECT_EQ(control->quicDials[0].asService()->name, "Tablet-q");
            // The route stays tcp for a QUIC dial because it names the kind of transport
            // configured; the protocol is given separately.
            EXPECT_TRUE(logged("connectDebug: dialStarted peer=Tablet route=tcp protocol=quic preference=" + word));
        } else {
            EXPECT_EQ(dials, 0) << "no TCP instead";
            EXPECT_TRUE(control->quicDials.empty());
            EXPECT_EQ(sender->dialingProtocol(), std::nullopt);
            EXPECT_TRUE(logged("connectDebug: explicit QUIC unavailable peer=Tablet reason=" + c.expected));
            EXPECT_EQ(statuses, std::vector<std::string>{"QUIC is unavailable: " + c.expected +
                                                         ". Choose Auto or TCP for this device."});
            EXPECT_EQ(recovery->events, std::vector<std::string>{"gone:explicit QUIC unavailable (" + c.expected +
                                                                 ") — not using TCP instead"});
        }
        // The session holds pointers to the stores that the next row resets, so it is let go
        // first.
        sender.reset();
    }
}

TEST_F(DialChoice, StartDialsOnceAndARefusedQUICDialSaysSo) {
    defaults.setInteger("quicCapability.v1.receiver-1", 1);
    control->quicDialAccepted = false;
    makeDialingSender(Pref::automatic, ConnectionEndpoint::hostPort("127.0.0.1", 9));
    sender->start();
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(logs.front(), "connectDebug: senderStartRequested peer=Tablet");
    EXPECT_EQ(control->quicDials.size(), 1u);
    EXPECT_EQ(statuses, std::vector<std::string>{"Secure connection unavailable"});
    EXPECT_EQ(sender->dialingProtocol(), NetworkTransportProtocol::quic);
    // A second timer left by start() would raise this count.
    EXPECT_EQ(queue->pending(), 1u) << "the one tick of the ping and the watchdog";
}

TEST_F(DialChoice, AStoppedSessionDoesNotDial) {
    makeDialingSender(Pref::tcp, ConnectionEndpoint::hostPort("127.0.0.1", 9));
    // Both calls share one job, so nothing queued by stop() can run before dial() sees the stopped
    // session.
    onQueue([](SenderSession& s) {
        s.stop();
        s.dial();
    });
    EXPECT_EQ(dials, 0);
    EXPECT_TRUE(logs.empty());
}

TEST_F(DialChoice, USBDialNamesOnlyTheRoute) {
    SenderSettings settings;
    settings.transport = SenderTransport{SenderTransport::Usb{"udid-1", tlsPinning(receiverIdentity)}};
    makeSender(std::move(settings), control);
    onQueue([](SenderSession& s) { s.dial(); });
    // Asserted because reading logs[1] from a shorter list would be undefined behaviour.
    ASSERT_GE(logs.size(), 2u);
    // The whole line is compared, so a protocol or preference added to the USB route's message
    // would fail here.
    EXPECT_EQ(logs[1], "connectDebug: dialStarted peer=Tablet route=usb");
    EXPECT_TRUE(control->quicDials.empty());
}

}  // namespace
}  // namespace velkora::testing
