/*
 * Drives a run controller and a sender recorder from one loop, with a local variable as their
 * clock, so time moves only when the loop adds a frame. Each turn confirms readiness, advances the
 * clock and feeds one frame; receiver summaries and controller ticks follow at fixed numbers of
 * frames. One stall is played in trial 3, on the sender side by leaving frames out and on the
 * receiver side by a gap in one window's summary.
 */
#include "perflab/PerformanceLabSyntheticRun.h"

#include <map>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabRunController.h"

namespace velkora::PerformanceLabSyntheticRun {

namespace {
constexpr double kFrameMs = 1000.0 / 60;
constexpr int64_t kStallAfterTicks = 660;  // 11 s into trial 3
// Leaving out 18 frames puts 19 frame times, about 317 ms, between two fed frames: a gap over 250
// ms but under 500 ms.
constexpr int64_t kStallFrames = 18;
constexpr uint32_t kSenderSeriesID = 4141;
constexpr double kSeriesID = 4242;  // the scripted receiver's
constexpr uint64_t kGeneration = 1;

// A source key as the capture time stamp that carries it: distinct keys, distinct stamps.
double captureSecondsOf(int64_t sourceKey) { return double(sourceKey + 1) / 1000; }

// The values follow from the arguments alone, so a rerun repeats them. A receiver window is 300
// ticks: tick 600 of trial 2 reports window 2 with 59.2 arrivals per second and a P95 of 20 ms.
// Ticks 720 and 840 report the same window again with only the jitter changed.
StreamDiagnosticsPeerSummary receiverSummary(int64_t tick, int64_t trial, std::optional<uint64_t> noted, bool stallWindow) {
    const int64_t window = tick / 300;
    const double d = double(trial);
    StreamDiagnosticsPeerSummary summary;
    summary.side = StreamDiagnosticsSide::receiver;
    summary.windowSequence = double(window);
    summary.windowSeriesID = kSeriesID;
    if (noted) summary.peerWindowSequenceAtStart = double(*noted);
    summary.arrivalFPS = 59.8 - 0.2 * d - 0.1 * double(window % 3);
    summary.arrivalP50Ms = 17;
    summary.arrivalP95Ms = 18 + d;
    summary.arrivalGapsOver250ms = stallWindow ? 1 : 0;
    summary.enqueueFPS = 59.8 - 0.2 * d;
    summary.presenterQueueAgeP95Ms = 2.5;
    summary.rttMs = 4;
    summary.rttJitterMs = 0.75 + 0.05 * double((tick / 120) % 3);
    summary.frameIDUniqueFPS = 58 - 0.5 * d;
    summary.frameIDDuplicates = 2;
    summary.frameIDMissing = d;
    summary.frameIDUnreadable = 0;
    summary.frameIDUnexamined = 0;
    summary.frameIDIntervalP95Ms = 18;
    return summary;
}
}  // namespace

void feedFrame(StreamDiagnosticsRecorder& recorder, int64_t frame, int64_t trial, double nowMs, int64_t& lastSourceKey) {
    using Kind = StreamDiagnosticsRecorder::SubmissionKind;
    recorder.recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::complete, nowMs);
    recorder.addCount(DiagnosticsCounter::admissionAdmitted, 1, nowMs);
    if (frame % 120 == 60) recorder.addCount(DiagnosticsCounter::admissionHeldEncoderBusy, 1, nowMs);

    // Every 30th frame replays the previous one's pixels.
    const bool replay = frame % 30 == 29;
    // Frame 29 takes key 28 again and so carries the stamp of frame 28, 0.029 s; frame 30 has a
    // key of its own.
    const int64_t sourceKey = replay ? lastSourceKey : frame;
    lastSourceKey = sourceKey;
    // The stamp identifies the picture and does not follow the clock: keys are 1 ms apart, frames
    // almost 17 ms. The source age of 6 to 10 ms is added to the stamp, not to the clock.
    const double captured = captureSecondsOf(sourceKey);
    const double sourceAgeMs = double(frame % 5) + 6;
    recorder.recordSubmission(kGeneration, replay ? Kind::dropReplay : Kind::live, captured, captured + sourceAgeMs / 1000, 1,
                              nowMs);

    const double submitted = nowMs;
    // In trial 3 encoding takes 5.5 to 8.5 ms and sending at most 2 ms more, so a frame's last
    // event comes before the next frame starts.
    const double encodeMs = 5 + 0.5 * double(frame % 7) + 0.25 * double(trial - 1);
    const double encoded = submitted + encodeMs;
    recorder.recordEncodeOutput(submitted, StreamDiagnosticsRecorder::EncodeOutcome::success, 18000 + 500 * (frame % 10),
                                frame % 300 == 0, encoded);
    const double sendMs = 1 + 0.5 * double(frame % 3);
    recorder.recordSendCompletion(encoded, true, 18016 + 500 * (frame % 10), encoded + sendMs);
}

