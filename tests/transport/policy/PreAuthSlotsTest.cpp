#include <gtest/gtest.h>

#include "support/ManualScheduler.h"
#include "transport/tls/ListenerRetryBackoff.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {
namespace {

TEST(PreAuthSlots, FifthPairingConnectionIsRefusedAndAFreedSlotIsTakenOnce) {
    PreAuthSlots slots(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(admitPairingConnection(slots));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(admitPairingConnection(slots));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "pairDebug: too many unauthenticated pairing connections \u2014 closing this one"),
              std::string::npos);
    slots.release();
    EXPECT_TRUE(slots.tryAcquire());
    EXPECT_FALSE(slots.tryAcquire());
}

TEST(PreAuthSlots, ReleaseNeverGoesBelowZero) {
    PreAuthSlots slots(1);
    slots.release();
    EXPECT_EQ(slots.used(), 0);
    EXPECT_TRUE(slots.tryAcquire());
    EXPECT_FALSE(slots.tryAcquire());
}

TEST(PreAuthSlots, ProcessWideBudgets) {
    EXPECT_EQ(PreAuthSlots::pairing().limit(), 4);
    EXPECT_EQ(PreAuthSlots::connectRequests().limit(), 8);
    EXPECT_EQ(&PreAuthSlots::pairing(), &PreAuthSlots::pairing());
}

TEST(OneShotRelease, RunsItsActionOnceWhoeverFiresFirst) {
    int runs = 0;
    OneShotRelease release([&] { ++runs; });
    EXPECT_TRUE(release.fire());
    EXPECT_FALSE(release.fire());
    EXPECT_EQ(runs, 1);
}

TEST(ConnectRequestAdmission, HandshakeInTimeReleasesOnceAndTheDeadlineStaysQuiet) {
    testing::ManualScheduler main;
    PreAuthSlots slots(8);
    bool cancelled = false;
    auto release = admitConnectRequest(main, [&] { cancelled = true; }, slots);
    ASSERT_TRUE(release);
    EXPECT_EQ(slots.used(), 1);
    main.advance(std::chrono::seconds(3));
    EXPECT_TRUE(release->fire());  // ready
    EXPECT_EQ(slots.used(), 0);
    EXPECT_FALSE(release->fire());  // a later cancel of the same connection
    main.advance(std::chrono::seconds(10));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(slots.used(), 0);
}

TEST(ConnectRequestAdmission, StalledHandshakeIsClosedAfterTenSecondsAndFreesItsSlot) {
    testing::ManualScheduler main;
    PreAuthSlots slots(1);
    bool cancelled = false;
    auto release = admitConnectRequest(main, [&] { cancelled = true; }, slots);
    ASSERT_TRUE(release);
    bool refusedCancelled = false;
    EXPECT_FALSE(admitConnectRequest(main, [&] { refusedCancelled = true; }, slots));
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
    EXPECT_FALSE(release->fire());  // the connection's cancelled state arrives afterwards
    EXPECT_EQ(slots.used(), 0);
}

TEST(ListenerRetryBackoff, DelaysDoubleToSixtyAndResetOnReady) {
    ListenerRetryBackoff backoff;
    std::vector<double> delays;
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
        double delay = backoff.nextDelay();
        delays.push_back(delay);
        if (auto line = ListenerRetryBackoff::connectRequestRestartLogLine("failed: Address already in use",
                                                                           backoff.failures, delay))
            lines.push_back(*line);
    }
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
