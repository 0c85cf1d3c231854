// Adaptive streaming on a link that narrows and widens again: two `velkora` programs (sender, and the
// receiver role) in two network namespaces, Mirror of a moving test scene with a frame counter that a probe
// reads off the receiver's screen. The sender's direction is shaped in three phases: 20 s at 20 Mbit/s and
// 20 ms, 60 s at 4 Mbit/s, 40 ms, 0.2 % loss and a 100-packet queue, 60 s back at 20 Mbit/s and 20 ms.
// The shaper is our own TUN link (TunLinkShaper.h): this machine's kernel has no netem qdisc.
// Runs: adaptive on ("Adaptive Automatic (Beta)", Automatic) and fixed (Custom, best quality, 18 Mbit/s),
// each over TLS/TCP and over QUIC. Per phase: the sender's offered Mbit/s, frames presented per second,
// draw-to-presented latency p50/p99, freezes (no new frame for more than 250 ms); the time from the narrowing
// to the first downshift and from the widening to the first upshift.
// Targets: constrained p99 at most a third of fixed's; no freeze over 1 s after the constrained phase's first
// 10 s; the offered rate under the link's within 15 s; the first upshift within 90 s of the widening.
// Needs root. Usage: bench_adaptive [seconds scale, default 1.0: phases of 20/60/60 s times the scale]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "BenchProgramHomes.h"
#include "EndToEndRig.h"
#include "TestScene.h"
#include "TunLinkShaper.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"

using namespace velkora::testing;
namespace bench = velkora::bench;
using velkora::bench::LinkShape;
using velkora::bench::TunLinkShaper;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr int kWidth = 1280, kHeight = 720, kSceneRate = 60;

struct Phase {
    const char* name;
    double seconds;
    LinkShape shape;
};

struct PhaseFigures {
    std::vector<double> latenciesMs;
    std::vector<Clock::time_point> presentedAt;
    std::vector<std::pair<double, double>> offeredPerSecond;  // (seconds into the phase, Mbit/s in that second)
    double offeredMbps = 0;
    double seconds = 0;
};

double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The longest gap without a new frame after `from` seconds into the phase, and the gaps over 250 ms.
std::pair<double, int> freezes(const PhaseFigures& f, Clock::time_point phaseStart, double from) {
    double longest = 0;
    int count = 0;
    for (size_t i = 1; i < f.presentedAt.size(); ++i) {
        if (std::chrono::duration<double>(f.presentedAt[i - 1] - phaseStart).count() < from) continue;
        const double gap = std::chrono::duration<double, std::milli>(f.presentedAt[i] - f.presentedAt[i - 1]).count();
        longest = std::max(longest, gap);
        if (gap > 250) ++count;
    }
    return {longest, count};
}

struct RunFigures {
    bool ran = false;
    std::string note;
    std::vector<PhaseFigures> phases;
    std::vector<Clock::time_point> phaseStarts;
    std::optional<double> firstDownshiftSeconds, firstUpshiftSeconds;
};

