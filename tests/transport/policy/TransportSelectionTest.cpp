/*
 * Runs the transport selector, and the stores that feed it, against tables of inputs and expected
 * results. Facts about one peer at one moment are gathered from a capability memo, discovery hints
 * and cooldowns, and the selector turns them into TCP, QUIC or a refusal with its reason.
 * Establishments, failures and preference changes then move the remembered "sticky" protocol,
 * which later automatic choices read back. Time is passed in as a value, so the cooldown cases
 * don't wait. The last two tests cover how preferences and memos are stored, and when a QUIC
 * preference may be saved.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/MemoryDefaults.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {
namespace {

using E = QUICCapabilityEvidence;
using P = NetworkTransportPreference;
using Proto = NetworkTransportProtocol;
using Kind = TransportChoice::Kind;
using Action = TransportProtocolSelector::FailureAction;

// Reaches the wanted sticky state through the selector's own interface. The preference has to be
// automatic here, because an establishment under an explicit preference leaves sticky alone;
// nullopt gives a selector that has seen no connection.
TransportProtocolSelector selectorWithSticky(std::optional<Proto> sticky) {
    TransportProtocolSelector s;
    if (sticky) s.noteEstablished(*sticky, P::automatic);
    return s;
}

// Neighbouring rows differ in few inputs, so a changed rule shows up in the row that isolates it.
// For automatic with confirmed evidence, a direct endpoint and a running cooldown, sticky QUIC
// still gives QUIC, while no sticky gives TCP. Advertised evidence counts only without a direct
// endpoint: with one, even sticky QUIC ends in TCP.
TEST(TransportProtocolSelector, ChooseFollowsPreferenceEvidenceEndpointCooldownAndSticky) {
    struct Row {
        P preference;
        bool hasQUIC;
        E evidence;
        bool direct;
        bool cooldown;
        std::optional<Proto> sticky;
        TransportChoice expected;
    };
    // The three refusals share one kind and differ in their text alone, so the text is what tells
    // a missing local QUIC from a peer that is incompatible or has not reported.
    const TransportChoice tcp{Kind::tcp, ""}, quic{Kind::quic, ""};
    const TransportChoice noQUIC{Kind::unavailable, "QUIC is not available on this computer"};
    const TransportChoice incompatible{Kind::unavailable, "this device's QUIC version is not compatible"};
    const TransportChoice unreported{Kind::unavailable, "this device has not reported QUIC support"};
    // The first explicit QUIC row pairs a missing QUIC endpoint with confirmed evidence: the local
    // lack is reported before the evidence is looked at.
    const Row rows[] = {
        // An explicit TCP preference always wins.
        {P::tcp, true, E::confirmed, false, false, Proto::quic, tcp},
        // Explicit QUIC: never TCP, cooldown and sticky ignored.
        {P::quic, false, E::confirmed, false, false, std::nullopt, noQUIC},
        {P::quic, true, E::confirmed, true, true, Proto::tcp, quic},
        {P::quic, true, E::advertised, false, false, std::nullopt, quic},
        {P::quic, true, E::advertised, true, false, std::nullopt, unreported},
        {P::quic, true, E::incompatible, false, false, std::nullopt, incompatible},
        {P::quic, true, E::unreported, false, false, std::nullopt, unreported},
        // Automatic.
        {P::automatic, true, E::confirmed, false, false, Proto::tcp, tcp},
        {P::automatic, false, E::confirmed, false, false, std::nullopt, tcp},
        {P::automatic, true, E::unreported, false, false, std::nullopt, tcp},
        {P::automatic, true, E::incompatible, false, false, Proto::quic, tcp},
        {P::automatic, true, E::confirmed, true, true, Proto::quic, quic},
        {P::automatic, true, E::advertised, true, false, Proto::quic, tcp},
        {P::automatic, true, E::advertised, false, true, Proto::quic, quic},
        {P::automatic, true, E::confirmed, true, true, std::nullopt, tcp},
        {P::automatic, true, E::confirmed, true, false, std::nullopt, quic},
        {P::automatic, true, E::advertised, true, false, std::nullopt, tcp},
        {P::automatic, true, E::advertised, false, true, std::nullopt, tcp},
        {P::automatic, true, E::advertised, false, false, std::nullopt, quic},
    };
    for (const auto& r : rows) {
        auto selector = selectorWithSticky(r.sticky);
        // The values are positional and two neighbouring ones, direct and cooldown, are both bool,
        // so swapping them would still compile and test the wrong rule.
        TransportSelectionInputs in{r.preference, r.hasQUIC, r.evidence, r.direct, r.cooldown};
        auto before = selector;
        EXPECT_EQ(selector.choose(in), r.expected)
            << rawValue(r.preference) << " evidence " << int(r.evidence) << " direct " << r.direct << " cooldown "
            << r.cooldown << " sticky " << (r.sticky ? rawValue(*r.sticky) : "none");
        // Choosing must not record anything. A TCP choice caused by a cooldown becomes sticky
        // through noteEstablished, not by having been asked for.
        EXPECT_EQ(selector, before);
    }
}

// One peer and one instant are used throughout, so the differences between the results come from
// the endpoint, and later from the memo.
TEST(TransportProtocolSelector, GatheredInputsReadMemoHintAndCooldownPerRouteKind) {
    testing::MemoryDefaults defaults;
    QUICDiscoveryHintStore hints;
    QUICCooldownStore cooldowns;
    const Instant now{std::chrono::seconds(5000)};
    auto service = ConnectionEndpoint::service("Studio", "_droxdisp._tcp", "local.", std::string("eth0"));
    auto direct = ConnectionEndpoint::hostPort("192.168.1.20", 9001);
    auto hinted = ConnectionEndpoint::service("Studio", kQUICServiceType);
    // The hint is keyed by peer and QUIC version, here version 1, and no memo exists yet, so this
    // hint is the sole evidence for the peer.
    hints.replaceHints({{{"peer-1", 1}, hinted}});
    // Remote marks the cooldown as belonging to the direct route. The address endpoint below reads
    // it and the service endpoint does not.
    cooldowns.startCooldown("peer-1", /*remote=*/true, now);

    auto viaService = TransportSelectionInputs::gather(P::quic, service, "peer-1", defaults, hints, cooldowns, now);
    EXPECT_TRUE(viaService.hasQUICEndpoint);
    EXPECT_FALSE(viaService.directEndpoint);
    EXPECT_EQ(viaService.evidence, E::advertised);
    EXPECT_FALSE(viaService.inCooldown);  // the cooldown is the direct route's
    EXPECT_EQ(TransportProtocolSelector().choose(viaService).kind, Kind::quic);

    auto viaAddress = TransportSelectionInputs::gather(P::quic, direct, "peer-1", defaults, hints, cooldowns, now);
    EXPECT_EQ(viaAddress.evidence, E::unreported);  // hints count only for advertised services
    EXPECT_TRUE(viaAddress.inCooldown);
    // The refusal comes from the missing evidence and not from the cooldown, since an explicit
    // QUIC preference ignores cooldowns.
    EXPECT_EQ(TransportProtocolSelector().choose(viaAddress),
              (TransportChoice{Kind::unavailable, "this device has not reported QUIC support"}));

    // A memo of -1 wins over a version-1 hint.
    defaults.setInteger(std::string(kQUICCapabilityPrefix) + "peer-1", -1);
    // Same service and hint as in the first gathering, which chose QUIC; the memo alone turns the
    // result into a refusal.
    auto refused = TransportSelectionInputs::gather(P::quic, service, "peer-1", defaults, hints, cooldowns, now);
    EXPECT_EQ(TransportProtocolSelector().choose(refused),
              (TransportChoice{Kind::unavailable, "this device's QUIC version is not compatible"}));

    // An endpoint that is neither a service nor a host and port has no QUIC counterpart, whatever
    // is known about the peer.
    auto other = TransportSelectionInputs::gather(P::automatic, ConnectionEndpoint::other("usb://device"), "peer-1",
                                                  defaults, hints, cooldowns, now);
    EXPECT_FALSE(other.hasQUICEndpoint);
}