Result<std::filesystem::path> run(const std::filesystem::path& outputParent) {
    StreamDiagnosticsSwitch privateSwitch(true);
    double clockMs = kClockStartMs;
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::sender, privateSwitch, clockMs, nullptr, kSenderSeriesID);

    StreamDiagnosticsContext context;
    context.displayMode = DiagnosticsDisplayMode::extend;
    context.codec = DiagnosticsCodec::hevc;
    context.rasterWidth = 2732;
    context.rasterHeight = 2048;
    context.targetFPS = 60;
    context.encoderInFlightLimit = 2;
    context.route = DiagnosticsRouteClass::usb;
    context.networkProtocol = DiagnosticsNetworkProtocol::tcp;
    context.pathExpensive = false;
    context.pathConstrained = false;
    recorder.updateContext(context, clockMs);

    PerformanceLabRunController::Dependencies deps;
    // These callbacks refer to locals declared before the controller, which therefore outlive it.
    deps.recorder = [&recorder] { return &recorder; };
    deps.diagnosticsEnabled = [] { return true; };
    deps.nowMs = [&clockMs] { return clockMs; };
    deps.nowSeconds = [] { return kDateSeconds; };
    deps.build.appVersion = "synthetic";
    deps.build.platform = StreamDiagnosticsBuildInfo::Platform::linuxOS;
    deps.outputParent = outputParent;
    deps.fixture = [] { return nullptr; };
    PerformanceLabRunController controller(std::move(deps));

    const auto scenario = PerformanceLabScenario::find(PerformanceLabScenario::kSyntheticID);
    if (!scenario) return failure("the self-test scenario is unknown");
    // The plan is built directly, without validation, to mark it synthetic. The stall needs its
    // third trial.
    controller.start(PerformanceLabRunPlan{*scenario, 3, true, std::nullopt});

    int64_t ticks = 0, skip = 0, trial3Ticks = 0, lastSourceKey = 0;
    std::optional<int64_t> stallWindow;
    std::optional<uint64_t> rememberedSequence;
    std::map<int64_t, uint64_t> notes;
    using Kind = PerformanceLabRunPhase::Kind;
    // The limit allows 600 s of scripted time, 36,000 frames, so the loop ends even if the run
    // never does.
    while (controller.phase().active() && clockMs < kClockLimitMs) {
        controller.ready();
        const auto& phase = controller.phase();
        const bool running = phase.kind == Kind::warmingUp || phase.kind == Kind::measuring;
        const int64_t trial = running ? phase.trial.value_or(1) : 1;
        // The count is the last condition, so it rises only while trial 3 is measuring and stops
        // once the stall has begun.
        if (phase.kind == Kind::measuring && trial == 3 && !stallWindow && ++trial3Ticks == kStallAfterTicks) {
            // Summaries report the window already completed, so the one in progress has the next
            // number: a stall at tick 1500 belongs to window 6, reported from tick 1800 to 2099.
            stallWindow = ticks / 300 + 1;
            skip = kStallFrames;
        }
        clockMs += kFrameMs;
        // A skipped frame still moves the clock and the tick count, which makes it a gap in time.
        if (skip > 0) --skip;
        else feedFrame(recorder, ticks, trial, clockMs, lastSourceKey);
        ++ticks;
        // Stands for the sender sequence the receiver last heard of. It is renewed before the note
        // below, so tick 600 notes a fresh value and tick 300 the one from tick 240.
        if (ticks % 120 == 0) rememberedSequence = recorder.snapshot(clockMs).windowSequence;
        if (ticks % 300 == 0) {
            // Keyed by the window that starts now: the note made at tick 600 is for window 3,
            // whose summaries go out at ticks 960 and 1080. Window 1 has no note, so its summaries
            // carry no marker.
            if (rememberedSequence) notes[ticks / 300 + 1] = *rememberedSequence;
            else notes.erase(ticks / 300 + 1);
        }
        if (ticks >= 300 && ticks % 120 == 0) {
            const int64_t window = ticks / 300;
            const auto noted = notes.find(window);
            recorder.setPeerSummary(receiverSummary(ticks, trial, noted == notes.end() ? std::nullopt : std::optional(noted->second),
                                                    stallWindow && *stallWindow == window),
                                    clockMs);
        }
        // The controller is ticked twice per scripted second, after the frame and any summary of
        // this turn are in the recorder.
        if (ticks % 30 == 0) controller.tick();
    }
    if (controller.phase().kind != Kind::finished || !controller.phase().folder) return failure("the self-test run did not finish");
    return *controller.phase().folder;
}

}  // namespace velkora::PerformanceLabSyntheticRun
