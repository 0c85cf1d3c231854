// Encodes the same 600 synthetic 1920x1080 BGRA frames with the sender's H.264 encoder and with the
// ffmpeg command line (libx264, ultrafast, zerolatency) in one run, and reports for each the frames per
// second and the median per-frame encode latency, and our share of ffmpeg's throughput.
// Targets: at least 0.9x ffmpeg's throughput, and a median latency under 10 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sender/video/VideoEncoder.h"

// Draws synthetic pictures in memory, pushes them through encoders and turns the timings into
// printed figures and benchmark counters. In the comparison both sides take their frames as views
// into one shared Desktop, so neither pays for drawing them. Our encoder answers through a
// callback that the benchmark thread waits for, while ffmpeg is a child process fed through a pipe
// and judged from its log after it exits. Each side returns a Run, and the comparison reports
// nothing unless both are ok. The refinement benchmark stands apart: it fills its own buffers and
// opens a new encoder for each picture.
extern char** environ;

namespace velkora {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 600;
constexpr int kFrameRate = 60;
constexpr int kBitRate = 18'000'000;
constexpr int kMargin = 640;  // the frames scroll over a larger desktop-like picture

using Clock = std::chrono::steady_clock;

// A desktop-like picture: window panels, gradients and rows of small high-contrast "glyphs".
struct Desktop {
    int width = kWidth + kMargin;
    int height = kHeight + kMargin;
    // Sized from width and height, so it must stay declared after them: members initialise in
    // declaration order. The picture is 2560x1720 at 4 bytes a pixel, 17,612,800 bytes.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(width) * height * 4);

    Desktop() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                // One hash per 7x11 cell, so all pixels of a cell share it; the unsigned
                // multiplication wraps by design of the type.
                uint32_t h = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 11) * 40503u;
                bool panel = (x / 320 + y / 240) % 3 == 0;
                // A glyph fills at most 5x8 of its 7x11 cell, leaving gaps between letters and
                // lines. Hash bits 0 to 12 are picked by x + y, which gives diagonal strokes.
                bool glyph = ((x % 7) < 5) && ((y % 11) < 8) && ((h >> ((x + y) % 13)) & 1);
                // The gradient wraps at 256: in the far corner (2559 + 1719) / 12 is 356, stored
                // as 100.
                uint8_t base = uint8_t(panel ? 235 : (x + y) / 12);
                p[0] = glyph ? 20 : uint8_t(base ^ (h & 0x0F));
                p[1] = glyph ? 20 : uint8_t(base + (y % 256) / 8);
                p[2] = glyph ? 30 : uint8_t(panel ? 235 : x / 10);
                p[3] = 255;
            }
    }

    // Frame `i`: a 1920x1080 window into the picture that moves a little every frame.
    PixelBuffer frame(int i, const std::shared_ptr<const void>& owner) const {
        // Both offsets stay in 0..639, so the window never leaves the picture: 639 + 1920 is 2559,
        // inside the width of 2560. Frame 214 wraps horizontally, 642 becoming 2.
        int dx = (i * 3) % kMargin;
        int dy = (i * 2) % kMargin;
        // No pixels are copied. The stride is the large picture's 10,240 bytes, not the frame's
        // 7,680, so a reader must step by bytesPerRow.
        return PixelBuffer{owner, pixels.data() + (size_t(dy) * width + dx) * 4, kWidth, kHeight, width * 4};
    }
};

// Takes a copy because it sorts. With 600 values it averages those at 299 and 300; an empty list
// gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A default Run has ok false, so every early "return {}" means failure.
struct Run {
    double fps = 0;
    double medianLatencyMs = 0;
    bool ok = false;
};

