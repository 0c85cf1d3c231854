// A window floated over a pane, as a person at the receiver does it: the sender runs on a desktop that
// openbox manages with a terminal titled "Notes" (dark, so that it cannot pass for the clock's face) and
// a clock; the receiver, in Window view with Notes and the clock side by side, drags the clock's label,
// circles to switch the drop to a floating window and lets go over Notes. The receiver's picture then
// shows the clock face over the terminal where the float's stored frame says, as a grab of the clock on
// the sender's screen shows it, and the terminal stays where it was on the sender's screen. The panes'
// backdrops are asked for and come on the way. Circled slowly, the label's drag shows the placement ring
// above the pointer, filling as the circle goes round.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "WindowElements.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/JpegPicture.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using Elements = std::vector<AccessibleElement>;

class FloatingWindowProgram : public EndToEnd {
protected:
    FloatingWindowProgram() : tree(AccessibilityDesktop::shared().address()) {}

    // The float of the receiver's stored layout for the sender showing `window`: its frame on the picture.
    std::optional<std::array<double, 4>> storedFloatFrame(xcb_window_t window) const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        const std::string key = "workspace.layout." + senderID;
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_string()) return std::nullopt;
        const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
        if (!layout.is_object() || !layout.contains("floats") || !layout.contains("tiles")) return std::nullopt;
        for (const auto& f : layout["floats"])
            for (const auto& tile : layout["tiles"])
                if (tile.value("id", "") == f.value("tile", "-") && tile.value("window", 0u) == window)
                    return std::array<double, 4>{f.value("x", 0.0), f.value("y", 0.0), f.value("w", 0.0), f.value("h", 0.0)};
        return std::nullopt;
    }
    void moveTo(int x, int y) {
        xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(), int16_t(x), int16_t(y), 0);
        waitForServer(receiverScreen.c);
    }
    // The receiver started with Notes on the left (w1) and the clock on the right (w2) stored for the sender.
    void startReceiverWith(xcb_window_t notes, xcb_window_t clock) {
        auto tile = [&](const char* id, xcb_window_t window) {
            return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
        };
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(
            {{"schema", 3},
             {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})}, {"ratios", {0.5, 0.5}}}},
             {"tiles", nlohmann::json::array({tile("w1", notes), tile("w2", clock)})}}));
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
    }
    // The floats of the receiver's stored layout in stacking order (the last on top): the window each
    // shows and its frame.
    std::vector<std::pair<xcb_window_t, std::array<double, 4>>> storedFloats() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        const std::string key = "workspace.layout." + senderID;
        std::vector<std::pair<xcb_window_t, std::array<double, 4>>> floats;
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_string()) return floats;
        const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
        if (!layout.is_object() || !layout.contains("floats") || !layout.contains("tiles")) return floats;
        for (const auto& f : layout["floats"])
            for (const auto& tile : layout["tiles"])
                if (tile.value("id", "") == f.value("tile", "-"))
                    floats.emplace_back(tile.value("window", 0u), std::array<double, 4>{f.value("x", 0.0), f.value("y", 0.0),
                                                                                       f.value("w", 0.0), f.value("h", 0.0)});
        return floats;
    }
    // Held by B's pointer at `label`'s middle, dragged by (dx, dy) in small steps and let go.
    void dragLabel(const AccessibleElement& label, int dx, int dy) {
        moveTo(label.centreX(), label.centreY());
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
        waitForServer(receiverScreen.c);
        std::this_thread::sleep_for(700ms);
        for (int step = 1; step <= 16; ++step) {
            moveTo(label.centreX() + dx * step / 16, label.centreY() + dy * step / 16);
            std::this_thread::sleep_for(30ms);
        }
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
        waitForServer(receiverScreen.c);
    }
    // The receiver's elements that stand for a pane.
    static std::vector<AccessibleElement> panes(const Elements& shown) { return windowelements::panes(shown); }

    AccessibleTree tree;
};

