/*
 * Builds display strings from a snapshot, a verdict or a resource sample and keeps no state
 * between calls, so the calls can come in any order. stageRows joins displayLabel with the number
 * formats for each measured stage; verdictLines does the same for cause, reason and evidence;
 * counterLines picks one of two line builders by the snapshot's side. Figures with decimals pass
 * through format, while counters are looked up in the snapshot and printed whole. Sides and metric
 * ids come from StreamDiagnosticsMetricDefinition, so a row or a unit depends on that table as
 * well as on the texts here.
 */
#include "diagnostics/StreamDiagnosticsPresentation.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "diagnostics/StreamDiagnosticsSnapshot.h"

namespace velkora {

namespace {

// The attribute makes the compiler check the arguments against the pattern: parameter 1 is the
// pattern, the values start at parameter 2. It applies to literal patterns, so keep them literal
// at the call.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    std::array<char, 512> buffer{};
    va_list arguments;
    va_start(arguments, pattern);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), pattern, arguments);
    va_end(arguments);
    // A negative result is an encoding error and gives an empty string; casting it to size_t below
    // would turn it into a huge length.
    if (written < 0) return {};
    // vsnprintf returns the length the full text would have had, not what it stored. A 600
    // character result therefore reads back as the 511 characters that fit before the terminator.
    return std::string(buffer.data(), std::min(size_t(written), buffer.size() - 1));
}

bool endsWith(const std::string& text, std::string_view suffix) {
    // The size test must come first: for a text shorter than the suffix the subtraction would wrap
    // around and compare would throw out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Prints the count of the snapshot's window, not the total of the session.
std::string count(const StreamDiagnosticsSnapshot& snapshot, DiagnosticsCounter counter) {
    return std::to_string(snapshot.counterValue(counter));
}

// ", 1.23 Mbit/s payload" for a byte counter over the window (at least a millisecond long).
std::string megabits(const StreamDiagnosticsSnapshot& snapshot, DiagnosticsCounter bytes) {
    // Bytes to bits, per second, then to millions: 2,500,000 bytes in 5 s are 20,000,000 bits, so
    // 4.00 Mbit/s. The floor on the duration keeps the division finite for a window that has only
    // just opened.
    const double rate = double(snapshot.counterValue(bytes)) * 8 / std::max(snapshot.windowSeconds, 0.001) / 1'000'000;
    return ", " + format("%.2f", rate) + " Mbit/s payload";
}

std::vector<std::string> receiverCounterLines(const StreamDiagnosticsSnapshot& s) {
    using C = DiagnosticsCounter;
    // These lines appear even when their counters are zero, so the panel keeps the same four lines
    // from window to window.
    return {"Arrived " + count(s, C::arrivalFrames) + megabits(s, C::arrivalBytes),
            "Enqueued for presentation " + count(s, C::presentationEnqueued) + ", stale discarded " +
                count(s, C::presentationStaleDiscarded) + ", layer flushes " + count(s, C::presentationLayerFlushes),
            "Observed presentations " + count(s, C::presentationObserved) + " (not measured by this program)",
            "Freezes (no new picture for 250 ms while the sender's changed) " + count(s, C::presentationFreezes)};
}

// In Window view the capture line and the source-unique and duplicate figures read n/a instead of
// 0, since a zero would look like a measurement.
std::vector<std::string> senderCounterLines(const StreamDiagnosticsSnapshot& s) {
    using C = DiagnosticsCounter;
    // The display mode comes from the context, which the recorder fills in as it stands when the
    // snapshot is made, while the counters belong to the snapshot's window. The two can disagree
    // just after the mode changes.
    const bool windowView = s.context.displayMode == DiagnosticsDisplayMode::window;
    std::vector<std::string> lines;
    lines.push_back(windowView ? "Capture: n/a in Window view (see the composites below)"
                               : "Capture: complete " + count(s, C::captureComplete) + ", idle " + count(s, C::captureIdle) +
                                     ", other " + count(s, C::captureOtherStatus));
    lines.push_back("Admission: admitted " + count(s, C::admissionAdmitted) + ", held by rate limit " +
                    count(s, C::admissionHeldRateLimit) + ", encoder busy " + count(s, C::admissionHeldEncoderBusy) +
                    ", send backpressure " + count(s, C::admissionDroppedPendingSends) + ", held released " +
                    count(s, C::admissionHeldRetry));
    // Both kinds of replay are added as numbers before the text is made; joining two count()
    // results would put their digits side by side.
    const std::string replays = std::to_string(s.counterValue(C::submitDropReplay) + s.counterValue(C::submitReconnectReplay));
    // The inner parentheses are needed: they close the choice between the two texts, so that the
    // replays are appended to whichever was chosen.
    lines.push_back((windowView ? "Submitted: source-unique n/a, duplicate n/a (Window view composites carry no capture PTS), unknown " +
                                      count(s, C::submitUniquenessUnknown)
                                : "Submitted: source-unique " + count(s, C::submitSourceUnique) + ", duplicate " +
                                      count(s, C::submitDuplicate) + ", unknown " + count(s, C::submitUniquenessUnknown)) +
                    "; replays " + replays);
    // The stale outputs are part of the encoded count, while the failed ones are not: with 100
    // encoded, 3 stale and 2 failed, the encoder returned 102 times.
    lines.push_back("Encoded " + count(s, C::encodeCompleted) + " (stale " + count(s, C::encodeStaleDiscarded) + ", failed " +
                    count(s, C::encodeFailed) + ", keyframes " + count(s, C::encodeKeyframes) + "); sent " +
                    count(s, C::sendCompleted) + megabits(s, C::sendBytes));
    // Tests the counter and not the display mode, so composites made earlier in the window still
    // show after the view has changed, and a window without any adds no line.
    if (s.counterValue(C::windowComposites) >= 1)
        lines.push_back("Window view: composites " + count(s, C::windowComposites) + ", static resends " +
                        count(s, C::windowStaticResends));
    return lines;
}

// Compares the metric with the id of each counter in turn. A new counter is covered as soon as it
// lies below kDiagnosticsCounterCount and has a definition.
bool isCounterMetric(const std::string& metric) {
    for (size_t i = 0; i < kDiagnosticsCounterCount; ++i)
        if (StreamDiagnosticsMetricDefinition::forCounter(DiagnosticsCounter(i)).id == metric) return true;
    return false;
}

}  // namespace

