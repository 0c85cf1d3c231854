// The receiver's video path on real streams from the sender's encoders: 1920x1080@60 H.264 and
// 3840x2160@30 HEVC, fed as framed bytes into the frame pipeline, through the presenter into the
// decoding display layer, measured from the last byte of a frame handed over to its picture reaching
// the sink (each picture known by the index mark its frame carries). Paced at the stream's rate: p50 and
// p99 latency of the frames shown and the frames not shown; at full speed: the
// rate of frames decoded (the display layer hands on only the newest of the pictures that pile up),
// beside `ffmpeg -flags low_delay -i <same stream> -f null -` timed on the same bytes in one run.
// Targets: 1080p p50 < 8 ms, p99 < 16 ms; 2160p p50 < 25 ms, p99 < 33 ms; none dropped when paced;
// full speed >= 0.8x ffmpeg's rate. The paced run's CPU time per frame (all threads) is printed beside.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <unistd.h>

#include "ProcessCpu.h"
#include "ReceiverStreamFeed.h"
#include "foundation/Executor.h"
#include "receiver/media/DecodingDisplayLayer.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "sender/video/VideoEncoder.h"
#include "wire/framing/LengthPrefixedFrame.h"

extern char** environ;

namespace velkora {
namespace {

using SteadyClock = std::chrono::steady_clock;
using bench::FeedStream;
using bench::percentile;

struct StreamSpec {
    const char* name;
    StreamCodec codec;
    int width, height, frameRate, bitRate, frames;
    double p50Target, p99Target;
};

// The stream's video payloads for `spec`, each frame carrying its index mark.
std::vector<std::vector<uint8_t>> encode(const StreamSpec& spec, std::vector<uint8_t>& annexBFile) {
    return bench::encodePayloads(spec.codec, spec.width, spec.height, spec.frameRate, spec.bitRate, spec.frames, annexBFile, true);
}

// When each of a run of events happened (pictures shown, frames decoded) and which frame it was of, from
// any thread.
class Stamps {
public:
    using Stamp = std::pair<int, SteadyClock::time_point>;
    void note(int frame) {
        std::lock_guard guard(mutex_);
        stamps_.emplace_back(frame, SteadyClock::now());
        changed_.notify_all();
    }
    // Once `done` holds for the stamps so far, or `limit` passed.
    std::vector<Stamp> waitFor(const std::function<bool(const std::vector<Stamp>&)>& done, std::chrono::seconds limit) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, limit, [&] { return done(stamps_); });
        return stamps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stamp> stamps_;
};

// Notes each picture shown by the frame its mark tells.
class TimingSink final : public VideoPictureSink {
public:
    void showPicture(DecodedPictureRef picture) override { shown.note(bench::readIndexMark(*picture)); }
    void removePicture() override {}
    Stamps shown;
};

struct Result {
    std::vector<double> latenciesMs;  // per frame shown, from its last byte handed over
    size_t shown = 0, decoded = 0;
    double seconds = 0;  // from the first frame handed over to the last picture shown (paced) or decoded
    double cpuMsPerFrame = 0;  // the process's CPU time over the run, per frame decoded
};

// Runs the payloads through pipeline, presenter and layer; paced at `interval`, or at once when zero.
Result run(StreamCodec codec, const std::vector<std::vector<uint8_t>>& payloads, std::chrono::nanoseconds interval) {
    auto sink = std::make_shared<TimingSink>();
    // At full speed the display layer hands on only some of the pictures (the newest while older frames
    // wait): the rate is that of frames decoded, not of pictures shown.
    auto decodeTimes = std::make_shared<Stamps>();
    DecodingDisplayLayer::Observer observer;
    observer.decoded = [decodeTimes](double) { decodeTimes->note(-1); };
    bench::ReceiverDecodeChain chain(codec, sink, &VideoDecodeSession::open, observer);
    std::vector<SteadyClock::time_point> handed;
    const double cpuStart = bench::processCpuMillis();
    auto start = SteadyClock::now();
    for (size_t i = 0; i < payloads.size(); ++i) {
        if (interval.count()) std::this_thread::sleep_until(start + interval * i);
        handed.push_back(chain.feedFrame(payloads[i]));
    }
    const size_t count = payloads.size();
    const auto decoded = decodeTimes->waitFor([&](const auto& stamps) { return stamps.size() >= count; }, std::chrono::seconds(120));
    // The last frame's picture is always shown: the display layer skips only pictures with newer frames waiting.
    const int last = int(count) - 1;
    auto shown = sink->shown.waitFor([&](const auto& stamps) { return !stamps.empty() && stamps.back().first == last; },
                                     std::chrono::seconds(10));
    Result result;
    std::vector<bool> seen(count, false);
    for (const auto& [frame, at] : shown) {
        if (frame < 0 || size_t(frame) >= count || seen[size_t(frame)]) continue;
        seen[size_t(frame)] = true;
        ++result.shown;
        result.latenciesMs.push_back(std::chrono::duration<double, std::milli>(at - handed[size_t(frame)]).count());
    }
    result.decoded = decoded.size();
    if (!decoded.empty()) result.cpuMsPerFrame = (bench::processCpuMillis() - cpuStart) / double(decoded.size());
    const auto end = interval.count() ? (shown.empty() ? SteadyClock::now() : shown.back().second)
                                      : (decoded.empty() ? SteadyClock::now() : decoded.back().second);
    result.seconds = std::chrono::duration<double>(end - start).count();
    chain.settle();
    return result;
}

// `ffmpeg -flags low_delay -i <file> -f null -`: its wall time for the whole stream.
std::optional<double> ffmpegSeconds(const std::filesystem::path& file) {
    return bench::ffmpegSeconds(file.string(), {"-flags", "low_delay"});
}

}  // namespace
}  // namespace velkora

