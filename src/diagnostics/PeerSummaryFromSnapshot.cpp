/*
 * Condenses one snapshot into the peer summary. makePeerSummary sets the side and the window
 * sequence, then runs fillSender or fillReceiver, which take most figures through a
 * SnapshotReader. Many figures are left unset when the window gives them no basis, so that "not
 * measured" can be told from 0.
 */
#include "diagnostics/PeerSummaryFromSnapshot.h"

#include <algorithm>

namespace velkora {
namespace {

using Summary = StreamDiagnosticsPeerSummary;
using Counter = DiagnosticsCounter;
using Stage = DiagnosticsStage;

std::optional<double> cappedSequence(std::optional<uint64_t> sequence) {
    if (!sequence) return std::nullopt;
    // The minimum is taken in uint64_t, before the conversion, so a huge sequence becomes the
    // limit itself.
    return double(std::min<uint64_t>(*sequence, uint64_t(kPeerSummaryWireLimit)));
}

// Reads a snapshot's window: counters, per-second rates and stage values that need samples.
class SnapshotReader {
public:
    explicit SnapshotReader(const StreamDiagnosticsSnapshot& snapshot) : snapshot_(snapshot) {}
    double count(Counter counter) const { return double(snapshot_.counterValue(counter)); }
    double perSecond(double count) const {
        // 150 frames in a 5 s window give 30; a window without length gives 0 instead of a
        // division by zero.
        return snapshot_.windowSeconds > 0 ? count / snapshot_.windowSeconds : 0;
    }
    const StreamDiagnosticsStageSummary* stage(Stage stage) const { return snapshot_.stageSummary(stage); }
    std::optional<double> sampled(Stage which, double StreamDiagnosticsStageSummary::* value) const {
        const auto* summary = stage(which);
        // A stage that is absent or has no samples yields none, so an unused stage is not reported
        // as a latency of 0 ms.
        if (!summary || summary->count < 1) return std::nullopt;
        return summary->*value;
    }

private:
    // Held by reference: the reader must not outlive the snapshot, which holds here because both
    // fill functions use it locally.
    const StreamDiagnosticsSnapshot& snapshot_;
};

void fillSender(const StreamDiagnosticsSnapshot& snapshot, Summary& summary) {
    const SnapshotReader read(snapshot);
    const double callbacks =
        read.count(Counter::captureComplete) + read.count(Counter::captureIdle) + read.count(Counter::captureOtherStatus);
    const double admitted = read.count(Counter::admissionAdmitted);
    if (snapshot.context.targetFPS >= 1) summary.targetFPS = double(snapshot.context.targetFPS);
    // With 90 complete, 210 idle and no other samples over 5 s, the complete rate is 18 and the
    // idle share 0.7.
    if (callbacks >= 1) {
        summary.captureCompleteFPS = read.perSecond(read.count(Counter::captureComplete));
        summary.captureIdleShare = read.count(Counter::captureIdle) / callbacks;
    }
    summary.sourceRefreshHz = snapshot.context.sourceRefreshHz;
    // This rate comes from the stage summary, not from a counter, and is set whenever the stage is
    // present.
    if (const auto* submit = read.stage(Stage::submitInterval)) summary.submitFPS = submit->ratePerSecond;
    summary.encodeP95Ms = read.sampled(Stage::encode, &StreamDiagnosticsStageSummary::p95);
    summary.sendP95Ms = read.sampled(Stage::send, &StreamDiagnosticsStageSummary::p95);
    // Both shares are per admitted frame, so 30 busy holds against 300 admitted give 0.1; with
    // none admitted they stay unset.
    if (admitted >= 1) {
        summary.encoderBusyShare = read.count(Counter::admissionHeldEncoderBusy) / admitted;
        summary.sendBackpressureShare = read.count(Counter::admissionDroppedPendingSends) / admitted;
    }
    summary.composeP95Ms = read.sampled(Stage::compose, &StreamDiagnosticsStageSummary::p95);
    if (const double composites = read.count(Counter::windowComposites); composites >= 1)
        summary.composeFPS = read.perSecond(composites);
}

void fillReceiver(const StreamDiagnosticsSnapshot& snapshot, Summary& summary) {
    const SnapshotReader read(snapshot);
    if (snapshot.windowSeriesID) summary.windowSeriesID = double(*snapshot.windowSeriesID);
    summary.peerWindowSequenceAtStart = cappedSequence(snapshot.peerWindowSequenceAtStart);
    // Set even at 0, since a window without arrivals is a finding in itself.
    summary.arrivalFPS = read.perSecond(read.count(Counter::arrivalFrames));
    summary.enqueueFPS = read.perSecond(read.count(Counter::presentationEnqueued));
    summary.arrivalP50Ms = read.sampled(Stage::arrivalInterval, &StreamDiagnosticsStageSummary::p50);
    summary.arrivalP95Ms = read.sampled(Stage::arrivalInterval, &StreamDiagnosticsStageSummary::p95);
    if (const auto* arrival = read.stage(Stage::arrivalInterval); arrival && arrival->gapsOver250ms)
        summary.arrivalGapsOver250ms = double(*arrival->gapsOver250ms);
    summary.presenterQueueAgeP95Ms = read.sampled(Stage::presenterQueueAge, &StreamDiagnosticsStageSummary::p95);
    summary.decodeP95Ms = read.sampled(Stage::decode, &StreamDiagnosticsStageSummary::p95);
    // The sample count is passed on even when it is 0, unlike decodeP95Ms.
    if (const auto* decode = read.stage(Stage::decode)) summary.decodeSamples = double(decode->count);
    summary.rttMs = read.sampled(Stage::rtt, &StreamDiagnosticsStageSummary::p50);
    summary.rttJitterMs = snapshot.rttJitterMs;

    const double reads = read.count(Counter::frameIDRead);
    const double unreadable = read.count(Counter::frameIDUnreadable);
    const double unexamined = read.count(Counter::frameIDUnexamined);
    if (reads >= 1) {
        summary.frameIDUniqueFPS = read.perSecond(read.count(Counter::frameIDUnique));
        summary.frameIDDuplicates = read.count(Counter::frameIDDuplicate);
        summary.frameIDMissing = read.count(Counter::frameIDSkipped);
        summary.frameIDIntervalP95Ms = read.sampled(Stage::frameIDUniqueInterval, &StreamDiagnosticsStageSummary::p95);
    }
    // Unreadable and unexamined pictures are reported even with no ID read: 0 read and 12
    // unreadable give 12 and 0 here, while the rate and duplicate fields stay unset.
    if (reads >= 1 || unreadable >= 1 || unexamined >= 1) {
        summary.frameIDUnreadable = unreadable;
        summary.frameIDUnexamined = unexamined;
    }
}

}  // namespace

StreamDiagnosticsPeerSummary makePeerSummary(const StreamDiagnosticsSnapshot& snapshot) {
    Summary summary;
    summary.side = snapshot.side;
    summary.windowSequence = cappedSequence(snapshot.windowSequence);
    if (snapshot.side == StreamDiagnosticsSide::sender)
        fillSender(snapshot, summary);
    else
        fillReceiver(snapshot, summary);
    return summary;
}

}  // namespace velkora
