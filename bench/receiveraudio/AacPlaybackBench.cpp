// The receiver's AAC playback cost: a clip of 48 kHz stereo encoded by the sender's own encoder, fed as
// the session's audio frames through the audio path (decode, then scheduling on the PCM engine) into an
// output that plays each buffer at once. Reported as CPU per second of audio, beside
// `ffmpeg -i clip.aac -f null -` decoding the same packets (written as ADTS) in the same run.
// Target: under 2% of one core per second of audio.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ProcessCpu.h"
#include "wire/AudioMediaFrame.h"
#include "foundation/Executor.h"
#include "receiver/media/ReceiverAudioPath.h"
#include "sender/media/AudioCaptureEncoder.h"

extern char** environ;

namespace velkora {
namespace {

constexpr int kSeconds = 120;
constexpr double kRate = 48'000;

// Plays nothing: every buffer counts as played the moment it is queued.
class ImmediateOutput final : public AudioOutput {
public:
    Result<std::unique_ptr<AudioPlayer>> start(double, uint32_t) override {
        return std::unique_ptr<AudioPlayer>(std::make_unique<Player>(*this));
    }
    double hostTimeNow() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::atomic<size_t> played{0};

private:
    class Player final : public AudioPlayer {
    public:
        explicit Player(ImmediateOutput& output) : output_(output) {}
        void schedule(std::vector<float>, std::optional<double>, std::function<void()> completion) override {
            ++output_.played;
            if (completion) completion();
        }
        void play() override {}
        void stop() override {}
        bool isPlaying() const override { return true; }

    private:
        ImmediateOutput& output_;
    };
};

// A 440 Hz tone over a slower one, in 1024-frame buffers.
std::vector<EncodedAudioPacket> encodeClip(AudioCaptureEncoder& encoder) {
    std::vector<EncodedAudioPacket> packets;
    AudioSampleBuffer buffer;
    buffer.format = {uint32_t(kRate), 2, AudioSampleFormat::float32Interleaved};
    buffer.frameCount = 1024;
    const int buffers = int(kSeconds * kRate / 1024);
    for (int b = 0; b < buffers; ++b) {
        buffer.data.resize(1024 * 2 * 4);
        auto* samples = reinterpret_cast<float*>(buffer.data.data());
        for (int i = 0; i < 1024; ++i) {
            const double t = (b * 1024 + i) / kRate;
            samples[2 * i] = float(0.3 * std::sin(2 * M_PI * 440 * t));
            samples[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 220 * t));
        }
        buffer.presentationSeconds = b * 1024 / kRate;
        for (auto& packet : encoder.encode(buffer)) packets.push_back(std::move(packet));
    }
    return packets;
}

// The same packets as an ADTS stream (AAC LC, 48 kHz, stereo) for ffmpeg.
void writeAdts(const std::filesystem::path& path, const std::vector<EncodedAudioPacket>& packets) {
    std::ofstream out(path, std::ios::binary);
    const uint8_t profile = 1, rateIndex = 3, channels = 2;
    for (const auto& packet : packets) {
        const size_t length = packet.payload.size() + 7;
        const uint8_t header[7] = {0xFF, 0xF1, uint8_t((profile << 6) | (rateIndex << 2) | (channels >> 2)),
                                   uint8_t(((channels & 3) << 6) | (length >> 11)), uint8_t((length >> 3) & 0xFF),
                                   uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
        out.write(reinterpret_cast<const char*>(header), 7);
        out.write(reinterpret_cast<const char*>(packet.payload.data()), std::streamsize(packet.payload.size()));
    }
}

// CPU milliseconds of `ffmpeg -i clip -f null -`, or a negative value when it could not run.
double ffmpegCpuMillis(const std::filesystem::path& clip) {
    const std::string file = clip.string();
    const char* argv[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file.c_str(), "-f", "null", "-", nullptr};
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    getrusage(RUSAGE_CHILDREN, &after);
    auto millis = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    return millis(after) - millis(before);
}

}  // namespace
}  // namespace velkora

int main() {
    using namespace velkora;
    AudioCaptureEncoder encoder(128'000, [] { return 1.7e12; });
    const auto packets = encodeClip(encoder);
    const auto config = encoder.formatConfig();
    if (packets.empty() || !config) {
        std::fprintf(stderr, "the encoder gave no packets\n");
        return 1;
    }
    const double audioSeconds = packets.size() * 1024 / kRate;

    ImmediateOutput output;
    SerialQueue engineQueue("pcm-playback-engine");
    auto engine = PCMPlaybackEngine::create(engineQueue, output);
    ReceiverAudioPath path({[] { return true; }, [] { return std::optional<double>(0); }, [] { return 0; },
                            [] { return std::optional<ReceiverAudioPresenter::VideoLatency>(); }},
                           output, engine);
    std::vector<Bytes> frames;
    frames.push_back(*encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie));
    uint32_t sequence = 0;
    for (const auto& packet : packets)
        frames.push_back(*encodeAudioPacketFrame({++sequence, packet.capturedAtMs, packet.durationMs, packet.payload}));

    const double cpuBefore = bench::processCpuMillis();
    const auto wallBefore = std::chrono::steady_clock::now();
    {
        bench::ProfiledSpan span;
        // Handed over in bursts of eight, each burst played out before the next, so no buffer is dropped
        // as pending (the engine keeps at most 24).
        for (size_t i = 0; i < frames.size(); ++i) {
            path.handleAudioPayload(frames[i]);
            if (i % 8 == 7 || i + 1 == frames.size()) {
                engineQueue.sync([] {});
                engineQueue.sync([] {});  // the completions the first round posted
            }
        }
    }
    const double cpu = bench::processCpuMillis() - cpuBefore;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count();

    const auto clip = std::filesystem::temp_directory_path() / ("velkora-bench-" + std::to_string(getpid()) + ".aac");
    writeAdts(clip, packets);
    const double ffmpeg = ffmpegCpuMillis(clip);
    std::filesystem::remove(clip);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const double percent = cpu / audioSeconds / 10.0;  // ms per second of audio -> % of one core
    std::printf("AAC playback, %.1f s of 48 kHz stereo (%zu packets, %zu buffers played)\n", audioSeconds,
                packets.size(), output.played.load());
    std::printf("  receiver audio path: %.1f ms CPU (%.1f ms wall) = %.3f%% of one core per second of audio "
                "(target < 2%%: %s)\n",
                cpu, wall, percent, percent < 2.0 ? "met" : "MISSED");
    if (ffmpeg >= 0)
        std::printf("  ffmpeg -i clip.aac -f null -: %.1f ms CPU = %.3f%% of one core per second of audio\n", ffmpeg,
                    ffmpeg / audioSeconds / 10.0);
    else
        std::printf("  ffmpeg could not run\n");
    std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
