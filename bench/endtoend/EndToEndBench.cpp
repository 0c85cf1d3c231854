// The end-to-end stream: a moving test scene with a frame counter on the sender's X server (Xorg, dummy
// driver), streamed to the receiver's X server (Xvfb) in another network namespace over one veth link, and
// read back off the receiver's screen by a probe that reads the counter about every millisecond.
//   velkora: two `velkora` programs (sender, and receiver role), paired and connected as in the end-to-end
//            tests, Mirror of the sender's screen.
//   ffmpeg:  `ffmpeg -f x11grab` -> libx264 ultrafast/zerolatency -> MPEG-TS over UDP -> `ffmpeg` decoding
//            into an SDL window on the receiver's screen: the reference for frames and CPU (its receiver
//            keeps a start-up queue that never drains, so it is no latency reference).
//   gstreamer: `ximagesrc` -> x264enc ultrafast/zerolatency -> RTP over UDP -> avdec_h264 -> `ximagesink`:
//            the latency reference.
// Two scenes: the test scene that moves little, and full motion (the whole picture scrolls on every frame).
// The benchmark and everything it starts (both X servers, both programs) run on three cores.
// Per pipeline: draw-to-presented latency per frame (p50, p99; the frame is on the sender's screen when its
// drawing returns, presented when the probe first reads its counter), frames presented per second, CPU in
// cores and peak resident memory of the sending and the receiving process, and the bit rate on the link.
// For velkora also capture-to-decoded latency per decoded frame (p50, p99): the benchmark build of the
// receiver writes each decoded frame's capture stamp (the sender's wall clock when it handed the captured
// frame to its encoder) and the wall-clock time its picture was decoded; both ends share this machine's clock.
// velkora runs once over TLS/TCP and once over QUIC, against the same ffmpeg and GStreamer figures.
// Targets, each printed MET or MISSED: 1080p60: at least 59.5 fps presented, p99 under 1.5x p50, p50 no more
// than GStreamer's, sender CPU at most 0.9x ffmpeg's, receiver CPU under 0.3 cores; 2160p30: at least 29.5
// fps presented, p99 under 2x p50, receiver CPU under 1.5 cores. Needs root (network namespaces).
// Usage: bench_endtoend [seconds at 1080p, default 30]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "EndToEndRig.h"
#include "TestScene.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"

using namespace velkora::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";

struct Scenario {
    const char* name;
    int width, height, fps, seconds;
    TestScene::Motion motion = TestScene::Motion::little;
};

struct Figures {
    bool ran = false;
    std::string note;
    std::vector<double> latenciesMs;
    std::vector<double> decodedMs;  // capture to decoded, per frame decoded in the probe's window
    double windowStartWallMs = 0, windowEndWallMs = 0;
    size_t drawn = 0, presented = 0;
    double seconds = 0, senderCores = 0, receiverCores = 0, senderRssMB = 0, receiverRssMB = 0, mbps = 0;
    static double percentile(const std::vector<double>& values, double p) {
        if (values.empty()) return NAN;
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    double percentile(double p) const { return percentile(latenciesMs, p); }
};

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The receiver's "<capture ms> <decoded ms>" lines: capture-to-decoded of the frames decoded in the window.
void readDecodeTimes(const std::filesystem::path& file, Figures& out) {
    std::ifstream in(file);
    double captured = 0, decoded = 0;
    while (in >> captured >> decoded)
        if (decoded >= out.windowStartWallMs && decoded <= out.windowEndWallMs) out.decodedMs.push_back(decoded - captured);
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a process, in MB.
double peakRssMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Bytes the sender's end of the link has sent so far.
double linkBytes(const NetworkPair& net) {
    std::string command = "ip -n " + net.sender + " -s -j link show | grep -o '\"tx\":{\"bytes\":[0-9]*' | grep -o '[0-9]*$' | sort -n | tail -1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char buffer[64] = {};
    fgets(buffer, sizeof buffer, pipe);
    pclose(pipe);
    return std::atof(buffer);
}

// The probe: reads the counter off `picture` on the receiver's screen until `seconds` have passed.
void probe(xcb_connection_t* c, uint32_t root, const Rect& picture, const TestScene& scene, int seconds, Figures& out) {
    uint32_t last = 0;
    const uint32_t firstDrawn = scene.counter();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
        auto now = Clock::now();
        if (auto value = row ? TestScene::readCounter(*row) : std::nullopt; value && *value > last && *value < last + 10000) {
            if (*value > firstDrawn) {
                if (auto drawn = scene.drawnAt(*value)) {
                    out.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - *drawn).count());
                    ++out.presented;
                }
            }
            last = *value;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(800));
    }
    out.drawn = scene.counter() - firstDrawn;
    out.seconds = seconds;
}

