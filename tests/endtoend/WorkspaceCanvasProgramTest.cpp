// The receiver program in Window view full screen on a screen of 1600 x 1000 at scale 1 that openbox
// manages, over a sender on a desktop at scale 1 that openbox manages too, a terminal, an editor and a clock open there as three panes: the sender
// composes and encodes the workspace at the receiver's own pixels (it announces twice its points), and each
// pane (a third of the picture) shows its window as the sender's screen does, scaled to the pane's size,
// at 30 dB or better. A receiver on an Xorg of its own whose screen turns from landscape to portrait gets
// the canvas at its new size.
// Needs root (namespaces); fails, never skips, without it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "PaneAgainstWindow.h"
#include "ReceiverDesktop.h"
#include "support/TestOpenbox.h"
#include "support/WindowDesktop.h"
#include "support/XRootSize.h"

namespace velkora::testing {
namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;

class WorkspaceCanvasProgram : public EndToEnd {
protected:
    WorkspaceCanvasProgram() : EndToEnd(kScreenWidth, kScreenHeight) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        // The video window over the whole screen, the picture at close to its own size below the title row.
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(stored.is_object());
        stored["receiverFullscreen"] = true;
        receiver.storeDefaults(stored.dump());
        openbox.emplace(receiverX.display(), receiverScreen.c);
        ASSERT_TRUE(openbox->ready()) << "openbox did not start on the receiver's screen";
    }

    // The receiver's video window where the server has it, in root coordinates; none while it is not mapped.
    std::optional<Rect> videoWindow() const {
        auto client = openbox->clientTitled("Velkora");
        if (!client) return std::nullopt;
        return placedOnRoot(receiverScreen.c, receiverScreen.root(), *client);
    }

    std::optional<TestOpenbox> openbox;
};