// Our encoder, one frame in flight at a time: latency is submission to encoded output.
Run runOurs(const Desktop& desktop, const std::shared_ptr<const void>& owner) {
    SenderVideoEncoder encoder;
    if (encoder.configure(kWidth, kHeight, kFrameRate, kBitRate, StreamCodec::h264, true) != 0) return {};
    auto session = encoder.current().session;
    std::mutex mutex;
    std::condition_variable done;
    std::vector<double> latencies;
    latencies.reserve(kFrames);
    bool failed = false;
    auto start = Clock::now();
    for (int i = 0; i < kFrames && !failed; ++i) {
        bool answered = false;
        auto submitted = Clock::now();
        int32_t status = session->encodeFrame(desktop.frame(i, owner), i, false,
                                              [&](int32_t status, std::optional<EncodedSample> sample) {
            // Taken before the lock, so waiting for the mutex does not count as encoding time.
            auto finished = Clock::now();
            std::lock_guard guard(mutex);
            // Written under the mutex before answered is set, so the loop condition sees the
            // outcome of the frame just waited for.
            if (status != 0 || !sample) failed = true;
            latencies.push_back(std::chrono::duration<double, std::milli>(finished - submitted).count());
            answered = true;
            done.notify_all();
        });
        if (status != 0) return {};
        // Locked only after encodeFrame has returned, so a callback made inside that call can take
        // the mutex; the predicate then finds answered already true and does not sleep.
        std::unique_lock guard(mutex);
        done.wait(guard, [&] { return answered; });
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed) return {};
    // With one frame in flight, throughput follows from latency: 600 frames in 4 s are 150 fps.
    return {kFrames / seconds, median(latencies), true};
}

// The ffmpeg command line reading the same frames as raw BGRA from a pipe. Its per-frame encode time
// comes from its own "-benchmark_all" report (the encode calls only, without the colour conversion).
Run runFfmpeg(const Desktop& desktop) {
    char logPath[] = "/tmp/velkora-bench-ffmpeg-XXXXXX";
    int logFd = mkstemp(logPath);
    if (logFd < 0) return {};
    int input[2];
    // Close-on-exec keeps the write end out of ffmpeg. If the child inherited it, its input would
    // never reach an end. The dup2 copy on descriptor 0 does not carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string rate = std::to_string(kFrameRate);
    std::string bitRate = std::to_string(kBitRate);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-benchmark_all",
                                     "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", rate, "-i", "pipe:0",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                     "-b:v", bitRate, "-f", "null", "-"};
    // These pointers refer into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Started before the spawn, so ffmpeg's fps includes its process start, the pipe transfer and
    // its exit.
    auto start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(logFd);
    if (spawned != 0) {
        close(input[1]);
        unlink(logPath);
        return {};
    }
    std::shared_ptr<const void> none;
    bool writeFailed = false;
    for (int i = 0; i < kFrames && !writeFailed; ++i) {
        PixelBuffer frame = desktop.frame(i, none);
        // Sent row by row because the frame's rows are not contiguous in memory; ffmpeg expects
        // exactly 7,680 bytes for each.
        for (int row = 0; row < kHeight && !writeFailed; ++row) {
            const uint8_t* p = frame.base + size_t(row) * frame.bytesPerRow;
            size_t left = size_t(kWidth) * 4;
            while (left > 0) {
                // A pipe may take only part of a row, so the pointer and remainder advance by what
                // was accepted.
                ssize_t n = write(input[1], p, left);
                if (n <= 0) {
                    writeFailed = true;
                    break;
                }
                p += n;
                left -= size_t(n);
            }
        }
    }
    // The end of input lets ffmpeg finish; waiting for it with this end still open would block
    // both processes.
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Consecutive "encode_video" lines belong to one frame (sending it, then taking its packet).
    std::ifstream report(logPath);
    // The open stream keeps the log readable, and the name is gone whichever return follows.
    unlink(logPath);
    std::vector<double> latencies;
    std::string line;
    double current = 0;
    bool inFrame = false;
    while (std::getline(report, line)) {
        bool encodeLine = line.find("bench:") != std::string::npos && line.find("encode_video") != std::string::npos;
        if (encodeLine) {
            long user = 0, sys = 0, real = 0;
            std::sscanf(line.c_str() + line.find("bench:"), "bench: %ld user %ld sys %ld real", &user, &sys, &real);
            // The report's microseconds become milliseconds and add up over the group: lines of
            // 4000 and 150 make one frame of 4.15 ms.
            current += double(real) / 1000.0;
            inFrame = true;
        } else if (inFrame && line.find("bench:") != std::string::npos) {
            latencies.push_back(current);
            current = 0;
            inFrame = false;
        }
    }
    // The last group may have no other "bench:" line after it to close it.
    if (inFrame) latencies.push_back(current);
    if (writeFailed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {kFrames / seconds, median(latencies), true};
}

