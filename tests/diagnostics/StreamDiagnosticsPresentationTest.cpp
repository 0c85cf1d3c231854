#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diagnostics/StreamDiagnosticsPresentation.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"

namespace velkora {
namespace {

using Comparison = StreamVerdictEvidence::Comparison;

TEST(StreamDiagnosticsPresentation, FormatsNumbersByWhatTheyMeasure) {
    struct Case {
        std::string metric;
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"sender.encode_ms", 99.96, "100.0 ms"},
        {"sender.encode_ms", 100, "100 ms"},
        {"sender.encode_ms", 2500.4, "2500 ms"},
        {"sender.encode_ms", std::nan(""), "nan ms"},
        {"derived.encoder_busy_share", 0.25, "25%"},
        {"derived.source_refresh_hz", 29.96, "30.0/s"},
        {"sender.submit_interval_ms", 59.5, "59.5/s"},
        {"sender.capture.complete", 40, "40.0/s"},
        {"receiver.presentation.enqueued", 12.34, "12.3/s"},
        {"receiver.arrival_interval_ms.p50", 16.65, "16.6 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatEvidenceValue(c.metric, c.value), c.text) << c.metric << " " << c.value;
}

TEST(StreamDiagnosticsPresentation, VerdictLinesNameTheCauseAndEachItemOfEvidence) {
    StreamDiagnosticsVerdict bare;
    bare.cause = StreamBottleneckCause::noBottleneckEvident;
    bare.confidence = StreamVerdictConfidence::medium;
    EXPECT_EQ(verdictLines(bare), std::vector<std::string>{"No bottleneck evident \u2014 confidence medium"});

    StreamDiagnosticsVerdict verdict;
    verdict.cause = StreamBottleneckCause::encoderOverloaded;
    verdict.confidence = StreamVerdictConfidence::low;
    verdict.reason = StreamVerdictReason::conflictingEvidence;
    verdict.frameBudgetMs = 1000.0 / 60;
    verdict.evidence = {{"derived.encoder_busy_share", 0.5, Comparison::atLeast, 0.25, true, true},
                        {"sender.send_ms", 150, Comparison::below, 33.3, false, false}};
    verdict.alternatives = {StreamBottleneckCause::networkDeliveryLimited, StreamBottleneckCause::receiverDecoderOverloaded};
    EXPECT_EQ(verdictLines(verdict), (std::vector<std::string>{
                                         "Sender encoder queue saturated \u2014 confidence low",
                                         "More than one cause has equally strong evidence.",
                                         "Frame budget 16.7 ms",
                                         "derived.encoder_busy_share = 50% (>= 25%: met) [peer]",
                                         "sender.send_ms = 150 ms (< 33.3 ms: not met)",
                                         "Also qualified: networkDeliveryLimited, receiverDecoderOverloaded",
                                     }));
}

StreamDiagnosticsStageSummary summary(DiagnosticsStage stage, int64_t count) {
    StreamDiagnosticsStageSummary s;
    s.id = StreamDiagnosticsMetricDefinition::forStage(stage).id;
    s.count = count;
    s.ratePerSecond = 59.96;
    s.p50 = 16.6;
    s.p95 = 99.96;
    s.p99 = 100;
    s.max = 2500.4;
    return s;
}

TEST(StreamDiagnosticsPresentation, StageRowsShowOnlyThisSidesSampledStagesWithTheirGaps) {
    StreamDiagnosticsSnapshot s;
    s.side = StreamDiagnosticsSide::sender;
    auto capture = summary(DiagnosticsStage::captureInterval, 120);
    capture.gapsOver100ms = 2;
    capture.gapsOver250ms = 0;
    capture.gapsOver500ms = 0;
    auto submit = summary(DiagnosticsStage::submitInterval, 100);
    submit.gapsOver100ms = submit.gapsOver250ms = submit.gapsOver500ms = 0;
    auto encode = summary(DiagnosticsStage::encode, 100);  // not an interval stage: gap counts mean nothing
    encode.gapsOver100ms = encode.gapsOver250ms = encode.gapsOver500ms = 4;
    s.stages = {summary(DiagnosticsStage::decode, 50), encode, submit, capture, summary(DiagnosticsStage::send, 0)};

    const auto rows = stageRows(s);
    ASSERT_EQ(rows.size(), 3u) << "the receiver's decode and an empty send get none";
    EXPECT_EQ(rows[0], (StreamDiagnosticsRow{"sender.capture.complete_interval_ms", "Capture, complete frames (interval)", "120",
                                             "60.0/s", "16.6", "100.0", "100", "2500", "gaps >100/250/500 ms: 2/0/0"}));
    EXPECT_EQ(rows[0].figures(), "120 \u00b7 60.0/s \u00b7 16.6 / 100.0 / 100 / 2500");
    EXPECT_EQ(rows[1].id, "sender.encode_ms");
    EXPECT_FALSE(rows[1].note);
    EXPECT_EQ(rows[2].id, "sender.submit_interval_ms");
    EXPECT_FALSE(rows[2].note) << "no gaps";
}

void set(StreamDiagnosticsSnapshot& s, DiagnosticsCounter counter, int64_t value) {
    s.counters[StreamDiagnosticsMetricDefinition::forCounter(counter).id] = value;
}

TEST(StreamDiagnosticsPresentation, CounterLinesFollowTheSideAndTheDisplayMode) {
    using C = DiagnosticsCounter;
    StreamDiagnosticsSnapshot receiver;
    receiver.side = StreamDiagnosticsSide::receiver;
    receiver.windowSeconds = 0;  // as a millisecond
    set(receiver, C::arrivalFrames, 3);
    set(receiver, C::arrivalBytes, 125);
    EXPECT_EQ(counterLines(receiver), (std::vector<std::string>{
                                          "Arrived 3, 1.00 Mbit/s payload",
                                          "Enqueued for presentation 0, stale discarded 0, layer flushes 0",
                                          "Observed presentations 0 (not measured by this program)",
                                          "Freezes (no new picture for 250 ms while the sender's changed) 0",
                                      }));

    StreamDiagnosticsSnapshot sender;
    sender.side = StreamDiagnosticsSide::sender;
    sender.windowSeconds = 5;
    set(sender, C::captureComplete, 290);
    set(sender, C::submitDropReplay, 1);
    set(sender, C::submitReconnectReplay, 2);
    set(sender, C::sendBytes, 6'250'000);
    auto lines = counterLines(sender);
    ASSERT_EQ(lines.size(), 4u) << "no composites, no Window view line";
    EXPECT_EQ(lines[0], "Capture: complete 290, idle 0, other 0");
    EXPECT_EQ(lines[2], "Submitted: source-unique 0, duplicate 0, unknown 0; replays 3");
    EXPECT_EQ(lines[3], "Encoded 0 (stale 0, failed 0, keyframes 0); sent 0, 10.00 Mbit/s payload");

    sender.context.displayMode = DiagnosticsDisplayMode::window;
    set(sender, C::windowComposites, 4);
    lines = counterLines(sender);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Capture: n/a in Window view (see the composites below)");
    EXPECT_EQ(lines[2], "Submitted: source-unique n/a, duplicate n/a (Window view composites carry no capture PTS), unknown 0; replays 3");
    EXPECT_EQ(lines[4], "Window view: composites 4, static resends 0");
}

TEST(StreamDiagnosticsPresentation, TheResourceLineHasOnlyWhatIsKnown) {
    EXPECT_FALSE(resourceLine(std::nullopt));
    StreamDiagnosticsResourceSample sample;
    sample.thermalState = DiagnosticsThermalState::nominal;
    EXPECT_EQ(resourceLine(sample), "thermal nominal");
    sample.processCPUPercent = 142.4;
    sample.memoryFootprintMB = 88.6;
    sample.lowPowerMode = true;
    sample.batteryState = DiagnosticsBatteryState::charging;
    EXPECT_EQ(resourceLine(sample), "CPU 142% of a core, memory 89 MB, thermal nominal, power saver, battery charging");
}

TEST(StreamDiagnosticsPresentation, TheHeaderSaysHowLongTheWindowIsAndWhetherItIsOpen) {
    StreamDiagnosticsSnapshot s;
    s.windowSeconds = 0.7;
    s.windowIsPartial = true;
    EXPECT_EQ(panelHeader(s), "Last 0.7 s (partial window)");
    s.windowSeconds = 5;
    s.windowIsPartial = false;
    EXPECT_EQ(panelHeader(s), "Last 5.0 s");
}

}  // namespace
}  // namespace velkora