TEST_F(FloatingWindowProgram, TheClockFloatedOverNotesIsShownWhereItsFrameSays) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t notes = desktop.run({"xterm", "-T", "Notes", "-bg", "#183050", "-fg", "#F0F0F0"}, "XTerm").window;
    ASSERT_NE(notes, XCB_WINDOW_NONE);
    const xcb_window_t clock = desktop.run({"xclock", "-geometry", "200x200"}, "XClock").window;
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    const auto notesOnSender = desktop.frameRect(notes);
    ASSERT_TRUE(notesOnSender);
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    ASSERT_NO_FATAL_FAILURE(startReceiverWith(notes, clock));
    // The sender in Window mode on the desktop, letting this receiver take control, its screen left
    // uncovered by the privacy shield so that a grab shows the clock there.
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("privacyShield.remote": false, "privacyShield.local": false, )") +
                                                      R"("receiverInputAuthorization.v2": {")" + kReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_NO_FATAL_FAILURE(knock());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=" + std::to_string(clock), 90s)) << describe();
    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    // Live panes get their backdrops from the sender.
    EXPECT_TRUE(receiver.waitForLog("workspace: backdrop w1 ", 60s)) << describe();

    const auto label = tree.waitFor(pid, "push button", "xclock", 60s);
    ASSERT_TRUE(label) << describe();
    std::vector<AccessibleElement> shownPanes;
    ASSERT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) { return (shownPanes = panes(shown)).size() == 2; }, 30s)) << describe();
    const auto notesPane = std::min_element(shownPanes.begin(), shownPanes.end(),
                                            [](const auto& a, const auto& b) { return a.x < b.x; });
    // Let go in the middle of the Notes pane.
    const int dropX = notesPane->centreX(), dropY = notesPane->centreY();

    // Held, moved off the label, circled three times around the drop point and let go there.
    moveTo(label->centreX(), label->centreY());
    xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
    waitForServer(receiverScreen.c);
    std::this_thread::sleep_for(700ms);
    constexpr double kRadius = 70;
    const int startX = dropX + int(kRadius), startY = dropY;
    for (int step = 1; step <= 16; ++step) {
        moveTo(label->centreX() + (startX - label->centreX()) * step / 16, label->centreY() + (startY - label->centreY()) * step / 16);
        std::this_thread::sleep_for(30ms);
    }
    for (int step = 1; step <= 36 * 3 && !receiver.waitForLog("drag: placement float pane w2", 0ms); ++step) {
        const double angle = 2 * std::numbers::pi * step / 36;
        moveTo(dropX + int(std::lround(kRadius * std::cos(angle))), dropY + int(std::lround(kRadius * std::sin(angle))));
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(receiver.waitForLog("drag: placement float pane w2", 5s)) << describe();
    for (int step = 1; step <= 8; ++step) {
        moveTo(dropX + int(kRadius) * (8 - step) / 8, dropY);
        std::this_thread::sleep_for(30ms);
    }
    xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
    waitForServer(receiverScreen.c);

    std::optional<std::array<double, 4>> frame;
    ASSERT_TRUE(WindowDesktop::within([&] { return bool(frame = storedFloatFrame(clock)); })) << "the clock did not float\n" << describe();
    // Notes alone fills the picture now.
    ASSERT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) { return (shownPanes = panes(shown)).size() == 1; }, 30s)) << describe();
    const AccessibleElement picture = shownPanes.front();
    const auto [fx, fy, fw, fh] = *frame;
    EXPECT_NEAR(picture.x + (fx + fw / 2) * picture.width, dropX, 2) << "the float is centred where it was let go";
    EXPECT_NEAR(picture.y + (fy + fh / 2) * picture.height, dropY, 2);

    // The clock as the sender's screen shows it, and as the receiver's picture shows the float.
    const auto clockAt = desktop.rootPosition(clock);
    ASSERT_TRUE(clockAt);
    const fs::path grabbed = home / "clock-grab.jpg";
    auto grabClock = [&]() -> std::optional<JpegPicture> {
        std::error_code ignored;
        fs::remove(grabbed, ignored);
        ChildProcess ffmpeg({"/usr/bin/ffmpeg", "-v", "quiet", "-f", "x11grab", "-video_size", "200x200", "-i",
                             desktop.display() + "+" + std::to_string(clockAt->first) + "," + std::to_string(clockAt->second),
                             "-frames:v", "1", "-q:v", "2", "-y", grabbed.string()},
                            {}, false);
        ffmpeg.waitForExit(30s);
        std::ifstream in(grabbed, std::ios::binary);
        return JpegPicture::decode(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}});
    };
    const int floatX = picture.x + int(std::lround(fx * picture.width)), floatY = picture.y + int(std::lround(fy * picture.height));
    const int floatWidth = int(std::lround(fw * picture.width)), floatHeight = int(std::lround(fh * picture.height));
    ASSERT_GT(floatWidth, 40);
    ASSERT_GT(floatHeight, 40);
    // Compared on a grid over the face, inset a little from the float's edge; the clock's hands may move
    // between the two grabs, so most points, not all, must agree, and the terminal's blue is nowhere.
    int agreeing = 0, dark = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const auto face = grabClock();
        const auto shown = grab(receiverScreen.c, receiverScreen.root(), floatX, floatY, floatWidth, floatHeight);
        ASSERT_TRUE(face && shown) << "no grab";
        agreeing = dark = 0;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column) {
                const double u = 0.05 + 0.9 * (column + 0.5) / 16, v = 0.05 + 0.9 * (row + 0.5) / 16;
                const uint8_t* p = shown->at(int(u * floatWidth), int(v * floatHeight));
                const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                agreeing += near(colour, face->at(int(u * face->width), int(v * face->height)), 70);
                dark += near(colour, 0x183050, 20);
            }
        if (agreeing >= 220 && dark == 0) break;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_GE(agreeing, 220) << "of 256 points\n" << describe();
    EXPECT_EQ(dark, 0) << "the terminal shows where the clock floats";
    // The terminal shows around the float, in the rest of the picture, once the picture drawn for Notes
    // alone has come (the float's face can be there before the pane beneath it is redrawn at its new size).
    uint32_t besideColour = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const auto beside = grab(receiverScreen.c, receiverScreen.root(), picture.x + picture.width / 8, picture.y + picture.height - picture.height / 8, 1, 1);
        ASSERT_TRUE(beside);
        besideColour = uint32_t(beside->rgb[0]) << 16 | uint32_t(beside->rgb[1]) << 8 | beside->rgb[2];
        if (near(besideColour, 0x183050, 40)) break;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(near(besideColour, 0x183050, 40)) << "no terminal below the float: 0x" << std::hex << besideColour << std::dec << "\n" << describe();

    // Floating the clock on the receiver moved nothing on the sender's screen.
    EXPECT_EQ(desktop.frameRect(notes), notesOnSender);
}