// The viewable window named `name`, once it shows the scene.
std::optional<Rect> waitForScene(xcb_connection_t* c, const std::string& name, int width, int height) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int i = 0; i < 600; ++i) {
        if (auto window = findWindow(c, name)) {
            Rect picture = fitted(videoArea(*window), width, height);
            auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
            if (row && TestScene::readCounter(*row).value_or(0) > 0) return picture;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

struct Measured {
    pid_t senderPid, receiverPid;
};

// Runs the measurement once both ends run: warm-up, then the probe, CPU and link counters.
void measure(const Scenario& s, const NetworkPair& net, xcb_connection_t* receiverScreen, const std::string& windowName,
             const TestScene& scene, Measured pids, Figures& out) {
    auto picture = waitForScene(receiverScreen, windowName, s.width, s.height);
    if (!picture) {
        out.note = "the scene never appeared on the receiver's screen";
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double sender0 = cpuSeconds(pids.senderPid), receiver0 = cpuSeconds(pids.receiverPid), bytes0 = linkBytes(net);
    const auto start = Clock::now();
    out.windowStartWallMs = wallMs();
    probe(receiverScreen, xcb_setup_roots_iterator(xcb_get_setup(receiverScreen)).data->root, *picture, scene, s.seconds, out);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.windowEndWallMs = wallMs();
    out.senderCores = (cpuSeconds(pids.senderPid) - sender0) / wall;
    out.receiverCores = (cpuSeconds(pids.receiverPid) - receiver0) / wall;
    out.mbps = (linkBytes(net) - bytes0) * 8 / wall / 1e6;
    out.senderRssMB = peakRssMB(pids.senderPid);
    out.receiverRssMB = peakRssMB(pids.receiverPid);
    out.ran = true;
}

// Over QUIC when `quic`: the sender knows the receiver speaks it, as a first TLS session would have recorded.
Figures runVelkora(const Scenario& s, const std::filesystem::path& folder, bool quic) {
    Figures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(s.width, s.height);
    // The receiver's window shows the picture unscaled when it fits 0.7 of the screen.
    auto receiverX = TestXServer::xvfb(int(s.width / 0.7) + 16, int(s.height / 0.7) + 16);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    FakeLogind logind;
    logind.serve();
    std::filesystem::remove_all(folder);
    ProgramHome sender(folder / "sender"), receiver(folder / "receiver"), driver(folder / "driver");
    receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                           kReceiverID + "\"}");
    sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": "mirror")") +
                         (quic ? std::string(R"(, "quicCapability.v1.)") + kReceiverID + R"(": 1)" : "") + "}");
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    if (!paired.ok) return out.note = "pairing failed: " + paired.output, out;
    TestScene scene(senderX.display(), 0, 0, s.width, s.height, s.fps, s.motion);
    const auto decodeTimes = folder / "decode-times.txt";
    auto programs = startConnectedPrograms(
        net, sender, receiver,
        {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"VELKORA_DECODE_TIMES", decodeTimes.string()}});
    if (!programs.failure.empty()) return out.note = programs.failure, out;
    auto& receiverProgram = programs.receiver;
    auto& senderProgram = programs.sender;
    if (!sender.waitForLog(std::string("connectDebug: protocol=") + (quic ? "quic" : "tcp"), std::chrono::seconds(5)))
        return out.note = "the session did not run over the transport asked for", out;
    auto* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    measure(s, net, screen, "Velkora", scene, {senderProgram->pid(), receiverProgram->pid()}, out);
    xcb_disconnect(screen);
    receiverProgram->signal(SIGTERM);
    senderProgram->signal(SIGTERM);
    receiverProgram->waitForExit(std::chrono::seconds(10));
    senderProgram->waitForExit(std::chrono::seconds(10));
    readDecodeTimes(decodeTimes, out);
    if (out.ran && out.decodedMs.empty()) out.note = "no decode times recorded (not a benchmark build?)";
    return out;
}

