// The Streaming Diagnostics panel as drawn from a snapshot, and the live part of the sections: the
// sender's groups of the device sessions that have not failed, the receiver's one panel.
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/sender/SettingsWindowModel.h"
#include "support/QtTestApplication.h"
#include "support/RecordedSenderController.h"
#include "views/diagnostics/StreamDiagnosticsPanelView.h"
#include "views/diagnostics/StreamDiagnosticsTimelineView.h"

namespace velkora::testing {
namespace {

// Builds a full five-second receiver window in which the counter and the stage carry the same
// count, so the two lines drawn from them agree. 150 arrivals make 30 a second. Everything else
// stays at its default, which is why the panel has no resource or colour lines to draw from it.
StreamDiagnosticsSnapshot receiverWindow(int64_t arrivals) {
    StreamDiagnosticsSnapshot s;
    s.side = StreamDiagnosticsSide::receiver;
    s.windowSeconds = 5;
    s.windowIsPartial = false;
    s.counters["receiver.arrival.frames"] = arrivals;
    StreamDiagnosticsStageSummary arrival;
    arrival.id = "receiver.arrival_interval_ms";
    arrival.count = arrivals;
    // The cast comes before the division, so a count that five does not divide keeps its fraction:
    // 152 gives 30.4, not 30.
    arrival.ratePerSecond = double(arrivals) / 5;
    s.stages.push_back(arrival);
    return s;
}

TEST(StreamDiagnosticsPanelView, ShowsTheSnapshotsLinesInOrderAndUpdatesThemInPlace) {
    application();
    StreamDiagnosticsPanelView panel;
    panel.showSnapshot(receiverWindow(150));
    const QStringList lines = panel.lines();
    // An assertion rather than an expectation: the fixed indexes below must not be read from a
    // shorter list.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "Last 5.0 s");
    EXPECT_EQ(lines[1], "Unclassified: not enough data \u2014 confidence none");
    EXPECT_EQ(lines[2], "No target frame rate is known here. Turn diagnostics on on the sending computer as well.");
    EXPECT_EQ(lines[3], "stage \u00b7 count \u00b7 rate \u00b7 p50 / p95 / p99 / max ms");
    EXPECT_EQ(lines[4], "Frame arrivals (interval)");
    // Only the frame counter is filled, so the payload rate reads 0.00. The line is looked up by
    // its text, which leaves its place in the list open.
    EXPECT_TRUE(lines.contains("Arrived 150, 0.00 Mbit/s payload"));
    // A null QString equals an empty one, so a blank line left behind by an absent section would
    // be found here.
    EXPECT_FALSE(lines.contains(QString())) << "no resource sample, no resource line";

    // The same shape: the labels stay and only their texts change.
    QLabel* header = panel.findChildren<QLabel*>().front();
    // QPointer turns null when its label is destroyed, so the check after the second snapshot
    // tells a reused label from a rebuilt one without touching freed memory.
    const QPointer<QLabel> kept(header);
    panel.showSnapshot(receiverWindow(200));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(panel.lines().contains("Arrived 200, 0.00 Mbit/s payload"));
    // Another shape: drawn anew.
    StreamDiagnosticsSnapshot empty;
    // Only the side is set. With no stage the arrivals row has to go, and the defaults supply both
    // the zero length and the partial mark in the first line.
    empty.side = StreamDiagnosticsSide::receiver;
    panel.showSnapshot(empty);
    EXPECT_EQ(panel.lines()[0], "Last 0.0 s (partial window)");
    EXPECT_FALSE(panel.lines().contains("Frame arrivals (interval)"));
}

// A settings page holds the panel in a column as wide as its window: the panel's figures wrap there
// instead of widening the page, the long counter lines too.
TEST(StreamDiagnosticsPanelView, ItsLinesWrapToTheColumnInsteadOfWideningIt) {
    application();
    StreamDiagnosticsSnapshot s = receiverWindow(150);
    // Twelve more counters with long names and seven-digit values, enough text to push the panel
    // far past 300 pixels if a line could not wrap.
    for (int i = 0; i < 12; ++i) s.counters["receiver.arrival.frames.kind" + std::to_string(i)] = 1'000'000 + i;
    StreamDiagnosticsPanelView panel;
    panel.showSnapshot(s);
    // A layout cannot make a widget narrower than its minimum hint, so this figure, not the
    // current width, decides whether the page is widened. The loop repeats the check for each
    // label and prints the text of one that is too wide.
    EXPECT_LE(panel.minimumSizeHint().width(), 300);
    for (const QLabel* label : panel.findChildren<QLabel*>())
        EXPECT_LE(label->minimumSizeHint().width(), 300) << label->text().toStdString();
}

// One panel gets the same window first without and then with a colour section, so the group has to
// appear in a panel that is already drawn.
TEST(StreamDiagnosticsPanelView, TheColourGroupComesOnlyWithColourReadings) {
    application();
    StreamDiagnosticsPanelView panel;
    auto snapshot = receiverWindow(10);
    panel.showSnapshot(snapshot);
    EXPECT_FALSE(panel.lines().contains("Colour metadata"));
    StreamDiagnosticsColourSection colour;
    // This stage has no colour values, only the reason they could not be parsed, and that reason
    // ends up in the brackets of its line. Being the only stage, it also leaves nothing to compare
    // it with.
    colour.stages.push_back({ColourStage::receiverVUI, {}, std::nullopt, ColourUnparsedReason::truncated});
    colour.sampleCount = 1;
    snapshot.colour = colour;
    panel.showSnapshot(snapshot);
    const QStringList lines = panel.lines();
    const auto title = lines.indexOf("Colour metadata");
    // indexOf gives -1 for a missing title, and the lines after it would then be counted from the
    // wrong place. Past the end of the list, value() yields an empty string, so a group that is
    // too short fails the comparisons instead of reading out of range.
    ASSERT_GE(title, 0);
    EXPECT_EQ(lines.value(title + 1), "Receiver SPS VUI: not parsed (truncated)");
    EXPECT_EQ(lines.value(title + 2), "Stages: not enough sampled to compare");
    EXPECT_TRUE(lines.value(title + 3).startsWith("Read-only: what the system attached"));
}

// Joins a settings model to the base's recorded controller. The base is constructed before the
// members here, so `controller` and `defaults` exist by the time the model takes them. Sessions
// come in through add(), and tests call tick() by hand, so no timer has to run.
class SenderTimelineTest : public ::testing::Test, protected RecordedSenderController {
protected:
    SenderTimelineTest() {
        application();
        defaults.setBool("streamDiagnosticsEnabled", true);
        SettingsWindowModel::PageServices services;
        services.defaults = &defaults;
        model.setPageServices(std::move(services));
    }
    // The phase is running even for a failed session, so the `failed` flag alone sets the two
    // kinds apart. The cast is unchecked and relies on recordedSession() making a RecordingSender.
    // The recorder is a plain pointer to a fixture member and is set before the controller learns
    // of the session.
    std::shared_ptr<DeviceSession> add(const std::string& id, bool failed, StreamDiagnosticsRecorder* recorder) {
        auto session = recordedSession(id, CaptureLifecyclePhase::running, calls, failed);
        std::static_pointer_cast<RecordingSender>(session->sender)->recorder = recorder;
        controller.addSession(session);
        return session;
    }
    // Declared ahead of the recorders, which are constructed with it.
    StreamDiagnosticsSwitch diagnostics{true};
    StreamDiagnosticsRecorder first{StreamDiagnosticsSide::sender, diagnostics, diagnosticsNowMs()};
    StreamDiagnosticsRecorder second{StreamDiagnosticsSide::sender, diagnostics, diagnosticsNowMs()};
    SettingsWindowModel model{controller};
};

TEST_F(SenderTimelineTest, OneCollapsedGroupPerSessionThatHasNotFailed) {
    add("1", true, &first);
    ASSERT_TRUE(model.diagnostics());
    StreamDiagnosticsTimelineView timeline(*model.diagnostics());
    EXPECT_TRUE(timeline.groups().empty());
    ASSERT_TRUE(timeline.emptyNote());
    EXPECT_EQ(timeline.emptyNote()->text(), "No device is streaming.");
    EXPECT_FALSE(timeline.emptyNote()->isHidden());
    // Finds the row afresh on each call and returns a copy, so `enabled` reflects the sessions of
    // that moment.
    const auto exportRow = [this] {
        for (const auto& row : model.diagnostics()->section().rows)
            if (row.title == StreamDiagnosticsSection::kExportTitle) return row;
        return SettingsRow{};
    };
    EXPECT_FALSE(exportRow().enabled) << "only a failed session: nothing to export";

    add("2", false, &second);
    // The export row is read from the section and is right before the timeline has ticked; the
    // group is looked for after the tick.
    EXPECT_TRUE(exportRow().enabled);
    timeline.tick();
    ASSERT_EQ(timeline.groups().size(), 1u);
    const auto& group = timeline.groups()[0];
    EXPECT_EQ(group.title, "Tablet 2");
    EXPECT_EQ(group.header->text(), "Tablet 2");
    EXPECT_FALSE(group.header->isChecked()) << "collapsed at first";
    EXPECT_TRUE(group.panel->isHidden());
    EXPECT_TRUE(group.panel->lines().isEmpty()) << "a collapsed group takes no snapshot";
    EXPECT_TRUE(timeline.emptyNote()->isHidden());

    // Opening the group fills its panel at once, with no tick in between.
    group.header->click();
    EXPECT_FALSE(group.panel->isHidden());
    ASSERT_FALSE(group.panel->lines().isEmpty());
    // The recorder was started on the real clock, so the window's length varies from run to run
    // and only the start of the line is fixed.
    EXPECT_TRUE(group.panel->lines()[0].startsWith("Last ")) << group.panel->lines()[0].toStdString();
    timeline.tick();
    // Fetched again instead of through `group`, so the check holds even if the tick rebuilt the
    // list.
    EXPECT_TRUE(timeline.groups()[0].header->isChecked()) << "an open group stays open while its session stays";
}

TEST(ReceiverTimeline, ShowsItsOwnRecordersPanelWhetherOrNotAStreamRuns) {
    application();
    MemoryDefaults defaults;
    StreamDiagnosticsSwitch diagnostics{true};
    StreamDiagnosticsRecorder recorder{StreamDiagnosticsSide::receiver, diagnostics, diagnosticsNowMs()};
    // The receiver's section gets its single recorder, without a name, from a callback, where the
    // sender's test goes through sessions. The callback captures locals by reference, so they are
    // declared before the section and outlive it.
    StreamDiagnosticsSection section({.role = StreamDiagnosticsSection::Role::receiver,
                                      .defaults = defaults,
                                      .diagnosticsSwitch = diagnostics,
                                      .recorders = [&] { return std::vector<StreamDiagnosticsSection::Recorded>{{"", &recorder}}; }});
    StreamDiagnosticsTimelineView timeline(section);
    ASSERT_TRUE(timeline.panel());
    EXPECT_FALSE(timeline.emptyNote());
    EXPECT_TRUE(timeline.groups().empty());
    ASSERT_FALSE(timeline.panel()->lines().isEmpty());
    // Nothing was recorded, yet the line is drawn with a zero count.
    EXPECT_TRUE(timeline.panel()->lines().contains("Observed presentations 0 (not measured by this program)"));
}

}  // namespace
}  // namespace velkora::testing