// The order and the separators must match kStageColumnCaption, which serves as the heading for
// these figures.
std::string StreamDiagnosticsRow::figures() const {
    return count + " \u00b7 " + rate + " \u00b7 " + p50 + " / " + p95 + " / " + p99 + " / " + max;
}

std::string displayLabel(DiagnosticsStage stage) {
    // There is no default case, so a compiler with switch warnings on can point out a stage that
    // was added without a label. A value outside the enumeration falls through to the empty
    // string.
    switch (stage) {
        case DiagnosticsStage::captureInterval: return "Capture, complete frames (interval)";
        case DiagnosticsStage::sourceAgeAtSubmit: return "Source age at encoder submit";
        case DiagnosticsStage::encode: return "Encode (submit to output)";
        case DiagnosticsStage::submitInterval: return "Encoder submissions (interval)";
        case DiagnosticsStage::send: return "Send (handed to transport to completion)";
        case DiagnosticsStage::compose: return "Window view compose";
        case DiagnosticsStage::composeInterval: return "Window view composites (interval)";
        case DiagnosticsStage::restartSubmitGap: return "Restart: last to first submission";
        case DiagnosticsStage::arrivalInterval: return "Frame arrivals (interval)";
        case DiagnosticsStage::wireSubmitToSend: return "Submit to send, sender clock (overlay \"encode\")";
        case DiagnosticsStage::mappedSubmitToReceive: return "Submit to receive, mapped clock (overlay \"latency\")";
        case DiagnosticsStage::decode: return "Decode (every frame)";
        case DiagnosticsStage::presenterQueueAge: return "Picture hand-over to the window (age)";
        case DiagnosticsStage::presentationEnqueueInterval: return "Enqueued for presentation (interval)";
        case DiagnosticsStage::observedSubmitToGlass: return "Submit to glass (not measured by this program)";
        case DiagnosticsStage::rtt: return "Control round trip (wall clock)";
        case DiagnosticsStage::restartArrivalGap: return "Restart: last to first arrival";
        case DiagnosticsStage::frameIDUniqueInterval: return "Lab fixture, new frame IDs (interval)";
        case DiagnosticsStage::presentationShownAge: return "Shown picture's age, mapped clock";
    }
    return {};
}

