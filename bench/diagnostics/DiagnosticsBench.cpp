// One video frame's diagnostics reports, as the sessions make them: on the sender a capture callback, its
// admission, the encoder submission, the encoder's output, the send's pending gauge and its completion; on
// the receiver the arrival, the presentation enqueue, the decode time and one presenter item. Each side
// runs with the switch on and with it off. A frame with the switch on is timed alone (p50 and p99 per
// frame; the clock's own cost is in the figure); with it off a frame costs less than a clock read, so
// frames are timed 1,000 at a time and the figures are per frame of those runs.
// Targets: on, p99 under 2 µs a frame; off, under 50 ns a frame.
// The program also holds Window mode's frame path into the session (bench_senderwindow's benchmark),
// whose figure reads beside these; that path runs with the stored setting of the program's switch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {
namespace {

using Steady = std::chrono::steady_clock;
using Recorder = StreamDiagnosticsRecorder;

constexpr int kFrames = 200'000;
constexpr int kBatch = 1000;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// 60 frames a second of simulated time, so windows complete as they do in a stream.
double frameTime(int frame) { return 1000.0 + frame * (1000.0 / 60); }

void senderFrame(Recorder& recorder, int frame) {
    const double now = frameTime(frame);
    recorder.recordCaptureFrame(Recorder::CaptureStatus::complete, now);
    recorder.addCount(DiagnosticsCounter::admissionAdmitted, 1, now);
    recorder.recordSubmission(1, Recorder::SubmissionKind::live, now / 1000, now / 1000 + 0.002, 1, now);
    recorder.recordEncodeOutput(now, Recorder::EncodeOutcome::success, 40'000, frame % 120 == 0, now + 4);
    recorder.sampleGauge(DiagnosticsGauge::sendPending, 1, now + 4);
    recorder.recordSendCompletion(now + 4, true, 40'100, now + 5);
}

void receiverFrame(Recorder& recorder, int frame) {
    const double now = frameTime(frame);
    recorder.recordFrameArrival(40'100, 5.0, 12.0, now);
    recorder.recordPresentationEnqueue(now);
    recorder.recordStageValue(DiagnosticsStage::decode, 3.5, now + 3.5);
    recorder.finishPresenterItem(recorder.beginPresenterItem());
}

template <void (*Frame)(Recorder&, int)>
void BM_FrameReports(benchmark::State& state) {
    const bool on = state.range(0) != 0;
    StreamDiagnosticsSwitch diagnostics(on);
    const auto side = Frame == &senderFrame ? StreamDiagnosticsSide::sender : StreamDiagnosticsSide::receiver;
    std::vector<double> single, batched;
    for (auto _ : state) {
        Recorder recorder(side, diagnostics, 0);
        single.clear();
        batched.clear();
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = Steady::now();
            Frame(recorder, frame);
            single.push_back(std::chrono::duration<double, std::nano>(Steady::now() - start).count());
        }
        for (int frame = 0; frame < kFrames; frame += kBatch) {
            const auto start = Steady::now();
            for (int i = frame; i < frame + kBatch; ++i) Frame(recorder, i);
            batched.push_back(std::chrono::duration<double, std::nano>(Steady::now() - start).count() / kBatch);
        }
        benchmark::DoNotOptimize(recorder.snapshot(frameTime(kFrames)));
    }
    const double p50 = percentile(single, 0.5), p99 = percentile(single, 0.99);
    const double batchP50 = percentile(batched, 0.5), batchP99 = percentile(batched, 0.99);
    state.counters["frame_p50_ns"] = p50;
    state.counters["frame_p99_ns"] = p99;
    state.counters["run_p50_ns"] = batchP50;
    state.counters["run_p99_ns"] = batchP99;
    std::printf("%s frame reports, switch %s: one frame p50 %.0f ns, p99 %.0f ns; in runs of %d, p50 %.1f ns, p99 %.1f ns "
                "a frame (target %s)\n",
                side == StreamDiagnosticsSide::sender ? "sender" : "receiver", on ? "on" : "off", p50, p99, kBatch,
                batchP50, batchP99, on ? "p99 < 2000 ns" : "< 50 ns");
}
BENCHMARK_TEMPLATE(BM_FrameReports, senderFrame)->ArgName("on")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FrameReports, receiverFrame)->ArgName("on")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkora
