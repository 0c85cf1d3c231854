#pragma once
// One side's diagnostics recorder: every media stage of a session reports into it, and it folds the
// reports into 5-second windows (stage histograms, counters, gauges) plus session totals. A window
// completes at the first report or snapshot at or after its end; the last completed one is what snapshots
// and the peer summary describe. Times are milliseconds on the uptime clock, passed in by the caller
// (only the presenter's two operations read the clock themselves).
//
// Thread-safe: reports come from capture, encoder, transport, pipeline and presenter threads; one mutex
// guards everything, taken once per operation. Lock order: the recorder's lock, then the switch's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "diagnostics/DiagnosticsWindow.h"
#include "diagnostics/StreamDiagnosticsAdaptiveDecision.h"
#include "diagnostics/StreamDiagnosticsPeerSummary.h"
#include "diagnostics/StreamDiagnosticsResourceSampler.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"

namespace velkora {

// Milliseconds on the uptime clock, as every recorder operation takes them.
double diagnosticsNowMs();

class StreamDiagnosticsRecorder {
public:
    static constexpr double kWindowMs = 5000;
    static constexpr size_t kAdaptiveDecisionLimit = 32;

    enum class CaptureStatus { complete, idle, other };
    enum class SubmissionKind { live, heldRetry, dropReplay, reconnectReplay, windowComposite };
    enum class EncodeOutcome { success, stale, failed };

    // `sampler`: samples this process once per completed window; none: no resource figures. `seriesID`:
    // the first window series (none: drawn at random, as a live session's is).
    StreamDiagnosticsRecorder(StreamDiagnosticsSide side, StreamDiagnosticsSwitch& diagnosticsSwitch, double nowMs,
                              std::shared_ptr<StreamDiagnosticsResourceSampler> sampler = nullptr,
                              std::optional<uint32_t> seriesID = std::nullopt);
    StreamDiagnosticsRecorder(const StreamDiagnosticsRecorder&) = delete;
    StreamDiagnosticsRecorder& operator=(const StreamDiagnosticsRecorder&) = delete;

    StreamDiagnosticsSide side() const { return side_; }
    bool enabled() const { return switch_.isEnabled(); }

    // Reports; each does nothing while the switch is off.
    void addCount(DiagnosticsCounter counter, int64_t amount, double nowMs);
    void recordCaptureFrame(CaptureStatus status, double nowMs);
    // `captureSeconds`: the capture time stamp of the pixels submitted (none for composites and replays
    // before any capture), against `hostNowSeconds` on the same clock.
    void recordSubmission(uint64_t generation, SubmissionKind kind, std::optional<double> captureSeconds,
                          double hostNowSeconds, int64_t framesInFlight, double nowMs);
    void recordEncodeOutput(double submittedMs, EncodeOutcome outcome, int64_t bytes, bool syncSample, double nowMs);
    void recordSendCompletion(double handedOverMs, bool success, int64_t framedBytes, double nowMs);
    void sampleGauge(DiagnosticsGauge gauge, double value, double nowMs);
    // `readBackShare`: the share of the canvas (0...1) the pass read back from the display server, where it composes.
    void recordComposite(double composeStartMs, bool staticResend, int64_t tiles, int64_t floats, int64_t dimmedTiles,
                         int64_t tilesWithFrame, std::optional<double> readBackShare, double nowMs);
    void recordStageValue(DiagnosticsStage stage, double durationMs, double nowMs);
    void recordFrameArrival(int64_t bytes, std::optional<double> wireSubmitToSendMs,
                            std::optional<double> mappedSubmitToReceiveMs, double nowMs);
    void recordPresentationEnqueue(double nowMs);
    void markFrameIDUnique(double nowMs);
    void recordRTT(double roundTripMs, double nowMs);
    // Nanoseconds on the uptime clock (never 0), or none while off.
    std::optional<uint64_t> beginPresenterItem();
    void finishPresenterItem(std::optional<uint64_t> startNs);
    void noteGeneration(uint64_t generation, double nowMs);
    // Takes the fields this side owns: the sender everything up to the path marks, the receiver the route,
    // the path marks, the presentation path and the clock-offset flag.
    void updateContext(const StreamDiagnosticsContext& facts, double nowMs);
    void setPeerSummary(const StreamDiagnosticsPeerSummary& summary, double nowMs);
    void recordAdaptiveDecision(StreamDiagnosticsAdaptiveDecision decision);
    // Colour readings, each taken again only when its key changes: the picture handed to the encoder
    // (`composited` in Window mode; `read` runs only when a reading is due), each key frame's parameter
    // sets with what the encoder was told to write (`format`), and the parameter sets the receiver starts
    // a stream with and what the receiver makes of them (`interpret`, given their VUI when it was read).
    void recordSourceColour(bool composited, uint64_t generation, uint32_t pixelFormat,
                            const std::function<ColourMetadata()>& read, double nowMs);
    void recordEncoderColour(uint64_t generation, DiagnosticsCodec codec, const std::vector<std::vector<uint8_t>>& parameterSets,
                             const ColourMetadata& format, double nowMs);
    void recordReceiverColour(DiagnosticsCodec codec, const std::vector<std::vector<uint8_t>>& parameterSets,
                              const std::function<ColourMetadata(const std::optional<ColourVUI>&)>& interpret, double nowMs);

