// How the program's factory builds the transport of a peer reached from afar: at the address a
// dial-back gave, or at the peer's saved or reported address, always with the peer's pin, and with one
// log line that says which way it went.
#include <gtest/gtest.h>

#include <map>

#include "app/SenderSessionFactory.h"
#include "foundation/loglines/LogRedaction.h"
#include "support/LogWatch.h"
#include "support/TempHome.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {
namespace {

struct RemoteRouteCase {
    const char* name;
    ConnectionTarget target;
    std::optional<std::string> dialled;  // host:port, or nothing when no route results
    std::vector<std::string> lines;      // logged in this order (before the log's redaction)
};

TEST(RemoteRoute, EachOutcomeIsLoggedAndOnlyAPinnedPeerWithAnAddressIsDialled) {
    TempHome home;
    const auto identity = newIdentity();
    // "hinted" has a saved address, "reported" only one it reported itself, "zero" a saved port 0,
    // "unpinned" an address but no pin, "unknown" nothing at all.
    const std::map<std::string, ResolvedRemoteEndpoint> addresses{{"hinted", {"203.0.113.7", 9001, false}},
                                                                  {"reported", {"198.51.100.2", 9001, true}},
                                                                  {"zero", {"203.0.113.8", 0, false}},
                                                                  {"unpinned", {"203.0.113.9", 9001, false}}};
    SenderSessionFactory::Dependencies parts;
    parts.tlsFor = [&](const std::string& peer) -> std::optional<TLSSessionConfig> {
        if (peer == "unpinned") return std::nullopt;
        return TLSSessionConfig{{identity}, "pin-of-" + peer, peer};
    };
    parts.remoteEndpointOf = [&](const std::string& peer) -> std::optional<ResolvedRemoteEndpoint> {
        auto found = addresses.find(peer);
        return found == addresses.end() ? std::nullopt : std::optional(found->second);
    };
    SenderSessionFactory factory(std::move(parts));

    const std::string dash = " \u2014 ";
    const RemoteRouteCase cases[] = {
        {"saved address", RemoteTarget{"hinted"}, "203.0.113.7:9001",
         {"routeDebug: dialing Remote candidate peer=hinted endpoint=203.0.113.7:9001"}},
        {"reported address", RemoteTarget{"reported"}, "198.51.100.2:9001",
         {"routeDebug: Remote for peer=reported uses its reported address",
          "routeDebug: dialing Remote candidate peer=reported endpoint=198.51.100.2:9001"}},
        {"dial-back address", RemoteCallbackTarget{"unknown", "127.0.0.1", 41000}, "127.0.0.1:41000",
         {"routeDebug: dialing Remote candidate peer=unknown endpoint=127.0.0.1:41000"}},
        {"no address", RemoteTarget{"unknown"}, std::nullopt,
         {"routeDebug: Remote unavailable for peer=unknown" + dash + "no persisted endpoint hint"}},
        {"port 0", RemoteTarget{"zero"}, std::nullopt,
         {"routeDebug: Remote unavailable for peer=zero" + dash + "invalid port 0"}},
        {"no pin", RemoteTarget{"unpinned"}, std::nullopt,
         {"routeDebug: Remote refused for peer=unpinned" + dash + "no local trust/pin for this peer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        const auto transport = factory.transportFor(c.target);
        ASSERT_EQ(transport.has_value(), c.dialled.has_value());
        if (transport) {
            const auto& tcp = std::get<SenderTransport::Tcp>(transport->route);
            ASSERT_TRUE(tcp.endpoint.asHostPort());
            EXPECT_EQ(tcp.endpoint.asHostPort()->hostText() + ":" + std::to_string(tcp.endpoint.asHostPort()->port),
                      *c.dialled);
            EXPECT_EQ(tcp.tls.pinnedPeerSPKI, "pin-of-" + tcp.tls.peerID);
        }
        const std::string lines = log.since();
        size_t at = 0;
        for (const auto& line : c.lines) {
            at = lines.find(LogRedaction::redact(line), at);  // the log shortens the addresses
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << lines;
        }
        EXPECT_EQ(lines.find("dialing Remote candidate") != std::string::npos, c.dialled.has_value()) << lines;
    }
}

}  // namespace
}  // namespace velkora::testing