// Without a hint just the service type is exchanged: instance name, domain and interface stay, so
// the dial remains on wlan0. A hint is returned whole, which is how "Studio" becomes "Studio (2)"
// with no interface. A direct address comes back unchanged, port included.
TEST(TransportProtocolSelector, QUICEndpointOfAServiceIsTheHintOrTheSameInstanceUnderTheQUICType) {
    auto service = ConnectionEndpoint::service("Studio", "_droxdisp._tcp", "local.", std::string("wlan0"));
    EXPECT_EQ(quicEndpointFor(service, std::nullopt),
              ConnectionEndpoint::service("Studio", kQUICServiceType, "local.", std::string("wlan0")));
    auto hinted = ConnectionEndpoint::service("Studio (2)", kQUICServiceType);
    EXPECT_EQ(quicEndpointFor(service, QUICDiscoveryHintStore::Entry{{"p", 1}, hinted}), hinted);
    auto direct = ConnectionEndpoint::hostPort("10.0.0.2", 9001);
    EXPECT_EQ(quicEndpointFor(direct, std::nullopt), direct);
}

// Traced: the cooldown starts at 100 s, so the first choice is TCP although the memo confirms
// QUIC. At 701 s the cooldown is over, and a selector without sticky would choose QUIC for these
// inputs; the TCP establishment in between is what keeps the second choice on TCP.
TEST(TransportProtocolSelector, CooldownDuringAutomaticDialEstablishesStickyTCPThatOutlastsTheCooldown) {
    QUICCooldownStore cooldowns;
    testing::MemoryDefaults defaults;
    QUICDiscoveryHintStore hints;
    defaults.setInteger(std::string(kQUICCapabilityPrefix) + "p", 1);
    const Instant t0{std::chrono::seconds(100)};
    auto endpoint = ConnectionEndpoint::hostPort("10.0.0.2", 9001);
    // The flag must be true for this to matter, as the endpoint is a direct address and reads the
    // direct route's cooldown.
    cooldowns.startCooldown("p", true, t0);
    TransportProtocolSelector selector;
    auto in = TransportSelectionInputs::gather(P::automatic, endpoint, "p", defaults, hints, cooldowns, t0);
    ASSERT_EQ(selector.choose(in).kind, Kind::tcp);
    selector.noteEstablished(Proto::tcp, P::automatic);
    auto later = TransportSelectionInputs::gather(P::automatic, endpoint, "p", defaults, hints, cooldowns,
                                                  t0 + std::chrono::seconds(601));
    EXPECT_FALSE(later.inCooldown);
    EXPECT_EQ(selector.choose(later).kind, Kind::tcp);
}

