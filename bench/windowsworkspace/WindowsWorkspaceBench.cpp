// Window mode between two computers, against Mirror of the same windows: the sender's X server (Xorg, dummy
// driver, 1920x1080) runs openbox and four undecorated 960x540 windows that tile its screen; the receiver
// (Xvfb, at scale 1) is in another network namespace over one veth link. Both are the real `velkora`,
// paired beforehand. Two cases: four windows each moving its whole picture every 1/60 s, the receiver's
// screen 960x540; and a new user's walk, three terminals scrolling text beside the echo window, the
// receiver's screen 1600x1000 (the workspace canvas takes this desktop's pixels per point: 1600x1000). In Window mode the receiver's stored layout for the sender
// holds four panes, one per window, so it asks for them itself; in Mirror the sender streams its screen,
// which shows the same windows at the same size.
// The fourth window is the echo window: its moving picture is grey, and over it a square in its middle
// shows one of six pure colours, the next one drawn at once on each key it gets (or, in Mirror, on a
// message of this benchmark's own); it notes when each was drawn (the server answered a request sent after
// the drawing). A probe reads the square's middle off the receiver's screen about every half millisecond.
// Per mode, each over its own span:
//   moving: the CPU of the sending and the receiving process (in cores) while all four windows move;
//   latency: in Window mode a key typed on the receiver's screen over the echo window's pane (once the
//     receiver holds control and a click on the pane focused the window) to its new colour shown in the
//     receiver's window, p50 and p99, with its parts typed -> drawn on the sender and drawn -> shown; in
//     Mirror drawn -> shown of the same square, marked by this benchmark;
//   idle: with nothing moving, 4 s after the last change, the CPU of both processes.
// Beside the CPU of each span, the video frames a second the receiver decoded (the benchmark build of the
// receiver writes a line per decoded frame), and the sender's CPU per frame while the windows move.
// An anchor, no program running: GStreamer's own pipeline over the same windows as they move (gst-launch-1.0:
// four `ximagesrc xid=` at 15 fps into `compositor` at the receiver's pixels into x264enc at 18 Mbit/s, the
// rates Window mode has there), its CPU per frame beside Window mode's.
// Targets, each printed MET or MISSED: Window mode's sender CPU at most 1.3 times Mirror's (moving windows)
// and its sender CPU per frame at most Mirror's per frame (the walk's); Window mode's key-to-shown p50 and
// p99 each within 10 ms of Mirror's drawn-to-shown; an idle workspace under 1% of a core on each side. Needs root (network namespaces). Run it on three cores (taskset): the benchmark and
// all it starts share them.
// Usage: bench_windowsworkspace [seconds moving, default 20] [marks, default 200] [seconds idle, default 15]
//                               [case: 0 (moving windows), 1 (the walk's); default both]
#include <poll.h>
#include <sched.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchProgramHomes.h"
#include "EchoWindow.h"
#include "EndToEndRig.h"
#include "LoadAverage.h"
#include "MovingWindow.h"
#include "ProcessCpu.h"
#include "ReceiverDesktop.h"
#include "TargetLine.h"
#include "support/ChildProcess.h"
#include "support/FakeLogind.h"
#include "support/TestOpenbox.h"
#include "support/TestXServer.h"

using namespace velkora::testing;
namespace bench = velkora::bench;
using bench::loadAverage;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr int kScreenWidth = 1920, kScreenHeight = 1080, kFrameRate = 60;
constexpr int kTileWidth = kScreenWidth / 2, kTileHeight = kScreenHeight / 2, kTiles = 4;
constexpr int kMargin = 200;   // how far each window's picture moves
constexpr int kKeyA = 30 + 8;   // the X keycode of "a"

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Where `window` is on the root window of `c`.
std::optional<Rect> placeOf(xcb_connection_t* c, xcb_window_t window) {
    return placedOnRoot(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, window);
}

// `anchor`: no program at all, GStreamer's own pipeline over the same windows.
enum class Mode { mirror, window, anchor };
const char* nameOf(Mode mode) { return mode == Mode::window ? "Window" : mode == Mode::anchor ? "GStreamer" : "Mirror"; }

struct Figures {
    bool ran = false;
    std::string note;
    std::string stream;  // what the sender's log says it streams
    double seconds = 0, senderCores = NAN, receiverCores = NAN;
    std::vector<double> shownMs;     // Window: typed -> shown; Mirror: drawn -> shown
    std::vector<double> typedToDrawnMs, drawnToShownMs;
    size_t missed = 0;
    double idleSeconds = 0, idleSenderCores = NAN, idleReceiverCores = NAN;
    double senderPeakMB = 0, receiverPeakMB = 0;
    double decodedPerSecond = NAN, idleDecodedPerSecond = NAN;  // video frames the receiver decoded
};

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A span of wall-clock time, in milliseconds.
struct Span {
    double from = 0, to = 0;
};

// The video frames a second the receiver decoded over `span`, from the "<capture> <decoded> ..." lines (in
// wall-clock milliseconds) that the benchmark build of the receiver writes to `file`.
double decodedPerSecond(const fs::path& file, Span span) {
    std::ifstream in(file);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        double captured = 0, decoded = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &captured, &decoded) == 2) count += decoded >= span.from && decoded <= span.to;
    }
    return span.to > span.from ? double(count) / ((span.to - span.from) / 1e3) : NAN;
}

// A field of /proc/PID/status, as text after its name: "VmHWM:" (the peak resident size, in kB).
std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return {};
}
double peakMB(pid_t pid) { return std::atof(statusField(pid, "VmHWM:").c_str()) / 1024; }

struct Options {
    int movingSeconds = 20, marks = 200, idleSeconds = 15;
};

struct Case {
    const char* name;
    int receiverWidth, receiverHeight;
    bool terminals;  // three terminals scrolling text beside the echo window, in place of the moving windows
};
const Case kCases[] = {
    {"four moving windows, the receiver's screen 960x540", kScreenWidth / 2, kScreenHeight / 2, false},
    {"the walk's: three scrolling terminals and the echo window, the receiver's screen 1600x1000", 1600, 1000, true},
};

// A terminal's text scrolls a line about every 1/60 s until `stop` exists.
std::vector<std::string> scrollingTerminal(const std::string& title, const fs::path& stop) {
    return {"/usr/bin/xterm", "-T", title, "-e", "sh", "-c",
            "i=0; while [ ! -e '" + stop.string() +
                "' ]; do i=$((i+1)); echo \"line $i: the quick brown fox jumps over the lazy dog\"; sleep 0.016; done; "
                "exec sleep 3600"};
}

