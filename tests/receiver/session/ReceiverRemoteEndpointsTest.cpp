// The tailnet-address exchange of a receiver session: when a sender's report is believed and stored, and
// when this receiver sends its own addresses.
#include <gtest/gtest.h>

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/ReceiverRemoteEndpoints.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

constexpr char kReport[] = R"({"type":"remoteEndpoints","names":["mac.example.ts.net"],"ips":["100.64.0.7","10.0.0.1"]})";
// This one parses, but its only address is outside the tailnet range. What is left is an empty
// report, which removes the stored entry instead of being ignored.
constexpr char kEmptyReport[] = R"({"type":"remoteEndpoints","ips":["192.168.1.2"]})";

// The effects capture this object and read its fields at each call, so a test can change the
// clock, peer or pins after make(). The object must therefore stay where it is once make() has
// run. separateRole is different: the store takes it when it is built, so it has to be set before
// make().
struct Exchange {
    MemoryDefaults defaults;
    bool separateRole = false;
    bool admitted = true;
    std::optional<std::string> peer = "sender-1";
    std::map<std::string, std::string> pins{{"sender-1", "key-1"}};
    double now = 1000;
    std::vector<std::string> local{"100.101.2.3"};
    std::vector<std::string> sent;
    std::unique_ptr<ReceiverRemoteEndpoints> exchange;

    ReceiverRemoteEndpoints& make() {
        ReceiverRemoteEndpoints::Effects e;
        e.admitted = [this] { return admitted; };
        e.authenticatedPeer = [this] { return peer; };
        e.pinnedKey = [this](const std::string& p) -> std::optional<std::string> {
            auto it = pins.find(p);
            if (it == pins.end()) return std::nullopt;
            return it->second;
        };
        // This is the clock behind the ten-second spacing. Tests move it by hand and need no
        // waiting.
        e.mediaSeconds = [this] { return now; };
        e.wallNow = [] { return std::chrono::system_clock::now(); };
        e.localAddresses = [this] { return local; };
        e.send = [this](const nlohmann::ordered_json& message) { sent.push_back(message.dump()); };
        exchange = std::make_unique<ReceiverRemoteEndpoints>(AutomaticRemoteEndpointStore(defaults, separateRole), e);
        return *exchange;
    }
    // A new store over the same defaults reads what was really written, not something the exchange
    // holds in memory.
    AutomaticRemoteEndpointStore::Entries stored() { return AutomaticRemoteEndpointStore(defaults, separateRole).load(); }
};

TEST(ReceiverRemoteEndpoints, AReportIsStoredForTheAuthenticatedSenderAtMostOnceInTenSeconds) {
    Exchange x;
    auto& exchange = x.make();
    auto capture = std::make_unique<LogCapture>();
    exchange.handleReport(kReport);
    auto entries = x.stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("sender-1").ips, (std::vector<std::string>{"100.64.0.7"}));
    EXPECT_EQ(entries.at("sender-1").names, (std::vector<std::string>{"mac.example.ts.net"}));
    EXPECT_EQ(entries.at("sender-1").pin, AutomaticRemoteEndpointStore::pinFingerprint("key-1"));
    EXPECT_EQ(occurrences(capture->take(), "remoteEndpoints: Mac reported 1 address(es), 1 name(s)\n"), 1u);

    capture = std::make_unique<LogCapture>();
    x.now += 3;
    exchange.handleReport(kEmptyReport);
    EXPECT_EQ(x.stored().size(), 1u) << "within 10 s of the last report";
    // The clock is now at 1011, 11 s after the accepted report at 1000 but only 8 s after the
    // refused one at 1003. That this report gets through shows that a refused report does not
    // restart the spacing.
    x.now += 8;
    exchange.handleReport(kEmptyReport);
    EXPECT_TRUE(x.stored().empty()) << "nothing acceptable: the entry goes";
    const std::string out = capture->take();
    // Two reports arrived during this capture but only one line is expected, because a report
    // dropped by the spacing is not logged.
    EXPECT_EQ(occurrences(out, "remoteEndpoints: Mac reported"), 1u) << out;
    EXPECT_EQ(occurrences(out, "remoteEndpoints: Mac reported 0 address(es), 0 name(s)\n"), 1u) << out;
}

