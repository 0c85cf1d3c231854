// Cost of AAC-encoding captured audio: one iteration encodes one second of 48 kHz stereo float PCM in
// 10 ms blocks, so the CPU column is the CPU time per second of audio; divided by 1,000 ms it is the
// share of one core (target: under 2%, i.e. under 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "sender/media/AudioCaptureEncoder.h"

namespace {

// Two tones over a little noise, like desktop audio with music playing.
std::vector<velkora::AudioSampleBuffer> oneSecondOfAudio(double level) {
    std::vector<velkora::AudioSampleBuffer> blocks;
    uint64_t sample = 0;
    uint32_t noise = 12345;
    auto nextNoise = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return float(int32_t(noise) / 2147483648.0) * 0.05f;
    };
    for (int b = 0; b < 100; ++b) {
        velkora::AudioSampleBuffer buffer;
        buffer.format = {48'000, 2, velkora::AudioSampleFormat::float32Interleaved};
        buffer.frameCount = 480;
        buffer.presentationSeconds = double(sample) / 48'000;
        buffer.data.resize(480 * 2 * 4);
        for (uint64_t i = 0; i < 480; ++i, ++sample) {
            float l = float(level * (0.4 * std::sin(2 * M_PI * 440.0 * double(sample) / 48'000) + nextNoise()));
            float r = float(level * (0.3 * std::sin(2 * M_PI * 660.0 * double(sample) / 48'000) + nextNoise()));
            std::memcpy(&buffer.data[i * 8], &l, 4);
            std::memcpy(&buffer.data[i * 8 + 4], &r, 4);
        }
        blocks.push_back(std::move(buffer));
    }
    return blocks;
}

// Argument: 1 for tones over noise, 0 for silence (a quiet desktop).
void BM_EncodeOneSecondStereo48k(benchmark::State& state) {
    auto blocks = oneSecondOfAudio(double(state.range(0)));
    velkora::AudioCaptureEncoder encoder(128'000);
    double offset = 0;
    size_t packets = 0;
    for (auto _ : state) {
        for (auto block : blocks) {
            block.presentationSeconds += offset;
            packets += encoder.encode(block).size();
        }
        offset += 1.0;
    }
    benchmark::DoNotOptimize(packets);
    state.counters["packets_per_second"] = double(packets) / double(state.iterations());
}
BENCHMARK(BM_EncodeOneSecondStereo48k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