// The sender's log line that names what it captures, for the figures' heading.
std::string streamLine(const ProgramHome& sender, Mode mode) {
    const std::string log = sender.log();
    const std::string marker = mode == Mode::window ? "workspace: canvas" : "capture started: ";
    size_t at = log.rfind(marker);
    if (at == std::string::npos && mode == Mode::window) at = log.rfind("workspace: tile=w4 capture start");
    if (at == std::string::npos) return "?";
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The CPU of both programs, in cores, over `seconds` from now.
std::pair<double, double> coresOver(pid_t sender, pid_t receiver, int seconds, double& measuredSeconds) {
    const double sender0 = bench::childProcessCpuMillis(sender), receiver0 = bench::childProcessCpuMillis(receiver);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    measuredSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {(bench::childProcessCpuMillis(sender) - sender0) / 1e3 / measuredSeconds,
            (bench::childProcessCpuMillis(receiver) - receiver0) / 1e3 / measuredSeconds};
}

// GStreamer's own pipeline over the sender's four windows, as an anchor for Window mode: each window grabbed
// by `ximagesrc xid=` at the rate Window mode captures an unfocused tile of four (15 a second), fitted into
// its quarter of a canvas of the receiver's pixels by `compositor` at that rate, and encoded by x264enc as the
// program encodes (ultrafast, zerolatency, the stream's 18 Mbps). Its CPU over the moving span, and the
// encoded frames a second that reach its sink.
Figures anchorOver(const std::string& display, const std::vector<xcb_window_t>& windows, const Case& shape, const Options& options) {
    constexpr int kTileRate = 15, kBitRateKbps = 18000;
    Figures out;
    const int tileWidth = shape.receiverWidth / 2, tileHeight = shape.receiverHeight / 2;
    const double scale = std::min(double(tileWidth) / kTileWidth, double(tileHeight) / kTileHeight);
    const int width = int(std::lround(kTileWidth * scale)), height = int(std::lround(kTileHeight * scale));
    const std::string rate = "framerate=" + std::to_string(kTileRate) + "/1";
    std::vector<std::string> argv{"/usr/bin/gst-launch-1.0", "-v", "compositor", "name=mix", "background=black"};
    for (size_t i = 0; i < windows.size(); ++i) {
        const std::string pad = "sink_" + std::to_string(i) + "::";
        argv.push_back(pad + "xpos=" + std::to_string(int(i % 2) * tileWidth + (tileWidth - width) / 2));
        argv.push_back(pad + "ypos=" + std::to_string(int(i / 2) * tileHeight + (tileHeight - height) / 2));
        argv.push_back(pad + "width=" + std::to_string(width));
        argv.push_back(pad + "height=" + std::to_string(height));
    }
    for (const std::string& part : {std::string("!"), "video/x-raw,width=" + std::to_string(shape.receiverWidth) + ",height=" +
                                                           std::to_string(shape.receiverHeight) + "," + rate,
                                    std::string("!"), std::string("videoconvert"), std::string("!"), std::string("video/x-raw,format=I420"),
                                    std::string("!"), std::string("x264enc"), std::string("tune=zerolatency"),
                                    std::string("speed-preset=ultrafast"), "bitrate=" + std::to_string(kBitRateKbps), std::string("!"),
                                    std::string("fakesink"), std::string("silent=false"), std::string("sync=false")})
        argv.push_back(part);
    for (size_t i = 0; i < windows.size(); ++i)
        for (const std::string& part : {std::string("ximagesrc"), "xid=" + std::to_string(windows[i]), std::string("use-damage=false"),
                                        std::string("show-pointer=false"), std::string("!"), "video/x-raw," + rate, std::string("!"),
                                        std::string("queue"), std::string("!"), "mix.sink_" + std::to_string(i)})
            argv.push_back(part);
    ChildProcess gst(argv, {{"DISPLAY", display}});
    // Each frame that reaches the sink is a line of its own; they are read as they come.
    const std::string frameLine = "last-message = chain ";
    const auto framesSoFar = [&] {
        size_t frames = 0;
        for (size_t at = gst.output().find(frameLine); at != std::string::npos; at = gst.output().find(frameLine, at + 1)) ++frames;
        return frames;
    };
    const auto readFor = [&](std::chrono::seconds span) {
        for (const auto until = Clock::now() + span; Clock::now() < until;) gst.waitForOutput(std::string(1, '\0'), std::chrono::seconds(1));
    };
    readFor(std::chrono::seconds(3));
    if (framesSoFar() == 0) {
        gst.signal(SIGINT);
        gst.waitForExit(std::chrono::seconds(5));
        return out.note = "the pipeline sent no frame: " + gst.output().substr(0, 2000), out;
    }
    out.stream = std::to_string(windows.size()) + " ximagesrc at " + std::to_string(kTileRate) + " fps, " + std::to_string(width) + "x" +
                 std::to_string(height) + " each, into compositor " + std::to_string(shape.receiverWidth) + "x" +
                 std::to_string(shape.receiverHeight) + " into x264enc " + std::to_string(kBitRateKbps) + " kbit/s";
    const double cpu0 = bench::childProcessCpuMillis(gst.pid());
    const size_t frames0 = framesSoFar();
    const auto start = Clock::now();
    readFor(std::chrono::seconds(options.movingSeconds));
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.senderCores = (bench::childProcessCpuMillis(gst.pid()) - cpu0) / 1e3 / out.seconds;
    out.decodedPerSecond = double(framesSoFar() - frames0) / out.seconds;
    gst.signal(SIGINT);
    if (!gst.waitForExit(std::chrono::seconds(5))) {
        gst.signal(SIGKILL);
        gst.waitForExit(std::chrono::seconds(5));
    }
    out.ran = true;
    return out;
}

Figures runSession(Mode mode, const Case& shape, const Options& options, const fs::path& folder) {
    Figures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(kScreenWidth, kScreenHeight);
    // The receiver announces its points at twice; both desktops are at scale 1, so the canvas is the
    // receiver's own pixels.
    auto receiverX = TestXServer::xvfb(shape.receiverWidth, shape.receiverHeight);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    xcb_connection_t* desk = xcb_connect(senderX.display().c_str(), nullptr);
    xcb_connection_t* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    struct Closer {
        xcb_connection_t *a, *b;
        ~Closer() { xcb_disconnect(a), xcb_disconnect(b); }
    } closer{desk, screen};
    TestOpenbox openbox(senderX.display(), desk);
    if (!openbox.ready()) return out.note = "openbox did not start on the sender's screen", out;

    // Three moving windows (or scrolling terminals) and the echo window, tiling the screen 2x2.
    auto placeOfTile = [](int i) { return Rect{(i % 2) * kTileWidth, (i / 2) * kTileHeight, kTileWidth, kTileHeight}; };
    std::vector<std::unique_ptr<bench::MovingWindow>> movers;
    std::vector<std::unique_ptr<ChildProcess>> terminals;
    std::vector<xcb_window_t> windows;
    fs::create_directories(folder);
    const fs::path stopScrolling = folder / "stop-scrolling";
    for (int i = 0; shape.terminals && i < kTiles - 1; ++i) {
        const std::string title = "Terminal " + std::to_string(i + 1);
        terminals.push_back(std::make_unique<ChildProcess>(scrollingTerminal(title, stopScrolling),
                                                           std::map<std::string, std::string>{{"DISPLAY", senderX.display()}}, false));
        std::optional<xcb_window_t> client;
        for (int attempt = 0; attempt < 200 && !client; ++attempt) {
            client = openbox.clientTitled(title);
            if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!client) return out.note = "the terminal " + title + " never showed", out;
        windows.push_back(*client);
    }
    for (int i = 0; !shape.terminals && i < kTiles - 1; ++i) {
        const Rect place = placeOfTile(i);
        const bench::MovingWindow::Shape shape{place.x, place.y, place.width, place.height, kMargin, kFrameRate, false};
        movers.push_back(std::make_unique<bench::MovingWindow>(senderX.display(), shape, [i](int x, int y, uint8_t* p) {
            const uint32_t h = uint32_t(x / 7 + i) * 2654435761u ^ uint32_t(y / 11) * 40503u;
            p[0] = uint8_t(h), p[1] = uint8_t(x / 3 + 25 * i), p[2] = uint8_t(y / 2), p[3] = 255;
        }));
        windows.push_back(movers.back()->window());
    }
    EchoWindow echo(senderX.display(), placeOfTile(kTiles - 1));
    if (!echo.ok()) return out.note = "the echo window could not be made", out;
    windows.push_back(echo.window());
    for (int i = 0; i < kTiles; ++i)
        dress(desk, windows[size_t(i)], placeOfTile(i),
              i == kTiles - 1 ? "Echo" : (shape.terminals ? "Terminal " : "Motion ") + std::to_string(i + 1));
    // The manager takes the frames off and moves the windows in its own time.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool placed = true;
        for (int i = 0; i < kTiles; ++i) {
            const auto at = placeOf(desk, windows[size_t(i)]);
            const Rect want = placeOfTile(i);
            placed = placed && at && at->x == want.x && at->y == want.y && at->width == want.width && at->height == want.height;
        }
        if (placed) break;
        if (attempt == 99) std::printf("  (the windows are not all where they were asked to be)\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& mover : movers) mover->start();
    echo.setMoving(true);
    if (mode == Mode::anchor) {
        // Beside the terminals the echo window holds still but for its square, as in Window mode.
        if (shape.terminals) echo.setMoving(false);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        auto anchored = anchorOver(senderX.display(), windows, shape, options);
        for (auto& mover : movers) mover->stop();
        std::ofstream{stopScrolling};
        return anchored;
    }

    FakeLogind logind;
    logind.serve();
    bench::BenchProgramHomes homes(folder, kReceiverID);
    ProgramHome &sender = homes.sender, &receiver = homes.receiver, &driver = homes.driver;
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    const size_t named = paired.output.find("sender=");
    if (!paired.ok || named == std::string::npos) return out.note = "pairing failed: " + paired.output, out;
    const std::string senderID = paired.output.substr(named + 7, paired.output.find_first_of(" \n", named + 7) - named - 7);
    if (mode == Mode::window) {
        // The receiver's own layout for this sender: the four windows in a 2x2 grid, as on the sender's screen.
        nlohmann::json tiles = nlohmann::json::array();
        for (int i = 0; i < kTiles; ++i)
            tiles.push_back({{"id", "w" + std::to_string(i + 1)}, {"host", senderID}, {"window", windows[size_t(i)]},
                             {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}});
        auto row = [](const char* a, const char* b) {
            return nlohmann::json{{"axis", "horizontal"}, {"children", {{{"tile", a}}, {{"tile", b}}}}, {"ratios", {0.5, 0.5}}};
        };
        const nlohmann::json layout{{"schema", 3},
                                    {"root", {{"axis", "vertical"}, {"children", {row("w1", "w2"), row("w3", "w4")}}, {"ratios", {0.5, 0.5}}}},
                                    {"tiles", tiles}};
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        auto stored = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        if (!stored.is_object()) return out.note = "the receiver's defaults could not be read", out;
        stored["workspace.layout." + senderID] = layout.dump();
        receiver.storeDefaults(stored.dump());
    }
    sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": ")") + (mode == Mode::window ? "window" : "mirror") +
                         R"(", "receiverInputAuthorization.v2": {")" + kReceiverID + R"(": "alwaysAllow"}})");

    const auto decodeTimes = folder / "decode-times.txt";
    auto receiverProgram = startProgram(net.receiver, receiver,
                                        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"},
                                         {"VELKORA_DECODE_TIMES", decodeTimes.string()}});
    if (!receiver.waitForLog("reconnectDebug: listenerReady TLS port=9001", std::chrono::seconds(30)))
        return out.note = "the receiver did not listen", out;
    auto senderProgram = startProgram(net.sender, sender,
                                      {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "xcb"},
                                       {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}});
    auto stop = [&] {
        receiverProgram->signal(SIGTERM);
        senderProgram->signal(SIGTERM);
        receiverProgram->waitForExit(std::chrono::seconds(10));
        senderProgram->waitForExit(std::chrono::seconds(10));
    };
    auto fail = [&](const std::string& note) {
        stop();
        out.note = note;
        return out;
    };
    if (!sender.waitForLog("appDebug: launch: performance-lab start checked", std::chrono::seconds(30)))
        return fail("the sender did not start");
    auto knocked = runDriver(net.receiver, {"knock", net.senderAddress}, receiver.environment());
    if (!knocked.ok) return fail("the dial-back request failed: " + knocked.output);
    if (mode == Mode::window) {
        for (int i = 1; i <= kTiles; ++i)
            if (!sender.waitForLog("workspace: tile=w" + std::to_string(i) + " capture start window=", std::chrono::seconds(90)))
                return fail("tile w" + std::to_string(i) + " was never captured");
    } else if (!sender.waitForLog("capture started: ", std::chrono::seconds(60))) {
        return fail("capture never started");
    }

    // The receiver's window, once the square shows in it.
    const auto echoShown = waitForEcho(screen, echo);
    if (!echoShown) return fail("the echo window's square never showed in the receiver's window");
    const Rect* shown = &echoShown->window;
    const ShownSquare* square = &echoShown->square;
    out.stream = streamLine(sender, mode);
    // Beside the terminals the echo window holds still but for its square.
    if (shape.terminals) echo.setMoving(false);

    // All four windows moving.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Span moving{wallMs()};
    std::tie(out.senderCores, out.receiverCores) =
        coresOver(senderProgram->pid(), receiverProgram->pid(), options.movingSeconds, out.seconds);
    moving.to = wallMs();
    std::printf("  (%s sender on cores%s)\n", nameOf(mode), statusField(senderProgram->pid(), "Cpus_allowed_list:").c_str());

    // The key path, or Mirror's drawing of the square.
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(screen)).data->root;
    if (mode == Mode::window) {
        // Control, then a click on the pane reaches the echo window, which the manager then focuses.
        if (const auto failure = takeControlOfEcho(screen, *shown, *square, echo, receiver); !failure.empty()) return fail(failure);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(120, 300);
    for (int n = 0; n < options.marks; ++n) {
        const size_t next = echo.marks() + 1;
        const uint32_t colour = EchoWindow::colourOf(next);
        const auto typed = Clock::now();
        if (mode == Mode::window) typeKey(screen, kKeyA);
        else echo.askForMark(desk);
        std::optional<Clock::time_point> seen;
        while (!seen && Clock::now() - typed < std::chrono::milliseconds(1500)) {
            auto pixel = grab(screen, root, square->x, square->y, 1, 1);
            if (pixel && looksLike(pixel->at(0, 0), colour)) seen = Clock::now();
            else std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto drawn = echo.drawnAt(next);
        if (!seen || !drawn || *drawn == Clock::time_point{}) {
            ++out.missed;
        } else {
            out.typedToDrawnMs.push_back(millisBetween(typed, *drawn));
            out.drawnToShownMs.push_back(millisBetween(*drawn, *seen));
            out.shownMs.push_back(mode == Mode::window ? millisBetween(typed, *seen) : millisBetween(*drawn, *seen));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }

    // Nothing moves: the stream's still-picture refinement goes out a second after the last change.
    for (auto& mover : movers) mover->stop();
    std::ofstream{stopScrolling};
    echo.setMoving(false);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    Span idle{wallMs()};
    std::tie(out.idleSenderCores, out.idleReceiverCores) =
        coresOver(senderProgram->pid(), receiverProgram->pid(), options.idleSeconds, out.idleSeconds);
    idle.to = wallMs();
    out.senderPeakMB = peakMB(senderProgram->pid());
    out.receiverPeakMB = peakMB(receiverProgram->pid());
    stop();
    out.decodedPerSecond = decodedPerSecond(decodeTimes, moving);
    out.idleDecodedPerSecond = decodedPerSecond(decodeTimes, idle);
    out.ran = true;
    return out;
}

void print(Mode mode, const Figures& f) {
    if (!f.ran) {
        std::printf("  %-7s did not run: %s\n", nameOf(mode), f.note.c_str());
        return;
    }
    std::printf("  %-7s streams: %s\n", nameOf(mode), f.stream.c_str());
    if (mode == Mode::anchor) {
        std::printf("  %-7s moving, over %.0f s: CPU %.3f cores, %.1f frames encoded a second (%.1f ms of CPU a frame)\n", "",
                    f.seconds, f.senderCores, f.decodedPerSecond, f.senderCores * 1e3 / f.decodedPerSecond);
        return;
    }
    std::printf("  %-7s moving, over %.0f s: CPU sender %.3f receiver %.3f cores, %.1f frames decoded a second (sender %.1f ms "
                "of CPU a frame)\n",
                "", f.seconds, f.senderCores, f.receiverCores, f.decodedPerSecond, f.senderCores * 1e3 / f.decodedPerSecond);
    if (mode == Mode::window)
        std::printf("  %-7s key typed -> shown: p50 %6.1f ms  p99 %6.1f ms  (typed -> drawn p50 %5.1f p99 %5.1f; drawn -> "
                    "shown p50 %5.1f p99 %5.1f; %zu shown, %zu missed)\n",
                    "", percentile(f.shownMs, 0.5), percentile(f.shownMs, 0.99), percentile(f.typedToDrawnMs, 0.5),
                    percentile(f.typedToDrawnMs, 0.99), percentile(f.drawnToShownMs, 0.5), percentile(f.drawnToShownMs, 0.99),
                    f.shownMs.size(), f.missed);
    else
        std::printf("  %-7s drawn -> shown: p50 %6.1f ms  p99 %6.1f ms  (%zu shown, %zu missed)\n", "",
                    percentile(f.shownMs, 0.5), percentile(f.shownMs, 0.99), f.shownMs.size(), f.missed);
    std::printf("  %-7s idle, over %.0f s: CPU sender %.4f receiver %.4f cores, %.2f frames decoded a second\n", "",
                f.idleSeconds, f.idleSenderCores, f.idleReceiverCores, f.idleDecodedPerSecond);
    std::printf("  %-7s peak resident memory: sender %.0f MB, receiver %.0f MB\n", "", f.senderPeakMB, f.receiverPeakMB);
}

std::string allowedCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "?";
    std::string cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores += (cores.empty() ? "" : ",") + std::to_string(cpu);
    return cores;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("bench_windowsworkspace needs root for its network namespaces\n");
        return 1;
    }
    Options options;
    if (argc > 1) options.movingSeconds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) options.marks = std::max(1, std::atoi(argv[2]));
    if (argc > 3) options.idleSeconds = std::max(1, std::atoi(argv[3]));
    const int only = argc > 4 ? std::atoi(argv[4]) : -1;
    std::printf("on cores %s; four 960x540 windows on a 1920x1080 screen (moving at %d fps, or three scrolling terminals), "
                "over a veth link between two network namespaces (load average %s)\n",
                allowedCores().c_str(), kFrameRate, loadAverage().c_str());
    std::fflush(stdout);
    char pattern[] = "/tmp/velkora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    for (size_t c = 0; c < std::size(kCases); ++c) {
        if (only >= 0 && size_t(only) != c) continue;
        const Case& shape = kCases[c];
        std::printf("%s\n", shape.name);
        const std::string named = "case" + std::to_string(c);
        const Figures mirror = runSession(Mode::mirror, shape, options, folder / named / "mirror");
        print(Mode::mirror, mirror);
        std::fflush(stdout);
        const Figures window = runSession(Mode::window, shape, options, folder / named / "window");
        print(Mode::window, window);
        std::fflush(stdout);
        const Figures anchor = runSession(Mode::anchor, shape, options, folder / named / "anchor");
        print(Mode::anchor, anchor);
        if (window.ran && anchor.ran)
            std::printf("  Window sender CPU a frame / the GStreamer anchor's a frame: %.2f (no target)\n",
                        (window.senderCores / window.decodedPerSecond) / (anchor.senderCores / anchor.decodedPerSecond));
        std::printf("  targets:\n");
        if (mirror.ran && window.ran) {
            if (shape.terminals) {
                const double perFrame = (window.senderCores / window.decodedPerSecond) / (mirror.senderCores / mirror.decodedPerSecond);
                bench::printTarget("Window sender CPU a frame / Mirror's a frame", perFrame, "<=", 1.0, perFrame <= 1.0);
            } else {
                const double ratio = window.senderCores / mirror.senderCores;
                bench::printTarget("Window sender CPU / Mirror's", ratio, "<=", 1.3, ratio <= 1.3);
            }
            for (double p : {0.5, 0.99}) {
                const double gap = percentile(window.shownMs, p) - percentile(mirror.shownMs, p);
                bench::printTarget(p == 0.5 ? "key->shown p50 - Mirror drawn->shown p50, ms" : "key->shown p99 - Mirror drawn->shown p99, ms",
                                   gap, "<=", 10, gap <= 10);
            }
        } else {
            std::printf("    against Mirror: a session did not run\n");
        }
        if (window.ran) {
            bench::printTarget("idle Window workspace: sender, % of a core", window.idleSenderCores * 100, "<", 1,
                               window.idleSenderCores < 0.01);
            bench::printTarget("idle Window workspace: receiver, % of a core", window.idleReceiverCores * 100, "<", 1,
                               window.idleReceiverCores < 0.01);
        }
        std::fflush(stdout);
    }
    std::printf("  load average after: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
