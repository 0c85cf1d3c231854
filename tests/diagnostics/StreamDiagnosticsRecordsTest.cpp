/*
 * Pins the identifiers and data formats of the diagnostics records: the order of the metric
 * dictionary, the JSON record of a snapshot, and the peer summary both as a compact wire message
 * and as a stored record. busySnapshot() drives a sender recorder with scripted times, and its
 * result feeds the round-trip, strict-decoding and sender-summary tests, so a change to its
 * numbers can move their expected values. A snapshot becomes a summary through makePeerSummary,
 * then wire JSON through encodePeerSummary, and decodePeerSummary reads that back for a given
 * side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "diagnostics/PeerSummaryFromSnapshot.h"
#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {
namespace {

using Side = StreamDiagnosticsSide;
using Definition = StreamDiagnosticsMetricDefinition;
using json = nlohmann::json;

TEST(StreamDiagnosticsDictionary, HoldsEveryMetricOnce) {
    const auto dictionary = Definition::dictionary();
    // The size and the chosen indices together fix the order: a metric inserted in the middle
    // shifts the entries after it and fails here even when its id is unique.
    ASSERT_EQ(dictionary.size(), 76u);
    EXPECT_EQ(dictionary[0].id, "sender.capture.complete_interval_ms");
    EXPECT_EQ(dictionary[18].id, "receiver.presentation.shown_age_ms");
    EXPECT_EQ(dictionary[19].id, "sender.capture.complete");
    EXPECT_EQ(dictionary[61].id, "receiver.presentation.freezes");
    EXPECT_EQ(dictionary[62].id, "sender.encode.pending");
    EXPECT_EQ(dictionary[69].id, "sender.window.readback_share");
    EXPECT_EQ(dictionary[75].id, "resource.battery_state");
    std::set<std::string> ids;
    std::set<std::string> sideless;
    for (const auto& definition : dictionary) {
        // insert() gives false in second for an id already in the set, so a duplicate is named in
        // the failure message.
        EXPECT_TRUE(ids.insert(definition.id).second) << definition.id;
        if (!definition.side) sideless.insert(definition.id);
    }
    // The sets are compared whole, so a metric that gains or loses a side fails here just as a new
    // one without a side does.
    EXPECT_EQ(sideless, (std::set<std::string>{"session.route_changes", "session.generation_resets",
                                               "session.colour_samples", "resource.process_cpu_percent",
                                               "resource.memory_footprint_mb", "resource.thermal_state",
                                               "resource.low_power_mode", "resource.battery_state"}));
    for (size_t i = 0; i < kDiagnosticsStageCount; ++i) {
        const auto& stage = Definition::forStage(DiagnosticsStage(i));
        EXPECT_EQ(stage.unit, "ms");
        EXPECT_TRUE(stage.id.ends_with("_ms")) << stage.id;
    }
    // Raw 19 is one past the last stage and gives an empty optional instead of an invalid enum
    // value. Raw 15 must go on meaning rtt, so a stage inserted before it fails here.
    EXPECT_FALSE(diagnosticsStageFromRaw(19));
    EXPECT_EQ(diagnosticsStageFromRaw(15), DiagnosticsStage::rtt);
    EXPECT_EQ(Definition::sessionMetrics()[0].caveat,
              "Control-channel jitter, not video arrival jitter. A session value, not a window value; reported only "
              "after 8 RTT samples (one per receiver ping, about every 2 s).");
}

// Builds a sender snapshot with its optional parts filled: context, peer summary, adaptive
// decision and window sequence. The session starts at 0 and the snapshot is taken at 5000 ms,
// which completes the first 5 s window; calls run in rising time order.
StreamDiagnosticsSnapshot busySnapshot() {
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(Side::sender, on, 0);
    // Ten frames, 16 ms apart, from 100 to 244 ms. Ten submissions leave nine intervals between
    // them, which the submit rate in the sender-summary test relies on.
    for (int i = 0; i < 10; ++i) {
        const double at = 100.0 + i * 16;
        recorder.recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::complete, at);
        // The two middle times are in seconds (at / 1000, lasting 0.004 s), while the last
        // argument stays in milliseconds like the other calls.
        recorder.recordSubmission(1, StreamDiagnosticsRecorder::SubmissionKind::live, at / 1000, at / 1000 + 0.004, 1, at);
        // The output comes 6 ms after the capture time for all ten frames, so the encode p95 is
        // exactly 6.
        recorder.recordEncodeOutput(at, StreamDiagnosticsRecorder::EncodeOutcome::success, 5000, i == 0, at + 6);
    }
    StreamDiagnosticsContext context;
    context.displayMode = DiagnosticsDisplayMode::mirror;
    context.codec = DiagnosticsCodec::h264;
    context.targetFPS = 60;
    context.sourceRefreshHz = 59.94;
    context.encoderInFlightLimit = 2;
    context.route = DiagnosticsRouteClass::lan;
    context.networkProtocol = DiagnosticsNetworkProtocol::quic;
    context.pathExpensive = false;
    recorder.updateContext(context, 300);
    StreamDiagnosticsPeerSummary peer;
    // The peer is the opposite side of the recorder, which is a sender.
    peer.side = Side::receiver;
    peer.arrivalFPS = 59.5;
    peer.windowSeriesID = 1234;
    recorder.setPeerSummary(peer, 400);
    StreamDiagnosticsAdaptiveDecision decision;
    decision.fps = 30;
    recorder.recordAdaptiveDecision(decision);
    return recorder.snapshot(5000);
}

TEST(StreamDiagnosticsSnapshot, JSONRoundTrips) {
    const auto full = busySnapshot();
    // Without this check the round trip could pass on a snapshot that lacks the optional parts and
    // so prove nothing about them.
    ASSERT_TRUE(full.peer && full.adaptiveDecisions && full.windowSequence);
    // Going through dump() and parse() covers the number formatting as well. A refused decode
    // gives an empty optional, which is unequal to any snapshot.
    EXPECT_EQ(StreamDiagnosticsSnapshot::fromJSON(json::parse(full.toJSON().dump())), full);

    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder bare(Side::receiver, on, 0);
    const auto empty = bare.snapshot(2000);
    const auto encoded = empty.toJSON();
    // Absent values leave their key out altogether; they are not written as null.
    for (const char* absent : {"adaptiveDecisions", "peer", "rttJitterMs", "windowSequence", "peerWindowSequenceAtStart"})
        EXPECT_FALSE(encoded.contains(absent)) << absent;
    EXPECT_EQ(StreamDiagnosticsSnapshot::fromJSON(json::parse(encoded.dump())), empty);

    // Non-finite figures travel as strings.
    auto odd = empty;
    // JSON has no infinity, and the library would dump it as null, losing the figure. One value
    // sits at the top level and one inside a stage, so both writers are covered. NaN could not be
    // checked this way, as it does not equal itself.
    odd.rttJitterMs = INFINITY;
    odd.stages[0].max = -INFINITY;
    EXPECT_EQ(odd.toJSON()["rttJitterMs"], "inf");
    EXPECT_EQ(StreamDiagnosticsSnapshot::fromJSON(json::parse(odd.toJSON().dump())), odd);
}

// Decoding does not coerce: text is not taken for a number, 1 is not taken for true, 1.5 is not
// cut to a counter, and an unknown enum name refuses the whole snapshot, even when it is nested in
// the peer or a decision.
TEST(StreamDiagnosticsSnapshot, DecodingIsStrict) {
    const auto good = json::parse(busySnapshot().toJSON().dump());
    const struct {
        const char* name;
        std::function<void(json&)> spoil;
    } cases[] = {
        {"unknown route", [](json& j) { j["context"]["route"] = "wifi"; }},
        {"unknown side", [](json& j) { j["side"] = "both"; }},
        {"missing stages", [](json& j) { j.erase("stages"); }},
        {"stage count as text", [](json& j) { j["stages"][0]["count"] = "3"; }},
        {"fractional counter", [](json& j) { j["counters"]["sender.capture.idle"] = 1.5; }},
        {"partial flag as number", [](json& j) { j["windowIsPartial"] = 1; }},
        {"peer without side", [](json& j) { j["peer"].erase("side"); }},
        {"decision with a bad action", [](json& j) { j["adaptiveDecisions"][0]["action"] = "jump"; }},
        {"negative sequence", [](json& j) { j["windowSequence"] = -1; }},
        {"gauge without samples", [](json& j) { j["gauges"][2].erase("samples"); }},
        {"not an object", [](json& j) { j = json::array(); }},
    };
    for (const auto& c : cases) {
        // Spoils a fresh copy for each case, so a refusal can come only from that case's own
        // change.
        auto spoiled = good;
        c.spoil(spoiled);
        EXPECT_FALSE(StreamDiagnosticsSnapshot::fromJSON(spoiled)) << c.name;
    }
    // A missing counter is the tolerated gap: it reads as 0 and the snapshot still decodes,
    // whereas a missing stage list or a gauge without samples is refused.
    auto missingCounter = good;
    missingCounter["counters"].erase("sender.capture.idle");
    const auto decoded = StreamDiagnosticsSnapshot::fromJSON(missingCounter);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->counterValue(DiagnosticsCounter::captureIdle), 0);
}

TEST(StreamDiagnosticsPeerSummary, SenderSummaryOfASnapshot) {
    const auto summary = makePeerSummary(busySnapshot());
    EXPECT_EQ(summary.side, Side::sender);
    // The first completed window has number 1, not 0.
    EXPECT_EQ(summary.windowSequence, 1);
    EXPECT_EQ(summary.targetFPS, 60);
    EXPECT_EQ(summary.captureCompleteFPS, 2);  // 10 complete callbacks over 5 s
    EXPECT_EQ(summary.captureIdleShare, 0);
    EXPECT_EQ(summary.sourceRefreshHz, 59.94);
    // The submit rate counts intervals, not frames: ten submissions make nine intervals, and 9 / 5
    // s = 1.8. The capture rate above counts callbacks, so the same ten frames give 2.
    EXPECT_EQ(summary.submitFPS, 9.0 / 5);
    EXPECT_EQ(summary.encodeP95Ms, 6);
    EXPECT_FALSE(summary.sendP95Ms);
    EXPECT_FALSE(summary.encoderBusyShare);  // nothing admitted
    EXPECT_FALSE(summary.composeFPS);
    EXPECT_FALSE(summary.arrivalFPS);
    // The exact text pins the short keys, their order and the rounding: 59.94 is sent as 59.9.
    // Absent figures have no key, and the side is not sent.
    EXPECT_EQ(encodePeerSummary(summary).dump(),
              R"({"v":1,"wseq":1.0,"tgt":60.0,"capU":2.0,"idle":0.0,"hz":59.9,"sub":1.8,"enc95":6.0})");

    // With no callbacks and no stages there is nothing to rate, so both figures are absent rather
    // than 0.
    StreamDiagnosticsSnapshot quiet;
    quiet.stages.clear();
    EXPECT_FALSE(makePeerSummary(quiet).captureCompleteFPS);
    EXPECT_FALSE(makePeerSummary(quiet).submitFPS);
    // Once callbacks exist the figures appear: the zero-length window gives a rate of 0 instead of
    // a division by zero, and the idle share is 4 / 4 = 1.
    quiet.counters["sender.capture.idle"] = 4;  // callbacks in a window of no length
    EXPECT_EQ(makePeerSummary(quiet).captureCompleteFPS, 0);
    EXPECT_EQ(makePeerSummary(quiet).captureIdleShare, 1);
}

TEST(StreamDiagnosticsPeerSummary, ReceiverSummaryOfASnapshot) {
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(Side::receiver, on, 0);
    recorder.addCount(DiagnosticsCounter::frameIDUnreadable, 3, 10);
    recorder.recordFrameArrival(100, std::nullopt, std::nullopt, 100);
    // Arrives 300 ms after the first frame, which makes the one gap over 250 ms. The arrival rate
    // counts frames, so it is 2 / 5 and not 1 / 5.
    recorder.recordFrameArrival(100, std::nullopt, std::nullopt, 400);
    recorder.recordRTT(12, 500);
    const auto snapshot = recorder.snapshot(5000);
    const auto summary = makePeerSummary(snapshot);
    EXPECT_EQ(summary.windowSeriesID, double(*snapshot.windowSeriesID));
    EXPECT_EQ(summary.arrivalFPS, 2.0 / 5);
    EXPECT_EQ(summary.enqueueFPS, 0);
    EXPECT_EQ(summary.arrivalGapsOver250ms, 1);
    // A count of 0 is still reported, while a percentile without samples is absent. A reader can
    // thus tell "nothing decoded" from "not known".
    EXPECT_EQ(summary.decodeSamples, 0);
    EXPECT_FALSE(summary.decodeP95Ms);
    EXPECT_EQ(summary.rttMs, 12);
    EXPECT_EQ(summary.frameIDUnreadable, 3);
    EXPECT_EQ(summary.frameIDUnexamined, 0);
    EXPECT_FALSE(summary.frameIDUniqueFPS || summary.frameIDDuplicates || summary.frameIDMissing ||
                 summary.frameIDIntervalP95Ms);
    EXPECT_FALSE(summary.targetFPS || summary.submitFPS);
    const auto wire = encodePeerSummary(summary);
    EXPECT_FALSE(wire.contains("fidU") || wire.contains("tgt"));
    const auto parsed = json::parse(wire.dump());
    EXPECT_EQ(decodePeerSummary(&parsed, Side::receiver)->rttMs, 12);

    // Differs from the sender's capture rate, which is absent when its window holds no callbacks.
    StreamDiagnosticsSnapshot empty;
    empty.side = Side::receiver;
    EXPECT_EQ(makePeerSummary(empty).arrivalFPS, 0);  // a window of no length still says 0 frames a second
}

// Rounding takes halves away from zero: 0.25 becomes 0.3 and -2.25 becomes -2.3. Both are exact in
// binary, so they are true ties. Values above a million are cut to a million, and non-finite ones
// are dropped.
TEST(StreamDiagnosticsPeerSummary, WireValuesAreClampedToOneDecimal) {
    const struct {
        double value;
        std::optional<double> sent;
    } cases[] = {{0.25, 0.3}, {0.04, 0.0}, {12.345, 12.3}, {-2.25, -2.3}, {5'000'000, 1'000'000},
                 {INFINITY, std::nullopt}, {NAN, std::nullopt}};
    for (const auto& [value, sent] : cases) {
        StreamDiagnosticsPeerSummary summary;
        summary.encoderBusyShare = value;
        const auto wire = encodePeerSummary(summary);
        if (sent) EXPECT_EQ(wire.at("busy").get<double>(), *sent) << value;
        else EXPECT_FALSE(wire.contains("busy")) << value;
    }
    StreamDiagnosticsSnapshot sequenced;
    sequenced.windowSequence = 2'500'000;
    // The sequence number passes through the same clamp, so 2,500,000 goes out as 1,000,000.
    EXPECT_EQ(encodePeerSummary(makePeerSummary(sequenced)).at("wseq"), 1'000'000.0);
    EXPECT_EQ(encodePeerSummary(StreamDiagnosticsPeerSummary{}).dump(), R"({"v":1})");
}

// The version must be a JSON number equal to 1, so 1.0 passes but "1", true and 1.5 do not.
// Negative figures are raised to 0 and large ones cut to a million. A figure of the wrong type is
// dropped alone, and the rest of the summary stays.
TEST(StreamDiagnosticsPeerSummary, ReaderTakesOnlyAVersionOneSummaryOfItsSide) {
    const struct {
        const char* text;
        Side side;
        std::optional<double> enc95;  // what the sender's encode figure reads; none: no summary
        std::optional<double> wseq;
    } cases[] = {
        {R"({"v":1})", Side::sender, std::nullopt, std::nullopt},
        {R"({"v":1.0,"enc95":4.5})", Side::sender, 4.5, std::nullopt},
        {R"({"v":"1","enc95":4.5})", Side::sender, std::nullopt, std::nullopt},
        {R"({"v":true,"enc95":4.5})", Side::sender, std::nullopt, std::nullopt},
        {R"({"v":2,"enc95":4.5})", Side::sender, std::nullopt, std::nullopt},
        {R"({"v":1.5,"enc95":4.5})", Side::sender, std::nullopt, std::nullopt},
        {R"({"enc95":4.5})", Side::sender, std::nullopt, std::nullopt},
        {R"({"v":1,"enc95":-3,"wseq":1})", Side::sender, 0, 1},
        {R"({"v":1,"enc95":2000000,"wseq":1})", Side::sender, 1'000'000, 1},
        {R"({"v":1,"enc95":true,"wseq":1})", Side::sender, std::nullopt, 1},
        {R"({"v":1,"enc95":"12","wseq":1})", Side::sender, std::nullopt, 1},
        {R"({"v":1,"wid":5,"wseq":9,"arrFps":60})", Side::sender, std::nullopt, 9},
        {R"({"v":1,"wid":5,"arrFps":60})", Side::sender, std::nullopt, std::nullopt},
        {R"([1,2])", Side::sender, std::nullopt, std::nullopt},
        {R"("diag")", Side::receiver, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = json::parse(c.text);
        const auto summary = decodePeerSummary(&value, c.side);
        // The optionals are tested for presence, not value, so an encode figure of 0 still expects
        // a summary. A message with no usable figure for the asked side, such as a bare version,
        // gives none.
        const bool expected = c.enc95 || c.wseq;
        ASSERT_EQ(summary.has_value(), expected) << c.text;
        if (!summary) continue;
        EXPECT_EQ(summary->encodeP95Ms, c.enc95) << c.text;
        EXPECT_EQ(summary->windowSequence, c.wseq) << c.text;
        // arrFps belongs to the receiver, so it is ignored when the message is read as a sender's.
        EXPECT_FALSE(summary->arrivalFPS) << c.text;
    }
    EXPECT_FALSE(decodePeerSummary(nullptr, Side::sender));
}

// The stored record uses full field names and includes the side, unlike the wire form, whose
// reader is told the side by its caller.
TEST(StreamDiagnosticsPeerSummary, RecordJSONRoundTrips) {
    StreamDiagnosticsPeerSummary summary;
    summary.side = Side::receiver;
    summary.rttMs = 3.5;
    summary.frameIDIntervalP95Ms = 16;
    const auto encoded = summary.toJSON();
    EXPECT_EQ(encoded.dump(), R"({"side":"receiver","rttMs":3.5,"frameIDIntervalP95Ms":16.0})");
    EXPECT_EQ(StreamDiagnosticsPeerSummary::fromJSON(json::parse(encoded.dump())), summary);
    EXPECT_FALSE(StreamDiagnosticsPeerSummary::fromJSON(json::parse(R"({"rttMs":3})")));
    // One figure of the wrong type refuses the whole record here, where the wire reader would drop
    // just that figure.
    EXPECT_FALSE(StreamDiagnosticsPeerSummary::fromJSON(json::parse(R"({"side":"receiver","rttMs":"3"})")));
}

}  // namespace
}  // namespace velkora
