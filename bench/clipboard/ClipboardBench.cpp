// Clipboard sync of a large picture: a PNG of noise (default 50 MB) copied on the receiver's X server
// (Xvfb) lands on the sender's X server (Xorg, dummy driver), between two `velkora` programs paired and
// connected as in the end-to-end tests, each in its network namespace, with "clipboard.maxBytes" at
// 200,000,000. Beside it, in the same run, the same picture goes the plain way: `xclip -o` on the
// receiver's server piped through `socat` over TCP into `xclip -i` on the sender's.
// A transfer's time runs from the copy until the other server's clipboard changes hands; both end with
// the bytes checked by a paste. Also the growth of each program's resident memory during its transfer
// (its peak minus its size before).
// Targets: at most 3x socat's time; each program's memory growth at most twice the picture.
// Needs root (network namespaces). Usage: bench_clipboard [megabytes, default 50]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "EndToEndRig.h"
#include "NoisePng.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"

using namespace velkora::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";

// A field of a process's /proc status in MB ("VmRSS:" now, "VmHWM:" its peak).
double statusMB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

// Starts a process's peak resident size over from its current one.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The owner of the CLIPBOARD selection on a server.
uint32_t clipboardOwner(xcb_connection_t* c) {
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (!atom) return 0;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const uint32_t window = owner ? owner->owner : 0;
    std::free(owner);
    std::free(atom);
    return window;
}

// Waits until the clipboard's owner is no longer `before`; the seconds it took from `start`, or none.
std::optional<double> waitForNewOwner(xcb_connection_t* c, uint32_t before, Clock::time_point start, int limitSeconds) {
    while (Clock::now() - start < std::chrono::seconds(limitSeconds)) {
        if (clipboardOwner(c) != before) return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

std::string pasteOn(const std::string& display, const std::string& target) {
    ChildProcess paste({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, {{"DISPLAY", display}});
    paste.waitForOutput(std::string(1, '\0') + "never printed", std::chrono::seconds(60));
    paste.waitForExit(std::chrono::seconds(5));
    return paste.output();
}

std::unique_ptr<ChildProcess> copyOn(const std::string& display, const std::string& target, const std::string& file) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file},
        std::map<std::string, std::string>{{"DISPLAY", display}}, false);
}