TEST_F(WorkspaceCanvasProgram, TheWorkspaceIsEncodedAtTheReceiversPixelsAndEachPaneShowsItsWindow) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    // Each about as wide as its pane, so that the pane shows it at close to its own size: the editor's
    // hairlines and small proportional text the finest of them.
    struct Shown {
        const char* title;
        xcb_window_t window = XCB_WINDOW_NONE;
    };
    Shown shown[] = {{"Notes"}, {"Draft"}, {"Clock"}};
    constexpr double kLeast = 30;  // dB, each pane against its window scaled to the pane's size
    shown[0].window = desktop.run({"xterm", "-T", "Notes", "-geometry", "86x30", "-e", "sh", "-c",
                                   "printf 'the quick brown fox jumps over the lazy dog\\n%.0s' 1 2 3 4 5 6; exec cat"},
                                  "XTerm").window;
    shown[1].window = desktop.run({"xedit", "-title", "Draft", "-geometry", "520x420"}, "Xedit").window;
    shown[2].window = desktop.run({"xclock", "-title", "Clock", "-geometry", "500x500"}, "XClock").window;
    nlohmann::json tiles = nlohmann::json::array(), children = nlohmann::json::array();
    for (size_t i = 0; i < std::size(shown); ++i) {
        ASSERT_NE(shown[i].window, XCB_WINDOW_NONE) << shown[i].title;
        const std::string id = "w" + std::to_string(i + 1);
        tiles.push_back({{"id", id}, {"host", senderID}, {"window", shown[i].window}, {"follow", "window"},
                         {"rotation", 0}, {"fit", "fit"}});
        children.push_back({{"tile", id}});
    }
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(
        {{"schema", 3},
         {"root", {{"axis", "horizontal"}, {"children", children}, {"ratios", nlohmann::json::array({1.0 / 3, 1.0 / 3, 1.0 / 3})}}},
         {"tiles", tiles}}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    auto describe = [&] { return "---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w3 capture start window=", 90s)) << describe();

    // The receiver still announces its points at twice; the canvas and its encoder take this desktop's one.
    EXPECT_TRUE(receiver.waitForLog("announcing points at 2x", 5s)) << receiver.log();
    EXPECT_TRUE(sender.waitForLog("workspace: Window mode started canvas=1600x1000 ", 10s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("encoder ready: 1600x1000@", 10s)) << sender.log();
    EXPECT_EQ(sender.log().find("encoder ready: 3200x2000@"), std::string::npos) << sender.log();

    for (size_t i = 0; i < std::size(shown); ++i) {
        const auto& each = shown[i];
        SCOPED_TRACE(each.title);
        auto* geometry = xcb_get_geometry_reply(desktop.connection(), xcb_get_geometry(desktop.connection(), each.window), nullptr);
        ASSERT_TRUE(geometry);
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        // The window's pane: its third of the picture, fitted below the title row of the full-screen window.
        // A pane may take a moment to show its window's newest picture, refined once it holds still.
        std::optional<PaneMatch> match;
        for (int attempt = 0; attempt < 4 && !(match && match->psnr >= kLeast); ++attempt) {
            std::this_thread::sleep_for(attempt ? 3s : 2s);
            const auto window = videoWindow();
            ASSERT_TRUE(window) << describe();
            const Rect picture = fitted(videoArea(*window), kScreenWidth, kScreenHeight);
            const int left = picture.x + picture.width * int(i) / 3, right = picture.x + picture.width * int(i + 1) / 3;
            const auto source = grab(desktop.connection(), each.window, 0, 0, width, height);
            const auto there = grab(receiverScreen.c, receiverScreen.root(), left, picture.y, right - left, picture.height);
            ASSERT_TRUE(source && there);
            match = paneAgainstWindow(*source, *there);
        }
        ASSERT_TRUE(match) << describe();
        EXPECT_GE(match->psnr, kLeast) << "the pane does not show its window as the sender's screen does: PSNR " << match->psnr
                                     << "\n" << describe();
    }
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

constexpr int kLandscapeWidth = 1280, kLandscapeHeight = 800;

// The receiver on an Xorg of its own (the dummy driver), so that its screen can turn.
class TurnedReceiverProgram : public EndToEnd {
protected:
    TurnedReceiverProgram()
        : EndToEnd(TestXServer::dummyXorg(kLandscapeWidth, kLandscapeHeight), TestXServer::dummyXorg(kSenderWidth, kSenderHeight)) {}
    // The receiver's screen turned to portrait, `width` x `height` with width < height, as a rotation
    // leaves it: a mode of those sides on its one output, and the screen resized to them.
    bool turnReceiver(int width, int height) const {
        const std::string xrandr = "DISPLAY=" + receiverX.display() + " xrandr";
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.6f", double(width + 24) * double(height + 3) * 60 / 1e6);
        const std::string mode = xrandr + " --newmode portrait " + clock + " " + std::to_string(width) + " " + std::to_string(width + 8) +
                                 " " + std::to_string(width + 16) + " " + std::to_string(width + 24) + " " + std::to_string(height) + " " +
                                 std::to_string(height + 1) + " " + std::to_string(height + 2) + " " + std::to_string(height + 3) +
                                 " >/dev/null 2>&1; " + xrandr + " --addmode DUMMY0 portrait && " + xrandr +
                                 " --output DUMMY0 --mode portrait --fb " + std::to_string(width) + "x" + std::to_string(height) +
                                 " >/dev/null 2>&1";
        return std::system(mode.c_str()) == 0 && rootWindowSize(receiverX.display()) == std::make_pair(width, height);
    }
};

// The receiver's screen turns from landscape to portrait while it shows the workspace: its new size
// reaches the sender in a new hello, the sender's adaptive streaming plans for the canvas at that size,
// the canvas is resized, the encoder is made for it and the receiver's stream comes at it.
TEST_F(TurnedReceiverProgram, TheWorkspaceCanvasFollowsTheReceiverTurnedToPortrait) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    auto describe = [&] { return "---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    const std::string landscape = std::to_string(kLandscapeWidth) + "x" + std::to_string(kLandscapeHeight);
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode started canvas=" + landscape + " ", 90s)) << describe();
    ASSERT_TRUE(sender.waitForLog("adaptive: planning for a " + landscape + " capture at scale 1.00", 10s)) << describe();

    ASSERT_TRUE(turnReceiver(kLandscapeHeight, kLandscapeWidth)) << "the receiver's screen did not turn";
    const std::string portrait = std::to_string(kLandscapeHeight) + "x" + std::to_string(kLandscapeWidth);
    EXPECT_TRUE(receiver.waitForLog("panel changed -> " + std::to_string(2 * kLandscapeHeight) + "x" +
                                        std::to_string(2 * kLandscapeWidth) + " @2.0x",
                                    20s))
        << describe();
    ASSERT_TRUE(sender.waitForLog("workspace: canvas resized to " + portrait, 30s)) << describe();
    // Planned for before the encoder was made at the new size.
    const std::string log = sender.log();
    const size_t planned = log.find("adaptive: planning for a " + portrait + " capture at scale 1.00");
    const size_t encoder = log.find("encoder ready: " + portrait + "@");
    ASSERT_NE(planned, std::string::npos) << describe();
    ASSERT_NE(encoder, std::string::npos) << describe();
    EXPECT_LT(planned, encoder) << describe();
    EXPECT_TRUE(receiver.waitForLog("format description built: " + portrait, 30s)) << describe();
}

}  // namespace
}  // namespace velkora::testing
