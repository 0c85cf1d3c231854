// The Streaming page with 8 live sessions on a private Xvfb (1280 x 800), refreshed as the settings window
// refreshes it every 2 seconds: the page made again from the controller (every stream's figures changed,
// so it is drawn anew) and painted. Reports the rebuild-plus-paint time of one refresh and the CPU the
// refreshes cost as a share of one core at one refresh per 2 seconds.
// Targets: rebuild plus paint p99 < 16 ms; the page under 1 % of a core.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevices.h"
#include "ProcessCpu.h"
#include "adaptive/AdaptiveStreamingMonitor.h"
#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/StreamingSettingsPage.h"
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

using bench::PaintWatch;
using bench::percentileOf;

using Clock = std::chrono::steady_clock;
constexpr int kSessions = 8;
constexpr int kRefreshes = 300;
constexpr double kRefreshPeriodMs = 2000;

// A session's sender that streams nothing but has adaptive streaming to read.
class MonitoredBenchSender final : public testing::RecordingSender {
public:
    MonitoredBenchSender(std::vector<std::string>& calls, AdaptiveStreamingMonitor& monitor)
        : RecordingSender(calls), monitor_(monitor) {}
    const AdaptiveStreamingMonitor* adaptiveMonitor() const override { return &monitor_; }

private:
    AdaptiveStreamingMonitor& monitor_;
};

int run(QApplication& application) {
    QtMainScheduler main(&application);
    testing::MemoryDefaults defaults;
    testing::QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::map<std::string, SenderHandlers> reports;
    std::map<std::string, std::vector<std::string>> calls;
    std::vector<std::unique_ptr<AdaptiveStreamingMonitor>> monitors;
    SenderController::Services services;
    services.makeSender = [&](const NewSenderSession& made, SenderHandlers given) -> std::shared_ptr<SessionSender> {
        reports[made.sessionID] = std::move(given);
        monitors.push_back(std::make_unique<AdaptiveStreamingMonitor>());
        monitors.back()->notePlan(AdaptiveStreamingPlan{.rasterScale = 0.75, .bitrate = 12'000'000, .fpsCap = 60},
                                  NetworkCost::DataPolicy::normal, std::nullopt);
        return std::make_shared<MonitoredBenchSender>(calls[made.sessionID], *monitors.back());
    };
    // Every session is dialled on the local link.
    services.networkTransport = [](const ConnectionTarget&) -> std::optional<SenderTransport> {
        return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("192.0.2.7", 9001), {}}};
    };
    SenderController controller(defaults, host, receiver, main, std::move(services));
    if (!bench::startLiveSessions(controller, reports, kSessions)) return 1;
    for (int i = 0; i < kSessions; ++i) {
        // The device's own settings, as its hello reports them.
        DeviceHello settings;
        settings.id = "peer" + std::to_string(i);
        settings.avSyncOffsetMs = -40;
        settings.inputMode = "touch";
        reports.at("remote:" + *settings.id).onHello(settings);
    }
    if (controller.activeDisplays().size() != size_t(kSessions)) {
        std::fprintf(stderr, "%zu of %d sessions active\n", controller.activeDisplays().size(), kSessions);
        return 1;
    }

    QScrollArea window;
    window.resize(840, 600);
    window.setWidgetResizable(true);
    auto* view = new SettingsPageView();
    window.setWidget(view);
    const auto uptimeStart = Clock::now();
    auto uptime = [&] { return 100.0 + std::chrono::duration<double>(Clock::now() - uptimeStart).count(); };
    view->show(streamingSettingsPage(controller, uptime()));
    window.show();
    // Any widget of the page painting counts: the redrawn rows are new widgets.
    PaintWatch watch;
    application.installEventFilter(&watch);
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) QCoreApplication::processEvents();

    std::vector<double> samples;
    const double cpuBefore = bench::processCpuMillis();
    for (int n = 0; n < kRefreshes; ++n) {
        // What the streams report between two refreshes: new figures and more video sent.
        for (int i = 0; i < kSessions; ++i) {
            reports.at("remote:peer" + std::to_string(i)).sink.onMediaState(true, n % 2 == 0, 2732, 2048, 58 + n % 3);
            monitors[size_t(i)]->addPayload(1'200'000, uptime());
        }
        if (auto took = bench::timedRedraw(watch, [&] { view->show(streamingSettingsPage(controller, uptime())); })) samples.push_back(*took);
    }
    const double cpuPerRefresh = (bench::processCpuMillis() - cpuBefore) / kRefreshes;
    std::printf("Streaming page, %d live sessions, on Xvfb 1280x800 (xcb)\n", kSessions);
    std::printf("  rebuild plus paint: %zu refreshes, p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
                samples.size(), percentileOf(samples, 0.5), percentileOf(samples, 0.99), percentileOf(samples, 1.0));
    std::printf("  CPU per refresh %.2f ms: %.3f %% of a core at one refresh every 2 s (target < 1 %%)\n", cpuPerRefresh,
                cpuPerRefresh / kRefreshPeriodMs * 100);
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-streaming-XXXXXX", argc, argv, velkora::run);
}
