// The streams the controller stands aside for, the direction history, and the floor, ceilings, initial
// point and policy clamp that bound the operating point.
#include <gtest/gtest.h>

#include "AdaptiveControllerFixture.h"

namespace velkora {
namespace {

using namespace adaptivetest;

// Each row runs one decision on a congested window, which a managed stream would count as a bad
// window, and then expects the whole controller to equal a copy taken beforehand.
TEST(AdaptiveControllerPolicies, StreamsTheControllerDoesNotManage) {
    // Differs from the fixed point of 1.0, 18 Mbit/s and 60 fps in every dimension, so the
    // returned point shows which rule answered.
    const Point forced{0.5, 4'000'000, 30};
    struct Case {
        const char* name;
        StreamingMode mode;
        std::optional<Point> override;
        bool telemetry;
        Action action;
        // Empty when the decision names no point at all, as in custom mode, even though that row
        // also supplies an override.
        std::optional<Point> point;
        Reason reason;
    };
    // The rows show the precedence by removing the winning condition each time: the first has
    // custom mode, an override and no telemetry, the second drops custom mode, and the third drops
    // the override as well.
    const Case cases[] = {
        {"custom mode wins over everything", StreamingMode::custom, forced, false, Action::bypass, std::nullopt,
         Reason::customModeBypass},
        {"a user override even without telemetry", StreamingMode::automatic, forced, false, Action::bypass, forced,
         Reason::userOverride},
        {"a receiver without telemetry", StreamingMode::automatic, std::nullopt, false, Action::fixedPolicy,
         Point{1.0, 18'000'000, 60}, Reason::legacyPeerFixedPolicy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = standardConfiguration();
        configuration.streamingMode = c.mode;
        configuration.explicitOverride = c.override;
        configuration.receiverTelemetryAvailable = c.telemetry;
        // A ladder that would start elsewhere does not move the fixed point.
        configuration.ladder.startBitrate = 6'000'000;
        auto controller = makeController(configuration);
        // Must be copied before decide runs, because the comparison at the end of the loop is what
        // shows that no streak was counted and no point moved.
        const auto before = controller;
        const auto decision = controller.decide(congestedWindow(5));
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.point, c.point);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_FALSE(decision.previous);
        EXPECT_TRUE(decision.changed.empty());
        EXPECT_EQ(decision.cost, ChangeCost::none);
        EXPECT_EQ(decision.cause, Cause::none);
        // Default evidence means that the figures of the window, such as its 90 ms round trip, are
        // not reported for these streams.
        EXPECT_EQ(decision.evidence, AdaptiveStreamingEvidence{});
        EXPECT_EQ(controller, before);
    }
    // With automatic mode, no override and telemetry present, there is nothing to stand aside for,
    // so the result is empty and normal control applies.
    EXPECT_FALSE(makeController().bypassDecision());
}

// A flip is a change that reverses the previous direction. The third one sets a backoff end time,
// clears the collected flips and lengthens the next backoff, up to a limit.
TEST(AdaptiveControllerPolicies, ThreeFlipsInTheWindowStartAGrowingOscillationBackoff) {
    auto controller = makeController();
    controller.noteDirection(Controller::Direction::down, 0);  // the first change counts no flip
    controller.noteDirection(Controller::Direction::up, 10);
    controller.noteDirection(Controller::Direction::down, 20);
    EXPECT_FALSE(controller.oscillationBackoffUntil);
    controller.noteDirection(Controller::Direction::up, 30);
    // The third flip comes at 30 and the first backoff lasts 60 seconds, so it ends at 90. The
    // stored length is already the one for the next backoff, 120.
    EXPECT_EQ(controller.oscillationBackoffUntil, 90.0);
    EXPECT_EQ(controller.oscillationBackoffSeconds, 120.0);
    // The flips that caused a backoff are used up, so a single further flip can't trigger another
    // one; three new flips are needed.
    EXPECT_TRUE(controller.flipTimes.empty());

    // The last direction noted was up, so down at 100 already counts as a flip. The third falls at
    // 120, and 120 + 120 gives 240.
    for (double t : {100.0, 110.0, 120.0}) controller.noteDirection(t == 110.0 ? Controller::Direction::up : Controller::Direction::down, t);
    EXPECT_EQ(controller.oscillationBackoffUntil, 240.0);
    // The first round adds three flips. Later rounds open with the direction that ended the round
    // before, so they add two each. That is 13 flips and four more backoffs, enough to take the
    // length from 240 through 480 to its limit of 600, where it stays.
    for (int round = 0; round < 6; ++round)
        for (int flip = 0; flip < 3; ++flip)
            controller.noteDirection(flip % 2 ? Controller::Direction::down : Controller::Direction::up, 200 + round * 10 + flip);
    EXPECT_EQ(controller.oscillationBackoffSeconds, 600.0);

    // Flips further apart than the flip window never add up.
    auto spaced = makeController();
    // Eight alternating changes make seven flips, far more than three, so only their spacing of 61
    // seconds can keep the backoff from starting.
    for (int i = 0; i < 8; ++i)
        spaced.noteDirection(i % 2 ? Controller::Direction::up : Controller::Direction::down, i * 61.0);
    EXPECT_FALSE(spaced.oscillationBackoffUntil);
}

// The floor is the smallest ladder step that still covers the target. The target is the smaller of
// the two ratios of screen to source: for the phone 844 x 1.5 / 1920 = 0.659 and 390 x 1.5 / 1080
// = 0.5417, so 0.5417 counts and the next step up is 0.625.
TEST(AdaptiveControllerCeilings, RasterFloorFollowsTheReceiverScreen) {
    struct Case {
        const char* name;
        std::optional<AdaptiveReceiverDisplay> receiver;
        double floor;
    };
    // For the tablet the width decides: 1180 x 1.25 / 1920 = 0.768 against 0.949 for the height.
    // Rounding goes up to 0.875, not to the nearer 0.75, which would fall short of the target.
    const Case cases[] = {
        {"unknown receiver", std::nullopt, 0.75},
        {"phone 844 x 390 at 3x: density 1.5, target 0.5417", AdaptiveReceiverDisplay{844, 390, 3.0, AdaptiveReceiverDisplay::SizeClass::phone}, 0.625},
        {"tablet 1180 x 820 at 2x: density 1.25, target 0.768", AdaptiveReceiverDisplay{1180, 820, 2.0, AdaptiveReceiverDisplay::SizeClass::tablet}, 0.875},
        {"desktop as large as the source", AdaptiveReceiverDisplay{1920, 1080, 1.0, AdaptiveReceiverDisplay::SizeClass::desktop}, 1.0},
        {"a tiny screen takes the lowest step", AdaptiveReceiverDisplay{200, 100, 1.0, AdaptiveReceiverDisplay::SizeClass::desktop}, 0.5},
        {"a screen without points counts as unknown", AdaptiveReceiverDisplay{0, 390, 3.0, AdaptiveReceiverDisplay::SizeClass::phone}, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = standardConfiguration();
        configuration.receiver = c.receiver;
        EXPECT_EQ(makeController(configuration).rasterFloor(), c.floor);
    }
    auto bare = standardConfiguration();
    // With no steps to choose from, the floor is the full size, although the receiver is unknown
    // here and would otherwise give 0.75.
    bare.ladder.rasterSteps.clear();
    EXPECT_EQ(makeController(bare).rasterFloor(), 1.0);
}

TEST(AdaptiveControllerCeilings, EncodeSizeFitsTheEncoderKeepingTheAspect) {
    auto configuration = standardConfiguration();
    // 1920 x 0.875 is exactly 1680, but 1080 x 0.875 is 945, an odd height, which comes back as
    // 944.
    EXPECT_EQ(makeController(configuration).encodeSize(0.875), (std::pair<int64_t, int64_t>{1680, 944}));
    configuration.nativeEncodeWidth = 2560;
    configuration.nativeEncodeHeight = 1600;
    configuration.maxEncodeWidth = 1920;
    configuration.maxEncodeHeight = 1920;
    // Only the width exceeds its maximum. Both sides shrink by 1920 / 2560 = 0.75, so the height
    // becomes 1200 although 1600 would have fitted.
    EXPECT_EQ(makeController(configuration).encodeSize(1.0), (std::pair<int64_t, int64_t>{1920, 1200}));
    // The raster scale comes first and the maximum is applied to its result: 1280 x 800 already
    // fits and stays. Limiting the native size first would give 960 x 600.
    EXPECT_EQ(makeController(configuration).encodeSize(0.5), (std::pair<int64_t, int64_t>{1280, 800}));
    // The width maximum of 1920 is still set, yet 2560 comes back: one unusable side switches off
    // the whole limit, not just its own half.
    configuration.maxEncodeHeight = 0;  // an unusable maximum leaves the size alone
    EXPECT_EQ(makeController(configuration).encodeSize(1.0), (std::pair<int64_t, int64_t>{2560, 1600}));
}

// Each top carries the reason of the limit that set it, and a later limit takes over the reason
// only when it goes strictly lower. Under saver and critical heat both ask for raster 0.75, so the
// saver keeps that reason, while 30 fps undercuts the saver's 60 and becomes thermal.
TEST(AdaptiveControllerCeilings, TopsAndTheirReasons) {
    struct Case {
        const char* name;
        NetworkCost::DataPolicy policy;
        AdaptiveThermalLevel thermal;
        AdaptivePowerState power;
        CaptureMode mode;
        int64_t panes;
        std::optional<AdaptiveReceiverDisplay> receiver;
        // The list at the end holds the allowed rates that remain under the frame rate top, so it
        // has to shrink together with that top.
        Controller::Tops tops;
    };
    using R = Reason;
    const auto normal = NetworkCost::DataPolicy::normal;
    const auto saver = NetworkCost::DataPolicy::saver;
    const auto nominal = AdaptiveThermalLevel::nominal;
    const auto plain = AdaptivePowerState::normal;
    const AdaptiveReceiverDisplay tablet{1180, 820, 2.0, AdaptiveReceiverDisplay::SizeClass::tablet};
    // The tablet row shows the floor beating a limit: the saver asks for 0.75, the floor is 0.875,
    // and the top stops at 0.875 while still naming the saver as its reason.
    const Case cases[] = {
        {"ladder and ceiling", normal, nominal, plain, CaptureMode::mirror, 1, std::nullopt,
         {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 120, R::ceilingClamp, {30, 60, 120}}},
        {"data saver", saver, nominal, plain, CaptureMode::mirror, 1, std::nullopt,
         {0.75, R::dataSaverClamp, 6'000'000, R::dataSaverClamp, 60, R::dataSaverClamp, {30, 60}}},
        {"data saver never below the floor", saver, nominal, plain, CaptureMode::mirror, 1, tablet,
         {0.875, R::dataSaverClamp, 6'000'000, R::dataSaverClamp, 60, R::dataSaverClamp, {30, 60}}},
        {"fair heat changes nothing", normal, AdaptiveThermalLevel::fair, plain, CaptureMode::mirror, 1, std::nullopt,
         {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 120, R::ceilingClamp, {30, 60, 120}}},
        {"serious heat lowers the rate only", normal, AdaptiveThermalLevel::serious, plain, CaptureMode::mirror, 1,
         std::nullopt, {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 60, R::thermalClamp, {30, 60}}},
        {"critical heat lowers rate and raster", normal, AdaptiveThermalLevel::critical, plain, CaptureMode::mirror, 1,
         std::nullopt, {0.75, R::thermalClamp, 18'000'000, R::ceilingClamp, 30, R::thermalClamp, {30}}},
        {"critical heat under the saver: the lower rate takes the reason", saver, AdaptiveThermalLevel::critical, plain,
         CaptureMode::mirror, 1, std::nullopt,
         {0.75, R::dataSaverClamp, 6'000'000, R::dataSaverClamp, 30, R::thermalClamp, {30}}},
        {"low power", normal, nominal, AdaptivePowerState::lowPower, CaptureMode::mirror, 1, std::nullopt,
         {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 60, R::powerClamp, {30, 60}}},
        {"two panes in Window mode", normal, nominal, plain, CaptureMode::window, 2, std::nullopt,
         {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 60, R::paneClamp, {30, 60}}},
        {"two panes outside Window mode", normal, nominal, plain, CaptureMode::extend, 2, std::nullopt,
         {1.0, R::ceilingClamp, 18'000'000, R::ceilingClamp, 120, R::ceilingClamp, {30, 60, 120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 120 fps ceiling is needed here, since at a ceiling of 60 the limits that lower the
        // rate to 60 would change nothing and leave no trace in the reason.
        auto configuration = highRefreshConfiguration();
        configuration.mode = c.mode;
        configuration.receiver = c.receiver;
        auto controller = makeController(configuration);
        controller.dataPolicy = c.policy;
        controller.thermal = c.thermal;
        controller.power = c.power;
        controller.visiblePanes = c.panes;
        EXPECT_EQ(controller.tops(), c.tops);
    }

    // Panes leave a 60 fps top with its own reason; a list with nothing under the top keeps its first entry.
    auto configuration = standardConfiguration();
    configuration.mode = CaptureMode::window;
    // The pane limit of 60 equals the ceiling, so it lowers nothing and the ceiling keeps the
    // reason. No allowed rate is at or below 60, and keeping 90 leaves the list with an entry,
    // even though it lies above the top.
    configuration.negotiation = negotiationAt(60, {90, 120}, 60);
    auto controller = makeController(configuration);
    controller.visiblePanes = 3;
    EXPECT_EQ(controller.tops().fpsReason, Reason::ceilingClamp);
    EXPECT_EQ(controller.tops().allowedFPS, std::vector<int>{90});
}

// The starting rate is the highest allowed one not above the target, so 90 becomes 60. If every
// allowed rate is higher, the lowest is taken, so a target of 60 becomes 120.
TEST(AdaptiveControllerCeilings, InitialPoint) {
    struct Case {
        const char* name;
        std::vector<int> allowed;
        int initialTarget;
        NetworkCost::DataPolicy policy;
        Point initial;
    };
    const Case cases[] = {
        {"target 90 between allowed rates", {30, 60, 120}, 90, NetworkCost::DataPolicy::normal, {1.0, 18'000'000, 60}},
        {"only 120 allowed", {120}, 60, NetworkCost::DataPolicy::normal, {1.0, 18'000'000, 120}},
        {"nothing allowed: the target itself", {}, 48, NetworkCost::DataPolicy::normal, {1.0, 18'000'000, 48}},
        {"under the data saver", {30, 60, 120}, 120, NetworkCost::DataPolicy::saver, {0.75, 6'000'000, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = standardConfiguration();
        configuration.negotiation = negotiationAt(120, c.allowed, c.initialTarget);
        // The data policy goes in through the constructor, so a stream under the saver begins at
        // 0.75 and 6 Mbit/s and needs no clamp afterwards.
        const Controller controller(configuration, 0, 0, c.policy);
        EXPECT_EQ(controller.point, c.initial);
    }
}

// Several dimensions can move in one decision. It then reports the cost of the most disruptive
// change: raster with bit rate is a capture restart, and bit rate with frame rate is a live
// capture update.
TEST(AdaptiveControllerCeilings, PolicyClampMovesThePointUnderTheTops) {
    struct Case {
        const char* name;
        Controller::Configuration configuration;
        Point from;
        NetworkCost::DataPolicy policy;
        AdaptiveThermalLevel thermal;
        Point to;
        Reason reason;
        std::vector<Dimension> changed;
        ChangeCost cost;
        Cause cause;
    };
    const Case cases[] = {
        {"data saver", standardConfiguration(), {1.0, 18'000'000, 60}, NetworkCost::DataPolicy::saver,
         AdaptiveThermalLevel::nominal, {0.75, 6'000'000, 60}, Reason::dataSaverClamp,
         {Dimension::raster, Dimension::bitrate}, ChangeCost::captureRestart, Cause::none},
        {"heat wins the reason over the saver", highRefreshConfiguration(), {0.75, 12'000'000, 60},
         NetworkCost::DataPolicy::saver, AdaptiveThermalLevel::critical, {0.75, 6'000'000, 30}, Reason::thermalClamp,
         {Dimension::bitrate, Dimension::fps}, ChangeCost::liveCaptureUpdate, Cause::thermal},
        {"a rate off the list goes to the allowed one below it", highRefreshConfiguration(), {1.0, 18'000'000, 45},
         NetworkCost::DataPolicy::normal, AdaptiveThermalLevel::nominal, {1.0, 18'000'000, 30}, Reason::ceilingClamp,
         {Dimension::fps}, ChangeCost::liveCaptureUpdate, Cause::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController(c.configuration);
        controller.point = c.from;
        controller.dataPolicy = c.policy;
        controller.thermal = c.thermal;
        // Streaks, a cause and a running probe are planted so that the checks below can show the
        // clamp dropping them; they were gathered at a point that no longer applies.
        controller.badStreak = 1;
        controller.badCause = Cause::network;
        controller.healthyStreak = 2;
        controller.probe = Controller::Probe{Dimension::fps, c.from, 2};
        const auto decision = controller.applyPolicyClamp(50);
        // Has to be a fatal check, because the lines below dereference the decision.
        ASSERT_TRUE(decision);
        EXPECT_EQ(decision->action, Action::policyClamp);
        EXPECT_EQ(decision->point, c.to);
        EXPECT_EQ(decision->previous, c.from);
        EXPECT_EQ(decision->reason, c.reason);
        EXPECT_EQ(decision->changed, c.changed);
        EXPECT_EQ(decision->cost, c.cost);
        EXPECT_EQ(decision->cause, c.cause);
        // The planted counts were 1 and 2, so zeros here show that the streaks are reset before
        // the evidence is filled in.
        EXPECT_EQ(decision->evidence.badStreak, 0);
        EXPECT_EQ(decision->evidence.healthyStreak, 0);
        EXPECT_EQ(controller.point, c.to);
        EXPECT_FALSE(controller.probe);
        EXPECT_FALSE(controller.badCause);
        EXPECT_EQ(controller.lastChangeAt, 50.0);
        EXPECT_EQ(controller.lastDirection, Controller::Direction::down);
    }

    // 30 fps while only 60 and 120 are allowed goes up to 60.
    auto configuration = highRefreshConfiguration();
    // Nothing allowed lies at or below 30, so the clamp takes the lowest allowed rate. This is the
    // case where a clamp raises the point.
    configuration.negotiation.allowedTargets = {60, 120};
    auto raised = makeController(configuration);
    raised.point = {1.0, 18'000'000, 30};
    EXPECT_EQ(raised.applyPolicyClamp(1)->point, (Point{1.0, 18'000'000, 60}));

    // A point under every top: no decision, the streaks and the probe stay.
    auto settled = makeController();
    settled.healthyStreak = 3;
    settled.probe = Controller::Probe{Dimension::bitrate, {1.0, 15'000'000, 60}, 2};
    // Comparing the whole controller also covers the time and direction of the last change, which
    // a clamp without effect must leave alone.
    const auto before = settled;
    EXPECT_FALSE(settled.applyPolicyClamp(1));
    EXPECT_EQ(settled, before);
}

}  // namespace
}  // namespace velkora
