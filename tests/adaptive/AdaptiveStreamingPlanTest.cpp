// Plans, the apply path between two of them, capture sizing, and the usage rows of the monitor.
#include <gtest/gtest.h>

#include "adaptive/AdaptiveStreamingMonitor.h"
#include "adaptive/AdaptiveStreamingPlan.h"

namespace velkora {
namespace {

using Plan = AdaptiveStreamingPlan;
using Origin = AdaptiveStreamingPlan::Origin;

TEST(AdaptiveStreamingPlan, Text) {
    // The text is the origin followed by the same format an operating point prints on its own.
    EXPECT_EQ((Plan{0.875, 15'000'000, 60, Origin::controller}).text(), "controller 0.875\u00d7/15.0Mbps/60fps");
    EXPECT_EQ((Plan{0.75, 10'000'000, 60, Origin::dataSaver}).text(), "dataSaver 0.750\u00d7/10.0Mbps/60fps");
    // A plan without a frame rate cap prints a dash in its place.
    EXPECT_EQ((Plan{1.0, 15'000'000, std::nullopt, Origin::controller}).text(), "controller 1.000\u00d7/15.0Mbps/-");
}

// The path follows the costliest difference between two plans: a raster change restarts the
// capture, a bit rate change rebuilds the encoder, and a change of cap alone is applied live.
// Having no plan counts as full raster at 18'000'000 with no cap, which is why moving from an
// uncapped plan with those numbers to no plan needs nothing. The origin plays no part in the
// choice.
TEST(AdaptiveStreamingPlan, ApplyPathForChange) {
    struct Case {
        const char* name;
        std::optional<Plan> from;
        std::optional<Plan> to;
        AdaptiveApplyPath path;
    };
    const Plan start{1.0, 18'000'000, 60, Origin::controller};
    const Case cases[] = {
        {"no plan to a capped plan at today's rate", std::nullopt, start, AdaptiveApplyPath::liveFPSUpdate},
        {"no plan to a lower bit rate", std::nullopt, Plan{1.0, 15'000'000, 60, Origin::controller},
         AdaptiveApplyPath::encoderRebuild},
        {"no plan to a smaller raster", std::nullopt, Plan{0.875, 18'000'000, 60, Origin::controller},
         AdaptiveApplyPath::captureRestart},
        {"another cap", start, Plan{1.0, 18'000'000, 30, Origin::controller}, AdaptiveApplyPath::liveFPSUpdate},
        {"the same numbers from another origin", start, Plan{1.0, 18'000'000, 60, Origin::dataSaver},
         AdaptiveApplyPath::none},
        {"no cap to no plan", Plan{1.0, 18'000'000, std::nullopt, Origin::controller}, std::nullopt,
         AdaptiveApplyPath::none},
        {"a cap dropped with the bit rate", start, Plan{1.0, 12'000'000, std::nullopt, Origin::controller},
         AdaptiveApplyPath::encoderRebuild},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyPathForChange(c.from, c.to), c.path);
    }
}

TEST(AdaptiveStreamingPlan, CaptureSizing) {
    const AdaptiveCaptureSizing plain{1920, 1080, 1.0, std::nullopt, std::nullopt};
    EXPECT_EQ(plain.rawSize(0.875), (AdaptivePixelSize{1680, 944}));
    // Zero, negative, NaN and infinite scales give no size, so callers have to handle an empty
    // result.
    for (double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(plain.rawSize(scale)) << scale;
    EXPECT_FALSE((AdaptiveCaptureSizing{1, 1, 1.0, std::nullopt, std::nullopt}).rawSize(1.0));

    // The last two values are a box the capture has to fit in. At 1.0 the 2560x1440 source is cut
    // to 1280x720, and at 0.875 its 2240x1260 still exceeds the box, so both scales capture the
    // same size.
    const AdaptiveCaptureSizing boxed{2560, 1440, 1.0, 1280, 720};
    EXPECT_EQ(boxed.captureSize(1.0), (AdaptivePixelSize{1280, 720}));
    EXPECT_TRUE(boxed.sameCaptureSize(1.0, 0.875));
    // With a box, a capture a couple of pixels off still matches, but 10 pixels off does not.
    // Without a box, as checked below for the plain sizing, even 2 pixels are a mismatch.
    EXPECT_TRUE(boxed.matchesCapture(1278, 720, 1.0));
    EXPECT_FALSE(boxed.matchesCapture(1270, 720, 1.0));
    EXPECT_FALSE(plain.sameCaptureSize(1.0, 0.875));
    EXPECT_FALSE(plain.matchesCapture(1918, 1080, 1.0));

    const std::vector<double> steps{0.5, 0.625, 0.75, 0.875, 1.0};
    EXPECT_EQ(effectiveRasterSteps(steps, plain), steps);
    // Steps that yield the same capture collapse into the highest of them. 0.5 gives 960 wide and
    // 0.625 gives 1200, both inside the box; 0.75 would give 1440, so it and the steps above all
    // end at 1280x720 and only 1.0 stays.
    EXPECT_EQ(effectiveRasterSteps(steps, (AdaptiveCaptureSizing{1920, 1080, 1.0, 1280, 720})),
              (std::vector<double>{0.5, 0.625, 1.0}));
    // Half of 2560x1440 is already exactly the box, so every step captures the same size and a
    // single one remains.
    EXPECT_EQ(effectiveRasterSteps(steps, boxed), std::vector<double>{1.0});
}

TEST(AdaptiveStreamingMonitor, SnapshotAndUsageRows) {
    AdaptiveStreamingMonitor monitor;
    EXPECT_EQ(monitor.snapshot(5).bytes, 0);
    EXPECT_FALSE(monitor.snapshot(5).averageBitsPerSecond);
    monitor.addPayload(1'000'000, 10);
    // Half a second after the first payload is too short a span for an average, so none is
    // reported.
    EXPECT_FALSE(monitor.snapshot(10.5).averageBitsPerSecond);
    // 1'000'000 bytes are 8'000'000 bits, spread over the 2 s since the payload at 10.
    EXPECT_EQ(monitor.snapshot(12).averageBitsPerSecond, 4'000'000.0);
    EXPECT_EQ(adaptiveDataSentText(monitor.snapshot(12)), "1.0 MB \u00b7 4.0 Mbit/s average");

    // A replan without a change still refreshes what the page reads.
    monitor.notePlan(Plan{0.75, 12'000'000, 60, Origin::controller}, NetworkCost::DataPolicy::saver,
                     AdaptiveStreamingDecision::Reason::networkRasterDown);
    // Passing no reason keeps the earlier one, while the data policy is replaced; the checks below
    // rely on both.
    monitor.notePlan(Plan{0.75, 12'000'000, 60, Origin::controller}, NetworkCost::DataPolicy::normal, std::nullopt);
    const auto snapshot = monitor.snapshot(12);
    // One payload and two plans make three writes; taking snapshots adds none.
    EXPECT_EQ(monitor.writes(), 3);
    EXPECT_EQ(snapshot.dataPolicy, NetworkCost::DataPolicy::normal);
    EXPECT_EQ(snapshot.lastReason, AdaptiveStreamingDecision::Reason::networkRasterDown);
    EXPECT_EQ(adaptiveOperatingPointText(snapshot), "Adaptive: 75% \u00b7 12 Mbit/s \u00b7 up to 60 fps");

    struct Case {
        int64_t bytes;
        std::optional<Plan> plan;
        std::string sent;
        std::optional<std::string> point;
    };
    // The first case sits just under 999.95 MB, where one decimal would round up to 1000.0 MB;
    // from 1'000'000'000 bytes the unit is GB with two decimals. A scale of 0.875 shows as 88%, a
    // missing cap drops the frame rate part, and no plan gives no text.
    const Case cases[] = {
        {999'949'999, std::nullopt, "999.9 MB", std::nullopt},
        {1'000'000'000, Plan{0.875, 15'000'000, std::nullopt, Origin::controller}, "1.00 GB", "Adaptive: 88% \u00b7 15 Mbit/s"},
        {0, Plan{0.75, 10'000'000, 60, Origin::dataSaver}, "0.0 MB", "Saving data: 75% \u00b7 10 Mbit/s \u00b7 up to 60 fps"},
    };
    for (const auto& c : cases) {
        // The snapshot is filled by hand, without a monitor, since both text functions read only
        // what the snapshot holds.
        AdaptiveStreamingMonitor::Snapshot usage;
        usage.bytes = c.bytes;
        usage.plan = c.plan;
        EXPECT_EQ(adaptiveDataSentText(usage), c.sent);
        EXPECT_EQ(adaptiveOperatingPointText(usage), c.point);
    }
}

}  // namespace
}  // namespace velkora