// Two floats over Notes and the clock, a terminal "Sketch" under the eyes: Sketch dragged by its label lands
// where it is let go and stays under the eyes; dragged up over the top of Notes' pane, its chrome there hides
// that pane's label, which leaves the accessibility tree.
TEST_F(FloatingWindowProgram, AFloatDraggedByItsLabelKeepsItsPlaceUnderAnotherAndHidesThePanesLabelItCovers) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm").window;
    const xcb_window_t clock = desktop.run({"xclock"}, "XClock").window;
    const xcb_window_t sketch = desktop.run({"xterm", "-T", "Sketch", "-geometry", "40x12"}, "XTerm").window;
    const xcb_window_t eyes = desktop.run({"xeyes"}, "XEyes").window;
    for (const xcb_window_t window : {notes, clock, sketch, eyes}) ASSERT_NE(window, XCB_WINDOW_NONE);
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    auto tile = [&](const char* id, xcb_window_t window) {
        return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
    };
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(
        {{"schema", 3},
         {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})}, {"ratios", {0.5, 0.5}}}},
         {"tiles", nlohmann::json::array({tile("w1", notes), tile("w2", clock), tile("w3", sketch), tile("w4", eyes)})},
         {"floats", nlohmann::json::array({{{"tile", "w3"}, {"x", 0.1}, {"y", 0.5}, {"w", 0.3}, {"h", 0.3}},
                                           {{"tile", "w4"}, {"x", 0.25}, {"y", 0.6}, {"w", 0.3}, {"h", 0.3}}})}}));
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    for (const auto& [id, window] : {std::pair{"w3", sketch}, std::pair{"w4", eyes}})
        ASSERT_TRUE(sender.waitForLog("workspace: tile=" + std::string(id) + " capture start window=" + std::to_string(window), 90s))
            << describe();
    auto order = [&] {
        std::vector<xcb_window_t> windows;
        for (const auto& [window, frame] : storedFloats()) windows.push_back(window);
        return windows;
    };
    ASSERT_EQ(order(), (std::vector<xcb_window_t>{sketch, eyes}));
    const auto before = storedFloats().front().second;

    // Dragged across by its label: Sketch moves and stays under the eyes.
    auto label = tree.waitFor(pid, "push button", "Sketch", 60s);
    ASSERT_TRUE(label) << describe();
    ASSERT_NO_FATAL_FAILURE(dragLabel(*label, 120, 20));
    ASSERT_TRUE(WindowDesktop::within([&] { return !storedFloats().empty() && storedFloats().front().second[0] > before[0] + 0.05; }))
        << "Sketch did not move\n" << describe();
    EXPECT_EQ(order(), (std::vector<xcb_window_t>{sketch, eyes})) << "the moved float came to the front\n" << describe();

    // Dragged up over the start of the top of Notes' pane (the left of the two): Notes' label steps aside.
    ASSERT_TRUE(tree.waitFor(pid, "push button", "Notes", 30s)) << describe();
    std::vector<AccessibleElement> shownPanes;
    ASSERT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) { return (shownPanes = panes(shown)).size() == 2; }, 30s)) << describe();
    const auto notesPane = *std::min_element(shownPanes.begin(), shownPanes.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    label = tree.waitFor(pid, "push button", "Sketch", 30s);
    ASSERT_TRUE(label) << describe();
    ASSERT_NO_FATAL_FAILURE(dragLabel(*label, notesPane.x + 120 - label->centreX(), notesPane.y + 10 - label->centreY()));
    EXPECT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) {
        return std::none_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == "push button" && e.name == "Notes" && e.showing;
        });
    }, 30s)) << "Notes' label still shows under the float\n" << describe();
    EXPECT_EQ(order(), (std::vector<xcb_window_t>{sketch, eyes})) << describe();
}

