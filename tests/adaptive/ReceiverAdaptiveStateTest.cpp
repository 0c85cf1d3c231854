/*
 * Drives one ReceiverAdaptiveState per test with hand-picked times in seconds, so each limit can
 * be hit exactly. Frames and round trips gather in a window that makeTelemetry closes; the result
 * is an empty object unless the sender's announcement is fresh and the window long enough. The
 * hello tests follow a second path: path reports, settings and directly set fields become
 * helloFields, and noteHelloSent keeps what later changes are compared with.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adaptive/ReceiverAdaptiveState.h"

namespace velkora {
namespace {

using nlohmann::json;
using NetworkCost::Confidence;
using NetworkCost::Cost;
using NetworkCost::Interface;
using NetworkCost::Reachability;

const AdaptiveDeviceConditions kWarmOnBattery{AdaptiveThermalLevel::fair, true};

void announce(ReceiverAdaptiveState& state, double now) { state.noteSenderPing(json{{"type", "ping"}, {"adaptive", 1}}, now); }

TEST(ReceiverAdaptiveState, TelemetryWindowNeedsAFreshAnnouncement) {
    ReceiverAdaptiveState state;
    announce(state, 0);
    for (int i = 0; i < 120; ++i) state.noteFrame(10 + i / 60.0);
    state.noteRoundTrip(40);
    state.noteRoundTrip(50);
    state.noteRoundTrip(-1);
    state.noteRoundTrip(std::numeric_limits<double>::quiet_NaN());
    state.noteRoundTrip(45);
    // Stale: the window closes but nothing is sent.
    EXPECT_EQ(state.makeTelemetry(8.0, 12, kWarmOnBattery).dump(), "{}");

    announce(state, 12);
    for (int i = 0; i < 120; ++i) state.noteFrame(12 + i / 60.0);
    state.noteRoundTrip(40);
    // 120 frames over the two seconds from 12 to 14 give 60 a second. This window has one round
    // trip, 40, yet reports a jitter of 5: the last value of the closed window, 45, is carried
    // over and compared with it.
    EXPECT_EQ(state.makeTelemetry(8.0, 14, kWarmOnBattery).dump(),
              R"({"win":2.0,"deliveredFps":60.0,"dec95":8.0,"jit":5.0,"thermal":1,"lowPower":true})");
    EXPECT_EQ(state.snapshot().window.lastRTT, 40.0);
}

TEST(ReceiverAdaptiveState, JitterIsTheMeanChangeOfRoundTrips) {
    ReceiverAdaptiveState state;
    state.noteFrame(0);
    // The negative value is skipped without breaking the chain: 40 to 50 adds 10 and 50 to 45 adds
    // 5, so two changes sum to 15 and their mean is 7.5.
    for (double rtt : {40.0, 50.0, -5.0, 45.0}) state.noteRoundTrip(rtt);
    const auto window = state.snapshot().window;
    EXPECT_EQ(window.jitterSum, 15);
    EXPECT_EQ(window.jitterSamples, 2);
    announce(state, 1);
    EXPECT_EQ(state.makeTelemetry(std::nullopt, 1, {}).value("jit", 0.0), 7.5);
}

TEST(ReceiverAdaptiveState, ShortWindowRestartsWithoutTelemetry) {
    ReceiverAdaptiveState state;
    announce(state, 0);
    state.noteFrame(0);
    EXPECT_EQ(state.makeTelemetry(std::nullopt, 0.3, {}).dump(), "{}");
    EXPECT_EQ(state.snapshot().window.start, 0.3);
    EXPECT_EQ(state.snapshot().window.frames, 0);
    // The window now runs from 0.3 to 1.3 and holds no frame. A rate of 0 is still sent, and the
    // fallback of -1 tells it apart from a missing key.
    const auto telemetry = state.makeTelemetry(0.0, 1.3, {});
    EXPECT_EQ(telemetry.value("win", 0.0), 1.0);
    EXPECT_EQ(telemetry.value("deliveredFps", -1.0), 0.0);
    EXPECT_FALSE(telemetry.contains("dec95")) << "a decode time of 0 is not sent";
}

TEST(ReceiverAdaptiveState, OnlyTheNumberOneAnnounces) {
    ReceiverAdaptiveState state;
    for (const char* ping : {R"({"type":"ping"})", R"({"adaptive":true})", R"({"adaptive":2})", R"({"adaptive":"1"})"}) {
        SCOPED_TRACE(ping);
        // A good announcement comes first in each round, so the check shows that the other ping
        // withdraws it; by age alone it would still be fresh at 1.
        announce(state, 0);
        state.noteSenderPing(json::parse(ping), 1);
        EXPECT_FALSE(state.announcementFresh(1));
    }
    state.noteSenderPing(json::parse(R"({"adaptive":1.0})"), 1);
    // An announcement made at 1 holds for less than six seconds: an age of 5.9 is fresh, an age of
    // 6 is not.
    EXPECT_TRUE(state.announcementFresh(6.9));
    EXPECT_FALSE(state.announcementFresh(7));
}

TEST(ReceiverAdaptiveState, HelloFieldsFollowTheReporting) {
    ReceiverAdaptiveState state;
    EXPECT_EQ(state.helloFields().encode().dump(), "{}");
    state.with([](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = 120; });
    state.setPathReport({Reachability::remote, Interface::wired, {Cost::unmetered, Confidence::high}});
    state.applyUseLessDataSettings({DataPreference::on, DataSuggestionAnswer::keepQuality, 0});
    EXPECT_EQ(state.helloFields().encode().dump(),
              R"({"effHz":120,"adaptiveTelemetry":1,"cost":{"cost":"unmetered","conf":"high","iface":"wired"},)"
              R"("saveData":"on"})");
    state.with([](ReceiverAdaptiveFields& fields) { fields.reporting = UseLessDataReporting::preferenceAndAnswer; });
    EXPECT_EQ(state.helloFields().saveDataAnswer, NetworkCost::MeteredAnswer::keepQuality);
}

TEST(ReceiverAdaptiveState, HelloResendWaitsFiveSecondsForWhatTheSenderSees) {
    ReceiverAdaptiveState state;
    state.with([](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = 60; });
    EXPECT_FALSE(state.helloResendDue(100)) << "no hello yet";

    state.setPathReport({Reachability::local, Interface::wifi, {Cost::unmetered, Confidence::high}});
    state.noteHelloSent(state.helloFields(), 10);
    state.setPathReport({Reachability::local, Interface::wired, {Cost::unmetered, Confidence::high}});
    EXPECT_FALSE(state.helloResendDue(30)) << "an interface change alone";

    state.with([](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = 120; });
    // No time is passed with a change, so the wait counts from the hello stamped 10: 14.9 is too
    // early, 15 is due.
    EXPECT_FALSE(state.helloResendDue(13));
    EXPECT_FALSE(state.helloResendDue(14.9));
    EXPECT_TRUE(state.helloResendDue(15));
    EXPECT_TRUE(state.helloResendDue(9)) << "a hello stamped in the future";

    // The comparison is with the fields last sent, not with a mark that something changed, so
    // returning to 60 ends the need to resend.
    state.with([](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = 60; });
    EXPECT_FALSE(state.helloResendDue(15)) << "changed back";

    state.setPathReport({Reachability::local, Interface::wired, {Cost::expensive, Confidence::high}});
    EXPECT_TRUE(state.helloResendDue(15));
}

TEST(ReceiverAdaptiveState, ResetForgetsTheStreamButNotTheChoice) {
    ReceiverAdaptiveState state;
    state.applyUseLessDataSettings({DataPreference::off, DataSuggestionAnswer::unanswered, 0});
    announce(state, 0);
    state.noteFrame(0);
    // Two round trips leave a jitter sum of 20 behind, so a window equal to the default proves
    // that it was cleared.
    state.noteRoundTrip(40);
    state.noteRoundTrip(60);
    state.reset();
    const auto fields = state.snapshot();
    EXPECT_EQ(fields.window, AdaptiveReceiverTelemetryWindow{});
    EXPECT_FALSE(fields.announcedAt);
    EXPECT_FALSE(fields.lastFrameAt);
    EXPECT_EQ(fields.settings.preference, DataPreference::off);
}

}  // namespace
}  // namespace velkora
