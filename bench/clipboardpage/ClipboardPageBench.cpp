// The Clipboard page with 50 transfers under way on a private Xvfb (1280 x 800): between two refreshes every
// transfer moves on by one piece. Each refresh makes the page again from what the hub reports and paints
// it, as the settings window does on the hub's change.
// Target: rebuild plus paint p99 < 16 ms (a transfer's progress changes up to 10 times a second).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/sender/ClipboardSettingsPage.h"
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

constexpr int kTransfers = 50;
constexpr int kRefreshes = 300;
constexpr int64_t kFileBytes = 50'000'000;
// A twentieth of a file: every bar moves on by a visible step.
constexpr int64_t kPieceBytes = 2'500'000;

int run(QApplication& application) {
    // The hub's state as the page reads it: a device connected, a last copy, and 50 transfers.
    ClipboardPageFacts facts;
    facts.enabled = true;
    facts.readAccess = "allowed";
    facts.anyDeviceConnected = true;
    facts.lastTransfer = ClipTransferRecord{std::chrono::system_clock::now(), "Tablet", true, "1 file", std::nullopt};
    for (int i = 0; i < kTransfers; ++i)
        facts.transfers.push_back({i + 1, "Tablet " + std::to_string(i % 3), "file" + std::to_string(i) + ".bin", kFileBytes, 0});
    const ClipboardPageActions actions;

    QScrollArea window;
    window.resize(840, 600);
    window.setWidgetResizable(true);
    auto* view = new SettingsPageView();
    window.setWidget(view);
    view->show(clipboardSettingsPage(facts, actions));
    window.show();
    PaintWatch watch;
    application.installEventFilter(&watch);
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) QCoreApplication::processEvents();

    std::vector<double> samples;
    for (int n = 0; n < kRefreshes; ++n) {
        // Every transfer moves on by a piece; one that finished starts again.
        for (auto& transfer : facts.transfers) transfer.done = (transfer.done + kPieceBytes) % kFileBytes;
        if (auto took = bench::timedRedraw(watch, [&] { view->show(clipboardSettingsPage(facts, actions)); })) samples.push_back(*took);
    }
    std::printf("Clipboard page, %d transfers under way, on Xvfb 1280x800 (xcb)\n", kTransfers);
    std::printf("  rebuild plus paint: %zu refreshes, p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
                samples.size(), percentileOf(samples, 0.5), percentileOf(samples, 0.99), percentileOf(samples, 1.0));
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-clipboard-page-XXXXXX", argc, argv, velkora::run);
}
