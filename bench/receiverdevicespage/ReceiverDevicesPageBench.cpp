// The receiver settings window's Devices page with 100 paired computers (pins in the file keychain, every
// other one also announced nearby, every fourth with wake data that names a broadcast address) and 100
// unpaired computers nearby, on a private Xvfb (1280 x 800), drawn as the window draws it. The receiver
// runs with an idle wake-and-connect flow, so every paired computer offers its connect actions. Each step
// is a change the receiver publishes, after which the page is built again from the receiver's facts and
// shown: first a paired computer that stops or starts announcing itself (the page keeps its shape), then
// the pairing status line and a computer nearby that come or go (the page changes its shape). Reports
// the time from the change to the paint for each.
// Target: build plus paint p99 < 16 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevices.h"
#include "discovery/WakeMetadata.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/Paths.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "settings/receiver/ReceiverDevicesPage.h"
#include "support/MemoryDefaults.h"
#include "views/qt/QtMainScheduler.h"
// Qt's keyword macros last.
#include "QtPageBench.h"
#include <QApplication>

namespace velkora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPaired = 100;
constexpr int kNearby = 100;
constexpr int kSteps = 300;

// The receiver's session and its wake-and-connect flow, both idle: nothing connects while it runs.
struct IdleSession final : ReceiverSession {
    void stop(std::function<void()> finished) override { finished(); }
};
struct IdleWake final : WakeConnecting {
    void begin(const std::string&, std::optional<ReceiverDisplayMode>) override {}
    void cancel() override {}
    const WakeConnectAttempt& attempt() const override { return idle; }
    const std::optional<std::string>& activePeerID() const override { return peer; }
    std::string statusText() const override { return {}; }
    WakeConnectAttempt idle;
    std::optional<std::string> peer;
};

BrowsedService announced(const std::string& name, const std::string& id) {
    return BrowsedService{ServiceInstance{name, "_ferrowinkle-mac-pair._tcp", "local.", std::nullopt}, std::map<std::string, std::string>{{"id", id}}};
}

int run(QApplication& application) {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-receiver-devices-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FileKeychain keychain(folder / "keychain");
    testing::MemoryDefaults defaults;
    TrustStore trust(TrustStore::Namespace::sender(), keychain, defaults);
    if (!bench::pinDevices(trust, kPaired, "peer")) return 1;
    std::map<std::string, WakeMetadata> hints;
    for (int i = 0; i < kPaired; i += 4)
        hints["peer" + std::to_string(i)] = WakeMetadata{1, "02:1a:2b:3c:4d:5e", "eth0", "10.0.0.5", "255.0.0.0", "10.255.255.255", {}};
    WakeMetadata::saveHints(defaults, hints, false);

    QtMainScheduler main(&application);
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    receiver.setSessionFactory([] { return std::make_shared<IdleSession>(); });
    receiver.makeWakeConnect = [](const std::shared_ptr<ReceiverSession>&) { return std::make_shared<IdleWake>(); };
    // The receiver's lock lives in a data folder only its owner reaches.
    std::filesystem::create_directories(paths::dataHome());
    std::filesystem::permissions(paths::dataHome(), std::filesystem::perms::owner_all);
    receiver.start();
    if (!receiver.isRunning() || !receiver.wakeConnect()) {
        std::fprintf(stderr, "the receiver did not start\n");
        return 1;
    }
    ReceiverDevicesPage page(ReceiverDevicesPage::Parts{receiver, defaults, trust, false, {}, [] {}});

    ReceiverDevicesFacts facts;
    for (int i = 0; i < kNearby; ++i) facts.discoveredSenders.push_back(announced("Computer " + std::to_string(i), "near-" + std::to_string(i)));
    for (int i = 0; i < kPaired; i += 2) facts.discoveredSenders.push_back(announced("Device " + std::to_string(i), "peer" + std::to_string(i)));
    auto built = [&] { return SettingsPage{"Devices", page.sections(facts), "", {}}; };
    size_t rows = 0, connects = 0;
    for (const auto& section : built().sections)
        for (const auto& row : section.rows) {
            ++rows;
            connects += row.title == "Connect" || row.title == "Wake & Connect";
        }
    if (connects != size_t(kPaired)) {
        std::fprintf(stderr, "%zu of %d paired computers offer Connect\n", connects, kPaired);
        return 1;
    }

    bench::PageWindow shown;
    SettingsPageView* view = shown.view;
    view->show(built());
    shown.window.show();
    bench::PaintWatch watch;
    application.installEventFilter(&watch);
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) QCoreApplication::processEvents();

    // The first paired computer, in view, stops or starts announcing itself: its status line changes, the
    // page keeps its shape and the renderer rewrites that row in place.
    const auto statuses = bench::timedRedraws(watch, kSteps, [&](int n) {
        const int peer = 0;
        if (n % 2) facts.discoveredSenders.push_back(announced("Device " + std::to_string(peer), "peer" + std::to_string(peer)));
        else
            facts.discoveredSenders.erase(std::find_if(facts.discoveredSenders.begin(), facts.discoveredSenders.end(), [&](const auto& found) {
                return found.txt->at("id") == "peer" + std::to_string(peer);
            }));
        view->show(built());
    });
    // The pairing status line comes or goes and an unpaired computer joins or leaves: the page changes
    // its shape and is drawn anew.
    const auto shapes = bench::timedRedraws(watch, kSteps, [&](int n) {
        if (n % 2) facts.pairingStatus.reset();
        else facts.pairingStatus = "Waiting for the other computer to confirm\u2026";
        if (n % 2) facts.discoveredSenders.erase(facts.discoveredSenders.begin());
        else facts.discoveredSenders.insert(facts.discoveredSenders.begin(), announced("Computer new", "near-new"));
        view->show(built());
    });
    std::filesystem::remove_all(folder);
    std::printf("Receiver Devices page, %d paired (%d nearby too), %d unpaired nearby, %zu rows, on Xvfb 1280x800 (xcb)\n", kPaired,
                kPaired / 2, kNearby, rows);
    for (const auto& [what, samples] : {std::pair{"a paired computer's status changes", &statuses},
                                        std::pair{"a computer nearby and the pairing status come or go", &shapes}})
        std::printf("  build plus paint, %s: %zu changes, p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n", what,
                    samples->size(), bench::percentileOf(*samples, 0.5), bench::percentileOf(*samples, 0.99),
                    bench::percentileOf(*samples, 1.0));
    return statuses.size() == size_t(kSteps) && shapes.size() == size_t(kSteps) ? 0 : 1;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-receiver-devices-XXXXXX", argc, argv, velkora::run);
}
