/*
 * Tests the bookkeeping around QUIC connection attempts. Cooldowns suppress a peer for a while per
 * kind of route, discovery hints link a peer to one advertised service, and the remaining
 * functions sort endpoints, addresses and errors into a few classes. The stores are given plain
 * values, and the cooldown store also takes the current time as an argument, so no test has to
 * wait. Parsing and classification are checked by tables of input and expected result.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "transport/policy/QUICCooldownStore.h"
#include "transport/quic/QUICDialEndpoint.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/quic/QUICFailureClass.h"

namespace velkora {
namespace {

// An arbitrary fixed start; the cooldown checks depend on distances from it and not on a real
// clock.
const Instant T{std::chrono::seconds(10'000)};

TEST(QUICCooldownStore, LastsSixHundredSecondsPerRouteKind) {
    QUICCooldownStore store;
    EXPECT_FALSE(store.isCoolingDown("ab", true, T));
    store.startCooldown("ab", /*remote=*/true, T);
    EXPECT_TRUE(store.isCoolingDown("ab", true, T + std::chrono::milliseconds(599'900)));
    // The end is exclusive: at exactly 600 s the peer may be tried again.
    EXPECT_FALSE(store.isCoolingDown("ab", true, T + std::chrono::seconds(600)));
    // The same peer has a separate cooldown for local routes, which the remote one does not touch.
    EXPECT_FALSE(store.isCoolingDown("ab", false, T + std::chrono::seconds(1)));

    // A later start replaces the date.
    store.startCooldown("ab", true, T + std::chrono::seconds(500));
    // The second start at 500 s runs until 1,100 s. Under the first one alone the cooldown would
    // have ended at 600 s.
    EXPECT_TRUE(store.isCoolingDown("ab", true, T + std::chrono::seconds(1000)));
}

TEST(QUICCooldownStore, ClearingAPeerLeavesPeersWithALongerIdentifierAlone) {
    QUICCooldownStore store;
    store.startCooldown("ab", true, T);
    store.startCooldown("ab", false, T);
    store.startCooldown("abc", true, T);
    store.startCooldown("abc", false, T);
    // Clearing removes both route kinds of one peer. Matching keys by the bare prefix ab would
    // also remove abc, so the separator or the complete key has to take part in the comparison.
    store.clearCooldowns("ab");
    EXPECT_FALSE(store.isCoolingDown("ab", true, T));
    EXPECT_FALSE(store.isCoolingDown("ab", false, T));
    EXPECT_TRUE(store.isCoolingDown("abc", true, T));
    EXPECT_TRUE(store.isCoolingDown("abc", false, T));
    EXPECT_EQ(QUICCooldownStore::cooldownKey("ab", true), "ab|remote");
    EXPECT_EQ(QUICCooldownStore::cooldownKey("ab", false), "ab|local");
}

// Pairs a peer and its version with the service that advertised them; two entries are ambiguous
// when the peer is equal and the service name differs.
QUICDiscoveryHintStore::Entry entry(std::string peer, int64_t version, std::string serviceName) {
    return {{std::move(peer), version}, ConnectionEndpoint::service(std::move(serviceName), kQUICServiceType)};
}

TEST(QUICDiscoveryHintStore, SnapshotReplacesTableAndDropsAmbiguousPeers) {
    QUICDiscoveryHintStore store;
    // Peer p appears twice under one name, which is an update, while q appears under two names and
    // cannot be tied to either service.
    store.replaceHints({entry("old", 1, "Old"), entry("p", 1, "Studio"), entry("p", 2, "Studio"),
                        entry("q", 1, "Desk"), entry("q", 1, "Desk (2)")});
    ASSERT_TRUE(store.hint("p"));
    EXPECT_EQ(store.hint("p")->hint.quicVersion, 2);  // the later entry of one name wins
    EXPECT_FALSE(store.hint("q"));                    // two names: no hint at all
    EXPECT_TRUE(store.hint("old"));

    store.replaceHints({entry("p", 1, "Studio")});
    // A snapshot is the complete table, so a peer missing from the new one loses its hint.
    EXPECT_FALSE(store.hint("old"));
    store.removeHint("p");
    EXPECT_FALSE(store.hint("p"));

    store.replaceHints({entry("r", 1, "R")});
    // An empty snapshot is valid input and clears the table; it must not be taken for no change.
    store.replaceHints({});
    EXPECT_FALSE(store.hint("r"));
}

TEST(QUICDiscoveryHint, FromTXTRecord) {
    struct Row {
        std::map<std::string, std::string> txt;
        std::optional<QUICDiscoveryHint> expected;
    };
    // The version is one optional sign followed by digits up to the end of the text, so +1 and -3
    // are read, but a blank, a trailing letter, a second sign or a lone sign gives no hint. A
    // number too large for 64 bits is rejected and not clamped. The identifier must be present and
    // not empty.
    const Row rows[] = {
        {{{"id", "A1"}, {"qv", "1"}}, QUICDiscoveryHint{"A1", 1}},
        {{{"id", "A1"}, {"qv", "+1"}}, QUICDiscoveryHint{"A1", 1}},
        {{{"id", "A1"}, {"qv", "-3"}}, QUICDiscoveryHint{"A1", -3}},
        {{{"id", "A1"}, {"qv", ""}}, std::nullopt},
        {{{"id", ""}, {"qv", "1"}}, std::nullopt},
        {{{"qv", "1"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", "1x"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", "+"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", "+-9"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", "--9"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", " 1"}}, std::nullopt},
        {{{"id", "A1"}, {"qv", "99999999999999999999999"}}, std::nullopt},
    };
    // The map is sorted by key and qv comes after id, so its last entry is the version text, which
    // names the failing row.
    for (const auto& r : rows) EXPECT_EQ(QUICDiscoveryHint::fromTXT(r.txt), r.expected) << r.txt.rbegin()->second;
}

TEST(QUICDialEndpoint, KindFollowsTheEndpoint) {
    auto service = ConnectionEndpoint::service("Desk", "_droxdisp-media._udp");
    auto direct = ConnectionEndpoint::hostPort("10.1.2.3", 9001);
    // A service endpoint is kept as it is and marked for resolution later, while a host and port
    // can be dialled directly.
    EXPECT_EQ(QUICDialEndpoint::from(service), (QUICDialEndpoint{QUICDialEndpoint::Kind::resolveService, service}));
    EXPECT_EQ(QUICDialEndpoint::from(direct), (QUICDialEndpoint{QUICDialEndpoint::Kind::direct, direct}));
    EXPECT_EQ(QUICDialEndpoint::from(ConnectionEndpoint::other("https://example.invalid/x")).kind,
              QUICDialEndpoint::Kind::unsupported);
}

TEST(EndpointAddresses, MatchingAgainstGateways) {
    auto host = [](const char* h) { return ConnectionEndpoint::hostPort(h, 0); };
    // Builds the endpoint from a host name, even if the text looks like an address, to test that
    // such names are parsed before comparing.
    auto name = [](const char* h) { return ConnectionEndpoint::hostName(h, 0); };
    struct Row {
        ConnectionEndpoint endpoint;
        std::vector<ConnectionEndpoint> gateways;
        bool expected;
    };
    // The first row needs both the brackets and the zone suffix stripped before fe80::1 can match.
    // In the second, fe80:4::1 holds 4 in bytes 2 and 3 and equals fe80::1 once these are cleared.
    // An empty gateway list and a service endpoint simply give false.
    const Row rows[] = {
        {name("[fe80::1%en0]"), {host("fe80::1")}, true},
        {name("fe80::1%eth0"), {host("fe80:4::1")}, true},  // interface index in bytes 2-3 ignored
        {host("192.168.1.1"), {host("192.168.1.1"), host("10.0.0.1")}, true},
        {host("192.168.1.1"), {}, false},
        {host("192.168.1.1"), {name("router.local"), host("10.0.0.1")}, false},
        {name("router.local"), {name("router.local")}, false},  // names without an address never match
        {host("fec0::1"), {host("fec0:4::1")}, false},          // only link-local is normalised
        {ConnectionEndpoint::service("A", "_x._udp"), {host("10.0.0.1")}, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(endpointMatchesAnyAddress(r.endpoint, r.gateways), r.expected) << r.endpoint.description();
}

TEST(QUICFailureClassification, ErrorsAndGroupStates) {
    using D = NetworkError::Domain;
    using C = QUICFailureClass;
    struct Row {
        NetworkError error;
        C expected;
    };
    // POSIX errors are split by code: a refused or timed-out attempt says that the peer was not
    // reached, but a reset may have other causes. In the DNS and TLS rows the domain decides,
    // giving reachability and security.
    const Row rows[] = {
        {{D::posix, ETIMEDOUT, ""}, C::reachability},  {{D::posix, ECONNREFUSED, ""}, C::reachability},
        {{D::posix, EHOSTUNREACH, ""}, C::reachability}, {{D::posix, EADDRNOTAVAIL, ""}, C::reachability},
        {{D::posix, ECONNRESET, ""}, C::indeterminate}, {{D::dns, -65537, ""}, C::reachability},
        {{D::tls, -9808, ""}, C::security},             {{D::other, 1, ""}, C::indeterminate},
    };
    for (const auto& r : rows) EXPECT_EQ(classifyQUICError(r.error), r.expected) << r.error.code;

    using G = QUICGroupState::Kind;
    using K = QUICGroupStateDisposition::Kind;
    EXPECT_EQ(classifyQUICGroupState({G::failed, NetworkError{D::tls, -1, ""}}, false),
              (QUICGroupStateDisposition{K::fail, C::security, "group failed"}));
    // The flag tells whether the group had become ready before. A cancel after that is still a
    // failure, and without an error its class is indeterminate.
    EXPECT_EQ(classifyQUICGroupState({G::cancelled, std::nullopt}, true),
              (QUICGroupStateDisposition{K::fail, C::indeterminate, "group cancelled"}));
    EXPECT_EQ(classifyQUICGroupState({G::ready, std::nullopt}, false).kind, K::ready);
    // Readiness is reported once; a repeated ready state must not start the follow-up work again.
    EXPECT_EQ(classifyQUICGroupState({G::ready, std::nullopt}, true).kind, K::ignore);
    // Waiting is not a failure, even when it carries an error such as ENETDOWN.
    EXPECT_EQ(classifyQUICGroupState({G::waiting, NetworkError{D::posix, ENETDOWN, ""}}, false).kind, K::ignore);

    // Each class must survive the trip to its raw text and back, so a new class needs both
    // directions.
    for (auto c : {C::reachability, C::security, C::protocolViolation, C::indeterminate})
        EXPECT_EQ(quicFailureClassFromRaw(rawValue(c)), c);
    EXPECT_EQ(quicFailureClassFromRaw("Security"), std::nullopt);
}

}  // namespace
}  // namespace velkora
