/*
 * Checks the message that carries a peer's tailnet names and addresses, both parsed and built, and
 * the two throttles around it. Parsing refuses a message of the wrong form as a whole, but from a
 * well-formed one it drops just the entries that are no tailnet endpoints. The gate and the outbox
 * take the time as a plain number of seconds, so the test steps it by hand, and an accepted call
 * changes what later ones answer.
 */
#include <gtest/gtest.h>

#include "discovery/RemoteEndpointsMessage.h"

namespace velkora {
namespace {

// A "remoteEndpoints" message padded with blanks to exactly `size` bytes.
std::string paddedTo(size_t size, const std::string& ips = R"(["100.64.0.1"])") {
    // The blanks go in before the closing brace, so the text stays valid JSON: the default message
    // has 47 bytes, and 1024 takes 977 blanks. size must not be below the unpadded length, since
    // the unsigned subtraction would wrap.
    std::string text = R"({"type":"remoteEndpoints","ips":)" + ips + "}";
    text.insert(text.size() - 1, std::string(size - text.size(), ' '));
    return text;
}

TEST(RemoteEndpointsMessage, ParsesOnlyWellFormedReports) {
    const std::string nine = R"(["a","b","c","d","e","f","g","h","i"])";
    const std::string longEntry = "[\"" + std::string(254, 'a') + "\"]";
    // For the depth cases the outer object counts as one level: 63 arrays inside it make 64, which
    // passes, and 64 arrays make 65.
    const std::vector<std::pair<std::string, bool>> cases = {
        {paddedTo(1024), true},
        {paddedTo(1025), false},
        {R"({"type":"remoteEndpoints","names":"a.b.ts.net"})", false},
        {R"({"type":"remoteEndpoints","names":)" + nine + "}", false},
        {R"({"type":"remoteEndpoints","ips":[1]})", false},
        {R"({"type":"remoteEndpoints","ips":)" + longEntry + "}", false},
        {R"({"ips":["100.64.0.1"]})", false},
        {R"({"type":"remoteendpoints","ips":["100.64.0.1"]})", false},
        {R"(["remoteEndpoints"])", false},
        {"{", false},
        // Nested as deep as any control message may be, and one level past it.
        {R"({"type":"remoteEndpoints","ips":["100.64.0.1"],"x":)" + std::string(63, '[') + std::string(63, ']') + "}", true},
        {R"({"type":"remoteEndpoints","ips":["100.64.0.1"],"x":)" + std::string(64, '[') + std::string(64, ']') + "}", false},
        {R"({"type":"remoteEndpoints","ips":["100.64.0.1"],"x":)" + std::string(500, '['), false},
    };
    for (const auto& [payload, parses] : cases) EXPECT_EQ(parseRemoteEndpointsMessage(payload).has_value(), parses) << payload;
}

TEST(RemoteEndpointsMessage, KeepsWhatPassesTheTailnetFilter) {
    auto report = parseRemoteEndpointsMessage(
        R"({"type":"remoteEndpoints","names":[" Mac.Example.ts.net. ","mac.local"],"ips":["192.168.1.2","FD7A:115C:A1E0::1"]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (RemoteEndpoints{{"mac.example.ts.net"}, {"fd7a:115c:a1e0::1"}}));
    // Nothing acceptable: two empty lists, which make the receiving side forget the sender's entry.
    EXPECT_EQ(parseRemoteEndpointsMessage(R"({"type":"remoteEndpoints","ips":["192.168.1.2"]})"), RemoteEndpoints{});
    // The empty list is written out, and the keys keep this order, where a plain nlohmann::json
    // would sort them by name.
    EXPECT_EQ(makeRemoteEndpointsMessage({}, {"100.64.0.1"}).dump(),
              R"({"type":"remoteEndpoints","names":[],"ips":["100.64.0.1"]})");
}

TEST(RemoteEndpointsMessage, ThrottlesHoldTenSecondsAndOneReportPerConnection) {
    RemoteEndpointsRateGate gate;
    EXPECT_TRUE(gate.admit(100));
    EXPECT_FALSE(gate.admit(105));
    EXPECT_FALSE(gate.admit(109.99));
    // Ten seconds after the last admitted report: the refusals at 105 and 109.99 did not restart
    // the wait.
    EXPECT_TRUE(gate.admit(110));
    EXPECT_TRUE(gate.admit(50));  // a clock that went back does not block

    RemoteEndpointsOutbox outbox;
    EXPECT_TRUE(outbox.shouldSend(1, 100));
    EXPECT_FALSE(outbox.shouldSend(1, 500));  // this connection already got its report
    // The ten seconds hold across connections, and 103 is only 3 after 100. The refusal does not
    // use up connection 2's single report, which goes out at 110.
    EXPECT_FALSE(outbox.shouldSend(2, 103));
    EXPECT_TRUE(outbox.shouldSend(2, 110));
    EXPECT_FALSE(outbox.shouldSend(2, 200));
    EXPECT_TRUE(outbox.shouldSend(3, 20));
}

}  // namespace
}  // namespace velkora