TEST(ReceiverRemoteEndpoints, ReportsThatMayNotBeBelievedLeaveTheStoreAlone) {
    struct Case {
        const char* what;
        std::function<void(Exchange&)> arrange;
        bool gateConsumed;
    };
    // The flag records how far a report gets. Admission, the feature switch and the authenticated
    // peer are checked before the spacing gate, so a refusal there leaves the gate unused. The pin
    // is looked up after it, so a sender no longer pinned still uses up the ten seconds.
    const std::vector<Case> cases = {
        {"not admitted", [](Exchange& x) { x.admitted = false; }, false},
        {"feature off in the separate receiver role",
         [](Exchange& x) {
             x.separateRole = true;
             x.defaults.setBool("receiver.automaticRemoteAccess.enabled", false);
         },
         false},
        {"no authenticated sender", [](Exchange& x) { x.peer.reset(); }, false},
        {"sender no longer pinned", [](Exchange& x) { x.pins.clear(); }, true},
    };
    for (const auto& c : cases) {
        Exchange x;
        // The case is arranged before make() because the store takes the role at that point.
        c.arrange(x);
        auto& exchange = x.make();
        LogCapture capture;
        exchange.handleReport(kReport);
        EXPECT_TRUE(x.stored().empty()) << c.what;
        EXPECT_EQ(capture.take().find("remoteEndpoints"), std::string::npos) << c.what;
        EXPECT_EQ(exchange.inbound().spacing.used(), c.gateConsumed) << c.what;
    }
    // Refused parses do not count against the gate.
    Exchange x;
    auto& exchange = x.make();
    exchange.handleReport(R"({"type":"remoteEndpoints","names":["a","b","c","d","e","f","g","h","i"]})");
    // The padding is whitespace, so the text is still valid JSON and its length alone gets it
    // refused.
    exchange.handleReport(std::string(R"({"type":"remoteEndpoints","ips":["100.64.0.7"]})").append(1100, ' '));
    EXPECT_FALSE(exchange.inbound().spacing.used());
    // The clock has not moved since the two refusals, so this report could not be stored if either
    // had used the gate.
    exchange.handleReport(kReport);
    EXPECT_EQ(x.stored().size(), 1u);
}

TEST(ReceiverRemoteEndpoints, OwnAddressesGoOncePerConnectionAndNotWithinTenSeconds) {
    Exchange x;
    auto& exchange = x.make();
    exchange.connectionAdopted();
    exchange.senderTakesEndpoints(false);
    x.admitted = false;
    // The sender's willingness is remembered even though nothing can be sent yet, and admission
    // follows below.
    exchange.senderTakesEndpoints(true);
    EXPECT_TRUE(x.sent.empty()) << "only to an admitted sender that takes them";
    x.admitted = true;
    exchange.sessionAdmitted();
    // Willingness and admission are now both present. Whichever of these two calls sends, the
    // other must not send again on the same connection.
    exchange.senderTakesEndpoints(true);
    ASSERT_EQ(x.sent, (std::vector<std::string>{R"({"type":"remoteEndpoints","names":[],"ips":["100.101.2.3"]})"}));
    x.now += 3;
    exchange.connectionAdopted();
    exchange.senderTakesEndpoints(true);
    EXPECT_EQ(x.sent.size(), 1u) << "a new connection within 10 s of the last report";
    x.now += 10;
    x.defaults.setBool("automaticRemoteAccess.enabled", false);
    // The clock is at 1013, so the spacing no longer holds anything back. Adopting a connection
    // forgets the earlier sender's willingness, and admission alone must not send.
    exchange.connectionAdopted();
    exchange.sessionAdmitted();
    EXPECT_EQ(x.sent.size(), 1u) << "a new connection's sender takes nothing until its welcome says so";
    exchange.senderTakesEndpoints(true);
    ASSERT_EQ(x.sent.size(), 2u);
    EXPECT_EQ(x.sent[1], R"({"type":"remoteEndpoints","names":[],"ips":[]})") << "switched off: empty lists still go";
}

}  // namespace
}  // namespace velkora::testing
