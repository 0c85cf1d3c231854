/*
 * Drives a relay client through registration, pings, lost links, silence and stopping, and checks
 * both the lines it writes and the events it reports. A test changes a link, drains the queue so
 * the client can react, and then looks at the results. Time passes only when the test advances the
 * queue, so delays of minutes cost nothing. A reconnect shows up as one more entry in the
 * network's relay list, while control() keeps meaning the first link.
 */
#include <cmath>

#include "routes/relay/RelayClientRig.h"

namespace velkora::testing {
namespace {

using Json = nlohmann::json;
using RelayClientTest = RelayClientRig;

TEST_F(RelayClientTest, RegistersOnReadyAnswersPingsBeforeAndAfterStatusAndConfirmsOnce) {
    bringUp();
    // The sender role is written as "mac" on the wire. linesSent() also empties the record, so
    // later checks see only newer lines.
    EXPECT_EQ(linesSent(control()), (std::vector<Json>{{{"op", "register"}, {"role", "mac"}, {"v", 1}}}));
    say(control(), "{\"op\":\"ping\"}\n");
    EXPECT_EQ(linesSent(control()), (std::vector<Json>{{{"op", "pong"}}}));
    EXPECT_TRUE(registered.empty());
    say(control(), "{\"op\":\"status\",\"peers\":3}\n{\"op\":\"status\"}\n");
    // Two status lines arrived but one event is recorded: only the first confirms the
    // registration.
    EXPECT_EQ(registered, std::vector<bool>{true});
    // Two lines in one read are both handled; a line split over two reads once its end arrives.
    say(control(), "{\"op\":\"ping\"}\n{\"op\":\"pi");
    // The whole ping is answered, while the fragment after it waits for its newline.
    EXPECT_EQ(linesSent(control()).size(), 1u);
    say(control(), "ng\"}\n");
    EXPECT_EQ(linesSent(control()), (std::vector<Json>{{{"op", "pong"}}}));
    say(control(), "{\"op\":\"notice\"}\n{\"op\":\"notice\",\"error\":\"busy\"}\n{\"ok\":false}\n");
    // A notice without an error counts as refused; a named error is mapped to its own value.
    EXPECT_EQ(notices, (std::vector<RelayFailure>{RelayFailure::refused, RelayFailure::busy}));
    EXPECT_FALSE(control().cancelled) << "a reply after the registration is ignored";

    // After a reconnect the first status confirms again.
    control().endInput();
    queue.drain();
    EXPECT_EQ(registered, (std::vector<bool>{true, false}));
    // Stops the test if no link came, because link(1) would throw on the missing entry.
    ASSERT_GE(secondsUntilNextLink(), 0);
    link(1).becomeReady();
    say(link(1), "{\"op\":\"status\"}\n");
    EXPECT_EQ(registered, (std::vector<bool>{true, false, true}));
}

TEST_F(RelayClientTest, ReceiverRoleRegistersAsReceiver) {
    make(RelayRole::receiver);
    client->start();
    queue.drain();
    control().becomeReady();
    queue.drain();
    EXPECT_EQ(linesSent(control()), (std::vector<Json>{{{"op", "register"}, {"role", "receiver"}, {"v", 1}}}));
}

TEST_F(RelayClientTest, ReconnectDelaysDoubleUpToAMinuteWithTheirJitter) {
    make();
    client->start();
    queue.drain();
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        // The links here fail without ever becoming ready, so nothing resets the growing delay.
        network->relays.back()->fail();
        queue.drain();
        delays.push_back(secondsUntilNextLink());
    }
    // The seventh step would be 64 and is capped at 60, where the delay then stays.
    const std::vector<double> bases{1, 2, 4, 8, 16, 32, 60, 60};
    ASSERT_EQ(delays.size(), bases.size());
    // The wait is measured in steps of 0.05 seconds, so the tolerance is one step and a little
    // more.
    for (size_t i = 0; i < bases.size(); ++i) EXPECT_NEAR(delays[i], bases[i], 0.06) << i;

