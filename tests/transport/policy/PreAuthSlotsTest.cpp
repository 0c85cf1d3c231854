/*
 * Checks how a small number of slots is shared among connections that have not authenticated yet,
 * and how listener restarts are spaced. Admission hands back a ticket or a one-shot release, and
 * firing that release gives the slot back once, whichever of several events comes first. Tests
 * that depend on time use a manual scheduler, so a limit can be probed one millisecond before it
 * and exactly on it. The last test is independent of the slots and follows the retry delays and
 * their log lines.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/ManualScheduler.h"
#include "transport/tls/ListenerRetryBackoff.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {
namespace {

// Four slots held by `held` (in order, named by source and rank: "A1", "A2"); then one newcomer.
TEST(PreAuthSlots, AFullSetGivesWayToANewcomerWhateverTheHoldersSent) {
    // The closed list names the holders whose close callback must run, in order, and line is a
    // part of the text expected on standard output.
    struct Case {
        const char* name;
        std::vector<std::string> held;
        std::string source;
        bool admitted;
        std::vector<std::string> closed;
        const char* line;
    } cases[] = {
        {"one address holding every slot loses its oldest", {"A", "A", "A", "A"}, "B", true, {"A1"},
         "pairDebug: oldest unauthenticated pairing connection closed to make room"},
        {"the source holding the most loses its oldest", {"B", "A", "A", "C"}, "D", true, {"A1"},
         "pairDebug: oldest unauthenticated pairing connection closed to make room"},
        {"four sources: the oldest goes", {"A", "B", "C", "D"}, "E", true, {"A1"},
         "pairDebug: oldest unauthenticated pairing connection closed to make room"},
        {"a source over its share is refused for a while", {"A", "A", "B", "C"}, "A", false, {},
         "pairDebug: pairing connections of an address refused for 30 s (it kept its share full): A"},
    };
    // With four slots held by B, A, A and C, a newcomer D evicts A1 and not the older B1, because
    // A holds the most. With one slot each, age alone decides. A source that already holds two of
    // the four is refused, so it cannot push out others. The first row shows that one address may
    // still fill free slots without limit.
    for (const auto& c : cases) {
        PreAuthSlots slots(4);  // the pairing responders' wording
        std::vector<std::string> closed;
        std::vector<std::shared_ptr<PreAuthSlots::Ticket>> tickets;
        std::map<std::string, int> ranks;
        for (const auto& source : c.held) {
            const std::string name = source + std::to_string(++ranks[source]);
            // The callback copies the name, which ends with this pass of the loop, but refers to
            // the list, which lasts for the whole case.
            tickets.push_back(admitPairingConnection(source, [&closed, name] { closed.push_back(name); }, slots));
            ASSERT_TRUE(tickets.back()) << c.name;
        }
        ::testing::internal::CaptureStdout();
        // Capturing starts after the holders are in, so the text compared below comes from this
        // admission alone.
        auto newcomer = admitPairingConnection(c.source, [&closed] { closed.push_back("newcomer"); }, slots);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(newcomer != nullptr, c.admitted) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << out;
        // An eviction frees one slot for the newcomer and a refusal changes nothing, so the count
        // stays at the limit in both cases.
        EXPECT_EQ(slots.used(), 4) << c.name;
    }
}

TEST(PreAuthSlots, ARefusedSourceGetsInAfterItsPenaltyAndATicketFreesItsSlotOnce) {
    testing::ManualScheduler clock;
    PreAuthSlots slots(2, {}, clock);
    auto a = admitPairingConnection("A", [] {}, slots);
    auto b = admitPairingConnection("B", [] {}, slots);
    ASSERT_TRUE(a && b);
    // A holds one of two slots and the set is full, so this request is refused and the 30 s
    // penalty for A begins.
    EXPECT_FALSE(admitPairingConnection("A", [] {}, slots));
    // Frees a slot, so that the next refusal can come from the penalty and not from a full set.
    b->release();
    clock.advance(std::chrono::milliseconds(29999));
    EXPECT_FALSE(admitPairingConnection("A", [] {}, slots)) << "refused for 30 s whatever is free";
    clock.advance(std::chrono::milliseconds(1));
    // Admission at exactly 30,000 ms also shows that the refused attempt one millisecond earlier
    // did not restart the penalty.
    auto again = admitPairingConnection("A", [] {}, slots);
    EXPECT_TRUE(again);
    EXPECT_EQ(slots.used(), 2);
    again->release();
    // A second release of the same ticket must do nothing. Were it counted, the use would fall to
    // 0 although b's slot was already given back and A's first ticket still holds one.
    again->release();
    EXPECT_EQ(slots.used(), 1);
}

TEST(PreAuthSlots, ProcessWideBudgets) {
    EXPECT_EQ(PreAuthSlots::pairing().limit(), 4);
    EXPECT_EQ(PreAuthSlots::connectRequests().limit(), 8);
    // Both calls must return the same object, or callers would count against separate budgets.
    EXPECT_EQ(&PreAuthSlots::pairing(), &PreAuthSlots::pairing());
}

TEST(OneShotRelease, RunsItsActionOnceWhoeverFiresFirst) {
    int runs = 0;
    OneShotRelease release([&] { ++runs; });
    // The result tells the caller whether this call was the one that ran the action.
    EXPECT_TRUE(release.fire());
    EXPECT_FALSE(release.fire());
    EXPECT_EQ(runs, 1);
}

TEST(ConnectRequestAdmission, HandshakeInTimeReleasesOnceAndTheDeadlineStaysQuiet) {
    testing::ManualScheduler main;
    PreAuthSlots slots(8);
    bool cancelled = false;
    // Admission takes the slot and also sets a deadline on the scheduler. The returned release is
    // shared by the caller and that deadline.
    auto release = admitConnectRequest(main, "A", [&] { cancelled = true; }, slots);
    ASSERT_TRUE(release);
    EXPECT_EQ(slots.used(), 1);
    main.advance(std::chrono::seconds(3));
    EXPECT_TRUE(release->fire());  // ready
    EXPECT_EQ(slots.used(), 0);
    EXPECT_FALSE(release->fire());  // a later cancel of the same connection
    // This moves the clock to 13 s, past the 10 s deadline. Since the release has already fired,
    // the deadline must neither cancel the connection nor free a slot again.
    main.advance(std::chrono::seconds(10));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(slots.used(), 0);
}

TEST(ConnectRequestAdmission, StalledHandshakeIsClosedAfterTenSecondsAndFreesItsSlot) {
    testing::ManualScheduler main;
    PreAuthSlots slots(1);
    bool cancelled = false;
    auto release = admitConnectRequest(main, "A", [&] { cancelled = true; }, slots);
    ASSERT_TRUE(release);
    bool refusedCancelled = false;
    // A refused request gets no release object, so its cancel callback must run during the call
    // itself; nothing else would close the connection.
    EXPECT_FALSE(admitConnectRequest(main, "A", [&] { refusedCancelled = true; }, slots));
    EXPECT_TRUE(refusedCancelled);

    main.advance(std::chrono::milliseconds(9999));
    EXPECT_FALSE(cancelled);
    ::testing::internal::CaptureStdout();
    main.advance(std::chrono::milliseconds(1));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "remote connect-request: handshake not completed in time \u2014 closing"),
              std::string::npos);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(slots.used(), 0);
    // The deadline has used up the release, so the late event returns false and the count stays at
    // 0 instead of dropping below it.
    EXPECT_FALSE(release->fire());  // the connection's cancelled state arrives afterwards
    EXPECT_EQ(slots.used(), 0);
}

TEST(ListenerRetryBackoff, DelaysDoubleToSixtyAndResetOnReady) {
    ListenerRetryBackoff backoff;
    std::vector<double> delays;
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
        // Must run before the log line is built, because it advances the failure count that the
        // line prints: the first pass reads retry 1.
        double delay = backoff.nextDelay();
        delays.push_back(delay);
        // Yields no line for most attempts. Of twenty, the first three are logged and then the
        // tenth and twentieth, which keeps a lasting failure from flooding the log.
        if (auto line = ListenerRetryBackoff::connectRequestRestartLogLine("failed: Address already in use",
                                                                           backoff.failures, delay))
            lines.push_back(*line);
    }
    // The seventh delay would double from 32 to 64 and is held at 60.
    EXPECT_EQ(std::vector<double>(delays.begin(), delays.begin() + 8),
              (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(delays.back(), 60);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "remote connect-request listener failed: Address already in use; retry 1 in 1s",
                         "remote connect-request listener failed: Address already in use; retry 2 in 2s",
                         "remote connect-request listener failed: Address already in use; retry 3 in 4s",
                         "remote connect-request listener failed: Address already in use; retry 10 in 60s",
                         "remote connect-request listener failed: Address already in use; retry 20 in 60s"}));
    backoff.reset();
    EXPECT_EQ(backoff.nextDelay(), 1);
}

}  // namespace
}  // namespace velkora
