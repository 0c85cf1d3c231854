// Cost of AAC-encoding captured audio: one iteration encodes one second of 48 kHz stereo float PCM in
// 10 ms blocks, so the CPU column is the CPU time per second of audio; divided by 1,000 ms it is the
// share of one core (target: under 2%, i.e. under 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "sender/AudioCaptureEncoder.h"

namespace {

std::vector<velkora::AudioSampleBuffer> oneSecondOfTone() {
    std::vector<velkora::AudioSampleBuffer> blocks;
    uint64_t sample = 0;
    for (int b = 0; b < 100; ++b) {
        velkora::AudioSampleBuffer buffer;
        buffer.format = {48'000, 2, velkora::AudioSampleFormat::float32Interleaved};
        buffer.frameCount = 480;
        buffer.presentationSeconds = double(sample) / 48'000;
        buffer.data.resize(480 * 2 * 4);
        for (uint64_t i = 0; i < 480; ++i, ++sample) {
            float l = float(0.4 * std::sin(2 * M_PI * 440.0 * double(sample) / 48'000));
            float r = float(0.3 * std::sin(2 * M_PI * 660.0 * double(sample) / 48'000));
            std::memcpy(&buffer.data[i * 8], &l, 4);
            std::memcpy(&buffer.data[i * 8 + 4], &r, 4);
        }
        blocks.push_back(std::move(buffer));
    }
    return blocks;
}

void BM_EncodeOneSecondStereo48k(benchmark::State& state) {
    auto blocks = oneSecondOfTone();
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
BENCHMARK(BM_EncodeOneSecondStereo48k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
