// Captures a private 1920x1080 Xvfb whose whole picture moves every frame, converts and encodes it at 60
// frames per second with the sender's X11 capture, frame admission and H.264 encoder, and in the same run
// does the same with ffmpeg (x11grab -> libx264 ultrafast/zerolatency -> null). Reports for each the
// frames per second sustained over 30 s, the per-frame cost p50/p99, CPU per frame (own process, and the
// X server's share) and peak RSS. Ours: cost is capture tick to encoded output; ffmpeg reports only its
// encode calls per frame, so our encode-only times are printed beside them.
// Targets: 60 fps sustained; cost and CPU per frame no worse than 1.0x ffmpeg's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../FfmpegRun.h"
#include "../MovingWindow.h"
#include "../ProcessCpu.h"
#include "foundation/Executor.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "sender/video/FrameAdmission.h"
#include "sender/video/VideoEncoder.h"
#include "support/TestXServer.h"

// POSIX leaves this declaration to the program; posix_spawnp below passes it on so that ffmpeg
// gets our environment, PATH included.
extern char** environ;

namespace velkora {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Goes into the moving window's shape together with the screen size and the frame rate.
constexpr int kMargin = 640;
constexpr int kFrameRate = 60;
constexpr int kBitRate = 18'000'000;
constexpr auto kRunTime = std::chrono::seconds(30);

// Turns an instant into plain seconds, so that it can be subtracted from a sample's
// presentationSeconds; the two must come from the same clock.
double seconds(Instant instant) { return std::chrono::duration<double>(instant.time_since_epoch()).count(); }

// Takes the values by copy because it sorts them, so the caller's list keeps its order. An empty
// list gives 0, which in a report looks like a very fast run, so check ok first.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank without interpolating: for 1800 values and p = 0.99, 1799 * 0.99 +
    // 0.5 = 1781.51, so index 1781. The min keeps the index inside the list.
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// User and system time together, in milliseconds: 1.2 s of user time and 0.3 s of system time give
// 1500.
double cpuMs(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

double processCpuMs(pid_t pid) { return bench::childProcessCpuMillis(pid); }

// Reads the kernel's high-water mark of resident memory for this process. The value is in kB and
// follows the six characters of "VmHWM:"; stod skips the blanks before the number and stops at the
// unit, so 204800 kB becomes 200. Without such a line the answer is 0.
double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}


// Moves the whole screen every frame: a desktop-like picture larger than the screen, shifted each step onto
// a full-screen window.
std::unique_ptr<bench::MovingWindow> screenMover(const std::string& display) {
    return std::make_unique<bench::MovingWindow>(
        display, bench::MovingWindow::Shape{0, 0, kWidth, kHeight, kMargin, kFrameRate, true}, [](int x, int y, uint8_t* p) {
            // One hash for each cell of 7x11 pixels: the integer divisions give every pixel of a
            // cell the same h, so a cell keeps its look wherever the picture is shifted.
            const uint32_t h = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 11) * 40503u;
            // Every third block of 320x240 along a row or a column is a light panel, which makes
            // diagonal bands of them.
            const bool panel = (x / 320 + y / 240) % 3 == 0;
            // Ink falls only in the first 5 columns and 8 rows of a cell, which leaves gaps like
            // those between letters and lines. Inside that area a bit of the cell's hash, chosen
            // by (x + y) % 13, decides each pixel.
            const bool glyph = (x % 7) < 5 && (y % 11) < 8 && ((h >> ((x + y) % 13)) & 1);
            const uint8_t base = uint8_t(panel ? 235 : (x + y) / 12);
            // Outside the glyphs the hash changes the low four bits, so even the flat panels
            // differ slightly from cell to cell and are not one plain colour.
            p[0] = glyph ? 20 : uint8_t(base ^ (h & 0x0F));
            p[1] = glyph ? 20 : uint8_t(base + (y % 256) / 8);
            p[2] = glyph ? 30 : uint8_t(panel ? 235 : x / 10);
            p[3] = 255;
        });
}

