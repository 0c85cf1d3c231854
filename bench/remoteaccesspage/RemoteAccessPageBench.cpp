// The sender's Remote Access page with 200 paired devices and the suggestions of a 2,000-node tailnet
// (as the Tailscale tool reports it, read through a stand-in tool), on a private Xvfb (1280 x 800). Each
// step picks another device in the editor, which re-orders the same suggestions for the new name: the
// page is made again from its state and drawn anew. Reports the rebuild-plus-paint time of one step.
// Target: rebuild plus paint p99 < 16 ms.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "discovery/TailscaleStatusReader.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/RemoteAccessPage.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "views/qt/QtMainScheduler.h"
#include "views/settings/SettingsPageView.h"
// Qt's keyword macros last.
#include "QtPageBench.h"
#include <QApplication>
#include <QScrollArea>

namespace velkora {
namespace {

namespace fs = std::filesystem;
using bench::PaintWatch;
using bench::percentileOf;
using Clock = std::chrono::steady_clock;

constexpr int kPairedDevices = 200;
constexpr int kTailnetNodes = 2000;
constexpr int kSteps = 300;

// A status of `kTailnetNodes` peers: phones, tablets and computers of every kind, some named like a paired device.
std::string tailnetStatus() {
    static const char* systems[] = {"android", "ios", "linux", "windows", "macOS", "ipados"};
    nlohmann::json status{{"BackendState", "Running"},
                          {"Self", {{"HostName", "desk"}, {"DNSName", "desk.tail0a1b.ts.net."}, {"TailscaleIPs", {"100.64.0.1"}},
                                    {"OS", "linux"}, {"Online", true}}},
                          {"Peer", nlohmann::json::object()}};
    for (int i = 0; i < kTailnetNodes; ++i) {
        const std::string host = i % 10 == 0 ? "tablet-" + std::to_string(i / 10) : "node-" + std::to_string(i);
        status["Peer"]["key" + std::to_string(i)] = {
            {"HostName", host}, {"DNSName", host + ".tail0a1b.ts.net."},
            {"TailscaleIPs", {"100.65." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)}},
            {"OS", systems[i % 6]}, {"Online", i % 3 != 0}};
    }
    return status.dump();
}

int run(QApplication& application) {
    // The stand-in tool, in a folder of root's beside this program so that the tool's ownership rule lets it run.
    std::string pattern = (fs::canonical("/proc/self/exe").parent_path() / "tailscale-XXXXXX").string();
    if (geteuid() != 0 || !mkdtemp(pattern.data())) {
        std::fprintf(stderr, "the stand-in Tailscale tool needs root and a folder beside the program\n");
        return 1;
    }
    const fs::path folder = pattern;
    std::ofstream(folder / "status.json") << tailnetStatus();
    std::ofstream(folder / "tailscale") << "#!/bin/sh\nexec /bin/cat " << (folder / "status.json").string() << "\n";
    chmod((folder / "tailscale").c_str(), 0755);

    QtMainScheduler main(&application);
    testing::MemoryDefaults defaults;
    testing::QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    SenderController controller(defaults, host, receiver, main, SenderController::Services{});
    PairedPeers paired;
    for (int i = 0; i < kPairedDevices; ++i) paired.emplace_back("peer-" + std::to_string(i), "Tablet " + std::to_string(i));
    TailscaleStatusReader reader(main, {folder / "tailscale"});
    RemoteAccessPage page(RemoteAccessPage::Parts{controller, defaults, [&] { return paired; },
                                                  [](const std::string&) { return std::optional<std::string>("key"); }, &reader,
                                                  [] {}, {}});
    page.appear();
    auto copy = [](const std::string&) {};
    auto pressed = [&](const std::string& title) {
        for (const auto& section : page.page(copy).sections)
            for (const auto& row : section.rows)
                if (row.title == title && row.press) return row.press(), true;
        return false;
    };
    auto pick = [&](size_t device) {
        for (const auto& section : page.page(copy).sections)
            for (const auto& row : section.rows)
                if (row.title == "Paired device" && row.chose) return row.chose(device + 1);
    };

    QScrollArea window;
    window.resize(840, 600);
    window.setWidgetResizable(true);
    auto* view = new SettingsPageView();
    window.setWidget(view);
    pick(0);
    if (!pressed("Find on Tailscale")) {
        std::fprintf(stderr, "no Find on Tailscale\n");
        return 1;
    }
    size_t suggestions = 0;
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until && !suggestions;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const auto& section : page.page(copy).sections)
            for (const auto& row : section.rows) suggestions += row.title == "Use";
    }
    fs::remove_all(folder);
    if (!suggestions) {
        std::fprintf(stderr, "the tailnet's suggestions never came\n");
        return 1;
    }
    view->show(page.page(copy));
    window.show();
    PaintWatch watch;
    application.installEventFilter(&watch);
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) QCoreApplication::processEvents();

    std::vector<double> samples;
    for (int n = 0; n < kSteps; ++n) {
        pick(size_t((n + 1) * 7 % kPairedDevices));
        if (auto took = bench::timedRedraw(watch, [&] { view->show(page.page(copy)); })) samples.push_back(*took);
    }
    std::printf("Remote Access page, %d paired devices, %d-node tailnet (%zu suggestion rows), on Xvfb 1280x800 (xcb)\n",
                kPairedDevices, kTailnetNodes, suggestions);
    std::printf("  rebuild plus paint: %zu steps, p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n", samples.size(),
                percentileOf(samples, 0.5), percentileOf(samples, 0.99), percentileOf(samples, 1.0));
    return samples.size() == size_t(kSteps) ? 0 : 1;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-remoteaccess-XXXXXX", argc, argv, velkora::run);
}