// Gives the headline that verdictLines puts first; a cause without a case here would leave that
// line with nothing before its dash.
std::string displayTitle(StreamBottleneckCause cause) {
    switch (cause) {
        case StreamBottleneckCause::senderCaptureLimited: return "Sender capture is delivering fewer frames than expected";
        case StreamBottleneckCause::sourceRefreshLimited: return "Source only updates at its display refresh";
        case StreamBottleneckCause::windowCompositionLimited: return "Window view composition is the bottleneck";
        case StreamBottleneckCause::encoderOverloaded: return "Sender encoder queue saturated";
        case StreamBottleneckCause::networkDeliveryLimited: return "Network delivery or send backpressure";
        case StreamBottleneckCause::receiverDecoderOverloaded: return "Receiver decode time high";
        case StreamBottleneckCause::presentationSchedulingLimited: return "Presentation queue age growing";
        case StreamBottleneckCause::noBottleneckEvident: return "No bottleneck evident";
        case StreamBottleneckCause::unknownInsufficientData: return "Unclassified: not enough data";
    }
    return {};
}

// The limits of 2 s and 30 samples are written into the sentences and not read from constants, so
// they have to be kept in step by hand with the rules that choose the reason.
std::string displayText(StreamVerdictReason reason) {
    switch (reason) {
        case StreamVerdictReason::windowTooShort: return "The measurement window is shorter than 2 s.";
        case StreamVerdictReason::noTargetFrameRate:
            return "No target frame rate is known here. Turn diagnostics on on the sending computer as well.";
        case StreamVerdictReason::tooFewSamples: return "Fewer than 30 samples in the window.";
        case StreamVerdictReason::sourceIdle:
            return "The source is idle: nothing changed on screen, so there is no cadence to judge.";
        case StreamVerdictReason::conflictingEvidence: return "More than one cause has equally strong evidence.";
        case StreamVerdictReason::peerMissing:
            return "Nothing from the other device (diagnostics off there, or an older build): only this end was checked.";
        case StreamVerdictReason::sourceDemandUnknown:
            return "Capture delivered fewer frames than expected, but nothing shows the content changed faster: the "
                   "source may simply be slower (a 30 fps video, for example).";
    }
    return {};
}

// The choice is made before rounding: 99.96 still takes one decimal and prints as "100.0", while
// 100 prints as "100".
std::string formatMilliseconds(double value) { return value >= 100 ? format("%.0f", value) : format("%.1f", value); }

std::string formatEvidenceValue(const std::string& metric, double value) {
    // Shares are held as fractions of one: 0.256 becomes "26%".
    if (endsWith(metric, "_share")) return format("%.0f%%", value * 100);
    if (endsWith(metric, "_fps") || endsWith(metric, "_hz")) return format("%.1f/s", value);
    // These ids do not end in _fps or _hz, yet their evidence figures are rates. The test must
    // stay ahead of the last line, which would print them as milliseconds.
    if (metric == "sender.submit_interval_ms" || isCounterMetric(metric)) return format("%.1f/s", value);
    return formatMilliseconds(value) + " ms";
}

std::string panelHeader(const StreamDiagnosticsSnapshot& snapshot) {
    // The duration is the measured one, so a window that closed late shows its real length.
    return format("Last %.1f s", snapshot.windowSeconds) + (snapshot.windowIsPartial ? " (partial window)" : "");
}