int main() {
    using namespace velkora;
    const StreamSpec specs[] = {
        {"1920x1080@60 H.264", StreamCodec::h264, 1920, 1080, 60, 18'000'000, 240, 8, 16},
        {"3840x2160@30 HEVC", StreamCodec::hevc, 3840, 2160, 30, 40'000'000, 90, 25, 33},
    };
    auto folder = std::filesystem::temp_directory_path() / ("velkora-bench-receiver-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& spec : specs) {
        std::vector<uint8_t> annexB;
        auto payloads = encode(spec, annexB);
        if (payloads.empty()) {
            std::printf("%s: the encoder gave nothing\n", spec.name);
            continue;
        }
        auto file = folder / (spec.codec == StreamCodec::h264 ? "stream.h264" : "stream.hevc");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));

        auto paced = run(spec.codec, payloads, std::chrono::nanoseconds(1'000'000'000 / spec.frameRate));
        auto full = run(spec.codec, payloads, std::chrono::nanoseconds(0));
        auto ffmpeg = ffmpegSeconds(file);
        double ours = double(full.decoded) / full.seconds;
        double p50 = percentile(paced.latenciesMs, 0.5), p99 = percentile(paced.latenciesMs, 0.99);
        std::printf("%s, %zu frames\n", spec.name, payloads.size());
        if (!paced.latenciesMs.empty())
            std::printf("  paced: first frame %.2f ms, max after it %.2f ms\n", paced.latenciesMs[0],
                        *std::max_element(paced.latenciesMs.begin() + 1, paced.latenciesMs.end()));
        std::printf("  paced: p50 %.2f ms (target < %.0f), p99 %.2f ms (target < %.0f), not shown %zu\n", p50,
                    spec.p50Target, p99, spec.p99Target, payloads.size() - paced.shown);
        std::printf("  paced: CPU %.2f ms a frame decoded (all threads)\n", paced.cpuMsPerFrame);
        if (ffmpeg)
            std::printf("  full speed: %.1f frames decoded/s; ffmpeg %.1f fps (its start-up included); ratio %.2f (target >= 0.8)\n",
                        ours, double(payloads.size()) / *ffmpeg, ours / (double(payloads.size()) / *ffmpeg));
        else
            std::printf("  full speed: %.1f frames decoded/s; ffmpeg did not run\n", ours);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
