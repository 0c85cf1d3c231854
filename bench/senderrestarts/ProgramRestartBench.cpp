// Two real programs, the sender's and the receiver's, each in a network namespace of its own (one veth link)
// on its own X server, paired and in a Mirror session of a moving test scene (30 frames a second): the CPU
// each uses while the picture streams, before and after each side's program is killed (SIGKILL) and
// started again, and the resident size of each after those restarts. A restart must leave the programs
// doing no more work for the same picture than before: target, each program's CPU after a restart within
// 1.2x its CPU before (plus 0.5 % of a core, the measuring's own spread at these small figures), measured
// after the start's own work has passed (the sender's is also shown right after its start). Then the
// sender is killed and started again `rebuilds` times more, each a new session for the same receiver
// program: the receiver's resident size after the fifth and after the last, and the rise per session
// (target: the rise over all of them at most 20 MB). Each figure names the road the session took: a session
// first over TLS/TCP learns that the receiver speaks QUIC, and a sender started again dials it over QUIC.
// Needs root (network namespaces).
// Usage: bench_programrestarts [seconds each measurement lasts, default 10] ["quic"] [rebuilds, default 30]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "BenchProgramHomes.h"
#include "ProcessCpu.h"
#include "ProcessMemory.h"
#include "TargetLine.h"
#include "TestScene.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr int kWidth = 1280, kHeight = 720, kSceneRate = 30;

double residentMB(pid_t pid) { return double(bench::statusKiB("VmRSS:", std::to_string(pid))) / 1024.0; }

// The road of the sender's last connection, as its log names it ("tcp" or "quic").
std::string lastRoad(const std::string& log) {
    const std::string mark = "connectDebug: protocol=";
    const size_t at = log.rfind(mark);
    return at == std::string::npos ? "none" : log.substr(at + mark.size(), log.find(' ', at + mark.size()) - at - mark.size());
}

// Percent of one core each process used over `span`.
struct Load {
    double sender = 0, receiver = 0;
};
Load measure(pid_t sender, pid_t receiver, std::chrono::seconds span) {
    const double s0 = bench::childProcessCpuMillis(sender), r0 = bench::childProcessCpuMillis(receiver);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    return {100.0 * (bench::childProcessCpuMillis(sender) - s0) / wall, 100.0 * (bench::childProcessCpuMillis(receiver) - r0) / wall};
}

}  // namespace