// A peer pipeline of two programs, each started in its namespace on its X server: the receiving one first,
// then the sending one, which gets the receiver's address. It shows the scene in a window named `window`.
struct Peer {
    std::function<std::vector<std::string>(const std::string& port)> receiving;
    std::function<std::vector<std::string>(const std::string& display, const std::string& address, const std::string& port)>
        sending;
    std::map<std::string, std::string> receivingEnvironment;
    std::string window;
};

Figures runPeer(const Scenario& s, const Peer& peer) {
    Figures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(s.width, s.height);
    auto receiverX = TestXServer::xvfb(s.width + 16, s.height + 16);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    TestScene scene(senderX.display(), 0, 0, s.width, s.height, s.fps, s.motion);
    const std::string port = "5004";
    auto inNamespace = [](const std::string& name, std::vector<std::string> command) {
        command.insert(command.begin(), {"/usr/bin/ip", "netns", "exec", name});
        return command;
    };
    auto environment = peer.receivingEnvironment;
    environment["DISPLAY"] = receiverX.display();
    ChildProcess receiving(inNamespace(net.receiver, peer.receiving(port)), environment, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ChildProcess sending(inNamespace(net.sender, peer.sending(senderX.display(), net.receiverAddress, port)),
                         {{"DISPLAY", senderX.display()}}, false);
    auto* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    measure(s, net, screen, peer.window, scene, {sending.pid(), receiving.pid()}, out);
    xcb_disconnect(screen);
    sending.signal(SIGTERM);
    receiving.signal(SIGTERM);
    sending.waitForExit(std::chrono::seconds(5));
    receiving.waitForExit(std::chrono::seconds(5));
    return out;
}

Figures runFfmpeg(const Scenario& s) {
    Peer ffmpeg;
    ffmpeg.receiving = [](const std::string& port) -> std::vector<std::string> {
        return {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                "-probesize", "32", "-analyzeduration", "0", "-i",
                "udp://0.0.0.0:" + port + "?fifo_size=1000000&overrun_nonfatal=1&buffer_size=16777216", "-f", "sdl2",
                "ffmpeg-probe"};
    };
    ffmpeg.sending = [&s](const std::string& display, const std::string& address, const std::string& port)
        -> std::vector<std::string> {
        return {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                std::to_string(s.fps), "-video_size", std::to_string(s.width) + "x" + std::to_string(s.height), "-i",
                display + "+0,0", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
                "-f", "mpegts", "udp://" + address + ":" + port + "?pkt_size=1316"};
    };
    ffmpeg.receivingEnvironment = {{"SDL_VIDEODRIVER", "x11"}};
    ffmpeg.window = "ffmpeg-probe";
    return runPeer(s, ffmpeg);
}

Figures runGstreamer(const Scenario& s) {
    Peer gst;
    gst.receiving = [](const std::string& port) -> std::vector<std::string> {
        return {"/usr/bin/gst-launch-1.0", "-q", "udpsrc", "port=" + port, "buffer-size=16777216",
                "caps=application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000", "!", "rtph264depay",
                "!", "avdec_h264", "!", "videoconvert", "!", "ximagesink", "sync=false"};
    };
    gst.sending = [&s](const std::string& display, const std::string& address, const std::string& port)
        -> std::vector<std::string> {
        return {"/usr/bin/gst-launch-1.0", "-q", "ximagesrc", "display-name=" + display, "use-damage=false",
                "show-pointer=false", "!", "video/x-raw,framerate=" + std::to_string(s.fps) + "/1", "!", "videoconvert",
                "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast", "!", "rtph264pay", "config-interval=1",
                "pt=96", "!", "udpsink", "host=" + address, "port=" + port};
    };
    gst.window = "gst-launch-1.0";
    return runPeer(s, gst);
}

// One target's line: what was measured against what it must be, and whether it was met.
void target(const char* what, double value, const char* relation, double limit, bool met) {
    std::printf("    %-44s %8.2f %s %-8.2f %s\n", what, value, relation, limit, met ? "MET" : "MISSED");
}

void printTargets(const char* name, const Scenario& s, const Figures& ours, const Figures& ffmpeg, const Figures& gst) {
    const double fps = double(ours.presented) / ours.seconds, p50 = ours.percentile(0.5), p99 = ours.percentile(0.99);
    std::printf("  %s targets:\n", name);
    const bool fullHD = s.height <= 1080;
    target("presented fps", fps, ">=", fullHD ? 59.5 : 29.5, fps >= (fullHD ? 59.5 : 29.5));
    target("p99 / p50", p99 / p50, "<", fullHD ? 1.5 : 2.0, p99 / p50 < (fullHD ? 1.5 : 2.0));
    if (fullHD) {
        if (gst.ran) target("p50 ms, at most GStreamer's", p50, "<=", gst.percentile(0.5), p50 <= gst.percentile(0.5));
        else std::printf("    p50 against GStreamer: GStreamer did not run\n");
        if (ffmpeg.ran)
            target("sender CPU / ffmpeg's", ours.senderCores / ffmpeg.senderCores, "<=", 0.9,
                   ours.senderCores / ffmpeg.senderCores <= 0.9);
        else std::printf("    sender CPU against ffmpeg: ffmpeg did not run\n");
    }
    target("receiver CPU, cores", ours.receiverCores, "<", fullHD ? 0.3 : 1.5, ours.receiverCores < (fullHD ? 0.3 : 1.5));
}

// Keeps this process and all it starts on three of the cores it may use; answers them, or empty.
std::string pinToThreeCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    cpu_set_t three;
    CPU_ZERO(&three);
    std::string cores;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &three);
            cores += (taken++ ? "," : "") + std::to_string(cpu);
        }
    if (CPU_COUNT(&three) < 3 || sched_setaffinity(0, sizeof three, &three) != 0) return {};
    return cores;
}