// The clock's label held and circled slowly over Notes: mid-circle the ring 64 points above the pointer
// shows its white arc from the top round to part of the way, not the whole ring; held still for half a
// second the ring goes; and once the circle has switched the drop to a floating window, the next circle's
// ring carries the other symbol.
TEST_F(FloatingWindowProgram, TheRingAboveACirclingPointerFillsPartWayGoesWhenItRestsAndChangesItsSymbolAfterTheSwitch) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t notes = desktop.run({"xterm", "-T", "Notes", "-bg", "#183050", "-fg", "#F0F0F0"}, "XTerm").window;
    ASSERT_NE(notes, XCB_WINDOW_NONE);
    const xcb_window_t clock = desktop.run({"xclock"}, "XClock").window;
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    ASSERT_NO_FATAL_FAILURE(startReceiverWith(notes, clock));
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=" + std::to_string(clock), 90s)) << describe();
    const auto label = tree.waitFor(pid, "push button", "xclock", 60s);
    ASSERT_TRUE(label) << describe();
    std::vector<AccessibleElement> shownPanes;
    ASSERT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) { return (shownPanes = panes(shown)).size() == 2; }, 30s)) << describe();
    const auto notesPane = std::min_element(shownPanes.begin(), shownPanes.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    const int centreX = notesPane->centreX(), centreY = notesPane->centreY() + 40;
    constexpr double kRadius = 60;
    constexpr double kTrack = 21;  // the ring's track radius, in points
    // The brightness of the ring's track at `turn` (a fraction clockwise from the top) about the ring
    // above (x, y), taken off the receiver's screen.
    auto trackAt = [&](int x, int y, double turn) {
        const double angle = 2 * std::numbers::pi * turn;
        const int px = x + int(std::lround(kTrack * std::sin(angle))), py = y - 64 - int(std::lround(kTrack * std::cos(angle)));
        const auto shot = grab(receiverScreen.c, receiverScreen.root(), px, py, 1, 1);
        return shot ? (int(shot->rgb[0]) + shot->rgb[1] + shot->rgb[2]) / 3 : -1;
    };
    auto symbolAt = [&](int x, int y) { return grab(receiverScreen.c, receiverScreen.root(), x - 8, y - 64 - 8, 16, 16); };

    // Held, taken onto Notes, and circled one step every 40 ms, 36 steps a turn.
    moveTo(label->centreX(), label->centreY());
    xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
    waitForServer(receiverScreen.c);
    std::this_thread::sleep_for(700ms);
    const int startX = centreX + int(kRadius), startY = centreY;
    for (int step = 1; step <= 16; ++step) {
        moveTo(label->centreX() + (startX - label->centreX()) * step / 16, label->centreY() + (startY - label->centreY()) * step / 16);
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(receiver.waitForLog("drag: begin pane w2", 5s)) << describe();
    int x = startX, y = startY, step = 0;
    auto circleStep = [&] {
        ++step;
        const double angle = 2 * std::numbers::pi * step / 36;
        x = centreX + int(std::lround(kRadius * std::cos(angle)));
        y = centreY + int(std::lround(kRadius * std::sin(angle)));
        moveTo(x, y);
        std::this_thread::sleep_for(40ms);
    };
    // Mid-circle: some of the ring is white, from its top on, and not all of it.
    bool partWay = false;
    for (int k = 0; k < 36 && !partWay; ++k) {
        circleStep();
        if (step < 26) continue;
        partWay = trackAt(x, y, 0.02) > 200 && trackAt(x, y, 0.97) < 160;
    }
    ASSERT_TRUE(partWay) << "no ring part-way round above the pointer\n" << describe();
    const auto paneSymbol = symbolAt(x, y);
    ASSERT_TRUE(paneSymbol);
    // Held still for half a second: the ring is gone.
    std::this_thread::sleep_for(600ms);
    EXPECT_LT(trackAt(x, y, 0.02), 160) << "the ring stayed on a still pointer\n" << describe();

    // Circled on until the drop floats, still for a moment, then round again until the ring shows.
    for (int k = 0; k < 36 * 3 && !receiver.waitForLog("drag: placement float pane w2", 0ms); ++k) circleStep();
    ASSERT_TRUE(receiver.waitForLog("drag: placement float pane w2", 5s)) << describe();
    std::this_thread::sleep_for(600ms);
    bool shown = false;
    for (int k = 0; k < 36 && !shown; ++k) {
        circleStep();
        shown = trackAt(x, y, 0.02) > 200 && trackAt(x, y, 0.97) < 160;
    }
    ASSERT_TRUE(shown) << "no ring on the circle after the switch\n" << describe();
    const auto floatSymbol = symbolAt(x, y);
    xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
    waitForServer(receiverScreen.c);
    ASSERT_TRUE(floatSymbol);
    int differing = 0;
    for (size_t k = 0; k < paneSymbol->rgb.size(); k += 3)
        differing += std::abs(int(paneSymbol->rgb[k]) - int(floatSymbol->rgb[k])) > 80;
    EXPECT_GT(differing, 10) << "the ring's symbol did not change with the switch";
}

}  // namespace
}  // namespace velkora::testing
