/*
 * Collects one trial's completed sender windows and the receiver summaries that belong to them.
 * Each call of ingest first decides on the sender window, then looks at the receiver summary it
 * carries, because that step compares the summary with the windows and sender spans just updated.
 * Breaks between windows are recorded as issues or counted as expected restarts; they do not stop
 * the collection.
 */
#include "perflab/PerformanceLabTrialCollector.h"

#include <algorithm>
#include <cmath>

#include "foundation/WireJSON.h"

namespace velkora {

nlohmann::ordered_json PerformanceLabReceiverObservation::toJSON() const {
    nlohmann::ordered_json out;
    out["offsetSeconds"] = offsetSeconds;
    out["summary"] = summary.toJSON();
    return out;
}

std::optional<PerformanceLabReceiverObservation> PerformanceLabReceiverObservation::fromJSON(const nlohmann::json& value) {
    auto offset = wire::readDouble(value, "offsetSeconds");
    const auto* summary = wire::member(value, "summary");
    if (!offset || !summary) return std::nullopt;
    auto decoded = StreamDiagnosticsPeerSummary::fromJSON(*summary);
    if (!decoded) return std::nullopt;
    return PerformanceLabReceiverObservation{*offset, std::move(*decoded)};
}

PerformanceLabTrialCollector PerformanceLabTrialCollector::armed(PerformanceLabScenario scenario, int64_t trialIndex,
                                                                 bool synthetic, double armedAtMs) {
    PerformanceLabTrialCollector collector;
    collector.scenario = std::move(scenario);
    collector.trialIndex = trialIndex;
    collector.synthetic = synthetic;
    collector.armedAtMs = armedAtMs;
    collector.lastProgressMs = armedAtMs;
    return collector;
}

// The same window may be passed again: its sequence keeps it from being added twice, but its
// receiver summary is looked at each time, since that may have changed.
void PerformanceLabTrialCollector::ingest(const std::optional<StreamDiagnosticsCompletedWindow>& window, double nowMs) {
    if (!window) return;
    const auto series = window->snapshot.windowSeriesID;
    const bool changed = senderSeriesSeen && series != lastSenderSeries;
    senderSeriesSeen = true;
    lastSenderSeries = series;
    if (!holdsAllWindows() && changed) {
        // Sequences are comparable only within a series. Without this reset, a new series' window
        // with the same number as the last one would be skipped as already seen.
        lastSequence.reset();
        lastWindowEnd.reset();
        if (!windows.empty()) senderSeriesChangePending = true;
    }
    if (!holdsAllWindows() && lastSequence != window->sequence) consider(*window, series, nowMs);
    if (holdsAllWindows() && !doneAtMs) doneAtMs = nowMs;
    lookAtSummary(window->snapshot.peer, series, window->peerUpdatedMs.value_or(nowMs));
}

void PerformanceLabTrialCollector::consider(const StreamDiagnosticsCompletedWindow& window,
                                            const std::optional<uint32_t>& series, double nowMs) {
    // A window that began before arming is not collected, only remembered, so that the first
    // collected window can tell whether it follows directly.
    if (window.startMs < armedAtMs) {
        lastWindowEnd = std::pair(window.sequence, window.startMs + window.durationMs);
        lastSequence = window.sequence;
        return;
    }
    if (windows.empty()) {
        // A warm-up window right before this one (by sequence and within a millisecond) starts the span:
        // a receiver window that began during it began before this window but after the warm-up's start.
        uint64_t threshold = window.sequence;
        if (lastWindowEnd && lastWindowEnd->first + 1 == window.sequence &&
            std::fabs(lastWindowEnd->second - window.startMs) <= kWindowJoinToleranceMs)
            threshold = lastWindowEnd->first;
        // If warm-up window 7 ends where window 8 starts, the span is 7 to 8; without such a
        // neighbour it is 8 to 8.
        senderSpans[series] = SenderSpan{threshold, window.sequence};
    } else {
        const auto& previous = windows.back();
        const double previousEnd = previous.startMs + previous.durationMs;
        if (senderSeriesChangePending) {
            senderSeriesChangePending = false;
            // An expected restart may leave a gap but not an overlap beyond the tolerance. A gap
            // of 400 ms adds 400 to the unmeasured time; a tolerated overlap adds 0.
            if (scenario.expectsRestarts && window.startMs >= previousEnd - kWindowJoinToleranceMs) {
                ++expectedRestartCount;
                restartUnmeasuredMs += std::max(window.startMs - previousEnd, 0.0);
            } else {
                issues.insert(PerformanceLabTrialIssue::senderRecorderChanged);
            }
            // A series that comes back keeps its first threshold; a new one starts at its own
            // first window.
            senderSpans.try_emplace(series, SenderSpan{window.sequence, window.sequence});
        } else {
            if (window.sequence != previous.sequence + 1) issues.insert(PerformanceLabTrialIssue::windowGap);
            if (std::fabs(window.startMs - previousEnd) > kWindowJoinToleranceMs) {
                // Within one series a time gap passes as a restart only if the scenario expects
                // it, the new window counted a generation reset and time moved forward. A jump in
                // the sequence is an issue regardless.
                const bool restart = scenario.expectsRestarts &&
                                     window.snapshot.counterValue(DiagnosticsCounter::generationResets) >= 1 &&
                                     window.startMs > previousEnd;
                if (restart) {
                    ++expectedRestartCount;
                    restartUnmeasuredMs += window.startMs - previousEnd;
                } else {
                    issues.insert(PerformanceLabTrialIssue::windowGap);
                }
            }
        }
    }
    windows.push_back(window);
    if (auto span = senderSpans.find(series); span != senderSpans.end()) span->second.last = window.sequence;
    lastProgressMs = nowMs;
    lastSequence = window.sequence;
}

void PerformanceLabTrialCollector::lookAtSummary(const std::optional<StreamDiagnosticsPeerSummary>& summary,
                                                 const std::optional<uint32_t>& series, double atMs) {
    if (!summary || summary->side != StreamDiagnosticsSide::receiver || windows.empty()) return;
    const double firstStart = windows.front().startMs;
    const PerformanceLabReceiverObservation observation{(atMs - firstStart) / 1000, *summary};
    // A summary without a marker cannot show which sender window it began in, so its arrival must
    // be late enough after the first window's start, and the trial still incomplete.
    const bool lateEnough = !holdsAllWindows() && atMs - kUnmarkedSummaryDelayMs >= firstStart;
    if (!summary->windowSeriesID) {
        // With no series there is no key, so an equal summary counts as the same one. It is
        // remembered even when too early and is not taken later.
        if (lastLegacyPeer == *summary) return;
        lastLegacyPeer = *summary;
        if (lateEnough) {
            receiverUnaligned = true;
            receiverLegacy = true;
            observations.push_back(observation);
        }
        return;
    }
    if (!summary->windowSequence) return;
    // Minus zero and zero are one key.
    const ReceiverWindowKey key{*summary->windowSeriesID + 0.0, *summary->windowSequence + 0.0};
    auto [arrival, fresh] = receiverArrivals.try_emplace(key, atMs);
    // Repeated summaries of one window keep the earliest arrival.
    if (!fresh) arrival->second = std::min(arrival->second, atMs);
    latestReceiverSeries = key.series;
    if (keptReceiverWindows.count(key)) return;
    if (!summary->peerWindowSequenceAtStart) {
        // The key is not marked as kept here, so a later summary of the same window can still be
        // taken.
        if (!lateEnough) return;
        receiverUnaligned = true;
        keptReceiverWindows.insert(key);
        observations.push_back(observation);
        return;
    }
    const double marker = *summary->peerWindowSequenceAtStart;
    receiverReportsMarkers = true;
    const auto span = senderSpans.find(series);
    // With a threshold of 7, marker 6 is dropped and marker 7 goes on.
    if (span == senderSpans.end() || marker < double(span->second.threshold)) return;
    const auto& last = windows.back();
    // Once all windows are held and the last has sequence 11, a marker of 11 or more in that
    // series counts as after the trial; 10 is still kept.
    if (holdsAllWindows() && last.snapshot.windowSeriesID == series && marker >= double(last.sequence)) {
        receiverMovedOn = true;
        receiverWindowsAfterTrial.insert(key);
        return;
    }
    keptReceiverWindows.insert(key);
    // The size before the push is the index the observation will get, so this must come first.
    markerKeys[observations.size()] = key;
    observations.push_back(observation);
}

}  // namespace velkora