void print(const char* pipeline, const Scenario& s, const Figures& f) {
    if (!f.ran) {
        std::printf("  %-16s did not run: %s\n", pipeline, f.note.c_str());
        return;
    }
    std::printf("  %-16s p50 %6.1f ms  p99 %6.1f ms  presented %5.1f fps (drawn %5.1f)  CPU sender %.2f receiver %.2f cores  "
                "RSS sender %.0f receiver %.0f MB  %.1f Mbit/s\n",
                pipeline, f.percentile(0.5), f.percentile(0.99), double(f.presented) / f.seconds, double(f.drawn) / f.seconds,
                f.senderCores, f.receiverCores, f.senderRssMB, f.receiverRssMB, f.mbps);
    if (!f.decodedMs.empty())
        std::printf("  %-16s capture to decoded: p50 %6.1f ms  p99 %6.1f ms  (%zu frames decoded, %.1f per second)\n", "",
                    Figures::percentile(f.decodedMs, 0.5), Figures::percentile(f.decodedMs, 0.99), f.decodedMs.size(),
                    double(f.decodedMs.size()) / f.seconds);
    else if (!f.note.empty())
        std::printf("  %-16s %s\n", "", f.note.c_str());
    (void)s;
}

// The machine's load averages (1, 5, 15 min), which the figures depend on.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("bench_endtoend needs root for its network namespaces\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string cores = pinToThreeCores();
    std::printf("on cores %s\n", cores.empty() ? "(not pinned: fewer than three allowed)" : cores.c_str());
    using Motion = TestScene::Motion;
    const Scenario scenarios[] = {
        {"1920x1080 at 60 fps, little motion", 1920, 1080, 60, seconds, Motion::little},
        {"1920x1080 at 60 fps, full motion", 1920, 1080, 60, seconds, Motion::full},
        {"3840x2160 at 30 fps, little motion", 3840, 2160, 30, std::max(1, seconds / 2), Motion::little},
        {"3840x2160 at 30 fps, full motion", 3840, 2160, 30, std::max(1, seconds / 2), Motion::full}};
    char pattern[] = "/tmp/velkora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;
    for (const auto& s : scenarios) {
        std::printf("%s, %d s, on a veth link between two network namespaces (load average %s)\n", s.name, s.seconds,
                    loadAverage().c_str());
        std::fflush(stdout);
        auto theirs = runFfmpeg(s);
        print("ffmpeg", s, theirs);
        std::fflush(stdout);
        auto gst = runGstreamer(s);
        print("gstreamer", s, gst);
        std::fflush(stdout);
        for (bool quic : {false, true}) {
            const char* name = quic ? "velkora QUIC" : "velkora TLS/TCP";
            auto ours = runVelkora(s, folder / "velkora", quic);
            print(name, s, ours);
            if (ours.ran) printTargets(name, s, ours, theirs, gst);
            std::fflush(stdout);
        }
        std::printf("  load average after: %s\n", loadAverage().c_str());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