// Checks the action and its side effect together: falling back to TCP also makes TCP sticky, while
// retrying and stopping leave sticky as it was.
TEST(TransportProtocolSelector, FailureActions) {
    struct Row {
        // Holds the class, whether the connection had been established, and how many seconds it
        // had been live. The age is optional, and a live loss without one is retried like an old
        // one.
        QUICFailureFacts failure;
        P preference;
        std::optional<Proto> stickyBefore;
        Action expected;
        std::optional<Proto> stickyAfter;
    };
    using C = QUICFailureClass;
    const Action fallback{Action::Kind::fallbackToTCP}, retry{Action::Kind::retryQUIC};
    // Under automatic, a live loss falls back when its age is from 0 up to but not including 20
    // seconds: 0.0 and 19.9 fall back, 20.0 and the impossible -1.0 retry. Before establishment
    // the class decides instead: reachability falls back, indeterminate retries. An explicit QUIC
    // preference retries in both situations.
    const Row rows[] = {
        // Live loss around the 20-second line.
        {{C::indeterminate, true, 19.9}, P::automatic, Proto::quic, fallback, Proto::tcp},
        {{C::reachability, true, 20.0}, P::automatic, Proto::quic, retry, Proto::quic},
        {{C::indeterminate, true, 0.0}, P::automatic, Proto::quic, fallback, Proto::tcp},
        {{C::indeterminate, true, -1.0}, P::automatic, Proto::quic, retry, Proto::quic},
        {{C::indeterminate, true, std::nullopt}, P::automatic, Proto::quic, retry, Proto::quic},
        {{C::reachability, true, 1.0}, P::quic, std::nullopt, retry, std::nullopt},
        // Security and protocol violations stop, whatever the preference, even after establishment.
        {{C::security, false, std::nullopt}, P::automatic, std::nullopt, {Action::Kind::stop, C::security}, std::nullopt},
        {{C::security, false, std::nullopt}, P::quic, std::nullopt, {Action::Kind::stop, C::security}, std::nullopt},
        {{C::protocolViolation, true, 1.0}, P::automatic, Proto::quic, {Action::Kind::stop, C::protocolViolation}, Proto::quic},
        // Before establishment.
        {{C::reachability, false, std::nullopt}, P::quic, std::nullopt, retry, std::nullopt},
        {{C::reachability, false, std::nullopt}, P::automatic, std::nullopt, fallback, Proto::tcp},
        {{C::indeterminate, false, std::nullopt}, P::automatic, std::nullopt, retry, std::nullopt},
    };
    for (const auto& r : rows) {
        auto selector = selectorWithSticky(r.stickyBefore);
        // This call may change sticky, so it has to run before the check below, and on a selector
        // built afresh for the row.
        EXPECT_EQ(selector.actionForFailure(r.failure, r.preference), r.expected)
            << rawValue(r.failure.failureClass) << " established " << r.failure.established << " age "
            << r.failure.liveAge.value_or(-99);
        EXPECT_EQ(selector.sticky(), r.stickyAfter);
    }
}