std::optional<Rect> waitForPicture(xcb_connection_t* c) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int i = 0; i < 600; ++i) {
        if (auto window = findWindow(c, "Velkora")) {
            Rect picture = fitted(videoArea(*window), kWidth, kHeight);
            auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
            if (row && TestScene::readCounter(*row).value_or(0) > 0) return picture;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

RunFigures runOnce(const std::vector<Phase>& phases, const std::filesystem::path& folder, bool adaptive, bool quic) {
    RunFigures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    // The veth link gives way to the shaped TUN link at the same addresses.
    shell("ip -n " + net.sender + " addr flush dev " + net.senderLink() + " && ip -n " + net.receiver + " addr flush dev " +
          net.receiverLink());
    TunLinkShaper link("vkat" + std::to_string(getpid() % 10000), net.sender, net.receiver, net.senderAddress,
                       net.receiverAddress);
    if (!link.ok()) return out.note = "the TUN link could not be made", out;
    link.shape(phases.front().shape);
    auto senderX = TestXServer::dummyXorg(kWidth, kHeight);
    // A dummy Xorg for the receiver too: its screen reports a refresh rate, which a receiver needs to
    // announce its telemetry.
    auto receiverX = TestXServer::dummyXorg(int(kWidth / 0.7) + 16, int(kHeight / 0.7) + 16);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    FakeLogind logind;
    logind.serve();
    bench::BenchProgramHomes homes(folder, kReceiverID);
    ProgramHome &sender = homes.sender, &receiver = homes.receiver, &driver = homes.driver;
    std::string defaults = R"({"presentation": "menuBar", "mode": "mirror")";
    defaults += adaptive ? R"(, "adaptiveAutomaticBeta": true, "streamingMode": "automatic")"
                         : R"(, "streamingMode": "custom", "quality": "best")";
    if (quic) defaults += std::string(R"(, "quicCapability.v1.)") + kReceiverID + R"(": 1)";
    sender.storeDefaults(defaults + "}");
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    if (!paired.ok) return out.note = "pairing failed: " + paired.output, out;
    TestScene scene(senderX.display(), 0, 0, kWidth, kHeight, kSceneRate);
    auto programs = startConnectedPrograms(
        net, sender, receiver,
        {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    if (!programs.failure.empty()) return out.note = programs.failure, out;
    auto* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(screen)).data->root;
    auto picture = waitForPicture(screen);
    if (!picture) {
        xcb_disconnect(screen);
        return out.note = "the scene never appeared on the receiver's screen", out;
    }

    size_t downshiftsBefore = 0, upshiftsBefore = 0;
    uint32_t last = 0;
    for (size_t p = 0; p < phases.size(); ++p) {
        link.shape(phases[p].shape);
        const auto start = Clock::now();
        out.phaseStarts.push_back(start);
        if (p == 1) downshiftsBefore = sender.count("decision=downshift/");
        if (p == 2) upshiftsBefore = sender.count("decision=upshift/");
        PhaseFigures figures;
        figures.seconds = phases[p].seconds;
        const uint64_t offered0 = link.offeredBytes();
        uint64_t offeredSecond = offered0;
        auto nextSecond = start + std::chrono::seconds(1);
        auto nextLogCheck = start;
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(phases[p].seconds));
        while (Clock::now() < end) {
            auto row = grab(screen, root, picture->x, picture->y + TestScene::counterRow(picture->height), picture->width, 1);
            const auto now = Clock::now();
            if (auto value = row ? TestScene::readCounter(*row) : std::nullopt; value && *value > last && *value < last + 10000) {
                if (auto drawn = scene.drawnAt(*value)) {
                    figures.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - *drawn).count());
                    figures.presentedAt.push_back(now);
                }
                last = *value;
            }
            if (now >= nextSecond) {
                const uint64_t offered = link.offeredBytes();
                figures.offeredPerSecond.emplace_back(std::chrono::duration<double>(now - start).count(),
                                                      double(offered - offeredSecond) * 8 / 1e6);
                offeredSecond = offered;
                nextSecond += std::chrono::seconds(1);
            }
            if (now >= nextLogCheck) {
                const double into = std::chrono::duration<double>(now - start).count();
                if (p == 1 && !out.firstDownshiftSeconds && sender.count("decision=downshift/") > downshiftsBefore)
                    out.firstDownshiftSeconds = into;
                if (p == 2 && !out.firstUpshiftSeconds && sender.count("decision=upshift/") > upshiftsBefore)
                    out.firstUpshiftSeconds = into;
                nextLogCheck = now + std::chrono::milliseconds(250);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(800));
        }
        figures.offeredMbps = double(link.offeredBytes() - offered0) * 8 / phases[p].seconds / 1e6;
        out.phases.push_back(std::move(figures));
    }
    xcb_disconnect(screen);
    programs.receiver->signal(SIGTERM);
    programs.sender->signal(SIGTERM);
    programs.receiver->waitForExit(std::chrono::seconds(10));
    programs.sender->waitForExit(std::chrono::seconds(10));
    out.ran = true;
    return out;
}

void print(const char* name, const std::vector<Phase>& phases, const RunFigures& f) {
    if (!f.ran) {
        std::printf("  %-24s did not run: %s\n", name, f.note.c_str());
        return;
    }
    for (size_t p = 0; p < f.phases.size(); ++p) {
        const auto& figures = f.phases[p];
        const auto [longest, count] = freezes(figures, f.phaseStarts[p], 0);
        std::printf("  %-24s %-12s offered %5.1f Mbit/s  presented %5.1f fps  p50 %7.1f ms  p99 %7.1f ms  freezes >250 ms: %d "
                    "(longest %.0f ms)\n",
                    name, phases[p].name, figures.offeredMbps, double(figures.presentedAt.size()) / figures.seconds,
                    percentileOf(figures.latenciesMs, 0.5), percentileOf(figures.latenciesMs, 0.99), count, longest);
    }
    auto seconds = [](const std::optional<double>& s) { return s ? std::to_string(*s).substr(0, 5) + " s" : std::string("none"); };
    std::printf("  %-24s first downshift %s after the narrowing; first upshift %s after the widening\n", name,
                seconds(f.firstDownshiftSeconds).c_str(), seconds(f.firstUpshiftSeconds).c_str());
}

// The targets of an adaptive run against the fixed run over the same transport.
void printTargets(const char* name, const std::vector<Phase>& phases, const RunFigures& on, const RunFigures& fixed) {
    if (!on.ran || on.phases.size() < 3) return;
    const auto& narrow = on.phases[1];
    const double p99 = percentileOf(narrow.latenciesMs, 0.99);
    const double fixedP99 = fixed.ran ? percentileOf(fixed.phases[1].latenciesMs, 0.99) : NAN;
    const auto [longest, count] = freezes(narrow, on.phaseStarts[1], 10);
    std::optional<double> under;  // from when on the offered rate stayed under the link's
    for (const auto& [at, mbps] : narrow.offeredPerSecond) {
        if (mbps >= phases[1].shape.rateBitsPerSecond / 1e6) under.reset();
        else if (!under) under = at;
    }
    std::printf("  %s targets: constrained p99 %.0f vs fixed %.0f ms (ratio %.2f, target <= 0.33); longest freeze after 10 s "
                "%.0f ms (target <= 1000); offered under the link from %s (target <= 15 s); first upshift %s (target <= 90 s)\n",
                name, p99, fixedP99, p99 / fixedP99, longest,
                under ? (std::to_string(*under).substr(0, 5) + " s").c_str() : "never",
                on.firstUpshiftSeconds ? (std::to_string(*on.firstUpshiftSeconds).substr(0, 5) + " s").c_str() : "none");
    (void)count;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("bench_adaptive needs root for its network namespaces\n");
        return 1;
    }
    const double scale = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
    const LinkShape wide{20e6, 20, 0, 1000};
    const LinkShape narrow{4e6, 40, 0.002, 100};
    const std::vector<Phase> phases{{"20 Mbit/s", 20 * scale, wide}, {"4 Mbit/s", 60 * scale, narrow}, {"restored", 60 * scale, wide}};
    char pattern[] = "/tmp/velkora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;
    std::printf("%dx%d scene at %d fps; shaper: our TUN link (no netem on this kernel); phases %.0f/%.0f/%.0f s\n", kWidth,
                kHeight, kSceneRate, phases[0].seconds, phases[1].seconds, phases[2].seconds);
    for (bool quic : {false, true}) {
        const char* transport = quic ? "QUIC" : "TLS/TCP";
        const auto fixed = runOnce(phases, folder / "fixed", false, quic);
        print((std::string("fixed ") + transport).c_str(), phases, fixed);
        std::fflush(stdout);
        const auto on = runOnce(phases, folder / "adaptive", true, quic);
        print((std::string("adaptive ") + transport).c_str(), phases, on);
        printTargets((std::string("adaptive ") + transport).c_str(), phases, on, fixed);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