    // Session and reading operations work whether the switch is on or off.
    void resetSession(double nowMs);
    // Rolls the window when due, then describes the last completed window (or the open one before any).
    StreamDiagnosticsSnapshot snapshot(double nowMs);
    StreamDiagnosticsSnapshot currentSnapshot() { return snapshot(diagnosticsNowMs()); }
    // None before the first window completes.
    std::optional<StreamDiagnosticsCompletedWindow> latestCompletedWindow(double nowMs);

private:
    using Stage = DiagnosticsStage;
    using Counter = DiagnosticsCounter;
    // One report: holds the lock and rolls the window; on leaving, a resource sample that came due is
    // taken with the lock released and stored under it again.
    class Report;
    // With `lock` held: a due sample is taken outside it; `lock` is held again on return.
    void sampleIfDue(std::unique_lock<std::mutex>& lock);

    void rollWindow(double nowMs);
    void reopenCurrent(double nowMs);
    void markStage(Stage stage, double nowMs);
    void bumpCounter(Counter counter, int64_t amount);
    void closeRestartGap(Stage stage, double nowMs);
    void clearMarks() { lastMarkMs_.fill(std::nullopt); }
    void noteGenerationLocked(uint64_t generation, double nowMs);
    std::optional<uint64_t> peerWindowSequence() const;
    StreamDiagnosticsSnapshot makeSnapshot(double nowMs) const;
    uint32_t drawSeriesID() const;

    const StreamDiagnosticsSide side_;
    StreamDiagnosticsSwitch& switch_;
    const std::shared_ptr<StreamDiagnosticsResourceSampler> sampler_;

    mutable std::mutex lock_;
    DiagnosticsWindow current_;
    std::optional<DiagnosticsWindow> completed_;
    double completedDurationMs_ = 0;
    std::array<int64_t, kDiagnosticsCounterCount> session_{};
    std::array<std::optional<double>, kDiagnosticsStageCount> lastMarkMs_{};
    std::optional<int64_t> lastSourceKey_;
    std::optional<double> lastRTTMs_;
    std::optional<double> rttJitter_;
    StreamDiagnosticsContext context_;
    std::optional<StreamDiagnosticsPeerSummary> peer_;
    std::optional<double> peerUpdatedMs_;
    std::optional<StreamDiagnosticsResourceSample> resources_;
    DiagnosticsColourStore colourStore_;  // its own lock
    bool needsResourceSample_ = false;
    uint64_t seenEnableEpoch_ = 0;
    std::optional<uint64_t> generation_;
    int64_t presenterInFlight_ = 0;
    std::vector<StreamDiagnosticsAdaptiveDecision> adaptiveDecisions_;
    uint64_t completedSequence_ = 0;
    uint32_t seriesID_ = 0;
    std::optional<uint64_t> currentStartPeerSequence_;
    std::optional<uint64_t> completedStartPeerSequence_;
    int64_t rttSamples_ = 0;
    std::optional<double> pendingRestartFromMs_;
    double originMs_ = 0;
};

}  // namespace velkora