// applyPreference returns the protocol to move to, or nullopt when the current connection can stay
// or there is none. An explicit preference clears sticky. Automatic replaces it with the protocol
// now in use, so a current QUIC connection turns sticky TCP into QUIC, and no connection leaves it
// empty.
TEST(TransportProtocolSelector, PreferenceChangesAndEstablishment) {
    struct Row {
        P preference;
        std::optional<Proto> current;
        std::optional<Proto> result;
        std::optional<Proto> stickyAfter;
    };
    const Row rows[] = {
        {P::automatic, Proto::quic, std::nullopt, Proto::quic},
        {P::automatic, std::nullopt, std::nullopt, std::nullopt},
        {P::quic, Proto::tcp, Proto::quic, std::nullopt},
        {P::quic, Proto::quic, std::nullopt, std::nullopt},
        {P::tcp, Proto::quic, Proto::tcp, std::nullopt},
        {P::tcp, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        // Starting from sticky TCP makes both a cleared and a replaced value visible; from an
        // empty selector the cleared rows would pass without proving anything.
        auto selector = selectorWithSticky(Proto::tcp);
        EXPECT_EQ(selector.applyPreference(r.preference, r.current), r.result) << rawValue(r.preference);
        EXPECT_EQ(selector.sticky(), r.stickyAfter) << rawValue(r.preference);
    }

    TransportProtocolSelector s;
    s.noteEstablished(Proto::quic, P::quic);
    EXPECT_EQ(s.sticky(), std::nullopt);  // an explicit preference leaves sticky alone
    s.noteEstablished(Proto::quic, P::automatic);
    EXPECT_EQ(s.sticky(), Proto::quic);
    EXPECT_FALSE(s.noteReceiverHostsNetwork(P::quic));
    EXPECT_EQ(s.sticky(), Proto::quic);
    // Under automatic the call reports true and moves sticky to TCP. Sticky had to be QUIC
    // beforehand for that move to be seen.
    EXPECT_TRUE(s.noteReceiverHostsNetwork(P::automatic));
    EXPECT_EQ(s.sticky(), Proto::tcp);
}

// Automatic is stored as the absence of the key, so saving it erases an earlier choice. Text in
// another case, such as "QUIC", or a value that is not a string also loads as automatic.
TEST(TransportPreferenceDefaults, PreferenceLoadSaveAndMemoFromHello) {
    testing::MemoryDefaults d;
    const std::string prefKey = std::string(kTransportPreferencePrefix) + "peer";
    const std::string memoKey = std::string(kQUICCapabilityPrefix) + "peer";

    EXPECT_EQ(loadNetworkTransportPreference("peer", d), P::automatic);
    saveNetworkTransportPreference(P::quic, "peer", d);
    EXPECT_EQ(d.value(prefKey), nlohmann::json("quic"));
    EXPECT_EQ(loadNetworkTransportPreference("peer", d), P::quic);
    saveNetworkTransportPreference(P::automatic, "peer", d);
    EXPECT_FALSE(d.contains(prefKey));
    d.setString(prefKey, "QUIC");
    EXPECT_EQ(loadNetworkTransportPreference("peer", d), P::automatic);
    d.setInteger(prefKey, 1);
    EXPECT_EQ(loadNetworkTransportPreference("peer", d), P::automatic);
    EXPECT_EQ(d.value(prefKey), nlohmann::json(1));  // not rewritten

    struct Row {
        std::optional<nlohmann::json> before;
        std::vector<std::string> transports;
        std::optional<int64_t> qv;
        int64_t pv;
        std::optional<nlohmann::json> after;
    };
    // A hello with pv 21 removes the memo even though it offers QUIC version 1; with pv 22 the
    // same offer writes 1, replacing an earlier -1. Offering QUIC with no version, or with version
    // 2, writes -1. A hello listing TCP alone leaves the memo of 1 standing.
    const Row rows[] = {
        {nlohmann::json(1), {"tcp", "quic"}, 1, 21, std::nullopt},
        {nlohmann::json(1), {"tcp"}, std::nullopt, 22, nlohmann::json(1)},
        {std::nullopt, {"quic"}, std::nullopt, 22, nlohmann::json(-1)},
        {std::nullopt, {"quic"}, 2, 30, nlohmann::json(-1)},
        {nlohmann::json(-1), {"tcp", "quic"}, 1, 22, nlohmann::json(1)},
    };
    for (const auto& r : rows) {
        testing::MemoryDefaults m;
        // nullopt means the key is absent, which is not the same as a stored JSON null.
        if (r.before) m.set(memoKey, *r.before);
        rememberQUICCapability(r.transports, r.qv, "peer", r.pv, m);
        EXPECT_EQ(m.value(memoKey), r.after) << "pv " << r.pv;
    }

    struct MemoRow {
        nlohmann::json value;
        QUICCapabilityEvidence evidence;
    };
    // Just the integer 1 confirms, and the other integers count as incompatible. Values of another
    // JSON type are no evidence at all: "1" and true are not converted, and 1.5 is not cut down to
    // 1.
    const MemoRow memos[] = {{1, E::confirmed}, {-1, E::incompatible}, {7, E::incompatible},
                             {"1", E::unreported}, {1.5, E::unreported}, {true, E::unreported}};
    for (const auto& m : memos) {
        testing::MemoryDefaults x;
        x.set(memoKey, m.value);
        EXPECT_EQ(loadQUICCapability("peer", x), m.evidence) << m.value.dump();
    }
}

// The hint store is shared by both blocks and must still be empty in the first, where neither memo
// nor hint speaks for the peer. The refused choice must also leave nothing saved.
TEST(TransportPreferenceDefaults, QUICChoiceIsAcceptedOnlyForDevicesThatSupportIt) {
    QUICDiscoveryHintStore hints;
    const std::string prefKey = std::string(kTransportPreferencePrefix) + "peer";
    {
        testing::MemoryDefaults d;
        EXPECT_FALSE(acceptPreferenceChoice(P::quic, "peer", d, hints));
        EXPECT_FALSE(d.contains(prefKey));
        EXPECT_TRUE(acceptPreferenceChoice(P::tcp, "peer", d, hints));
        EXPECT_EQ(loadNetworkTransportPreference("peer", d), P::tcp);
    }
    {
        testing::MemoryDefaults d;
        hints.replaceHints({{{"peer", 1}, ConnectionEndpoint::service("A", kQUICServiceType)}});
        EXPECT_TRUE(peerSupportsQUIC("peer", d, hints));
        d.setInteger(std::string(kQUICCapabilityPrefix) + "peer", -1);
        EXPECT_FALSE(peerSupportsQUIC("peer", d, hints));  // the memo decides over the hint
        // Written straight into the defaults, because with the memo at -1 a choice of QUIC would
        // be refused unless QUIC is already the saved preference.
        d.setString(prefKey, "quic");
        EXPECT_TRUE(acceptPreferenceChoice(P::quic, "peer", d, hints));  // already QUIC
    }
}

}  // namespace
}  // namespace velkora