int fail(const std::string& why) {
    std::printf("clipboard benchmark did not run: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 50;
    NetworkPair net;
    if (!net.ok) return fail("no network namespaces (run as root)");
    auto senderX = TestXServer::dummyXorg(640, 360);
    auto receiverX = TestXServer::xvfb(1280, 800);
    if (senderX.display().empty() || receiverX.display().empty()) return fail("an X server did not start");
    FakeLogind logind;
    logind.serve();
    const auto folder = std::filesystem::temp_directory_path() / ("velkora-clipboard-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    ProgramHome sender(folder / "sender"), receiver(folder / "receiver"), driver(folder / "driver");
    receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, )") +
                           R"("clipboard.enabled": true, "clipboard.maxBytes": 200000000, "installID": ")" + kReceiverID + "\"}");
    sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": "mirror", "clipboard.enabled": true, )") +
                         R"("clipboard.maxBytes": 200000000, "clipboardDevicePolicy.v1": {")" + kReceiverID +
                         R"(": "{\"access\":\"always\",\"direction\":\"both\"}"}})");
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    if (!paired.ok) return fail("pairing failed: " + paired.output);
    auto programs = startConnectedPrograms(
        net, sender, receiver,
        {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    if (!programs.failure.empty()) return fail(programs.failure);

    auto* senderScreen = xcb_connect(senderX.display().c_str(), nullptr);
    // Two small copies first. One on the receiver's server, offered once the sender lets the receiver in:
    // when the sender pastes it, sync runs. Then one on the sender's server: when the receiver pastes it,
    // the sender's clipboard belongs to another program, and the picture's arrival shows as a new owner.
    auto settle = [&](const std::string& from, const std::string& to, const std::string& text) {
        const auto file = (folder / (text + ".txt")).string();
        std::ofstream(file) << text;
        auto copy = copyOn(from, "UTF8_STRING", file);
        for (int i = 0; i < 60; ++i) {
            if (pasteOn(to, "UTF8_STRING") == text) return copy;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return std::unique_ptr<ChildProcess>();
    };
    auto first = settle(receiverX.display(), senderX.display(), "first");
    if (!first) return fail("the receiver's first copy never arrived\n" + sender.log() + "\n---- receiver\n" + receiver.log());
    auto second = settle(senderX.display(), receiverX.display(), "second");
    if (!second) return fail("the sender's copy never arrived\n" + sender.log() + "\n---- receiver\n" + receiver.log());

    const std::string png = noisePng(megabytes * 1'000'000);
    const auto pictureFile = (folder / "picture.png").string();
    std::ofstream(pictureFile, std::ios::binary) << png;
    const double pictureMB = double(png.size()) / (1024.0 * 1024.0);

    // velkora: the receiver's server's copy on the sender's server.
    const pid_t senderPid = programs.sender->pid(), receiverPid = programs.receiver->pid();
    const double senderBefore = statusMB(senderPid, "VmRSS:"), receiverBefore = statusMB(receiverPid, "VmRSS:");
    resetPeak(senderPid);
    resetPeak(receiverPid);
    const uint32_t ownerBefore = clipboardOwner(senderScreen);
    const auto start = Clock::now();
    auto picture = copyOn(receiverX.display(), "image/png", pictureFile);
    const auto velkoraSeconds = waitForNewOwner(senderScreen, ownerBefore, start, 300);
    const double senderGrowth = statusMB(senderPid, "VmHWM:") - senderBefore;
    const double receiverGrowth = statusMB(receiverPid, "VmHWM:") - receiverBefore;
    const bool velkoraSame = velkoraSeconds && pasteOn(senderX.display(), "image/png") == png;

    // socat: the same copy, read on the receiver's server and written on the sender's.
    const uint32_t ownerAfter = clipboardOwner(senderScreen);
    const auto plainStart = Clock::now();
    ChildProcess listen({"/bin/sh", "-c", "socat -u TCP-LISTEN:47801,reuseaddr - | xclip -i -selection clipboard -t image/png"},
                        {{"DISPLAY", senderX.display()}}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ChildProcess send({"/bin/sh", "-c", "xclip -o -selection clipboard -t image/png | socat -u - TCP:127.0.0.1:47801,retry=50"},
                      {{"DISPLAY", receiverX.display()}}, false);
    const auto socatSeconds = waitForNewOwner(senderScreen, ownerAfter, plainStart, 300);
    const bool socatSame = socatSeconds && pasteOn(senderX.display(), "image/png") == png;

    std::printf("picture: %.1f MB PNG\n", pictureMB);
    if (velkoraSeconds)
        std::printf("velkora: %.2f s (%.1f MB/s)%s\n", *velkoraSeconds, pictureMB / *velkoraSeconds,
                    velkoraSame ? "" : "  THE PASTE DIFFERED");
    else
        std::printf("velkora: the picture never arrived\n");
    std::printf("  memory growth: sender %.1f MB, receiver %.1f MB (target at most %.1f MB each)\n", senderGrowth,
                receiverGrowth, 2 * pictureMB);
    if (socatSeconds)
        std::printf("xclip | socat | xclip: %.2f s (%.1f MB/s)%s\n", *socatSeconds, pictureMB / *socatSeconds,
                    socatSame ? "" : "  THE PASTE DIFFERED");
    else
        std::printf("xclip | socat | xclip: the picture never arrived\n");
    if (velkoraSeconds && socatSeconds)
        std::printf("velkora / socat: %.2fx (target at most 3x)\n", *velkoraSeconds / *socatSeconds);

    xcb_disconnect(senderScreen);
    programs.receiver->signal(SIGTERM);
    programs.sender->signal(SIGTERM);
    programs.receiver->waitForExit(std::chrono::seconds(10));
    programs.sender->waitForExit(std::chrono::seconds(10));
    std::filesystem::remove_all(folder);
    return velkoraSame && socatSame ? 0 : 1;
}