int main(int argc, char** argv) {
    const auto span = std::chrono::seconds(argc > 1 ? std::max(3, std::atoi(argv[1])) : 10);
    const bool quic = argc > 2 && std::string(argv[2]) == "quic";
    const int rebuilds = argc > 3 ? std::max(6, std::atoi(argv[3])) : 30;
    NetworkPair net;
    if (!net.ok) return std::fprintf(stderr, "no network namespaces (run as root)\n"), 1;
    auto senderX = TestXServer::dummyXorg(kWidth, kHeight);
    auto receiverX = TestXServer::xvfb(1920, 1200);
    if (senderX.display().empty() || receiverX.display().empty()) return std::fprintf(stderr, "an X server did not start\n"), 1;
    FakeLogind logind;
    logind.serve();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velkora-programrestarts-" + std::to_string(getpid()));
    bench::BenchProgramHomes homes(folder, kReceiverID);
    homes.sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": "mirror")") +
                               (quic ? std::string(R"(, "quicCapability.v1.)") + kReceiverID + R"(": 1)" : "") + "}");
    if (auto failed = homes.pair(net); !failed.empty()) return std::fprintf(stderr, "%s\n", failed.c_str()), 1;
    TestScene scene(senderX.display(), 0, 0, kWidth, kHeight, kSceneRate);
    const std::map<std::string, std::string> senderEnv{
        {"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}};
    const std::map<std::string, std::string> receiverEnv{{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    auto programs = startConnectedPrograms(net, homes.sender, homes.receiver, senderEnv, receiverEnv);
    if (!programs.failure.empty()) return std::fprintf(stderr, "%s\n", programs.failure.c_str()), 1;
    std::this_thread::sleep_for(5s);  // the stream settles (adaptive start, first key frames)
    const Load before = measure(programs.sender->pid(), programs.receiver->pid(), span);
    const std::string roadBefore = lastRoad(homes.sender.log());
    const double senderBefore = residentMB(programs.sender->pid()), receiverBefore = residentMB(programs.receiver->pid());

    // The sender killed and started again on what it stored: it dials the device it served, or is knocked.
    programs.sender->signal(SIGKILL);
    programs.sender->waitForExit(10s);
    const size_t captures = homes.sender.count("capture started: ");
    programs.sender = startProgram(net.sender, homes.sender, senderEnv);
    if (!homes.sender.waitForLog("capture started: ", 60s, captures + 1)) return std::fprintf(stderr, "no session after the sender's restart\n"), 1;
    std::this_thread::sleep_for(5s);
    const Load afterSender = measure(programs.sender->pid(), programs.receiver->pid(), span);
    const std::string roadAfterSender = lastRoad(homes.sender.log());
    // Once more, later: a cost that stays, or one of the start that passes.
    std::this_thread::sleep_for(5s);
    const Load laterAfterSender = measure(programs.sender->pid(), programs.receiver->pid(), span);

    // The receiver killed and started again 3 s later.
    programs.receiver->signal(SIGKILL);
    programs.receiver->waitForExit(10s);
    std::this_thread::sleep_for(3s);
    programs.receiver = startProgram(net.receiver, homes.receiver, receiverEnv);
    const bool back = homes.receiver.waitForLog("reconnectDebug: authenticated generation=", 60s);
    std::this_thread::sleep_for(5s);
    const Load afterReceiver = measure(programs.sender->pid(), programs.receiver->pid(), span);
    const std::string roadAfterReceiver = lastRoad(homes.sender.log());

    std::printf("program restarts over %s, %dx%d at %d fps, each figure over %lld s (percent of one core):\n", quic ? "QUIC" : "TLS/TCP",
                kWidth, kHeight, kSceneRate, static_cast<long long>(span.count()));
    std::printf("    before:                        sender %5.1f %%  receiver %5.1f %%  over %-4s (resident %.0f MB, %.0f MB)\n",
                before.sender, before.receiver, roadBefore.c_str(), senderBefore, receiverBefore);
    std::printf("    after the sender's restart:    sender %5.1f %%  receiver %5.1f %%  over %s\n", afterSender.sender, afterSender.receiver,
                roadAfterSender.c_str());
    std::printf("      and %2lld s later:              sender %5.1f %%  receiver %5.1f %%\n", static_cast<long long>(span.count() + 5),
                laterAfterSender.sender, laterAfterSender.receiver);
    std::printf("    after the receiver's restart:  sender %5.1f %%  receiver %5.1f %%  over %-4s%s (resident %.0f MB, %.0f MB)\n",
                afterReceiver.sender, afterReceiver.receiver, roadAfterReceiver.c_str(), back ? "" : " (no session came back)",
                residentMB(programs.sender->pid()), residentMB(programs.receiver->pid()));
    const auto limit = [](double was) { return was * 1.2 + 0.5; };
    bench::printTarget("sender CPU after its restart (%)", laterAfterSender.sender, "<=", limit(before.sender),
                       laterAfterSender.sender <= limit(before.sender));
    bench::printTarget("receiver CPU after the sender's restart (%)", laterAfterSender.receiver, "<=", limit(before.receiver),
                       laterAfterSender.receiver <= limit(before.receiver));
    bench::printTarget("sender CPU after the receiver's restart (%)", afterReceiver.sender, "<=", limit(before.sender),
                       afterReceiver.sender <= limit(before.sender));
    bench::printTarget("receiver CPU after its restart (%)", afterReceiver.receiver, "<=", limit(before.receiver),
                       back && afterReceiver.receiver <= limit(before.receiver));

    // New sessions for the same receiver program, each from a sender started again.
    double receiverAtFive = 0;
    for (int made = 1; made <= rebuilds; ++made) {
        const size_t before = homes.receiver.count("reconnectDebug: authenticated generation=");
        programs.sender->signal(SIGKILL);
        programs.sender->waitForExit(10s);
        programs.sender = startProgram(net.sender, homes.sender, senderEnv);
        if (!homes.receiver.waitForLog("reconnectDebug: authenticated generation=", 60s, before + 1)) {
            std::fprintf(stderr, "no session after restart %d of the sender\n", made);
            return 1;
        }
        std::this_thread::sleep_for(2s);  // pictures flow in the new session; the old one's state is let go
        if (made == 5) receiverAtFive = residentMB(programs.receiver->pid());
    }
    const double receiverAtLast = residentMB(programs.receiver->pid());
    std::printf("    %d sessions more from a restarted sender: receiver resident %.1f MB after the 5th, %.1f MB after the last "
                "(%.3f MB a session)\n", rebuilds, receiverAtFive, receiverAtLast, (receiverAtLast - receiverAtFive) / (rebuilds - 5));
    bench::printTarget("receiver rise over the sessions (MB)", receiverAtLast - receiverAtFive, "<=", 20.0, receiverAtLast - receiverAtFive <= 20.0);
    programs.receiver->signal(SIGTERM);
    programs.sender->signal(SIGTERM);
    programs.receiver->waitForExit(10s);
    programs.sender->waitForExit(10s);
    std::filesystem::remove_all(folder);
    return 0;
}
