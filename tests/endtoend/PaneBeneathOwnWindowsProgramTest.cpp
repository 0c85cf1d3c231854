// The receiver program in Window view over a sender whose one monitor shows a pane of its own, while the
// sender's settings window is open on that monitor (openbox manages the sender's desktop) over a root of
// one plain colour: the sender leaves its
// own window out of the monitor's picture, and the pane shows the root's colour where the window is, as
// the screen would without it.
// Needs root (namespaces); fails, never skips, without it.
#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/TestOpenbox.h"

namespace velkora::testing {
namespace {

constexpr uint8_t kRoot[] = {0x20, 0x40, 0x60};

bool nearRoot(const uint8_t* p, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - int(kRoot[i])) > tolerance) return false;
    return true;
}

// The display ID the sender's listing gives its server's first monitor: the monitor's first output.
std::optional<uint32_t> firstMonitorID(xcb_connection_t* c, xcb_window_t root) {
    std::optional<uint32_t> id;
    if (auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr)) {
        auto monitors = xcb_randr_get_monitors_monitors_iterator(reply);
        if (monitors.rem && xcb_randr_monitor_info_outputs_length(monitors.data) > 0)
            id = xcb_randr_monitor_info_outputs(monitors.data)[0];
        std::free(reply);
    }
    return id;
}

class PaneBeneathOwnWindowsProgram : public EndToEnd {};

TEST_F(PaneBeneathOwnWindowsProgram, TheMonitorsPaneShowsTheRootWhereTheSendersSettingsWindowIs) {
    TestOpenbox openbox(senderX.display(), senderScreen.c);
    ASSERT_TRUE(openbox.ready()) << "openbox did not start on the sender's screen";
    ASSERT_EQ(std::system(("DISPLAY=" + senderX.display() + " xsetroot -solid '#204060'").c_str()), 0);
    // The pointer in the far corner, its picture off the window's place.
    xcb_warp_pointer(senderScreen.c, XCB_NONE, senderScreen.root(), 0, 0, 0, 0, kSenderWidth - 1, kSenderHeight - 1);
    const auto monitor = firstMonitorID(senderScreen.c, senderScreen.root());
    ASSERT_TRUE(monitor);
    const nlohmann::json tile{{"id", "w1"}, {"host", senderID}, {"window", *monitor | 0x8000'0000u}, {"follow", "window"},
                              {"rotation", 0}, {"fit", "fit"}};
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout({{"schema", 3}, {"root", {{"tile", "w1"}}}, {"tiles", nlohmann::json::array({tile})}}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    senderQtPlatform = "xcb";
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                      kReceiverID + R"(": "alwaysAllow"})"));
    auto describe = [&] { return "---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("appDebug: launch: settings window opened", 30s)) << describe();
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start display=" + std::to_string(*monitor) + " ", 90s)) << describe();

    std::optional<Rect> settings;
    for (int i = 0; i < 100 && !settings; ++i, std::this_thread::sleep_for(100ms))
        if (const auto client = openbox.clientTitled("Velkora Settings")) settings = placedOnRoot(senderScreen.c, senderScreen.root(), *client);
    ASSERT_TRUE(settings) << describe();
    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << describe();

    // The monitor's picture in the pane: the bounds of what shows the root's colour, of the monitor's shape
    // once the root shows where the settings window is. Then points across the window's place (a tenth in
    // from its sides), each of the root's colour. The pane shows the newest picture after a moment.
    const Rect area = videoArea(*window);
    std::string problem = "no picture";
    for (int attempt = 0; attempt < 20 && !problem.empty(); ++attempt) {
        std::this_thread::sleep_for(500ms);
        const auto shown = grab(receiverScreen.c, receiverScreen.root(), area.x, area.y, area.width, area.height);
        ASSERT_TRUE(shown);
        int left = shown->width, top = shown->height, right = -1, bottom = -1;
        for (int y = 0; y < shown->height; ++y)
            for (int x = 0; x < shown->width; ++x)
                if (nearRoot(shown->at(x, y), 8)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        const int width = right - left + 1, height = bottom - top + 1;
        if (right < 0 || std::abs(width * kSenderHeight - height * kSenderWidth) > 2 * kSenderWidth) {
            problem = "the root's colour shows over " + std::to_string(width) + "x" + std::to_string(height);
            continue;
        }
        problem.clear();
        const int x0 = std::max(settings->x, 0), y0 = std::max(settings->y, 0);
        const int x1 = std::min(settings->x + settings->width, kSenderWidth), y1 = std::min(settings->y + settings->height, kSenderHeight);
        for (int i = 1; i < 10 && problem.empty(); ++i)
            for (int j = 1; j < 10 && problem.empty(); ++j) {
                const int sx = x0 + (x1 - x0) * i / 10, sy = y0 + (y1 - y0) * j / 10;
                const int px = left + sx * width / kSenderWidth, py = top + sy * height / kSenderHeight;
                const uint8_t* p = shown->at(px, py);
                if (!nearRoot(p, 8))
                    problem = "at " + std::to_string(sx) + "," + std::to_string(sy) + " of the sender's screen the pane shows " +
                              std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
            }
    }
    EXPECT_TRUE(problem.empty()) << problem << " (settings window at " << settings->x << "," << settings->y << " "
                                 << settings->width << "x" << settings->height << ")\n" << describe();
}

}  // namespace
}  // namespace velkora::testing
