// A still X11 Mirror: the real sender on the Xorg dummy driver (1920x1080, nothing drawn), mirroring its
// screen to the real receiver role on Xvfb in the receiver's network namespace. Once the session's first pictures are sent (5 s), the sender's wake-ups (voluntary
// context switches of all its threads) over 20 s. Target: fewer than 15 a second.
// Needs root (network namespaces).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "BenchProgramHomes.h"
#include "EndToEndRig.h"
#include "PrivateBenchHome.h"
#include "TargetLine.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"
#include "support/ThreadWakes.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr std::chrono::milliseconds kSpan = 20s;

int run() {
    auto folder = bench::usePrivateBenchHome("/tmp/velkora-x11stillwakes-XXXXXX", "");
    if (!folder) return std::fprintf(stderr, "no private home\n"), 1;
    testing::NetworkPair net;
    if (!net.ok) return std::fprintf(stderr, "no network namespaces (run as root)\n"), 1;
    auto screen = testing::TestXServer::dummyXorg(1920, 1080);
    if (screen.display().empty()) return std::fprintf(stderr, "the Xorg dummy driver did not start\n"), 1;
    testing::FakeLogind logind;
    logind.serve();
    bench::BenchProgramHomes homes(*folder / "programs", kReceiverID);
    if (const auto failed = homes.pair(net); !failed.empty()) return std::fprintf(stderr, "%s\n", failed.c_str()), 1;
    homes.sender.storeDefaults(R"({"presentation": "menuBar", "mode": "mirror"})");
    auto receiverScreen = testing::TestXServer::xvfb(1920, 1200);
    if (receiverScreen.display().empty()) return std::fprintf(stderr, "Xvfb did not start\n"), 1;
    auto programs = testing::startConnectedPrograms(
        net, homes.sender, homes.receiver,
        {{"DISPLAY", screen.display()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverScreen.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    if (!programs.failure.empty())
        return std::fprintf(stderr, "%s\n%s", programs.failure.c_str(), homes.sender.log().c_str()), 1;
    auto& sender = programs.sender;
    std::this_thread::sleep_for(5s);
    const uint64_t wakes = testing::wakesOver(sender->pid(), kSpan);
    const bool ran = wakes != UINT64_MAX;
    sender->signal(SIGTERM);
    programs.receiver->signal(SIGTERM);
    sender->waitForExit(10s);
    programs.receiver->waitForExit(10s);
    if (!ran) return std::fprintf(stderr, "the sender ended meanwhile\n%s", homes.sender.log().c_str()), 1;
    const double perSecond = double(wakes) * 1000 / double(kSpan.count());
    std::printf("bench_x11stillwakes: %llu wake-ups of the sender's threads in %lld s\n", (unsigned long long)wakes,
                (long long)(kSpan.count() / 1000));
    bench::printTarget("sender wake-ups a second, still X11 Mirror", perSecond, "<", 15, perSecond < 15);
    return 0;
}

}  // namespace
}  // namespace velkora

int main() { return velkora::run(); }
