#pragma once
// The lab's synthetic self-test: with no device, stream or display it runs a real run controller of the
// "synthetic.self-test" scenario over a sender recorder of its own on a scripted clock, plays the
// operator, feeds a fixed 60-frames-per-second event stream and receiver summaries through the recorder,
// and lets the controller, collector and bundle writer write a bundle marked synthetic. It checks the
// harness, not performance. Two self-tests feed the same data with the same dates. Main thread;
// synchronous; uses neither the program's diagnostics switch nor any live session.
#include <filesystem>
#include <functional>
#include <optional>

#include "foundation/Result.h"

namespace velkora {

class StreamDiagnosticsRecorder;

namespace PerformanceLabSyntheticRun {

// 2026-11-17 00:00:00 UTC, the wall time of every self-test.
inline constexpr double kDateSeconds = 1'794'873'600;
inline constexpr double kClockStartMs = 1'000'000;
inline constexpr double kClockLimitMs = 1'600'000;

// The bundle folder written under `outputParent`, or why there is none (the scenario is unknown, or the
// run did not finish with its bundle written).
Result<std::filesystem::path> run(const std::filesystem::path& outputParent);

// One scripted frame (index `frame`, of trial `trial`, at `nowMs`) into `recorder`; `lastSourceKey` is
// the previous frame's source key and becomes this one's.
void feedFrame(StreamDiagnosticsRecorder& recorder, int64_t frame, int64_t trial, double nowMs, int64_t& lastSourceKey);

}  // namespace PerformanceLabSyntheticRun

}  // namespace velkora