    jitter = 0.8;
    network->relays.back()->fail();
    queue.drain();
    // The jitter is applied after the cap: 60 times 0.8 is 48.
    EXPECT_NEAR(secondsUntilNextLink(), 48, 0.06);
}

TEST_F(RelayClientTest, ARegistrationOfThirtySecondsResetsTheDelayAndOneOfTwentyNineDoesNot) {
    // Each pair is how long the registration lasts and the delay expected after it: at 29 seconds
    // the base stays 4, at 30 it returns to 1.
    for (auto [lasted, nextDelay] : {std::pair{29s, 4.0}, std::pair{30s, 1.0}}) {
        // A fresh network and client let each pass begin again with a delay of 1.
        network = std::make_shared<FakeRelayNetwork>(queue);
        make();
        client->start();
        queue.drain();
        for (int i = 0; i < 2; ++i) {  // delays 1 and 2; the base is then 4
            network->relays.back()->fail();
            queue.drain();
            secondsUntilNextLink();
        }
        // The reference survives later reconnects, because the vector holds pointers and the
        // connection itself does not move when the vector grows.
        auto& third = *network->relays.back();
        third.becomeReady();
        say(third, "{\"op\":\"status\"}\n");
        queue.advance(lasted);
        third.fail();
        queue.drain();
        EXPECT_NEAR(secondsUntilNextLink(), nextDelay, 0.06) << lasted.count();
        client->stop();
        queue.drain();
    }
}

TEST_F(RelayClientTest, WatchdogDropsOnlyARegisteredLinkSilentForMoreThanSeventySeconds) {
    bringUp();
    queue.advance(300s);
    EXPECT_FALSE(control().cancelled) << "a link never confirmed is not watched";
    EXPECT_EQ(network->relays.size(), 1u);

    say(control(), "{\"op\":\"status\"}\n");
    // 180 seconds pass in all, well over the limit, but no single silence is longer than 60.
    for (int i = 0; i < 3; ++i) {
        queue.advance(60s);
        say(control(), "{}\n");  // any decodable line is a sign of life
    }
    EXPECT_FALSE(control().cancelled);
    say(control(), "not json\n");  // not a sign of life
    // The silence is counted from the last decodable line. Exactly 70 seconds is still allowed;
    // the next step brings it to 85.
    queue.advance(70s);
    EXPECT_FALSE(control().cancelled);
    queue.advance(15s);
    EXPECT_TRUE(control().cancelled);
    EXPECT_EQ(registered, (std::vector<bool>{true, false}));
}

TEST_F(RelayClientTest, ARefusedRegistrationDropsTheLinkWithoutResettingTheDelay) {
    bringUp();
    say(control(), "{\"ok\":false,\"error\":\"unknown client\"}\n");
    EXPECT_TRUE(control().cancelled);
    // No false is reported either, since the link had never been reported as registered.
    EXPECT_TRUE(registered.empty());
    EXPECT_NEAR(secondsUntilNextLink(), 1, 0.06);
}

TEST_F(RelayClientTest, AnOverlongLineDropsTheControlLink) {
    bringUp();
    // One byte more than 32 * 1024 and no newline, so the client gives up without waiting for the
    // line to end.
    say(control(), std::string(32'769, ' '));
    EXPECT_TRUE(control().cancelled);
    EXPECT_NEAR(secondsUntilNextLink(), 1, 0.06);
}

TEST_F(RelayClientTest, TwoDropsBeforeTheRetrySchedulesOneRetry) {
    bringUp();
    // Both losses are queued before the drain, so the client meets the second one while its retry
    // is already pending.
    control().fail();
    control().endInput();
    queue.drain();
    EXPECT_NEAR(secondsUntilNextLink(), 1, 0.06);
    // A second retry would have made another link within these ten seconds.
    EXPECT_EQ(secondsUntilNextLink(10), -1);
}

TEST_F(RelayClientTest, StopCancelsTheRetryOrTheConnectingLink) {
    bringUp();
    client->stop();
    queue.drain();
    EXPECT_TRUE(control().cancelled);
    EXPECT_TRUE(registered.empty()) << "a link stopped while connecting was never registered";
    EXPECT_EQ(secondsUntilNextLink(), -1);

    // The second half stops a client that has lost its link and is waiting to retry. The new
    // network makes control() mean the new client's link.
    network = std::make_shared<FakeRelayNetwork>(queue);
    make();
    client->start();
    queue.drain();
    control().fail();
    queue.drain();
    client->stop();
    queue.drain();
    EXPECT_EQ(secondsUntilNextLink(), -1);
}

TEST_F(RelayClientTest, NoLinkMeansBackingOff) {
    network->relayAvailable = false;
    make();
    client->start();
    queue.drain();
    // Switched back on before time moves, so the first retry gets a link and its delay can be
    // measured.
    network->relayAvailable = true;
    EXPECT_NEAR(secondsUntilNextLink(), 1, 0.06);
}

}  // namespace
}  // namespace velkora::testing