std::vector<StreamDiagnosticsRow> stageRows(const StreamDiagnosticsSnapshot& snapshot) {
    std::vector<StreamDiagnosticsRow> rows;
    for (size_t i = 0; i < kDiagnosticsStageCount; ++i) {
        const auto stage = DiagnosticsStage(i);
        // The side comes from the metric's definition, because a snapshot made by the recorder
        // holds summaries for the stages of both sides.
        if (StreamDiagnosticsMetricDefinition::forStage(stage).side != snapshot.side) continue;
        const StreamDiagnosticsStageSummary* summary = snapshot.stageSummary(stage);
        // The lookup may find nothing, so the pointer is tested before it is read. Stages without
        // samples are left out, since their percentiles are only placeholder zeros.
        if (!summary || summary->count <= 0) continue;
        StreamDiagnosticsRow row{summary->id,
                                 displayLabel(stage),
                                 std::to_string(summary->count),
                                 format("%.1f/s", summary->ratePerSecond),
                                 formatMilliseconds(summary->p50),
                                 formatMilliseconds(summary->p95),
                                 formatMilliseconds(summary->p99),
                                 formatMilliseconds(summary->max),
                                 std::nullopt};
        // The three gap counts are optional and must be present before they are read. The sum
        // serves only to tell whether there was any gap; a stage without one keeps an empty note.
        if (isIntervalStage(stage) && summary->gapsOver100ms && summary->gapsOver250ms && summary->gapsOver500ms &&
            *summary->gapsOver100ms + *summary->gapsOver250ms + *summary->gapsOver500ms >= 1)
            row.note = "gaps >100/250/500 ms: " + std::to_string(*summary->gapsOver100ms) + "/" +
                       std::to_string(*summary->gapsOver250ms) + "/" + std::to_string(*summary->gapsOver500ms);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> verdictLines(const StreamDiagnosticsVerdict& verdict) {
    std::vector<std::string> lines;
    // The confidence is printed under its raw name, so it reads the same as wherever else rawValue
    // is used.
    lines.push_back(displayTitle(verdict.cause) + " \u2014 confidence " + std::string(rawValue(verdict.confidence)));
    if (verdict.reason) lines.push_back(displayText(*verdict.reason));
    if (verdict.frameBudgetMs) lines.push_back("Frame budget " + formatMilliseconds(*verdict.frameBudgetMs) + " ms");
    for (const auto& item : verdict.evidence) {
        // Shows the direction of the test that the evidence item declares: "<" for below, ">="
        // otherwise.
        const char* comparison = item.comparison == StreamVerdictEvidence::Comparison::below ? "<" : ">=";
        // Value and threshold are formatted under the same metric so that they share a unit. For a
        // metric ending in _fps with value 41.2, threshold 54 and a met below test the line ends
        // in "= 41.2/s (< 54.0/s: met)". The met flag is taken from the item and not worked out
        // again here.
        lines.push_back(item.metric + " = " + formatEvidenceValue(item.metric, item.value) + " (" + comparison + " " +
                        formatEvidenceValue(item.metric, item.threshold) + ": " + (item.met ? "met" : "not met") + ")" +
                        (item.fromPeer ? " [peer]" : ""));
    }
    // Left out when nothing else qualified. The separator goes before each name but the first, so
    // there is no trailing comma.
    if (!verdict.alternatives.empty()) {
        std::string line = "Also qualified: ";
        for (size_t i = 0; i < verdict.alternatives.size(); ++i)
            line += (i ? ", " : "") + std::string(rawValue(verdict.alternatives[i]));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> counterLines(const StreamDiagnosticsSnapshot& snapshot) {
    // Any side other than receiver gets the sender's lines.
    return snapshot.side == StreamDiagnosticsSide::receiver ? receiverCounterLines(snapshot) : senderCounterLines(snapshot);
}

// Missing measurements are skipped one by one, but the thermal state is added for every sample, so
// a sample never gives an empty line. No sample gives no line at all.
std::optional<std::string> resourceLine(const std::optional<StreamDiagnosticsResourceSample>& sample) {
    if (!sample) return std::nullopt;
    std::vector<std::string> parts;
    if (sample->processCPUPercent) parts.push_back(format("CPU %.0f%% of a core", *sample->processCPUPercent));
    if (sample->memoryFootprintMB) parts.push_back(format("memory %.0f MB", *sample->memoryFootprintMB));
    parts.push_back("thermal " + std::string(rawValue(sample->thermalState)));
    if (sample->lowPowerMode) parts.push_back("power saver");
    if (sample->batteryState) parts.push_back("battery " + std::string(rawValue(*sample->batteryState)));
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    return line;
}

}  // namespace velkora