void BM_Encode1080pOursVersusFfmpeg(benchmark::State& state) {
    static const Desktop desktop;
    // The deleter does nothing because the static picture is not heap-allocated; the pointer only
    // supplies a non-null owner.
    std::shared_ptr<const void> owner(&desktop, [](const void*) {});
    Run ours, ffmpeg;
    for (auto _ : state) {
        ours = runOurs(desktop, owner);
        ffmpeg = runFfmpeg(desktop);
    }
    if (!ours.ok || !ffmpeg.ok) {
        state.SkipWithError(!ours.ok ? "our encoder failed" : "the ffmpeg run failed (is ffmpeg installed?)");
        return;
    }
    double ratio = ours.fps / ffmpeg.fps;
    state.counters["ours_fps"] = ours.fps;
    state.counters["ours_median_ms"] = ours.medianLatencyMs;
    state.counters["ffmpeg_fps"] = ffmpeg.fps;
    state.counters["ffmpeg_median_ms"] = ffmpeg.medianLatencyMs;
    state.counters["throughput_ratio"] = ratio;
    // The targets are only printed: missing one does not fail the benchmark.
    std::printf("1080p x %d frames: ours %.1f fps, median %.2f ms | ffmpeg %.1f fps, median %.2f ms | "
                "ratio %.2fx (target >= 0.90x), our median %s 10 ms\n",
                kFrames, ours.fps, ours.medianLatencyMs, ffmpeg.fps, ffmpeg.medianLatencyMs, ratio,
                ours.medianLatencyMs < 10 ? "<" : ">=");
}
// Wall-clock time, since ffmpeg's work happens in another process.
BENCHMARK(BM_Encode1080pOursVersusFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A still screen's refinement at 1080p and 2160p, of a page of text and of the desktop-like picture with
// its noisy gradients: how long the encoder's queue is held (submission to answer, median of five) and
// how many bytes go out, the link time at the stream's 18 Mbit/s beside it. No target: the figures say
// what a refinement costs the next change.
void BM_RefineStillPicture(benchmark::State& state) {
    struct Picture {
        const char* name;
        bool text;
    };
    for (auto _ : state)
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
            for (const Picture& picture : {Picture{"a page of text", true}, Picture{"a busy desktop", false}}) {
                uint8_t* pixels = nullptr;
                auto buffer = PixelBuffer::allocate(width, height, &pixels);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
                        const uint32_t h = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 11) * 40503u;
                        // Text lines repeat every 22 rows with 8 inked, so only every second hash
                        // row is used and 14 rows stay blank.
                        const bool ink = (x % 7) < 5 && (y % 22) < 8 && ((h >> ((x + y) % 13)) & 1);
                        const uint8_t base = uint8_t((x + y) / 12);
                        for (int k = 0; k < 3; ++k)
                            p[k] = picture.text ? (ink ? 20 : 250) : uint8_t(ink ? 20 : (base ^ (h & 0x0F)) + k * 30);
                        p[3] = 255;
                    }
                SenderVideoEncoder encoder;
                if (encoder.configure(width, height, kFrameRate, kBitRate, StreamCodec::h264, true) != 0)
                    return state.SkipWithError("the encoder did not open");
                auto session = encoder.current().session;
                std::vector<double> latencies;
                size_t bytes = 0;
                for (int i = 0; i < 5; ++i) {
                    std::mutex mutex;
                    std::condition_variable done;
                    bool answered = false;
                    const auto submitted = Clock::now();
                    session->refineFrame(buffer, i, [&](int32_t, std::optional<EncodedSample> sample) {
                        std::lock_guard guard(mutex);
                        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - submitted).count());
                        // Overwritten each time, so the size printed is the fifth refinement's
                        // while the latency is the median of all five. An answer without data
                        // counts as 0 bytes.
                        bytes = sample && sample->data ? sample->data->size() : 0;
                        answered = true;
                        // Notified under the lock: the waiter cannot leave the wait, and so
                        // destroy this round's condition variable, before the guard is released.
                        done.notify_all();
                    });
                    std::unique_lock guard(mutex);
                    done.wait(guard, [&] { return answered; });
                }
                // KB means 1000 bytes. For example, 225,000 bytes are 1.8 Mbit, which take 100 ms
                // at 18 Mbit/s.
                std::printf("refinement %dx%d, %s: %.1f ms on the encoder's queue, %.0f KB (%.0f ms of the link at %d "
                            "Mbit/s)\n",
                            width, height, picture.name, median(latencies), double(bytes) / 1000,
                            double(bytes) * 8 / kBitRate * 1000, kBitRate / 1'000'000);
                session->invalidate();
            }
}
BENCHMARK(BM_RefineStillPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
