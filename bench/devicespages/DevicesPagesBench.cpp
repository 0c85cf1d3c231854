// The Devices and Overview pages of the settings window on a private Xvfb (1280 x 800), drawn as the
// program draws them, with 200 paired devices (pins in the file keychain, listed as the program lists
// them), 200 unpaired devices nearby on the local link and 8 live sessions. The sessions' statuses change
// twice a second; each change refreshes the page shown the way the window refreshes it (the controller's
// announcement, then the page made again and painted), and the time from the change to the paint is
// recorded. Then the window stays on each page with nothing changing, and the CPU time of the main thread
// is read, as a share of one core; and once more while the statuses change twice a second.
// Targets: change to paint (rebuild plus paint) p99 < 16 ms; the main thread under 2 % of a core while idle.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevices.h"
#include "devices/paired/PinnedPeerList.h"
#include "devices/controller/SenderController.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/SettingsWindowModel.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "views/host/QtApplicationHost.h"
#include "views/qt/QtMainScheduler.h"
#include "views/settings/SettingsWindow.h"
// Qt's keyword macros last.
#include "QtPageBench.h"
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace velkora {
namespace {

using bench::PaintWatch;
using bench::percentileOf;

constexpr int kPins = 200;
constexpr int kNearby = 200;
constexpr int kSessions = 8;
constexpr int kChanges = 300;  // per page
constexpr int kChangePeriodMs = 500;
constexpr int kIdleSeconds = 10;

double mainThreadCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop for `ms` milliseconds; `tick`, when given, every `period` ms meanwhile.
void runFor(int ms, const std::function<void()>& tick = {}, int period = kChangePeriodMs) {
    QEventLoop loop;
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, tick);
        ticker.start(period);
    }
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

BrowseResult nearbyAt(int i) {
    TxtRecord txt;
    txt["id"] = "near-" + std::to_string(i);
    return BrowseResult{ServiceInstance{"Nearby " + std::to_string(i), "_brindlemoss._tcp", "local.", std::nullopt}, txt};
}

int run(QApplication& application) {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-devices-pages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FileKeychain keychain(folder / "keychain");
    testing::MemoryDefaults trustDefaults;
    TrustStore trust(TrustStore::Namespace::sender(), keychain, trustDefaults);
    if (!bench::pinDevices(trust, kPins, "peer")) return 1;

    QtMainScheduler main(&application);
    testing::MemoryDefaults defaults;
    testing::QuietHost quietHost;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::map<std::string, SenderHandlers> reports;
    std::vector<std::string> calls;
    SenderController::Services services;
    // As the program asks them.
    PinnedPeerList pinned(trust);
    services.isPinned = [&](const std::string& peer) { return pinned.contains(peer); };
    services.pinnedPeers = [&] { return pinned.peers(); };
    services.makeSender = [&](const NewSenderSession& made, SenderHandlers given) -> std::shared_ptr<SessionSender> {
        reports[made.sessionID] = std::move(given);
        return std::make_shared<testing::RecordingSender>(calls);
    };
    services.networkTransport = [](const ConnectionTarget&) -> std::optional<SenderTransport> {
        return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("192.0.2.7", 9001), {}}};
    };
    SenderController controller(defaults, quietHost, receiver, main, std::move(services));
    std::vector<BrowseResult> nearby;
    for (int i = 0; i < kNearby; ++i) nearby.push_back(nearbyAt(i));
    controller.setDiscovered(nearby);
    // The first of the paired devices are the ones using this computer.
    if (!bench::startLiveSessions(controller, reports, kSessions)) return 1;
    if (controller.activeDisplays().size() != size_t(kSessions) || controller.knownDevices().size() != size_t(kPins)) {
        std::fprintf(stderr, "%zu of %d sessions active, %zu of %d devices known\n", controller.activeDisplays().size(), kSessions,
                     controller.knownDevices().size(), kPins);
        return 1;
    }
    size_t unpaired = 0;
    for (const auto& entry : controller.deviceEntries()) unpaired += controller.peerID(entry) ? 0 : 1;
    if (unpaired != size_t(kNearby)) {
        std::fprintf(stderr, "%zu of %d devices nearby unpaired\n", unpaired, kNearby);
        return 1;
    }

    SettingsWindowModel* model = nullptr;
    QtApplicationHost host{[&] {
        auto made = std::make_unique<SettingsWindowModel>(controller, &receiver);
        SettingsWindowModel::PageServices pages;
        pages.devicePairing.pair = [](const BrowseResult&) {};
        pages.devicePairing.pairingMessage = [] { return std::optional<std::string>(); };
        pages.devicePairing.remoteStatus = [] { return RemotePairing::Status::off; };
        pages.devicePairing.openRemote = [] {};
        pages.devicePairing.closeRemote = [] {};
        made->setPageServices(std::move(pages));
        model = made.get();
        return made;
    }};
    host.showSettingsWindow();
    // Any widget of the window painting counts: the redrawn rows are new widgets.
    PaintWatch watch;
    application.installEventFilter(&watch);
    runFor(2000);

    // Each session's status, changed one after another: all eight change twice a second.
    int change = 0;
    auto changeStatuses = [&] {
        ++change;
        for (int i = 0; i < kSessions; ++i)
            reports.at("remote:peer" + std::to_string(i))
                .sink.onStatus("Mirroring to Tablet " + std::to_string(i) + " (2732\u00d72048) \u00b7 " + std::to_string(change));
    };

    struct Figures {
        std::vector<double> samples;
        double idleShare = 0, changingShare = 0;
    };
    std::map<SettingsCategory, Figures> figures;
    for (SettingsCategory page : {SettingsCategory::devices, SettingsCategory::overview}) {
        model->navigation().navigate(page);
        runFor(1000);
        Figures& f = figures[page];
        for (int n = 0; n < kChanges; ++n)
            if (auto took = bench::timedRedraw(watch, changeStatuses)) f.samples.push_back(*took);
        double before = mainThreadCpuMillis();
        runFor(kIdleSeconds * 1000);
        f.idleShare = (mainThreadCpuMillis() - before) / (kIdleSeconds * 1000.0) * 100;
        before = mainThreadCpuMillis();
        runFor(kIdleSeconds * 1000, changeStatuses);
        f.changingShare = (mainThreadCpuMillis() - before) / (kIdleSeconds * 1000.0) * 100;
    }

    std::printf("Devices and Overview pages, %d paired, %d nearby, %d live sessions, on Xvfb 1280x800 (xcb)\n", kPins, kNearby,
                kSessions);
    for (const auto& [page, f] : figures) {
        std::printf("  %s: change to paint, %zu changes of all %d statuses: p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
                    page == SettingsCategory::devices ? "Devices" : "Overview", f.samples.size(), kSessions,
                    percentileOf(f.samples, 0.5), percentileOf(f.samples, 0.99), percentileOf(f.samples, 1.0));
        std::printf("    main thread: %.3f %% of a core idle for %d s (target < 2 %%); %.2f %% while the statuses change twice a second\n",
                    f.idleShare, kIdleSeconds, f.changingShare);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-devices-pages-XXXXXX", argc, argv, velkora::run);
}
