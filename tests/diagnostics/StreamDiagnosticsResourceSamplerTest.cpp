/*
 * Checks how process figures are sampled and when the recorder takes them. ScriptedProcess
 * supplies sources whose CPU time and uptime the tests move by hand; the sampler keeps the
 * previous reading and turns the difference into a CPU share. The order of samples therefore
 * matters, as each result depends on the one before. The last test joins sampler and recorder and
 * shows that a completed window, not a snapshot as such, triggers a sample.
 */
#include <gtest/gtest.h>

#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {
namespace {

using Sampler = StreamDiagnosticsResourceSampler;

// A process whose CPU time and clock the test moves.
struct ScriptedProcess {
    // The starting values are arbitrary, as only differences between two samples enter the share.
    double cpu = 10;
    double uptime = 100;
    bool cpuRefused = false;
    // The lambdas hold a pointer to this object, so it must stay in place and outlive any sampler
    // built from them. Thermal state is left unset, and the sampler then reports it as unknown.
    Sampler::Sources sources() {
        Sampler::Sources s;
        s.cpuSeconds = [this]() -> std::optional<double> {
            if (cpuRefused) return std::nullopt;
            return cpu;
        };
        s.uptimeSeconds = [this] { return uptime; };
        s.memoryFootprintMB = [] { return std::optional<double>(42.5); };
        s.lowPowerMode = [] { return true; };
        return s;
    }
};

TEST(StreamDiagnosticsResourceSampler, SharesCoverTheTimeSinceTheSampleBefore) {
    ScriptedProcess process;
    Sampler sampler(process.sources());
    const auto first = sampler.sample();
    // A first sample has no earlier reading to compare with, so it has neither a share nor an
    // interval; the other figures are there at once.
    EXPECT_FALSE(first.processCPUPercent);
    EXPECT_FALSE(first.sampleIntervalSeconds);
    EXPECT_EQ(first.memoryFootprintMB, 42.5);
    EXPECT_EQ(first.thermalState, DiagnosticsThermalState::unknown);
    EXPECT_TRUE(first.lowPowerMode);

    // The percentage is CPU seconds over elapsed seconds times 100: 0.5 / 2 gives 25, and 3.0 / 2
    // gives 150, which is not capped at 100. The steps build on each other, so their order
    // matters.
    const struct {
        double cpuAdded, secondsLater;
        bool refused;
        std::optional<double> percent, interval;
    } steps[] = {
        {0.5, 2, false, 25, 2},
        {3.0, 2, false, 150, 2},              // several cores
        {0.1, 0, false, std::nullopt, std::nullopt},  // the same uptime: nothing derived
        {0.1, 1, true, std::nullopt, std::nullopt},   // the platform refused the CPU time
        {0.2, 1, false, std::nullopt, std::nullopt},  // ...so the next one has no base either
        {0.25, 1, false, 25, 1},
    };
    for (const auto& step : steps) {
        // CPU time grows even in the refused step, but the sampler cannot see it.
        process.cpu += step.cpuAdded;
        process.uptime += step.secondsLater;
        process.cpuRefused = step.refused;
        const auto sample = sampler.sample();
        ASSERT_EQ(sample.processCPUPercent.has_value(), step.percent.has_value()) << step.cpuAdded;
        // CPU time is summed in fractions that are inexact in binary, hence the tolerance. Uptime
        // moves in whole seconds, so the interval can be compared exactly.
        if (step.percent) EXPECT_NEAR(*sample.processCPUPercent, *step.percent, 1e-9);
        EXPECT_EQ(sample.sampleIntervalSeconds, step.interval) << step.cpuAdded;
    }
}

TEST(StreamDiagnosticsResourceSampler, FootprintIsAnonymousMemoryAndSwap) {
    // Rss is ignored: (2048 + 1024) kB / 1024 = 3.0 MB.
    EXPECT_EQ(Sampler::footprintFromSmapsRollup("Rss:  9000 kB\nAnonymous:   2048 kB\nSwap:  1024 kB\n"), 3.0);
    // A missing Swap line counts as 0, but a missing or unreadable Anonymous line, as below, gives
    // no figure at all.
    EXPECT_EQ(Sampler::footprintFromSmapsRollup("Anonymous: 512 kB\n"), 0.5);
    EXPECT_FALSE(Sampler::footprintFromSmapsRollup("Rss: 9000 kB\n"));
    EXPECT_FALSE(Sampler::footprintFromSmapsRollup("Anonymous: lots\n"));
    // The real process has some.
    const auto real = Sampler::system({}).memoryFootprintMB();
    ASSERT_TRUE(real);
    EXPECT_GT(*real, 0);
}

TEST(StreamDiagnosticsResourceSample, JSONKeepsItsRequiredKeys) {
    StreamDiagnosticsResourceSample sample;
    sample.processCPUPercent = 12.5;
    sample.thermalState = DiagnosticsThermalState::unknown;
    const auto encoded = sample.toJSON();
    EXPECT_FALSE(encoded.contains("batteryState"));
    // Thermal state and low power mode are written even at their default values, because the
    // reader refuses a sample without them.
    EXPECT_EQ(encoded.dump(), R"({"processCPUPercent":12.5,"thermalState":"unknown","lowPowerMode":false})");
    EXPECT_EQ(StreamDiagnosticsResourceSample::fromJSON(nlohmann::json::parse(encoded.dump())), sample);
    // An optional battery state may be absent, but if present it must be a known name. A low power
    // mode of 0 is not taken for false.
    for (const char* refused : {R"({"lowPowerMode":false})", R"({"thermalState":"unknown"})",
                                R"({"thermalState":"warm","lowPowerMode":false})",
                                R"({"thermalState":"fair","lowPowerMode":false,"batteryState":"empty"})",
                                R"({"thermalState":"fair","lowPowerMode":0})"})
        EXPECT_FALSE(StreamDiagnosticsResourceSample::fromJSON(nlohmann::json::parse(refused))) << refused;
    EXPECT_TRUE(StreamDiagnosticsResourceSample::fromJSON(nlohmann::json::parse(R"({"thermalState":"fair","lowPowerMode":true})")));
}

TEST(StreamDiagnosticsRecorder, SamplesTheProcessOncePerCompletedWindow) {
    ScriptedProcess process;
    int samples = 0;
    auto sources = process.sources();
    // Replaces the memory source to count calls, one per sample taken. It refers to a local, so
    // that local must outlive the recorder.
    sources.memoryFootprintMB = [&samples] {
        ++samples;
        return std::optional<double>(1);
    };
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::sender, on, 0, std::make_shared<Sampler>(sources));
    recorder.recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::idle, 100);
    // At 4000 ms the first 5 s window is still open, and taking a snapshot does not force a
    // sample.
    EXPECT_FALSE(recorder.snapshot(4000).resources) << "no window completed yet";
    process.uptime += 5;
    // An event at the window's edge closes it, and this takes the first sample, which sets the
    // base for the next CPU share.
    recorder.recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::idle, 5000);  // completes the first
    EXPECT_EQ(samples, 1);
    recorder.recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::idle, 6000);
    process.uptime += 5;
    process.cpu += 1;
    // The snapshot itself closes the second window and samples before it is filled in. Its share
    // is 1 CPU second over 5 s = 20 %.
    const auto snapshot = recorder.snapshot(10'000);  // completes the second
    EXPECT_EQ(samples, 2);
    ASSERT_TRUE(snapshot.resources && snapshot.resources->processCPUPercent) << "the second window's sample is in it";
    EXPECT_NEAR(*snapshot.resources->processCPUPercent, 20, 1e-9);
    EXPECT_EQ(StreamDiagnosticsSnapshot::fromJSON(nlohmann::json::parse(snapshot.toJSON().dump())), snapshot);
    // A reset also discards the last sample, so figures from the old session do not show up in the
    // new one.
    recorder.resetSession(11'000);
    EXPECT_FALSE(recorder.snapshot(11'000).resources);
}

}  // namespace
}  // namespace velkora