// Starts the capture and waits for its answer; false when it failed.
bool startAndWait(XShmScreenCapture& capture) {
    // Atomic because the callback may run on another thread. The callback holds references to both
    // flags, so this function must not return before it has run; the loop below waits for that
    // without a time limit.
    std::atomic<bool> started{false};
    std::atomic<bool> failed{false};
    capture.start([&](std::optional<Error> error) {
        // The result is stored before started is set. The other way round, the waiting thread
        // could see started and read failed too early.
        failed = error.has_value();
        started = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !failed;
}

// The result of one encoding run. ok starts as false, so an early return of {} counts as a failed
// run.
struct Run {
    double fps = 0;
    double p50 = 0, p99 = 0;             // per-frame cost, ms
    double encodeP50 = 0, encodeP99 = 0;  // encode only, ms
    double cpuPerFrameMs = 0;
    // The server's whole CPU time over the run divided by the frames, so it also holds what the
    // server spends on showing the moving window, in our run and in ffmpeg's.
    double serverCpuPerFrameMs = 0;
    double peakRssMb = 0;
    bool ok = false;
};

// Measures our own pipeline: a captured sample passes the admission and the limit on frames in
// flight, goes to the encoder, and its callback records the times. The handlers refer to this
// function's locals, so the capture has to be stopped and its work drained before the function
// ends.
Run runOurs(const testing::TestXServer& server) {
    auto monitors = RandrMonitorList(server.display()).monitors();
    if (!monitors.ok() || monitors->empty()) return {};
    SenderVideoEncoder encoder;
    if (encoder.configure(kWidth, kHeight, kFrameRate, kBitRate, StreamCodec::h264, true) != 0) return {};
    auto session = encoder.current().session;

    // The temporary stream is closed at the end of this statement, so the reset takes effect here.
    // The peak restarts from the memory now resident, so what the configured encoder already holds
    // still counts.
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak RSS count
    auto sink = std::make_shared<SerialQueue>("bench.sink");
    std::mutex mutex;
    std::vector<double> costs, encodes;
    int inFlight = 0;
    // Used only inside the screen handler, and outside the mutex, so the handler must not run on
    // two threads at once.
    FrameAdmission admission;
    admission.limiter = FrameRateLimiter(kFrameRate);
    ScreenCaptureOutput output;
    output.onScreen = [&](ScreenSample sample) {
        if (sample.status != ScreenSampleStatus::complete) return;
        // This instant serves twice: the admission judges the frame by it, and the encode-only
        // time starts from it.
        const double now = seconds(ContinuousClock::now());
        if (!std::holds_alternative<FrameAdmission::Admit>(admission.offer(now))) return;
        {
            std::lock_guard guard(mutex);
            // With two frames still in the encoder a new one is dropped, not queued, so waiting
            // frames cannot pile up and inflate the measured cost. Dropped frames show up as a
            // lower fps instead.
            if (inFlight >= 2) return;
            // The place is taken before encodeFrame is called, because the callback gives it back
            // and may come from another thread.
            ++inFlight;
        }
        const double captured = sample.presentationSeconds;
        // The timestamp is passed in microseconds: a capture at 12.5 s becomes 12500000.
        session->encodeFrame(*sample.pixels, int64_t(captured * 1e6), false,
                             [&, captured, now](int32_t status, std::optional<EncodedSample> encoded) {
                                 const double done = seconds(ContinuousClock::now());
                                 std::lock_guard guard(mutex);
                                 // Given back before the status is looked at. If a failed encode
                                 // kept its place, two failures would block every later frame.
                                 --inFlight;
                                 if (status != 0 || !encoded) return;
                                 // Full cost, from the capture tick to the encoded output. The
                                 // line after it counts only from the admission, so the difference
                                 // between them is the time before the encoder.
                                 costs.push_back((done - captured) * 1000);
                                 encodes.push_back((done - now) * 1000);
                             });
    };
    ScreenCaptureConfiguration configuration;
    configuration.width = kWidth;
    configuration.height = kHeight;
    // Lets the capture run at up to 120 samples a second, one every 8.3 ms, so that the admission
    // limiter sets the pace of 60 and not the capture interval.
    configuration.minimumFrameInterval = 1.0 / (2 * kFrameRate);
    configuration.showsCursor = true;
    XShmScreenCapture capture(server.display(), monitors->front().displayID, configuration, output, sink, {});
    if (!startAndWait(capture)) return {};

    rusage before{}, after{};
    // RUSAGE_SELF covers all threads of this process, not only those that capture and encode.
    getrusage(RUSAGE_SELF, &before);
    const double serverBefore = processCpuMs(server.pid());
    size_t first;
    {
        // Remembers how many frames were finished before the measured span. With 40 now and 1840
        // at the end, 1800 frames count, which over 30 s is 60 fps.
        std::lock_guard guard(mutex);
        first = costs.size();
    }
    std::this_thread::sleep_for(kRunTime);
    // Both CPU readings are taken before the capture is stopped, so the cost of shutting down
    // stays out of the figures.
    getrusage(RUSAGE_SELF, &after);
    const double serverAfter = processCpuMs(server.pid());
    capture.stop();
    // An empty task on the sink's queue waits for the handlers queued before it. The pause after
    // it gives frames already in the encoder time to call back, since their callbacks write to the
    // lists here.
    sink->sync([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard guard(mutex);
    Run run;
    const double frames = double(costs.size() - first);
    run.fps = frames / double(kRunTime.count());
    run.p50 = percentile(costs, 0.5);
    run.p99 = percentile(costs, 0.99);
    run.encodeP50 = percentile(encodes, 0.5);
    run.encodeP99 = percentile(encodes, 0.99);
    run.cpuPerFrameMs = (cpuMs(after) - cpuMs(before)) / frames;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / frames;
    run.peakRssMb = peakRssMb();
    run.ok = frames > 0;
    return run;
}

// Runs ffmpeg over the same display and for the same time, then gets its encode times from the log
// and its CPU and memory from the child's resource usage.
Run runFfmpeg(const testing::TestXServer& server) {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const double serverBefore = processCpuMs(server.pid());
    // benchmark_all makes ffmpeg log a "bench:" line with user, system and real time for its
    // steps; the loop below reads those lines.
    const auto ran = bench::runFfmpeg({"-hide_banner", "-nostdin", "-benchmark_all", "-f", "x11grab", "-framerate",
                                       std::to_string(kFrameRate), "-video_size", size, "-i", server.display(), "-t",
                                       std::to_string(kRunTime.count()), "-c:v", "libx264", "-preset", "ultrafast",
                                       "-tune", "zerolatency", "-f", "null", "-"});
    const double serverAfter = processCpuMs(server.pid());
    if (!ran) return {};
    const std::string& text = ran->log;
    const rusage& usage = ran->usage;
    // Consecutive "encode_video" lines belong to one frame.
    std::vector<double> encodes;
    std::istringstream lines(text);
    std::string line;
    double current = 0;
    bool inFrame = false;
    // Adds up the encode lines until a bench line of another kind closes the frame. Encode lines
    // of 3000 and 500 microseconds followed by such a line give one entry of 3.5 ms. Lines without
    // "bench:" neither add to a frame nor end it.
    while (std::getline(lines, line, '\n')) {
        const auto bench = line.find("bench:");
        if (bench != std::string::npos && line.find("encode_video") != std::string::npos) {
            long user = 0, sys = 0, real = 0;
            // Starts at the "bench:" text because other words may stand before it. The values
            // start at 0, so a line that does not match adds nothing.
            std::sscanf(line.c_str() + bench, "bench: %ld user %ld sys %ld real", &user, &sys, &real);
            current += double(real) / 1000.0;
            inFrame = true;
        } else if (inFrame && bench != std::string::npos) {
            encodes.push_back(current);
            current = 0;
            inFrame = false;
        }
    }
    // The per-frame figures divide by the frame count, so a run that ended badly or gave no count
    // is reported as failed.
    if (!ran->exitedCleanly || !ran->frames()) return {};
    const double frames = *ran->frames();
    Run run;
    run.fps = frames / double(kRunTime.count());
    // The cost columns repeat the encode times here, so compare ffmpeg with our encode columns and
    // not with our cost columns.
    run.encodeP50 = run.p50 = percentile(encodes, 0.5);
    run.encodeP99 = run.p99 = percentile(encodes, 0.99);
    run.cpuPerFrameMs = cpuMs(usage) / frames;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / frames;
    // Linux gives ru_maxrss in kB, hence the division for MB.
    run.peakRssMb = double(usage.ru_maxrss) / 1024;
    run.ok = frames > 0;
    return run;
}

void BM_Capture1080p60OursVersusFfmpeg(benchmark::State& state) {
    auto server = testing::TestXServer::xvfb(kWidth, kHeight);
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    auto moving = screenMover(server.display());
    auto& mover = *moving;
    // The picture keeps moving through both runs, so that ours and ffmpeg's capture the same kind
    // of content.
    mover.start();
    Run ours, ffmpeg;
    // The runs go one after the other, never together, so they do not compete with each other for
    // the processor.
    for (auto _ : state) {
        ours = runOurs(server);
        ffmpeg = runFfmpeg(server);
    }
    mover.stop();
    if (!ours.ok || !ffmpeg.ok) {
        state.SkipWithError(!ours.ok ? "our capture failed" : "the ffmpeg run failed (is ffmpeg installed?)");
        return;
    }
    state.counters["ours_fps"] = ours.fps;
    state.counters["ffmpeg_fps"] = ffmpeg.fps;
    std::printf("1920x1080@60, whole screen moving, %lld s each\n", static_cast<long long>(kRunTime.count()));
    // The pair type is spelled out so that the entries refer to the two results instead of copying
    // them; the names are padded to the same width to line up the rows.
    for (const auto& [name, run] : {std::pair<const char*, const Run&>{"ours  ", ours}, {"ffmpeg", ffmpeg}})
        std::printf("%s %.1f fps | cost p50 %.2f ms p99 %.2f ms | encode p50 %.2f ms p99 %.2f ms | CPU %.2f ms/frame "
                    "(+ X server %.2f ms/frame) | peak RSS %.0f MB\n",
                    name, run.fps, run.p50, run.p99, run.encodeP50, run.encodeP99, run.cpuPerFrameMs,
                    run.serverCpuPerFrameMs, run.peakRssMb);
    // Below 1 means ours is cheaper: 2.4 ms against 3.0 ms prints 0.80x. The last ratio adds the X
    // server's share on both sides, so work moved into the server does not look like a saving.
    std::printf("ratios ours/ffmpeg: encode p50 %.2fx, CPU per frame %.2fx, CPU incl. X server %.2fx "
                "(targets: 60 fps, <= 1.0x)\n",
                ours.encodeP50 / ffmpeg.encodeP50, ours.cpuPerFrameMs / ffmpeg.cpuPerFrameMs,
                (ours.cpuPerFrameMs + ours.serverCpuPerFrameMs) / (ffmpeg.cpuPerFrameMs + ffmpeg.serverCpuPerFrameMs));
}
// One iteration already holds two runs of 30 s, so it must not be repeated for statistics. Real
// time is reported because this thread mostly sleeps or waits.
BENCHMARK(BM_Capture1080p60OursVersusFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grab alone, at 1920x1080 with the whole picture moving at 60 fps: the plain MIT-SHM grab of the
// root, the grab with one 480x360 window left out (read from the moving window's pixmap, which covers the
// screen beneath it; composed from the windows' pixmaps while a second window shows), and ffmpeg's
// x11grab (rawvideo to null) in the same run. Ours: per-frame cost from the tick to the delivered
// sample, p50/p99; ffmpeg gives no per-frame times, so its CPU per frame stands beside ours.
// Target: filtered p50 under 8 ms and at most twice the plain grab's.
struct GrabRun {
    double fps = 0, p50 = 0, p99 = 0, cpuPerFrameMs = 0, serverCpuPerFrameMs = 0;
    bool ok = false;
};

// Measures the capture alone, with no encoder and no admission, so every complete sample counts
// towards fps. An empty list of excluded windows gives the plain grab.
GrabRun runGrab(const testing::TestXServer& server, std::vector<uint32_t> excluded) {
    auto monitors = RandrMonitorList(server.display()).monitors();
    if (!monitors.ok() || monitors->empty()) return {};
    auto sink = std::make_shared<SerialQueue>("bench.grab");
    std::mutex mutex;
    std::vector<double> costs;
    ScreenCaptureOutput output;
    output.onScreen = [&](ScreenSample sample) {
        if (sample.status != ScreenSampleStatus::complete) return;
        // Taken before the lock, so that waiting for the mutex does not count as grab time.
        const double cost = (seconds(ContinuousClock::now()) - sample.presentationSeconds) * 1000;
        std::lock_guard guard(mutex);
        costs.push_back(cost);
    };
    ScreenCaptureConfiguration configuration;
    configuration.width = kWidth;
    configuration.height = kHeight;
    configuration.minimumFrameInterval = 1.0 / (2 * kFrameRate);
    XShmScreenCapture capture(server.display(), monitors->front().displayID, configuration, output, sink, {});
    // Set before the start, so that the capture begins with the exclusion already requested.
    capture.updateExcludedWindows(std::move(excluded), [](std::optional<Error>) {});
    if (!startAndWait(capture)) return {};
    constexpr auto kGrabTime = std::chrono::seconds(10);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double serverBefore = processCpuMs(server.pid());
    std::this_thread::sleep_for(kGrabTime);
    getrusage(RUSAGE_SELF, &after);
    const double serverAfter = processCpuMs(server.pid());
    capture.stop();
    // Lets the queued handlers finish before the results are read, since they write to the list in
    // this function.
    sink->sync([] {});
    std::lock_guard guard(mutex);
    GrabRun run;
    const double frames = double(costs.size());
    run.fps = frames / double(kGrabTime.count());
    run.p50 = percentile(costs, 0.5);
    run.p99 = percentile(costs, 0.99);
    run.cpuPerFrameMs = (cpuMs(after) - cpuMs(before)) / frames;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / frames;
    run.ok = frames > 0;
    return run;
}

// Starts ffmpeg directly and waits for it, to get the CPU time of a grab whose frames are neither
// compressed nor stored.
GrabRun runFfmpegGrab(const testing::TestXServer& server) {
    constexpr int kSeconds = 10;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                                     "-framerate", std::to_string(kFrameRate), "-video_size", size, "-i",
                                     server.display(), "-t", std::to_string(kSeconds), "-c:v", "rawvideo", "-f",
                                     "null", "-"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the
    // process has been started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null, while standard error stays ours so that ffmpeg's
    // error messages remain visible.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double serverBefore = processCpuMs(server.pid());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno, so any value but 0
    // means that there is no child to wait for.
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; RUSAGE_CHILDREN would add up all children waited
    // for so far.
    wait4(pid, &status, 0, &usage);
    const double serverAfter = processCpuMs(server.pid());
    GrabRun run;
    // The nominal count, 60 * 10 = 600 frames, and fps below is likewise the requested rate and
    // not a measured one. 3000 ms of CPU time would thus give 5 ms per frame.
    const double frames = double(kFrameRate * kSeconds);
    run.fps = kFrameRate;
    run.cpuPerFrameMs = cpuMs(usage) / frames;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / frames;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Compares grabs of one screen in different window arrangements. Each arrangement is put in place
// and confirmed by the server before its run starts, and the table is printed after the last run.
void BM_Grab1080pPlainVersusFiltered(benchmark::State& state) {
    testing::TestXServer server = testing::TestXServer::xvfb(kWidth, kHeight);
    if (server.display().empty()) return state.SkipWithError("Xvfb did not start");
    auto moving = screenMover(server.display());
    auto& mover = *moving;
    // The window left out, above the moving picture.
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t shield = xcb_generate_id(connection);
    // The values must follow the order of the mask bits: first the background pixel, then
    // override-redirect, which keeps a window manager from placing or framing the window.
    const uint32_t values[] = {0x00ff00, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, shield, screen->root, 700, 350, 480, 360, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection, shield);
    // Waiting for any reply sends the buffered requests and returns only after the server has
    // handled them, so the window is mapped from here on. The reply itself is not needed and is
    // freed.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // A window that is not left out, beside the shield: the picture is then composed from both windows'
    // pixmaps, where with the moving window alone beneath the shield it is that window's pixmap itself.
    const xcb_window_t beside = xcb_generate_id(connection);
    const uint32_t besideValues[] = {0xff00ff, 1};
    // It covers x 100 to 420 and y 100 to 340, clear of the shield, which starts at x 700 and y
    // 350.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, beside, screen->root, 100, 100, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      besideValues);
    mover.start();
    GrabRun plain, filtered, composed, hidden, ffmpeg;
    for (auto _ : state) {
        // The shield is on screen here too, but nothing is left out, so this is the base for the
        // filtered figures.
        plain = runGrab(server, {});
        filtered = runGrab(server, {shield});
        xcb_map_window(connection, beside);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        composed = runGrab(server, {shield});
        xcb_unmap_window(connection, beside);
        // The privacy shield's case between sessions: its windows are left out but not shown.
        xcb_unmap_window(connection, shield);
        // One round trip confirms both unmap requests, as the server handles a connection's
        // requests in order.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        hidden = runGrab(server, {shield});
        // Shown again so that ffmpeg grabs the same screen as the plain run, and so that the next
        // iteration would start from the same arrangement.
        xcb_map_window(connection, shield);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        ffmpeg = runFfmpegGrab(server);
    }
    mover.stop();
    xcb_disconnect(connection);
    // The target is set on the plain and filtered grabs, so these two decide whether the benchmark
    // has a result; a failed ffmpeg run only changes its own row.
    if (!plain.ok || !filtered.ok) return state.SkipWithError("our grab failed");
    double load[3] = {0, 0, 0};
    // The load over the last 1, 5 and 15 minutes, printed to show whether other work on the
    // machine may have disturbed the times.
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%-8s %6s %8s %8s %10s %12s\n", "grab", "fps", "p50 ms", "p99 ms", "cpu/frame", "X cpu/frame");
    for (const auto& [name, run] : {std::pair<const char*, const GrabRun&>{"plain", plain}, {"filtered", filtered},
                                    {"composed", composed}, {"hidden", hidden}})
        std::printf("%-8s %6.1f %8.2f %8.2f %10.2f %12.2f\n", name, run.fps, run.p50, run.p99, run.cpuPerFrameMs,
                    run.serverCpuPerFrameMs);
    if (ffmpeg.ok)
        std::printf("%-8s %6.1f %8s %8s %10.2f %12.2f\n", "x11grab", ffmpeg.fps, "-", "-", ffmpeg.cpuPerFrameMs,
                    ffmpeg.serverCpuPerFrameMs);
    else
        std::printf("x11grab: the ffmpeg run failed (is ffmpeg installed?)\n");
    std::printf("filtered p50 %.2f ms (target < 8 ms), filtered/plain p50 %.2fx (target <= 2x)\n", filtered.p50,
                plain.p50 > 0 ? filtered.p50 / plain.p50 : 0.0);
    // Counters carry the medians into the library's own output, where its report formats can pick
    // them up.
    state.counters["plain_p50_ms"] = plain.p50;
    state.counters["filtered_p50_ms"] = filtered.p50;
    state.counters["composed_p50_ms"] = composed.p50;
    state.counters["hidden_p50_ms"] = hidden.p50;
}
BENCHMARK(BM_Grab1080pPlainVersusFiltered)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
