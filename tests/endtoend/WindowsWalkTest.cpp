// Window mode walked between two computers with nothing but what their windows show: computer A runs
// openbox with real clients on its desktop (a terminal, a clock, an editor whose file chooser is larger
// than its window, and a Qt window of the test's own showing a fixed picture and telling the keys and
// clicks it gets); computer B becomes a display, pairs with A, and from its video window turns the mirrored desktop
// into tiles of A's windows, arranges them, types into them, zooms one, closes and opens them, drags one
// from its picker onto a pane's edge, saves its layout and gets it back after reconnecting and after both
// programs were killed and started again, with no click, and reads the stream's diagnostics; then A's
// desktop becomes a GNOME Wayland session, where B's "Windows" says why Window mode is not there while no
// desktop portal runs, Mirror and Extend work, the windows A's owner shares through the portal are tiled on
// B, and A's owner alone answers A's panels while B controls A.
// Every step is a click, a drag or a key of an owner's pointer or keyboard on a control found by its
// accessible name; what follows is read back over the accessibility bus, from the programs' logs and
// stores, and from grabs of both screens, each tile against the window it shows.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "PageScroll.h"
#include "PaneAgainstWindow.h"
#include "PopUpChoice.h"
#include "TwoComputersRig.h"
#include "WaylandSenderVisit.h"
#include "support/TestOpenbox.h"
#include "support/WindowOnTop.h"

namespace velkora::testing {
namespace {

bool containsFolded(std::string text, const std::string& part) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find(part) != std::string::npos;
}

// The picker's cards: its buttons named "<app>: <title>".
std::vector<AccessibleElement> cards(const Elements& shown) {
    std::vector<AccessibleElement> found;
    for (const auto& e : shown)
        if (e.role == "push button" && e.showing && e.name.find(": ") != std::string::npos) found.push_back(e);
    return found;
}
std::optional<AccessibleElement> cardTitled(const Elements& shown, const std::string& title) {
    for (const auto& e : cards(shown))
        if (e.name.find(": " + title) != std::string::npos) return e;
    return std::nullopt;
}
using windowelements::panes;
// The pane showing the window titled `title`, by its label (a pane is named by its app), or the empty
// pane for "Empty".
std::optional<AccessibleElement> paneNamed(const Elements& shown, const std::string& title) {
    const auto all = panes(shown);
    if (title == "Empty") {
        for (const auto& pane : all)
            if (pane.name == "Empty pane") return pane;
        return std::nullopt;
    }
    const auto label = find(shown, "push button", title);
    if (!label) return std::nullopt;
    for (const auto& pane : all)
        if (label->centreX() >= pane.x && label->centreX() < pane.x + pane.width && label->centreY() >= pane.y &&
            label->centreY() < pane.y + pane.height)
            return pane;
    return std::nullopt;
}

// A square PNG of one colour, for an app's icon.
bool writeIcon(const fs::path& path, uint8_t r, uint8_t g, uint8_t b) {
    constexpr int kSide = 48;
    std::string rows;
    for (int y = 0; y < kSide; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < kSide; ++x) rows += {char(r), char(g), char(b)};
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << rgbPng(kSide, kSide, rows);
    return bool(out);
}

// How many pixels of `image` are within `tolerance` of (r, g, b) in each channel.
int pixelsNear(const Image& image, uint8_t r, uint8_t g, uint8_t b, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            count += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return count;
}

constexpr const char* kPictureTitle = "Picture";
constexpr const char* kEditorTitle = "notes.txt - Mousepad";  // its file's name, and the program's
constexpr const char* kTerminalTitle = "Terminal";
constexpr uint8_t kControlKey = 29 + 8;  // the left Control key, an X keycode
constexpr const char* kIconApp = "Test Eyes";
constexpr const char* kPixmapsApp = "Test Glasses";  // its Icon a bare name of a picture in A's pixmaps folder

class WindowsWalk : public TwoComputers {
protected:
    fs::path outputFolder() const override { return WINDOWS_WALK_OUTPUT_DIR; }
    // A's desktop: openbox and its clients, and an installed app with an icon of its own, before A's
    // program starts.
    void beforePrograms() override {
        aManager.emplace(aX.display(), aScreen.c);
        ASSERT_TRUE(aManager->ready()) << "openbox did not start on A's screen";
        const fs::path applications = aHome.root() / "data" / "applications";
        ASSERT_TRUE(writeIcon(home / "eyes-icon.png", 200, 0, 200));
        fs::create_directories(applications);
        std::ofstream(applications / "test-eyes.desktop")
            << "[Desktop Entry]\nType=Application\nName=" << kIconApp << "\nExec=xeyes\nIcon=" << (home / "eyes-icon.png").string() << "\n";
        ASSERT_TRUE(writeIcon(aHome.root() / "data" / "pixmaps" / "test-glasses.png", 0, 200, 60));
        std::ofstream(applications / "test-glasses.desktop")
            << "[Desktop Entry]\nType=Application\nName=" << kPixmapsApp << "\nExec=xeyes\nIcon=test-glasses\n";
        ASSERT_NO_FATAL_FAILURE(startTerminal());
        ASSERT_NO_FATAL_FAILURE(startClient({"/usr/bin/xclock", "-geometry", "180x180"}, "xclock", 760, 420));
        ASSERT_NO_FATAL_FAILURE(startClient({QT_TEST_WINDOW, kPictureTitle, "480", "320", "picture"}, kPictureTitle, 20, 20));
        ASSERT_NO_FATAL_FAILURE(startEditor());
    }
    // A's editor with a file of its own and settings of the test's: the file's name alone in its title, a
    // size that fits below the picture on A's screen, and its dialogs painted blue under their text (rgb 30,
    // 90, 200), which no other window on A has, the first button of a dialog's row (the file chooser's
    // Cancel) red (rgb 220, 40, 40), so that a picture of the file chooser is told from any other window's
    // and the button found in it. Its folders are its own, and no session bus is there to hand the file to.
    void startEditor() {
        const fs::path editorHome = home / "editor";
        const fs::path config = editorHome / "config";
        fs::create_directories(config / "gtk-3.0");
        fs::create_directories(config / "glib-2.0" / "settings");
        std::ofstream(editorHome / "notes.txt") << "notes kept on A\n";
        std::ofstream(config / "gtk-3.0" / "gtk.css")
            << "dialog, dialog * { background-color: rgb(30, 90, 200); background-image: none; }\n"
               "dialog .dialog-action-area button:first-child, dialog .dialog-action-area button:first-child * {"
               " background-color: rgb(220, 40, 40); color: rgb(220, 40, 40); }\n";
        std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
            << "[org/xfce/mousepad/preferences/window]\npath-in-title=false\n\n"
               "[org/xfce/mousepad/state/window]\nwidth=uint32 420\nheight=uint32 250\n";
        ASSERT_NO_FATAL_FAILURE(startClient({"/usr/bin/mousepad", (editorHome / "notes.txt").string()}, kEditorTitle, 20, 410,
                                            {{"GDK_BACKEND", "x11"}, {"GSETTINGS_BACKEND", "keyfile"}, {"NO_AT_BRIDGE", "1"},
                                             {"HOME", editorHome.string()}, {"XDG_CONFIG_HOME", config.string()},
                                             {"XDG_DATA_HOME", (editorHome / "data").string()}, {"XDG_CACHE_HOME", (editorHome / "cache").string()},
                                             {"XDG_STATE_HOME", (editorHome / "state").string()}}));
    }
    // A's terminal, logging what it shows.
    void startTerminal() {
        ASSERT_NO_FATAL_FAILURE(startClient({"/usr/bin/xterm", "-T", kTerminalTitle, "-geometry", "60x16", "-bg", "#102030", "-fg", "#f0f0f0",
                                             "-xrm", "XTerm*logInhibit: false", "-l", "-lf", (home / "terminal.log").string(), "-e", "/bin/sh"},
                                            kTerminalTitle, 540, 20));
    }
    // Starts a client on A's desktop, with `more` in its environment, and moves its frame to (x, y) once
    // openbox shows its window titled `title`.
    void startClient(const std::vector<std::string>& argv, const std::string& title, int x, int y, std::map<std::string, std::string> more = {}) {
        more.merge(std::map<std::string, std::string>{
            {"DISPLAY", aX.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
        clients.push_back(std::make_unique<ChildProcess>(argv, more, argv.front() == QT_TEST_WINDOW));
        std::optional<xcb_window_t> window;
        for (int i = 0; i < 400 && !window; ++i) {
            window = aManager->clientTitled(title);
            if (!window) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window) << title << " did not show on A";
        windowsByTitle[title] = *window;
        const uint32_t at[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(aScreen.c, topLevel(*window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        waitForServer(aScreen.c);
    }
    // The window's frame, the child of the root holding it.
    xcb_window_t topLevel(xcb_window_t window) const {
        const xcb_window_t root = aScreen.root();
        for (int depth = 0; depth < 8; ++depth) {
            auto* reply = xcb_query_tree_reply(aScreen.c, xcb_query_tree(aScreen.c, window), nullptr);
            if (!reply) return window;
            const xcb_window_t parent = reply->parent;
            std::free(reply);
            if (parent == root || parent == XCB_WINDOW_NONE) return window;
            window = parent;
        }
        return window;
    }
    // The window's own pixels on A's screen, once it lies above A's other windows (as a click on its
    // task-bar entry would raise it), for a grab shows what lies over a window.
    std::optional<Image> aWindowPicture(xcb_window_t window) const {
        const xcb_window_t frame = topLevel(window);
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(aScreen.c, frame, XCB_CONFIG_WINDOW_STACK_MODE, above);
        waitForServer(aScreen.c);
        const bool onTop = within([&] {
            auto* reply = xcb_query_tree_reply(aScreen.c, xcb_query_tree(aScreen.c, aScreen.root()), nullptr);
            if (!reply) return false;
            const int count = xcb_query_tree_children_length(reply);
            // The topmost managed frame: override-redirect pop-ups and the like above it are left out.
            bool top = false;
            const xcb_window_t* children = xcb_query_tree_children(reply);
            for (int i = count - 1; i >= 0; --i) {
                auto* attributes = xcb_get_window_attributes_reply(aScreen.c, xcb_get_window_attributes(aScreen.c, children[i]), nullptr);
                const bool candidate = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
                std::free(attributes);
                if (!candidate) continue;
                top = children[i] == frame;
                break;
            }
            std::free(reply);
            return top;
        }, 5s);
        if (!onTop) return std::nullopt;
        auto* geometry = xcb_get_geometry_reply(aScreen.c, xcb_get_geometry(aScreen.c, window), nullptr);
        if (!geometry) return std::nullopt;
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        return grab(aScreen.c, window, 0, 0, width, height);
    }
    bool aViewable(xcb_window_t window) const {
        auto* attributes = xcb_get_window_attributes_reply(aScreen.c, xcb_get_window_attributes(aScreen.c, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }
    // The tile `pane` of B's picture against the window on A, as `paneAgainstWindow` matches them; the
    // pane's picture of the window is written to `shot`, the window's own pixels beside it.
    std::optional<double> tileAgainstWindow(const AccessibleElement& pane, xcb_window_t window, const fs::path& shot) const {
        auto source = aWindowPicture(window);
        auto shown = grab(bScreen.c, bScreen.root(), pane.x, pane.y, pane.width, pane.height);
        if (!source || !shown) return std::nullopt;
        auto match = paneAgainstWindow(*source, *shown);
        if (!match) return std::nullopt;
        writePng(match->shown, shot);
        writePng(*source, shot.parent_path() / ("a-" + shot.filename().string()));
        return match->psnr;
    }

    // What B's screen says of `label` once B's pointer rests on it: the text of the tool tip that shows
    // there, empty when none showed within 10 s.
    // The tool tip that shows over `label`. The picture under the labels has a tip of its own while B
    // controls A ("Press … to pause control."), which shows where the labels have hidden themselves a moment
    // after the pointer last moved: the pointer rests over the picture first, whatever tip shows there is
    // the picture's, and the label's is the other one that shows once the pointer is on it.
    std::string toolTipOn(const AccessibleElement& label) const {
        const auto shownTip = [&] {
            std::string text;
            for (const auto& e : tree.elements(b->pid()))
                if (e.role == "tool tip" && e.showing && !e.name.empty()) text = e.name;
            return text;
        };
        bDesktop.ownMoveTo(label.centreX(), label.centreY() + 3 * label.height);
        std::string picture;
        for (const auto until = std::chrono::steady_clock::now() + 2s; picture.empty() && std::chrono::steady_clock::now() < until;) {
            picture = shownTip();
            if (picture.empty()) std::this_thread::sleep_for(100ms);
        }
        // A tip shows once the pointer rests, and one already shown changes only as the pointer moves: onto
        // the label, then nudged each time 2 s went by with no tip of its own.
        for (int nudge = 0; nudge < 5; ++nudge) {
            bDesktop.ownMoveTo(label.centreX() - nudge % 2, label.centreY());
            for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
                if (const std::string tip = shownTip(); !tip.empty() && tip != picture) return tip;
                std::this_thread::sleep_for(100ms);
            }
        }
        return {};
    }

    // Keys typed on B's own keyboard (X keycodes) into the focused window, at a person's pace: a key let go
    // and pressed again within the same instant reads as the key held down and repeating.
    void typeOnB(std::initializer_list<uint8_t> keycodes) {
        for (uint8_t keycode : keycodes) {
            ASSERT_TRUE(bDesktop.ownKey(keycode, true) && bDesktop.ownKey(keycode, false));
            std::this_thread::sleep_for(60ms);
        }
    }
    // Whether the element `pick` finds on B, grabbed from B's screen, comes to look as `looks` says
    // within 20 s; the last grab is written to `shot`.
    bool shownAs(const std::function<std::optional<AccessibleElement>(const Elements&)>& pick, const std::function<bool(const Image&)>& looks,
                 const fs::path& shot) const {
        std::optional<Image> last;
        bool seen = false;
        for (const auto until = std::chrono::steady_clock::now() + 20s; !seen && std::chrono::steady_clock::now() < until;) {
            if (auto element = pick(tree.elements(b->pid())))
                if ((last = grab(bScreen.c, bScreen.root(), element->x, element->y, element->width, element->height))) seen = looks(*last);
            if (!seen) std::this_thread::sleep_for(100ms);
        }
        if (last) writePng(*last, shot);
        return seen;
    }
    // B's stored layout for A, as its store holds it.
    nlohmann::json bStoredLayout() const {
        std::ifstream in(bHome.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        if (!stored.is_object()) return {};
        for (const auto& [key, value] : stored.items())
            if (key.rfind("workspace.layout.", 0) == 0 && value.is_string()) return nlohmann::json::parse(value.get<std::string>(), nullptr, false);
        return {};
    }
    // The float of B's stored layout, when it has one.
    std::optional<nlohmann::json> storedFloat() const {
        const auto layout = bStoredLayout();
        if (!layout.is_object() || !layout.contains("floats") || !layout["floats"].is_array() || layout["floats"].empty()) return std::nullopt;
        return layout["floats"][0];
    }
    // What A's terminal has shown, from its log.
    std::string terminalLog() const {
        std::ifstream in(home / "terminal.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // B's video window, by its title on B's screen.
    std::optional<Rect> video() const { return findWindow(bScreen.c, "Velkora"); }
    // Whether B's Window view shows the panes of the windows `titles` ("Empty" for an empty pane), and
    // nothing else.
    bool bPanesAre(const std::vector<std::string>& titles, std::chrono::milliseconds limit = 30s) const {
        return bShows(kAnyWindow, [&](const Elements& w) {
            return panes(w).size() == titles.size() &&
                   std::all_of(titles.begin(), titles.end(), [&](const std::string& title) { return paneNamed(w, title).has_value(); });
        }, limit);
    }
    // The title of the window the pane shows, by the label in it.
    std::string titleIn(const Elements& shown, const AccessibleElement& pane) const {
        for (const auto& [title, window] : windowsByTitle)
            if (auto label = find(shown, "push button", title);
                label && label->centreX() >= pane.x && label->centreX() < pane.x + pane.width && label->centreY() >= pane.y &&
                label->centreY() < pane.y + pane.height)
                return title;
        return {};
    }
    // B asks for control of A, and A's owner allows it for the session.
    void controlAllowed() {
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Request Control"));
        ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
            const auto allow = control(w, "Allow for This Session");
            return allow && allow->enabled;
        })) << describeA();
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Allow for This Session"));
        ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Release") && has(w, "label", "Controlling"); }))
            << describeB();
        // The devices' input is held a moment longer after an owner's panel went (half a second).
        std::this_thread::sleep_for(1s);
    }
    // A's settings window, under the clients B's clicks brought forward, raised as a click on it would.
    void raiseASettings() {
        const auto settings = aManager->clientTitled(kSettings);
        ASSERT_TRUE(settings) << describeA();
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(aScreen.c, topLevel(*settings), XCB_CONFIG_WINDOW_STACK_MODE, above);
        waitForServer(aScreen.c);
    }
    // Opens B's picker from its video window's "Windows" and waits for the card of `title`.
    void openPicker(const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Windows"));
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements& w) { return cardTitled(w, title).has_value(); }, 60s))
            << "the picker does not list " << title << "\n" << describeB();
    }

    std::optional<TestOpenbox> aManager;
    std::vector<std::unique_ptr<ChildProcess>> clients;  // the terminal, the clock, the picture, the editor
    std::map<std::string, xcb_window_t> windowsByTitle;
};

// Step 3's tile drags: B's pointer holds `label`, takes it to the right of (x, y) and circles (x, y) until
// B's log holds `logged` once more (the drag's placement switched), as a person
// circles until the tile shows it; the button stays down. False when three turns did not switch it.
bool heldAndCircledForStep3(const NestedXServer& desktop, const ProgramHome& home, const AccessibleElement& label, int x, int y,
                            const std::string& logged) {
    constexpr double kRadius = 60;
    if (!desktop.ownPress(label.centreX(), label.centreY())) return false;
    std::this_thread::sleep_for(700ms);
    for (int step = 1; step <= 16; ++step) {
        desktop.ownMoveTo(label.centreX() + (x + int(kRadius) - label.centreX()) * step / 16, label.centreY() + (y - label.centreY()) * step / 16);
        std::this_thread::sleep_for(30ms);
    }
    const size_t before = home.count(logged);
    for (int step = 1; step <= 36 * 3 && home.count(logged) == before; ++step) {
        const double angle = 2 * 3.14159265358979 * step / 36;
        desktop.ownMoveTo(x + int(std::lround(kRadius * std::cos(angle))), y + int(std::lround(kRadius * std::sin(angle))));
        std::this_thread::sleep_for(30ms);
    }
    return home.count(logged) > before;
}

// Steps 7 and 8: the wheel of B's own pointer turned `notches` clicks at (x, y) of B's screen, down or up.
bool wheelOnB(const NestedXServer& desktop, int x, int y, bool down, int notches) {
    XConnection outer(desktop.outerDisplay());
    if (!outer.ok() || !desktop.ownMoveTo(x, y)) return false;
    const uint8_t button = down ? 5 : 4;
    for (int notch = 0; notch < notches; ++notch) {
        xcb_test_fake_input(outer.c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, outer.root(), 0, 0, 0);
        xcb_test_fake_input(outer.c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, outer.root(), 0, 0, 0);
    }
    waitForServer(outer.c);
    return true;
}

// Steps 7 and 8: the top-level window titled `title` of B's screen (`c`) brought to the front, as its
// owner's click on it would with a window manager (B's screen has none); false when there is no such window.
bool raiseWindow(xcb_connection_t* c, const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* children = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!children) return false;
    std::optional<xcb_window_t> found;
    const xcb_window_t* windows = xcb_query_tree_children(children);
    for (int i = 0; i < xcb_query_tree_children_length(children) && !found; ++i) {
        auto* name = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)), size_t(xcb_get_property_value_length(name))) == title)
            found = windows[i];
        std::free(name);
    }
    std::free(children);
    if (!found) return false;
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, *found, XCB_CONFIG_WINDOW_STACK_MODE, above);
    waitForServer(c);
    return true;
}

// Step 7: what B's Window view shows, pane by pane: the title of the window each shows ("Empty" for an
// empty pane) and where the pane is.
struct ShownPane {
    std::string title;
    int x, y, width, height;
};

TEST_F(WindowsWalk, APersonTurnsTheMirroredDesktopIntoTilesOfItsWindowsAndWorksThemFromTheOtherComputer) {
    const fs::path output = fs::path(WINDOWS_WALK_OUTPUT_DIR);
    ASSERT_TRUE(tree.waitFor(a->pid(), "frame", kSettings, 60s)) << describeA();
    ASSERT_TRUE(tree.waitFor(b->pid(), "frame", kSettings, 60s)) << describeB();

    // 1. B becomes a display and pairs with A, which mirrors itself onto B.
    ASSERT_NO_FATAL_FAILURE(bBecomesADisplay());
    std::string bName;
    ASSERT_NO_FATAL_FAILURE(pairAndMirror(bName));
    auto window = bVideoWindow();
    ASSERT_TRUE(window) << "no video window on B\n" << logs();
    // B's picker turns the mirror into an extended desktop: A gains a monitor, which B's window shows.
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Windows"));
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Extend"));
    std::optional<Rect> added;
    for (int i = 0; i < 1200 && !(added = addedDisplay(aX.display())); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(added) << "A added no monitor for B\n" << logs();
    ASSERT_NO_FATAL_FAILURE(bShowsAWindowOn(*added, output / "b-window-extended.png"));
    // And back to the mirror the same way: the monitor goes, and B's window shows A's screen again.
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Windows"));
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Mirror"));
    for (int i = 0; i < 1200 && addedDisplay(aX.display()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(addedDisplay(aX.display())) << "A kept B's monitor after the mirror came back\n" << logs();
    ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
        return has(w, "label", "Mirroring to Computer (" + std::to_string(kAWidth) + "\u00d7" + std::to_string(kAHeight) + ") \u00b7 LAN");
    }, 60s)) << describeA();
    window = bVideoWindow();
    ASSERT_TRUE(window) << "no video window on B\n" << logs();
    // B asks for control of A, which A's owner allows for the session: B opens apps and types on A.
    ASSERT_NO_FATAL_FAILURE(controlAllowed());

    // B's "Windows" opens the picker over the mirrored desktop: A's windows by their titles, each with its
    // still.
    ASSERT_NO_FATAL_FAILURE(openPicker(kPictureTitle));
    ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements& w) {
        return cardTitled(w, kTerminalTitle) && cardTitled(w, kEditorTitle) && cardTitled(w, "xclock");
    }, 60s)) << describeB();
    // The picture's still shows its red and blue bands.
    EXPECT_TRUE(shownAs([](const Elements& w) { return cardTitled(w, kPictureTitle); },
                        [](const Image& shot) { return pixelsNear(shot, 220, 40, 40, 40) > 20 && pixelsNear(shot, 40, 70, 220, 40) > 20; },
                        output / "b-picker-card.png"))
        << "the picture's card shows no still of it\n" << describeB();
    // A search finds A's installed app, shown with its own (magenta) icon.
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "text", "Search windows and apps"));
    ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
    ASSERT_NO_FATAL_FAILURE(typeOnB({26, 29, 26, 39}));  // e y e s
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return find(w, "push button", kIconApp).has_value(); })) << describeB();
    EXPECT_TRUE(shownAs([](const Elements& w) { return find(w, "push button", kIconApp); },
                        [](const Image& shot) { return pixelsNear(shot, 200, 0, 200, 30) > 50; }, output / "b-picker-app.png"))
        << "the app's row shows no icon of its own\n" << describeB();
    // A search for "xterm" leaves the terminal's card alone of the windows.
    ASSERT_NO_FATAL_FAILURE(typeOnB({22, 22, 22, 22, 53, 28, 26, 27, 58}));  // four backspaces, x t e r m
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) {
        const auto listed = cards(w);
        return listed.size() == 1 && containsFolded(listed.front().name, "xterm") && listed.front().name.find(kTerminalTitle) != std::string::npos;
    })) << describeB();

    // The search cleared, every window shows again.
    ASSERT_NO_FATAL_FAILURE(typeOnB({22, 22, 22, 22, 22}));
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return cards(w).size() == 4; })) << describeB();
    // An app whose icon no theme has, only A's pixmaps folder, is shown with it (green).
    ASSERT_NO_FATAL_FAILURE(typeOnB({42, 46, 38, 39, 39, 26, 39}));  // g l a s s e s
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return find(w, "push button", kPixmapsApp).has_value(); })) << describeB();
    EXPECT_TRUE(shownAs([](const Elements& w) { return find(w, "push button", kPixmapsApp); },
                        [](const Image& shot) { return pixelsNear(shot, 0, 200, 60, 30) > 50; }, output / "b-picker-pixmaps-app.png"))
        << "the app's row shows no icon from the pixmaps folder\n" << describeB();
    ASSERT_NO_FATAL_FAILURE(typeOnB({22, 22, 22, 22, 22, 22, 22}));
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return cards(w).size() == 4; })) << describeB();

    // 2. B picks three windows: the terminal's card turns the picture into Window view with it alone, and
    // each other's "Add" puts it in a tile of its own.
    const size_t grantsInMirror = bHome.count("receiverInput: grant allowed");
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, [](const Elements& w) { return cardTitled(w, kTerminalTitle); }));
    ASSERT_TRUE(bPanesAre({kTerminalTitle}, 60s)) << describeB();
    ASSERT_TRUE(aHome.waitForLog("capture start window=" + std::to_string(windowsByTitle[kTerminalTitle]), 60s)) << logs();
    // Window view is a session of its own, started anew, and the control A's owner allowed for the session
    // comes with it: B controls A without asking again.
    ASSERT_TRUE(bHome.waitForLog("receiverInput: grant allowed", 60s, grantsInMirror + 1)) << logs();
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Release") && has(w, "label", "Controlling"); }))
        << describeB();
    for (const std::string title : {kPictureTitle, kEditorTitle}) {
        ASSERT_NO_FATAL_FAILURE(openPicker(title));
        // The card's own "Add", each card's button being named by its app.
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, [&](const Elements& w) -> std::optional<AccessibleElement> {
            const auto card = cardTitled(w, title);
            return card ? windowelements::addOnCard(w, *card) : std::nullopt;
        }));
        ASSERT_TRUE(aHome.waitForLog("capture start window=" + std::to_string(windowsByTitle[title]), 60s)) << logs();
    }
    ASSERT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, kEditorTitle})) << describeB();
    // Each tile's picture against its window on A, once the still picture has been refined.
    for (const std::string title : {kTerminalTitle, kPictureTitle, kEditorTitle}) {
        double best = 0;
        for (int attempt = 0; attempt < 60 && best < 30; ++attempt) {
            const auto shown = tree.elements(b->pid());
            if (auto pane = paneNamed(shown, title))
                best = std::max(best, tileAgainstWindow(*pane, windowsByTitle[title], output / ("b-tile-" + title + ".png")).value_or(0));
            if (best < 30) std::this_thread::sleep_for(500ms);
        }
        EXPECT_GE(best, 30.0) << title << "'s tile against its window on A\n" << describeB();
    }
    if (auto shot = video(); shot)
        if (auto picture = grab(bScreen.c, bScreen.root(), shot->x, shot->y, shot->width, shot->height)) writePng(*picture, output / "b-three-tiles.png");
    // And while B's pointer moves over each tile, as a person works with it: the pane's labels and app
    // menu bar show in its strip above the window, covering none of the window's rows.
    for (const std::string title : {kTerminalTitle, kPictureTitle, kEditorTitle}) {
        double best = 0;
        std::optional<Image> shown;
        for (int attempt = 0; attempt < 40 && best < 30; ++attempt) {
            const auto pane = paneNamed(tree.elements(b->pid()), title);
            if (!pane) {
                std::this_thread::sleep_for(500ms);
                continue;
            }
            for (int step = 0; step < 4; ++step) {
                bDesktop.ownMoveTo(pane->x + pane->width / 3 + 9 * step + attempt % 3, pane->centreY() + 5 * step);
                std::this_thread::sleep_for(80ms);
            }
            auto pixels = grab(bScreen.c, bScreen.root(), pane->x, pane->y, pane->width, pane->height);
            auto source = aWindowPicture(windowsByTitle[title]);
            if (!pixels || !source) continue;
            if (auto match = paneAgainstWindow(*source, *pixels); match && match->psnr > best) {
                best = match->psnr;
                shown = pixels;
            }
        }
        EXPECT_GE(best, 30.0) << title << "'s tile under B's moving pointer against its window on A\n" << describeB();
        if (shown) writePng(*shown, output / ("b-pointer-over-" + title + ".png"));
    }
    // No tile's picture reaches past the divider into the pane beside it: along the divider, from a few
    // pixels off it (where the stream's colours of the two edges blend) to 14 pixels in, the terminal's
    // pane shows none of the picture's red and the panes on the right none of the terminal's dark blue.
    {
        const auto shownNow = tree.elements(b->pid());
        const auto terminal = paneNamed(shownNow, kTerminalTitle);
        ASSERT_TRUE(terminal) << describeB();
        const int divider = terminal->x + terminal->width;
        const auto band = [&](int from, int to, const AccessibleElement& pane) {
            return grab(bScreen.c, bScreen.root(), from, pane.y + 40, to - from, pane.height - 48);
        };
        const auto beside = band(divider - 14, divider - 3, *terminal);
        ASSERT_TRUE(beside);
        EXPECT_EQ(pixelsNear(*beside, 220, 40, 40, 40), 0) << "the picture's tile reaches into the terminal's pane\n" << describeB();
        for (const std::string title : {kPictureTitle, kEditorTitle}) {
            const auto pane = paneNamed(shownNow, title);
            ASSERT_TRUE(pane) << describeB();
            const auto right = band(pane->x + 3, pane->x + 14, *pane);
            ASSERT_TRUE(right);
            EXPECT_EQ(pixelsNear(*right, 0x10, 0x20, 0x30, 6), 0) << "the terminal's tile reaches into " << title << "'s pane\n" << describeB();
        }
    }

    // 3. B arranges the tiles: the divider between two of them dragged with B's own pointer widens the
    // one and narrows the other, and both still show their windows as A does.
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Arrange"));
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Done") && has(w, "slider", "Resize tiles"); })) << describeB();
    {
        const auto before = tree.elements(b->pid());
        const auto grip = find(before, "slider", "Resize tiles");
        ASSERT_TRUE(grip) << describeB();
        const bool across = grip->height > grip->width;  // a line from top to bottom moves across
        // The panes on either side of the grip, and how wide (or tall) each is.
        std::optional<AccessibleElement> first, second;
        for (const auto& pane : panes(before)) {
            const int end = across ? pane.x + pane.width : pane.y + pane.height, start = across ? pane.x : pane.y;
            const int line = across ? grip->centreX() : grip->centreY();
            const int alongX = grip->x + grip->width / 4, alongY = grip->y + grip->height / 4;
            const bool beside = across ? pane.y <= alongY && alongY < pane.y + pane.height : pane.x <= alongX && alongX < pane.x + pane.width;
            if (beside && std::abs(end - line) < 16) first = pane;
            if (beside && std::abs(start - line) < 16) second = pane;
        }
        ASSERT_TRUE(first && second) << "no panes beside the divider\n" << describeB();
        const auto extent = [across](const AccessibleElement& e) { return across ? e.width : e.height; };
        constexpr int kDrag = 120;
        // Held where the grip is drawn.
        const int atX = grip->centreX(), atY = grip->centreY();
        ASSERT_TRUE(bDesktop.ownDrag(atX, atY, atX + (across ? kDrag : 0), atY + (across ? 0 : kDrag), 0ms));
        const std::string firstTitle = titleIn(before, *first), secondTitle = titleIn(before, *second);
        ASSERT_FALSE(firstTitle.empty() || secondTitle.empty()) << describeB();
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements& w) {
            const auto widened = paneNamed(w, firstTitle), narrowed = paneNamed(w, secondTitle);
            return widened && narrowed && extent(*widened) >= extent(*first) + kDrag - 20 && extent(*narrowed) <= extent(*second) - kDrag + 20;
        })) << "the divider's drag (grip " << grip->x << "," << grip->y << " " << grip->width << "x" << grip->height << ") did not resize "
            << firstTitle << " (" << extent(*first) << ") and " << secondTitle << " (" << extent(*second) << ")\n" << describeB();
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));
        // Readable: the narrowed tile shows the window at well under half its size, where the picture's
        // second scaling (the canvas onto B's screen) costs a few decibels more than in step 2.
        constexpr double kReadable = 25;
        for (const std::string& title : {firstTitle, secondTitle}) {
            double best = 0;
            for (int attempt = 0; attempt < 60 && best < kReadable; ++attempt) {
                if (auto pane = paneNamed(tree.elements(b->pid()), title))
                    best = std::max(best, tileAgainstWindow(*pane, windowsByTitle[title], output / ("b-resized-" + title + ".png")).value_or(0));
                if (best < kReadable) std::this_thread::sleep_for(500ms);
            }
            EXPECT_GE(best, kReadable) << title << "'s resized tile against its window on A\n" << describeB();
        }
    }
    // A preset of four panes from the picker: the three windows, and the clock in the fourth.
    ASSERT_NO_FATAL_FAILURE(openPicker(kPictureTitle));
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Layout: Four in a grid"));
    ASSERT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, kEditorTitle, "xclock"})) << describeB();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));  // the picker's
    const nlohmann::json beforeFloat = bStoredLayout();
    ASSERT_FALSE(beforeFloat.is_null()) << "B stored no layout\n" << logs();
    // The editor's label held, dragged to (x, y) and circled there until the drop would float it, then let
    // go there: a pane's label dragged that way floats it where it is let go.
    const auto floatAt = [&](int dropX, int dropY) {
        const auto label = waitForControl(b->pid(), kAnyWindow, [](const Elements& w) { return find(w, "push button", kEditorTitle); });
        ASSERT_TRUE(label) << describeB();
        EXPECT_TRUE(heldAndCircledForStep3(bDesktop, bHome, *label, dropX, dropY, "drag: placement float pane")) << logs();
        bDesktop.ownMoveTo(dropX, dropY);
        ASSERT_TRUE(bDesktop.ownRelease());
    };
    {
        const auto over = paneNamed(tree.elements(b->pid()), kPictureTitle);
        ASSERT_TRUE(over) << describeB();
        ASSERT_NO_FATAL_FAILURE(floatAt(over->centreX(), over->centreY()));
    }
    std::optional<nlohmann::json> floated;
    ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements&) { return bool(floated = storedFloat()); })) << "the editor did not float\n" << logs();
    // Moved by its label, held and dragged as its tool tip says, 160 across and 60 down or up towards the
    // picture's middle: the float follows the pointer and lands where it is let go, its stored frame moved
    // with it (the same size).
    {
        const auto label = find(tree.elements(b->pid()), "push button", kEditorTitle);
        const auto shot = video();
        ASSERT_TRUE(label && shot) << describeB();
        // The label says how: held, then dragged.
        const std::string tip = toolTipOn(*label);
        EXPECT_NE(tip.find("hold and drag to move"), std::string::npos) << "the float's label says nothing of moving it: \"" << tip << "\"\n"
                                                                        << describeB();
        const double x = (*floated)["x"].get<double>(), y = (*floated)["y"].get<double>();
        const int dx = x + (*floated)["w"].get<double>() / 2 < 0.5 ? 160 : -160, dy = y + (*floated)["h"].get<double>() / 2 < 0.5 ? 60 : -60;
        ASSERT_TRUE(bDesktop.ownDrag(label->centreX(), label->centreY(), label->centreX() + dx, label->centreY() + dy, 700ms));
        // At least half the way, as a share of B's video window (the picture lies within it).
        const double least = 0.5 * 160 / shot->width;
        std::optional<nlohmann::json> moved;
        EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements&) {
            moved = storedFloat();
            return moved && ((*moved)["x"].get<double>() - x) * dx > least * 160 && ((*moved)["y"].get<double>() - y) * dy > 0;
        })) << "the float did not move: before " << floated->dump() << ", now " << (moved ? moved->dump() : "none") << "\n" << logs();
        ASSERT_TRUE(moved) << logs();
        EXPECT_EQ((*moved)["w"], (*floated)["w"]);
        EXPECT_EQ((*moved)["h"], (*floated)["h"]);
        EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements& w) {
            const auto there = find(w, "push button", kEditorTitle);
            return there && std::abs(there->centreX() - label->centreX() - dx) <= 24 && std::abs(there->centreY() - label->centreY() - dy) <= 24;
        })) << "the float's label did not go along\n" << describeB();
    }
    // Docked back by its label: held, dragged onto the clock's pane and circled there until the move turns
    // into docking, then let go near the pane's right edge, where a drop adds a pane.
    {
        const auto shown = tree.elements(b->pid());
        const auto label = find(shown, "push button", kEditorTitle);
        const auto clock = paneNamed(shown, "xclock");
        ASSERT_TRUE(label && clock) << describeB();
        EXPECT_TRUE(heldAndCircledForStep3(bDesktop, bHome, *label, clock->centreX(), clock->centreY(), "drag: placement pane float")) << logs();
        bDesktop.ownMoveTo(clock->x + clock->width * 9 / 10, clock->centreY());
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(bDesktop.ownRelease());
        ASSERT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, kEditorTitle, "xclock"})) << "the float did not dock\n" << describeB();
        EXPECT_FALSE(storedFloat()) << logs();
    }
    // Undo steps back over the dock, the move and the float: the layout is the one before the float.
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Arrange"));
    for (int undo = 0; undo < 3; ++undo) ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Undo"));
    EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements&) { return bStoredLayout() == beforeFloat; }))
        << "before the float: " << beforeFloat.dump() << "\nnow: " << bStoredLayout().dump();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));
    ASSERT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, kEditorTitle, "xclock"})) << describeB();

    // B zooms into the clock's tile: Control held on B's keyboard while B's wheel turns four notches up
    // over it. The tile's zoom is stored with the layout, the sender draws it, and Undo takes it back.
    {
        const auto zoomed = [&]() -> std::optional<double> {
            const auto layout = bStoredLayout();
            if (!layout.is_object() || !layout.contains("tiles")) return std::nullopt;
            for (const auto& tile : layout["tiles"])
                if (tile.contains("zoom") && tile["zoom"].is_array() && !tile["zoom"].empty()) return tile["zoom"][0].get<double>();
            return std::nullopt;
        };
        auto pane = paneNamed(tree.elements(b->pid()), "xclock");
        ASSERT_TRUE(pane) << describeB();
        const size_t drawn = bHome.count("drawn by the sender (view ");
        ASSERT_TRUE(bDesktop.ownKey(kControlKey, true));
        bool turned = true;
        for (int notch = 0; notch < 4 && turned; ++notch) {
            turned = wheelOnB(bDesktop, pane->centreX(), pane->centreY(), false, 1);
            std::this_thread::sleep_for(40ms);
        }
        ASSERT_TRUE(bDesktop.ownKey(kControlKey, false));
        ASSERT_TRUE(turned);
        std::optional<double> zoom;
        EXPECT_TRUE(within([&] { return bool(zoom = zoomed()); }, 10s)) << "no zoom stored for the clock's tile\n" << describeB();
        if (zoom) EXPECT_NEAR(*zoom, std::pow(1.1, 4), 1e-6);
        EXPECT_TRUE(within([&] { return bHome.count("drawn by the sender (view ") > drawn; }, 20s)) << "the sender never drew the zoom\n" << logs();
        if (const auto place = video())
            if (const auto shot = grab(bScreen.c, bScreen.root(), place->x, place->y, place->width, place->height))
                EXPECT_TRUE(writePng(*shot, output / "b-tile-zoomed.png"));
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Arrange"));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Undo"));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));
        EXPECT_TRUE(within([&] { return !zoomed(); }, 10s)) << "Undo left the zoom\n" << describeB();
    }

    // 4. B clicks into the terminal's tile and types a command: it runs in the terminal on A, shows in
    // its tile, and reaches no other window; a click on the picture's tile moves the keyboard there.
    {
        auto pane = paneNamed(tree.elements(b->pid()), kTerminalTitle);
        ASSERT_TRUE(pane) << describeB();
        ASSERT_TRUE(bDesktop.ownClick(pane->centreX(), pane->centreY() + pane->height / 6));
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        ASSERT_NO_FATAL_FAILURE(typeOnB({26, 54, 43, 32, 65, 28, 31, 46, 26, 20, 13, 11, 36}));  // echo tile-42, Return
        EXPECT_TRUE(within([&] { return terminalLog().find("\r\ntile-42\r\n") != std::string::npos; }, 20s))
            << "the command did not run in A's terminal: " << terminalLog() << "\n" << logs();
        // The command and its output show in the terminal's tile as they do in its window on A.
        double best = 0;
        for (int attempt = 0; attempt < 60 && best < 30; ++attempt) {
            if (auto shown = paneNamed(tree.elements(b->pid()), kTerminalTitle))
                best = std::max(best, tileAgainstWindow(*shown, windowsByTitle[kTerminalTitle], output / "b-tile-after-typing.png").value_or(0));
            if (best < 30) std::this_thread::sleep_for(500ms);
        }
        EXPECT_GE(best, 30.0) << "the terminal's tile after typing against its window on A\n" << describeB();
        EXPECT_EQ(clients[2]->output().find("typed"), std::string::npos) << "the picture window got keys: " << clients[2]->output();
        EXPECT_TRUE(aManager->clientTitled(kEditorTitle)) << "the editor got keys: its title is not the unchanged file's";
    }
    {
        auto pane = paneNamed(tree.elements(b->pid()), kPictureTitle);
        ASSERT_TRUE(pane) << describeB();
        ASSERT_TRUE(bDesktop.ownClick(pane->centreX(), pane->centreY() + pane->height / 6));
        ASSERT_TRUE(clients[2]->waitForOutput("press ", 20s)) << "B's click did not reach the picture window\n" << logs();
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        const std::string before = terminalLog();
        ASSERT_NO_FATAL_FAILURE(typeOnB({45}));  // k
        EXPECT_TRUE(clients[2]->waitForOutput("typed k", 20s)) << clients[2]->output() << "\n" << logs();
        EXPECT_EQ(terminalLog(), before) << "the terminal still got keys";
    }

    // 5. B's keys open the editor's file chooser on A: Control-O typed into the editor's tile. The file
    // chooser is larger than the editor's window and reaches past its edges as the window manager places it:
    // B's tile shows the file chooser whole while it is open, B's click on its Cancel there closes it on A,
    // and the tile shows the editor again.
    {
        const xcb_window_t editor = windowsByTitle[kEditorTitle];
        auto pane = paneNamed(tree.elements(b->pid()), kEditorTitle);
        ASSERT_TRUE(pane) << describeB();
        ASSERT_TRUE(bDesktop.ownClick(pane->centreX(), pane->centreY()));
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        ASSERT_TRUE(bDesktop.ownKey(kControlKey, true));
        ASSERT_NO_FATAL_FAILURE(typeOnB({32}));  // o
        ASSERT_TRUE(bDesktop.ownKey(kControlKey, false));
        std::optional<xcb_window_t> dialog;
        ASSERT_TRUE(within([&] { return bool(dialog = aManager->clientTitled("Open File")) && aViewable(*dialog); }, 30s))
            << "no file chooser on A\n" << logs();
        const auto sizeOf = [&](xcb_window_t window) {
            auto* geometry = xcb_get_geometry_reply(aScreen.c, xcb_get_geometry(aScreen.c, window), nullptr);
            const std::pair<int, int> size = geometry ? std::pair<int, int>{geometry->width, geometry->height} : std::pair<int, int>{0, 0};
            std::free(geometry);
            return size;
        };
        const auto [dialogWidth, dialogHeight] = sizeOf(*dialog);
        const auto [editorWidth, editorHeight] = sizeOf(editor);
        ASSERT_TRUE(dialogWidth > editorWidth && dialogHeight > editorHeight)
            << "the file chooser (" << dialogWidth << "x" << dialogHeight << ") is not larger than its window (" << editorWidth << "x"
            << editorHeight << ")";
        // The file chooser's blue over a good part of the tile.
        const auto blue = [](const Image& shot) { return pixelsNear(shot, 30, 90, 200, 40) > shot.width * shot.height / 5; };
        const auto paneMatch = [&](xcb_window_t window, const fs::path& shot, bool wantsBlue) {
            double best = 0;
            for (int attempt = 0; attempt < 60 && best < 25; ++attempt) {
                if (auto shown = paneNamed(tree.elements(b->pid()), kEditorTitle))
                    if (auto picture = grab(bScreen.c, bScreen.root(), shown->x, shown->y, shown->width, shown->height); picture && blue(*picture) == wantsBlue)
                        best = std::max(best, tileAgainstWindow(*shown, window, shot).value_or(0));
                if (best < 25) std::this_thread::sleep_for(500ms);
            }
            return best;
        };
        EXPECT_GE(paneMatch(*dialog, output / "b-file-chooser-in-tile.png", true), 25.0)
            << "the editor's tile does not show its file chooser\n" << describeB();
        // Its Cancel button, where the tile shows its red, clicked.
        pane = paneNamed(tree.elements(b->pid()), kEditorTitle);
        ASSERT_TRUE(pane) << describeB();
        const auto shot = grab(bScreen.c, bScreen.root(), pane->x, pane->y, pane->width, pane->height);
        ASSERT_TRUE(shot);
        long sumX = 0, sumY = 0, red = 0;
        for (int y = 0; y < shot->height; ++y)
            for (int x = 0; x < shot->width; ++x)
                if (const uint8_t* p = shot->at(x, y); std::abs(p[0] - 220) < 30 && p[1] < 70 && p[2] < 70) {
                    sumX += x;
                    sumY += y;
                    ++red;
                }
        ASSERT_GT(red, 0) << "no Cancel button in the tile\n" << describeB();
        ASSERT_TRUE(bDesktop.ownClick(pane->x + int(sumX / red), pane->y + int(sumY / red)));
        EXPECT_TRUE(within([&] { return !aViewable(*dialog); }, 20s)) << "the file chooser stayed open on A\n" << logs();
        EXPECT_GE(paneMatch(editor, output / "b-file-chooser-closed.png", false), 25.0)
            << "the editor's tile does not show its window again\n" << describeB();
        EXPECT_TRUE(aManager->clientTitled(kEditorTitle)) << "the editor's file changed";
    }

    // 6. B closes the editor through its tile's label menu (held, let go unmoved, as the label's tool tip
    // says): it closes on A, and its pane tells so, never that it reconnects to the closed window.
    {
        const auto label = waitForControl(b->pid(), kAnyWindow, [](const Elements& w) { return find(w, "push button", kEditorTitle); });
        ASSERT_TRUE(label) << describeB();
        // The label says how its menu opens: held.
        const std::string tip = toolTipOn(*label);
        EXPECT_NE(tip.find("Hold for the pane's menu"), std::string::npos) << "the label says nothing of its menu: \"" << tip << "\"\n"
                                                                           << describeB();
        ASSERT_TRUE(bDesktop.ownDrag(label->centreX(), label->centreY(), label->centreX(), label->centreY(), 700ms));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Close Window on the Other Computer\u2026"));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Close Window"));
        const xcb_window_t editor = windowsByTitle[kEditorTitle];
        std::string reconnecting;
        const auto readReconnecting = [&] {
            for (const auto& e : tree.elements(b->pid()))
                if (e.name.rfind("Reconnecting to ", 0) == 0) reconnecting = e.name;
        };
        EXPECT_TRUE(within([&] {
            readReconnecting();
            return !aViewable(editor);
        }, 30s)) << "the editor stayed open on A\n" << logs();
        for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) readReconnecting();
        EXPECT_EQ(reconnecting, "") << "the closed window's pane told of reconnecting to it\n" << describeB();
        // Its pane stays, emptied, in the layout: the others keep theirs.
        EXPECT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, "Empty", "xclock"})) << "the editor's pane did not stay, emptied\n" << describeB();
    }

    // 6, continued. B opens an app installed on A from its picker: its window opens on A and takes the
    // emptied pane. The pane's "Choose Window" opens the picker for it; a search finds the app, whose row
    // asks before it opens the app on A.
    {
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Choose Window"));
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements& w) { return cardTitled(w, kPictureTitle).has_value(); }, 60s))
            << "the emptied pane's picker does not show\n" << describeB();
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "text", "Search windows and apps"));
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        ASSERT_NO_FATAL_FAILURE(typeOnB({26, 29, 26, 39}));  // e y e s
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "push button", kIconApp));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, std::string("Open ") + kIconApp + " on the other computer"));
        // The app's own program opens on A, and A captures its window for B.
        std::optional<xcb_window_t> eyes;
        ASSERT_TRUE(within([&] { return bool(eyes = aManager->clientTitled("xeyes")); }, 30s)) << "xeyes did not open on A\n" << logs();
        windowsByTitle["xeyes"] = *eyes;
        ASSERT_TRUE(aHome.waitForLog("capture start window=" + std::to_string(*eyes), 60s)) << logs();
        // Its tile, labelled by its title, is the pane that was empty; the picker is gone.
        ASSERT_TRUE(bPanesAre({kTerminalTitle, kPictureTitle, "xeyes", "xclock"}, 60s)) << "xeyes took no pane\n" << describeB();
        EXPECT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return cards(w).empty(); })) << "the picker stayed open\n" << describeB();
        if (auto shot = video(); shot)
            if (auto picture = grab(bScreen.c, bScreen.root(), shot->x, shot->y, shot->width, shot->height))
                writePng(*picture, output / "b-opened-app.png");
    }
    // The chrome steps aside once B's pointer rests: 4 s after it last moved over the picture, no label,
    // menu bar or note lies over a window's first rows (its menus, its first line of text). The focused
    // pane's menu bar (here its note that xeyes has no menus to read) is gone, and the windows with light
    // tops, where a label's dark chip would show, show their own first rows.
    {
        const auto shot = video();
        ASSERT_TRUE(shot);
        bDesktop.ownMoveTo(shot->x + shot->width / 2, shot->y + shot->height / 2);
        const auto barNoteShown = [](const Elements& w) {
            return std::any_of(w.begin(), w.end(), [](const AccessibleElement& e) {
                return e.showing && e.name == "This app's menus aren't available.";
            });
        };
        EXPECT_TRUE(bShows(kAnyWindow, barNoteShown, 2s)) << "no menu bar over the focused pane\n" << describeB();
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(barNoteShown(tree.elements(b->pid()))) << "the menu bar stayed over xeyes\n" << describeB();
        for (const std::string& title : {std::string(kPictureTitle), std::string("xclock")}) {
            const auto pane = paneNamed(tree.elements(b->pid()), title);
            ASSERT_TRUE(pane) << describeB();
            const auto source = aWindowPicture(windowsByTitle[title]);
            const auto shown = grab(bScreen.c, bScreen.root(), pane->x, pane->y, pane->width, pane->height);
            ASSERT_TRUE(source && shown);
            const auto match = paneAgainstWindow(*source, *shown);
            ASSERT_TRUE(match);
            writePng(*shown, output / ("b-resting-" + title + ".png"));
            // The top eighth of the pane's picture of the window: the share of its pixels that match no
            // pixel of the window near the same place (a few pixels either way, so that scaling and a
            // pixel's phase count for nothing) by 64 levels or more. A chip or bar over the window's top
            // covers a tenth or more of it. The picture's two outer rows are left out: scaled, its edge falls
            // between two of the pane's rows, which blend it with the strip above.
            const Image& fit = match->shown;
            constexpr int kEdgeRows = 2;
            const int band = std::max(kEdgeRows + 4, fit.height / 8);
            size_t covered = 0;
            for (int y = kEdgeRows; y < band; ++y)
                for (int x = 0; x < fit.width; ++x) {
                    const uint8_t* p = fit.at(x, y);
                    const int sx = x * source->width / fit.width, sy = y * source->height / fit.height;
                    bool near = false;
                    for (int dy = -3; dy <= 3 && !near; ++dy)
                        for (int dx = -3; dx <= 3 && !near; ++dx) {
                            const int qx = std::clamp(sx + dx, 0, source->width - 1), qy = std::clamp(sy + dy, 0, source->height - 1);
                            const uint8_t* q = source->at(qx, qy);
                            near = std::abs(p[0] - q[0]) < 64 && std::abs(p[1] - q[1]) < 64 && std::abs(p[2] - q[2]) < 64;
                        }
                    covered += !near;
                }
            const double share = double(covered) / double(size_t(band - kEdgeRows) * size_t(fit.width));
            EXPECT_LT(share, 0.03) << title << "'s first rows are covered on B (" << share * 100 << " % of them)\n" << describeB();
        }
    }

    // 6, continued. B moves the terminal beside the clock from its picker: the terminal's card held and taken
    // onto the clock's pane, then on towards the pane's right edge until the drop preview shows the pane's
    // right half, and let go there. The clock's pane splits: its right half shows the terminal as A does,
    // the clock keeps the left, the picture and xeyes keep theirs, and the terminal's old pane is gone.
    {
        const xcb_window_t terminal = windowsByTitle[kTerminalTitle];
        // The tile of B's stored layout that shows the terminal.
        const auto terminalTile = [&] {
            const auto layout = bStoredLayout();
            std::string id;
            if (layout.is_object() && layout.contains("tiles") && layout["tiles"].is_array())
                for (const auto& tile : layout["tiles"])
                    if (tile.is_object() && tile.value("window", uint32_t(0)) == terminal) id = tile.value("id", "");
            return id;
        };
        const std::string oldTile = terminalTile();
        ASSERT_FALSE(oldTile.empty()) << "B's stored layout holds no tile of the terminal\n" << logs();
        const auto clock = paneNamed(tree.elements(b->pid()), "xclock");
        ASSERT_TRUE(clock) << describeB();
        ASSERT_NO_FATAL_FAILURE(openPicker(kTerminalTitle));
        const auto card = cardTitled(tree.elements(b->pid()), kTerminalTitle);
        ASSERT_TRUE(card) << describeB();
        const size_t begun = bHome.count("drag: begin window " + std::to_string(terminal) + " placement=pane");
        ASSERT_TRUE(bDesktop.ownPress(card->centreX(), card->centreY()));
        std::this_thread::sleep_for(150ms);
        const int midY = clock->centreY();
        for (int step = 1; step <= 16; ++step) {
            bDesktop.ownMoveTo(card->centreX() + (clock->centreX() - card->centreX()) * step / 16,
                               card->centreY() + (midY - card->centreY()) * step / 16);
            std::this_thread::sleep_for(30ms);
        }
        EXPECT_TRUE(bHome.waitForLog("drag: begin window " + std::to_string(terminal) + " placement=pane", 10s, begun + 1)) << logs();
        // The preview B's screen shows over the clock's pane: its right half, once the accent line of the
        // preview's edge runs down the pane's middle.
        const auto previewIsRightHalf = [&](const fs::path& shot) {
            const auto picture = grab(bScreen.c, bScreen.root(), clock->x, clock->y, clock->width, clock->height);
            if (!picture) return false;
            writePng(*picture, shot);
            for (int x = picture->width * 2 / 5; x < picture->width * 3 / 5; ++x) {
                int accent = 0;
                for (int y = 0; y < picture->height; ++y) {
                    const uint8_t* p = picture->at(x, y);
                    accent += std::abs(p[0] - 128) <= 40 && std::abs(p[1] - 179) <= 40 && p[2] >= 215;
                }
                if (accent > picture->height * 3 / 5) return true;
            }
            return false;
        };
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(previewIsRightHalf(output / "b-drop-preview-middle.png")) << "the preview showed a split over the pane's middle";
        bool split = false;
        int dropX = clock->centreX();
        while (!split && dropX < clock->x + clock->width - 4) {
            dropX = std::min(dropX + clock->width / 40 + 1, clock->x + clock->width - 4);
            bDesktop.ownMoveTo(dropX, midY);
            std::this_thread::sleep_for(120ms);
            split = previewIsRightHalf(output / "b-drop-preview-split.png");
        }
        EXPECT_TRUE(split) << "no preview of a split came up towards the clock pane's right edge\n" << logs();
        const size_t drops = bHome.count("drag: drop window " + std::to_string(terminal) + " on split ");
        ASSERT_TRUE(bDesktop.ownRelease());
        ASSERT_TRUE(bHome.waitForLog("drag: drop window " + std::to_string(terminal) + " on split ", 10s, drops + 1)) << logs();
        ASSERT_TRUE(bPanesAre({kPictureTitle, "xeyes", "xclock", kTerminalTitle})) << "the terminal did not move beside the clock\n" << describeB();
        EXPECT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return cards(w).empty(); })) << "the picker stayed open\n" << describeB();
        // Where the panes are: the terminal's over the right half of the clock's old pane, the clock's
        // over its left half.
        std::optional<AccessibleElement> moved, kept;
        EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements& w) {
            moved = paneNamed(w, kTerminalTitle);
            kept = paneNamed(w, "xclock");
            const auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
            return moved && kept && near(moved->x, clock->x + clock->width / 2) && near(moved->x + moved->width, clock->x + clock->width) &&
                   near(moved->y, clock->y) && near(moved->height, clock->height) && near(kept->x, clock->x) &&
                   near(kept->x + kept->width, clock->x + clock->width / 2) && near(kept->y, clock->y);
        })) << "the clock's pane at " << clock->x << "," << clock->y << " " << clock->width << "x" << clock->height << " did not split in two\n"
            << describeB();
        // A captures the terminal for the pane B made for it, a tile of its own in B's stored layout.
        std::string madeTile;
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements&) {
            madeTile = terminalTile();
            return !madeTile.empty() && madeTile != oldTile;
        })) << "B stored no new tile of the terminal (its old one " << oldTile << ")\n" << logs();
        EXPECT_TRUE(aHome.waitForLog("workspace: tile=" + madeTile + " capture start window=" + std::to_string(terminal), 60s)) << logs();
        // The terminal's tile against its window on A, once B's pointer has moved over it and so taken A's
        // pointer into the terminal: with A's pointer elsewhere the focused tile shows an arrow towards it.
        ASSERT_TRUE(moved) << describeB();
        ASSERT_TRUE(bDesktop.ownMoveTo(moved->centreX() + 4, moved->centreY()) && bDesktop.ownMoveTo(moved->centreX(), moved->centreY()));
        double best = 0;
        for (int attempt = 0; attempt < 60 && best < 30; ++attempt) {
            if (auto pane = paneNamed(tree.elements(b->pid()), kTerminalTitle))
                best = std::max(best, tileAgainstWindow(*pane, terminal, output / "b-tile-dropped-beside-clock.png").value_or(0));
            if (best < 30) std::this_thread::sleep_for(500ms);
        }
        EXPECT_GE(best, 30.0) << "the terminal's tile beside the clock against its window on A\n" << describeB();
    }

    // 7. B saves its layout under a name from the arrange bar, disconnects from its settings and connects
    // to A again from there: the layout comes back with the same windows in the same panes, and the named
    // layout is still in the Layouts menu.
    const auto shownPanes = [&] {
        const auto shown = tree.elements(b->pid());
        std::vector<ShownPane> out;
        for (const auto& pane : panes(shown))
            out.push_back({pane.name == "Empty pane" ? "Empty" : titleIn(shown, pane), pane.x, pane.y, pane.width, pane.height});
        std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return std::tie(l.y, l.x) < std::tie(r.y, r.x); });
        return out;
    };
    const auto describePanes = [](const std::vector<ShownPane>& shown) {
        std::string text;
        for (const auto& pane : shown)
            text += pane.title + " at " + std::to_string(pane.x) + "," + std::to_string(pane.y) + " " + std::to_string(pane.width) + "x" +
                    std::to_string(pane.height) + "; ";
        return text;
    };
    // Clicks on the pages of either computer's windows, scrolled there by the owner's wheel.
    using Pick = std::function<std::optional<AccessibleElement>(const Elements&)>;
    const auto bClickOnPage = [&](const std::string& title, const Pick& pick) {
        return clickOnPage(tree, b->pid(), title, kBHeight, pick, [&](int x, int y, bool down, int notches) {
            return wheelOnB(bDesktop, x, y, down, notches);
        }, [&](int x, int y) { return bDesktop.ownClick(x, y); });
    };
    const auto aClickOnPage = [&](const std::string& title, const Pick& pick) {
        return clickOnPage(tree, a->pid(), title, kAHeight, pick, [&](int x, int y, bool down, int notches) {
            return aPointer.wheel(x, y, down, notches);
        }, [&](int x, int y) { return aPointer.click(x, y); });
    };
    std::vector<ShownPane> beforeReconnect;
    ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements&) {
        beforeReconnect = shownPanes();
        return !beforeReconnect.empty() &&
               std::none_of(beforeReconnect.begin(), beforeReconnect.end(), [](const auto& pane) { return pane.title.empty(); });
    })) << describePanes(beforeReconnect) << "\n" << describeB();
    {
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Arrange"));
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Layouts"));
        ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "menu item", "Save This Layout\u2026"));
        ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Save").has_value(); })) << describeB();
        ASSERT_TRUE(bDesktop.focusWindow("Save Layout")) << describeB();
        ASSERT_NO_FATAL_FAILURE(typeOnB({25, 38, 46, 45}));  // w a l k
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Save"));
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements&) {
            std::ifstream in(bHome.root() / "config" / "Velkora" / "defaults.json");
            const auto stored = nlohmann::json::parse(in, nullptr, false);
            if (!stored.is_object()) return false;
            for (const auto& [key, value] : stored.items())
                if (key.rfind("workspace.saved.", 0) == 0 && value.is_array())
                    for (const auto& entry : value)
                        if (entry.is_object() && entry.value("name", "") == "walk") return true;
            return false;
        })) << "B stored no layout named walk\n" << logs();
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));
    }
    const nlohmann::json layoutBefore = bStoredLayout();
    // B's settings window, brought over the video window, ends the session from its receiver's overview.
    ASSERT_TRUE(raiseWindow(bScreen.c, kSettings));
    const auto startsWith = [](const Elements& w, const std::string& role, const std::string& start) {
        return std::any_of(w.begin(), w.end(), [&](const auto& e) { return (role.empty() || e.role == role) && e.name.rfind(start, 0) == 0; });
    };
    // B's Overview: the display role's status says the session streams ("Receiving" and the picture's
    // size), and B is not offered to itself to pair with.
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "Overview"));
    EXPECT_TRUE(bShows(kSettings, [&](const Elements& w) {
        return startsWith(w, "label", "Receiving ") && !startsWith(w, "label", "Waiting for a computer") && !control(w, "Pair");
    })) << describeB();
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "This Computer as a Display"));
    // Both computers tell the session as it is: A's status that it shows its windows on B, B's overview
    // that it receives the stream, in Window mode.
    EXPECT_TRUE(aShows(kSettings, [&](const Elements& w) { return startsWith(w, "", "Status: Showing windows on " + bName); }))
        << describeA();
    EXPECT_TRUE(bShows(kSettings, [&](const Elements& w) {
        return startsWith(w, "label", "Receiving ") && !startsWith(w, "label", "Waiting for a computer") &&
               windowelements::beside(w, "Display Mode", "Windows");
    })) << describeB();
    const size_t endings = aHome.count("closed by the receiver \u2014 ending");
    ASSERT_TRUE(bClickOnPage(kSettings, [](const Elements& w) { return control(w, "Disconnect"); })) << describeB();
    ASSERT_TRUE(aHome.waitForLog("closed by the receiver \u2014 ending", 30s, endings + 1)) << logs();
    ASSERT_FALSE(bVideoWindow(false)) << "B's video window stayed after the session ended\n" << logs();
    // Its overview lists the computers it can connect to: A, paired, and never B itself.
    EXPECT_TRUE(bShows(kSettings, [](const Elements& w) {
        return (control(w, "Connect") || control(w, "Wake & Connect")) && !has(w, "label", "Nearby") && !control(w, "Pair");
    })) << describeB();
    // Then connects to A again from its Paired Computers.
    const size_t windowCaptures = aHome.count("capture start window=");
    ASSERT_TRUE(bClickOnPage(kSettings, [](const Elements& w) {
        auto connect = control(w, "Wake & Connect");
        return connect ? connect : control(w, "Connect");
    })) << describeB();
    ASSERT_TRUE(bVideoWindow()) << "no video window on B after it connected again\n" << logs();
    ASSERT_TRUE(aHome.waitForLog("capture start window=", 60s, windowCaptures + 1)) << logs();
    // The same panes: each in the same place of the Window view (whose size follows the video window's,
    // made anew for the new session), showing the same window, or empty where A's window has closed since.
    std::vector<ShownPane> afterReconnect;
    const auto same = [&](const std::vector<ShownPane>& l, const std::vector<ShownPane>& r) {
        if (l.size() != r.size() || l.empty()) return false;
        const auto share = [](const std::vector<ShownPane>& shown, const ShownPane& pane) {
            int left = shown.front().x, top = shown.front().y, right = left, bottom = top;
            for (const auto& p : shown) {
                left = std::min(left, p.x), top = std::min(top, p.y);
                right = std::max(right, p.x + p.width), bottom = std::max(bottom, p.y + p.height);
            }
            const double width = std::max(1, right - left), height = std::max(1, bottom - top);
            return std::array<double, 4>{(pane.x - left) / width, (pane.y - top) / height, pane.width / width, pane.height / height};
        };
        const auto closedOnA = [&](const std::string& title) {
            const auto window = windowsByTitle.find(title);
            return window != windowsByTitle.end() && !aViewable(window->second);
        };
        for (size_t i = 0; i < l.size(); ++i) {
            const std::string wanted = closedOnA(l[i].title) ? "Empty" : l[i].title;
            const auto from = share(l, l[i]), to = share(r, r[i]);
            if (r[i].title != wanted) return false;
            for (size_t k = 0; k < from.size(); ++k)
                if (std::abs(from[k] - to[k]) > 0.01) return false;
        }
        return true;
    };
    EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements&) { return same(beforeReconnect, afterReconnect = shownPanes()); }, 60s))
        << "before: " << describePanes(beforeReconnect) << "\nafter: " << describePanes(afterReconnect) << "\n" << describeB();
    EXPECT_EQ(bStoredLayout(), layoutBefore) << logs();
    // Connected from B this time, B's overview again says it receives the stream, in Window mode.
    EXPECT_TRUE(bShows(kSettings, [&](const Elements& w) {
        return startsWith(w, "label", "Receiving ") && !startsWith(w, "label", "Waiting for a computer") && !has(w, "label", "Nearby") &&
               windowelements::beside(w, "Display Mode", "Windows");
    })) << describeB();
    // The named layout is still offered, and applied it is the layout B shows already.
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "check box", "Arrange"));
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Layouts"));
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "menu item", "walk"));
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Done"));
    EXPECT_TRUE(same(beforeReconnect, shownPanes())) << describePanes(shownPanes()) << "\n" << describeB();

    // A may dial B by itself, as it dials a display it streamed to before; B's owner connects from B's
    // Paired Computers unless B's video window opened by then.
    const auto connectUnlessDialled = [&] {
        const auto connect = [](const Elements& w) {
            auto button = control(w, "Wake & Connect");
            return button ? button : control(w, "Connect");
        };
        ASSERT_TRUE(bShows(kSettings, [&](const Elements& w) { return video() || connect(w); })) << describeB();
        if (video()) return;
        ASSERT_TRUE(raiseWindow(bScreen.c, kSettings));
        ASSERT_TRUE(bClickOnPage(kSettings, connect) || video()) << describeB();
    };

    // 8. The stream's diagnostics, turned on at both ends from each computer's System page (B's under its
    // receiver's pages): B's panel shows live figures, its export's report covers each stage of the stream
    // from A's capture to B's presentation, and its verdict names what limits the stream.
    const auto storedSetting = [](const ProgramHome& folders, const std::string& key) {
        std::ifstream in(folders.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        return stored.is_object() && stored.value(key, false);
    };
    ASSERT_NO_FATAL_FAILURE(raiseASettings());
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "System"));
    ASSERT_TRUE(aClickOnPage(kSettings, [](const Elements& w) { return find(w, "check box", "Streaming Diagnostics"); })) << describeA();
    ASSERT_TRUE(aShows(kSettings, [&](const Elements&) { return storedSetting(aHome, "streamDiagnosticsEnabled"); })) << describeA();
    // Something for the stream to carry: B, allowed control again for the new session, starts top in A's
    // terminal from its tile, redrawing a few times a second.
    ASSERT_NO_FATAL_FAILURE(controlAllowed());
    const auto typeIntoTerminal = [&](std::initializer_list<uint8_t> keys) {
        ASSERT_TRUE(raiseWindow(bScreen.c, "Velkora"));
        const auto pane = paneNamed(tree.elements(b->pid()), kTerminalTitle);
        ASSERT_TRUE(pane) << describeB();
        ASSERT_TRUE(bDesktop.ownClick(pane->centreX(), pane->centreY() + pane->height / 6));
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        ASSERT_NO_FATAL_FAILURE(typeOnB(keys));
    };
    ASSERT_NO_FATAL_FAILURE(typeIntoTerminal({28, 32, 33, 65, 20, 40, 65, 19, 60, 10, 36}));  // top -d 0.1, Return
    ASSERT_TRUE(raiseWindow(bScreen.c, kSettings));
    ASSERT_TRUE(choosePopUpItemWith(tree, b->pid(), [&](int x, int y) { bDesktop.ownClick(x, y); }, "Overview", "System", [&] {
        ASSERT_TRUE(bClickOnPage(kSettings, [](const Elements& w) { return find(w, "combo box", "Overview"); })) << describeB();
    })) << describeB();
    ASSERT_TRUE(bClickOnPage(kSettings, [](const Elements& w) { return find(w, "check box", "Streaming Diagnostics"); })) << describeB();
    ASSERT_TRUE(bShows(kSettings, [&](const Elements&) { return storedSetting(bHome, "streamDiagnosticsEnabled"); })) << describeB();
    // Live: the panel shows the last completed 5-second window, and the next one's figures in its place
    // once that completes. The report describes the window shown at the press: one that began with A's
    // figures coming, as A's diagnostics were on before B's.
    const auto reading = [](const Elements& w) {
        std::string header, arrived;
        for (const auto& e : w) {
            if (e.role == "label" && e.name.rfind("Last ", 0) == 0 && e.name.find(" s") != std::string::npos) header = e.name;
            if (e.role == "label" && e.name.rfind("Arrived ", 0) == 0) arrived = e.name;
        }
        return header.empty() || header.find("partial") != std::string::npos || arrived.empty() ? std::string() : header + "; " + arrived;
    };
    std::string firstReading, secondReading;
    ASSERT_TRUE(bShows(kSettings, [&](const Elements& w) { return !(firstReading = reading(w)).empty(); })) << describeB();
    EXPECT_TRUE(bShows(kSettings, [&](const Elements& w) {
        secondReading = reading(w);
        return !secondReading.empty() && secondReading != firstReading;
    })) << "the panel's figures stayed at " << firstReading << "\n" << describeB();
    const fs::path reportFile = bHome.root() / "velkora-stream-diagnostics.json";
    nlohmann::json report;
    ASSERT_TRUE(bClickOnPage(kSettings, [](const Elements& w) { return control(w, "Export Diagnostics\u2026"); })) << describeB();
    ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Save").has_value(); })) << describeB();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Save"));
    ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements&) {
        std::ifstream in(reportFile);
        report = nlohmann::json::parse(in, nullptr, false);
        return report.is_object();
    })) << "no report at " << reportFile << "\n" << describeB();
    std::ofstream(output / "diagnostics-report.json") << report.dump(2);
    ASSERT_TRUE(report["sessions"].is_array() && report["sessions"].size() == 1u) << report.dump();
    const auto& snapshot = report["sessions"][0]["snapshot"];
    // What the report measured: B's own stages that counted anything, and A's figures it was sent.
    std::vector<std::string> measured;
    const nlohmann::json stages = snapshot.value("stages", nlohmann::json::array()), peer = snapshot.value("peer", nlohmann::json::object());
    for (const auto& stage : stages)
        if (stage.value("count", 0) > 0) measured.push_back(stage.value("id", ""));
    for (const auto& [field, value] : peer.items())
        if (value.is_number()) measured.push_back(field);
    const auto covers = [&](std::initializer_list<const char*> words) {
        return std::any_of(measured.begin(), measured.end(), [&](const std::string& name) {
            return std::any_of(words.begin(), words.end(), [&](const char* word) { return containsFolded(name, word); });
        });
    };
    EXPECT_TRUE(covers({"capture"})) << "capture: " << snapshot.dump();
    EXPECT_TRUE(covers({"compose"})) << "compose: " << snapshot.dump();
    EXPECT_TRUE(covers({"encode"})) << "encode: " << snapshot.dump();
    EXPECT_TRUE(covers({"send", "arrival", "wire"})) << "transport: " << snapshot.dump();
    EXPECT_TRUE(covers({"decode"})) << "decode: " << snapshot.dump();
    EXPECT_TRUE(covers({"present"})) << "presentation: " << snapshot.dump();
    // The verdict judged the window (it had the samples to), and a bottleneck it names is a stage its
    // evidence measured.
    const auto& verdict = report["sessions"][0]["verdict"];
    const std::string cause = verdict.value("cause", "");
    EXPECT_TRUE(cause != "" && cause != "unknownInsufficientData") << verdict.dump();
    if (cause != "noBottleneckEvident") {
        const nlohmann::json evidence = verdict.value("evidence", nlohmann::json::array());
        EXPECT_TRUE(std::any_of(evidence.begin(), evidence.end(), [](const auto& item) {
            const std::string metric = item.value("metric", "");
            return item.value("met", false) && (metric.rfind("sender.", 0) == 0 || metric.rfind("receiver.", 0) == 0);
        })) << verdict.dump();
    }
    ASSERT_NO_FATAL_FAILURE(typeIntoTerminal({24}));  // q ends top

    // 8, continued. Both programs are killed, as a crash or a power cut ends them, and started again 3 s
    // later, and so is A's terminal, as a new process with a new window; then both are killed again and
    // started 20 s later. Each time the two find each other by themselves and B's Window view shows the
    // saved layout's windows in their panes again, the terminal's pane taking the new terminal and its tile
    // showing it live, with nothing clicked or chosen again.
    {
        const std::vector<ShownPane> beforeRestart = shownPanes();
        for (const auto away : {3s, 20s}) {
            SCOPED_TRACE("started again " + std::to_string(away.count()) + " s after both were killed");
            for (auto* program : {&b, &a}) {
                ASSERT_TRUE((*program)->signal(SIGKILL));
                ASSERT_TRUE((*program)->waitForExit(10s)) << "a program did not end\n" << logs();
            }
            const auto killed = std::chrono::steady_clock::now();
            if (away == 3s) {
                const xcb_window_t oldTerminal = windowsByTitle.at(kTerminalTitle);
                ASSERT_TRUE(clients.front()->signal(SIGTERM));
                ASSERT_TRUE(clients.front()->waitForExit(10s)) << "A's terminal did not end";
                ASSERT_TRUE(within([&] { return !aManager->clientTitled(kTerminalTitle); }, 10s)) << "A's terminal window stayed";
                // Another client takes the connection slot the terminal left, as other programs come and go
                // on a desktop, so the new terminal's window numbers differ from the old one's.
                XConnection other(aX.display());
                ASSERT_TRUE(other.ok());
                ASSERT_NO_FATAL_FAILURE(startTerminal());
                ASSERT_NE(windowsByTitle.at(kTerminalTitle), oldTerminal);
            }
            std::this_thread::sleep_until(killed + away);
            a = start(net.sender, aHome, aX.display(), logind.address());
            b = start(net.receiver, bHome, bDesktop.display(), bLogind.address());
            ASSERT_TRUE(tree.waitFor(a->pid(), "frame", kSettings, 60s)) << describeA();
            ASSERT_TRUE(tree.waitFor(b->pid(), "frame", kSettings, 60s)) << describeB();
            ASSERT_TRUE(bVideoWindow()) << "no video window on B, with nothing clicked, after both programs started again\n" << logs();
            std::vector<ShownPane> afterRestart;
            EXPECT_TRUE(bShows(kAnyWindow, [&](const Elements&) { return same(beforeRestart, afterRestart = shownPanes()); }, 60s))
                << "before: " << describePanes(beforeRestart) << "\nafter: " << describePanes(afterRestart) << "\n" << describeB();
            // The terminal's tile shows it live again: its dark blue over most of the pane (its text, top's
            // last screen, is too dense to compare pixel for pixel once scaled).
            ASSERT_TRUE(raiseWindow(bScreen.c, "Velkora"));
            EXPECT_TRUE(shownAs([](const Elements& w) { return paneNamed(w, kTerminalTitle); },
                                [](const Image& shot) { return pixelsNear(shot, 0x10, 0x20, 0x30, 16) > shot.width * shot.height / 3; },
                                output / ("b-tile-" + std::to_string(away.count()) + "s-after-restart.png")))
                << "the terminal's tile after both programs started again\n" << describeB();
        }
        // B's settings window, which opened on its Overview, back on the display role's page.
        ASSERT_TRUE(raiseWindow(bScreen.c, kSettings));
        ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "This Computer as a Display"));
    }

    // 9. A goes to a GNOME Wayland session: A's program stopped, the same folders' program runs on GNOME's
    // compositor, and B connects to it from its Paired Computers. B's "Windows" says why Window mode is not
    // there while no desktop portal runs, and Mirror and Extend show A's screen; once A's portal runs, the
    // two windows A's owner shares are B's tiles. A's program starts again with its windows on the
    // compositor: A's owner allows B's control from A's panel with their own pointer, and when another
    // device asks for control, B's click on that panel's grant is refused and the owner's allows it.
    // A's program on its new desktop may dial B by itself, as it did after the restart above.
    ASSERT_TRUE(a->signal(SIGTERM));
    ASSERT_TRUE(a->waitForExit(10s)) << "A's program did not end\n" << logs();
    ASSERT_FALSE(bVideoWindow(false)) << "B's video window stayed after A's program ended\n" << logs();
    ASSERT_NO_FATAL_FAILURE(visitWaylandSender({net.sender, net.senderAddress, aHome, logind.address(), home / "desktop", net.receiver, bHome,
                                                b->pid(), bDesktop.display(), tree, [&](int x, int y) { return bDesktop.ownClick(x, y); },
                                                [&] { ASSERT_NO_FATAL_FAILURE(connectUnlessDialled()); }, outputFolder()}));
    // Over the whole walk, each program's log spoke this computer's words.
    expectNoOtherSystemsWords();
}

// Control allowed for the session holds through the changes a person makes to the session: Mirror to Window
// view and back, Window view again, then the device's transport from Auto to TCP and to QUIC on A's page
// of it. A's owner answers the Control Request panel once; after each change B's window says B controls A
// again without B asking, and B's click in the terminal's tile reaches the terminal.
TEST_F(WindowsWalk, ControlAllowedForTheSessionHoldsThroughFiveSwitchesAndTheOwnerIsAskedOnce) {
    ASSERT_TRUE(tree.waitFor(a->pid(), "frame", kSettings, 60s)) << describeA();
    ASSERT_TRUE(tree.waitFor(b->pid(), "frame", kSettings, 60s)) << describeB();
    ASSERT_NO_FATAL_FAILURE(bBecomesADisplay());
    std::string bName;
    ASSERT_NO_FATAL_FAILURE(pairAndMirror(bName));
    ASSERT_TRUE(bVideoWindow()) << "no video window on B\n" << logs();
    ASSERT_NO_FATAL_FAILURE(controlAllowed());
    // Whether A's Control Request panel shows.
    const auto asked = [this] {
        const auto shown = tree.elements(a->pid());
        return has(shown, "push button", "Allow for This Session") || std::any_of(shown.begin(), shown.end(), [](const auto& e) {
                   return e.showing && e.name.find("wants to control this computer") != std::string::npos;
               });
    };
    // After a change, B's session on A is a new connection: B hears control allowed on it, by itself, and
    // its window says so; A's owner is not asked.
    const auto keepsControl = [&](const std::string& change, size_t grantsBefore) {
        ASSERT_TRUE(bHome.waitForLog("receiverInput: grant allowed", 60s, grantsBefore + 1)) << change << "\n" << logs();
        EXPECT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Release") && has(w, "label", "Controlling"); }))
            << change << "\n" << describeB();
        EXPECT_FALSE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Request Control").has_value(); }, 2s))
            << change << ": B was left to ask\n" << describeB();
        EXPECT_FALSE(asked()) << change << ": A's owner was asked\n" << describeA();
    };
    const auto grants = [this] { return bHome.count("receiverInput: grant allowed"); };
    const auto captures = [this] { return aHome.count("capture start window="); };

    // 1. Mirror to Window view: the terminal alone.
    size_t before = grants(), windows = captures();
    ASSERT_NO_FATAL_FAILURE(openPicker(kTerminalTitle));
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, [](const Elements& w) { return cardTitled(w, kTerminalTitle); }));
    ASSERT_TRUE(bPanesAre({kTerminalTitle}, 60s)) << describeB();
    ASSERT_TRUE(aHome.waitForLog("capture start window=", 60s, windows + 1)) << logs();
    ASSERT_NO_FATAL_FAILURE(keepsControl("Mirror to Window view", before));
    // 2. Window view to Mirror, from the picker's Full Desktop row.
    before = grants();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Windows"));
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Mirror"));
    ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
        return has(w, "label", "Mirroring to Computer (" + std::to_string(kAWidth) + "\u00d7" + std::to_string(kAHeight) + ") \u00b7 LAN");
    }, 60s)) << describeA();
    ASSERT_NO_FATAL_FAILURE(keepsControl("Window view to Mirror", before));
    // 3. Mirror to Window view again.
    before = grants(), windows = captures();
    ASSERT_NO_FATAL_FAILURE(openPicker(kTerminalTitle));
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, [](const Elements& w) { return cardTitled(w, kTerminalTitle); }));
    ASSERT_TRUE(aHome.waitForLog("capture start window=", 60s, windows + 1)) << logs();
    ASSERT_NO_FATAL_FAILURE(keepsControl("Mirror to Window view again", before));

    // 4 and 5. A's owner moves the device from Auto to TCP, then to QUIC, on its page.
    const auto aClickOnPage = [&](const std::function<std::optional<AccessibleElement>(const Elements&)>& pick) {
        return clickOnPage(tree, a->pid(), kSettings, kAHeight, pick, [&](int x, int y, bool down, int notches) {
            return aPointer.wheel(x, y, down, notches);
        }, [&](int x, int y) { return aPointer.click(x, y); });
    };
    ASSERT_NO_FATAL_FAILURE(raiseASettings());
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Settings for " + bName));
    for (const auto& [fromChoice, to, word] : {std::tuple{"Auto", "TCP", "tcp"}, std::tuple{"TCP", "QUIC", "quic"}}) {
        const std::string from = fromChoice, change = from + " to " + to;
        before = grants();
        const size_t moved = aHome.count(std::string("connectDebug: protocol=") + word);
        ASSERT_TRUE(choosePopUpItemWith(tree, a->pid(), [&](int x, int y) { aPointer.click(x, y); }, from, to, [&] {
            ASSERT_TRUE(aClickOnPage([&](const Elements& w) { return find(w, "combo box", from); })) << describeA();
        })) << change << "\n" << describeA();
        ASSERT_TRUE(aHome.waitForLog(std::string("connectDebug: protocol=") + word, 60s, moved + 1)) << change << "\n" << logs();
        ASSERT_NO_FATAL_FAILURE(keepsControl(change, before));
    }
    EXPECT_EQ(aHome.count("inputConsentDebug: promptResolved"), 1u) << "A's owner was asked more than once\n" << aHome.log();

    // Still in control: B's click in the terminal's tile, then its keys, reach the terminal on A.
    ASSERT_TRUE(raiseWindow(bScreen.c, "Velkora"));
    const auto pane = paneNamed(tree.elements(b->pid()), kTerminalTitle);
    ASSERT_TRUE(pane) << describeB();
    ASSERT_TRUE(bDesktop.ownClick(pane->centreX(), pane->centreY()));
    ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(typeOnB({26, 46, 57, 32, 36}));  // e l n o, Return: "elno" runs, and fails
    EXPECT_TRUE(within([&] { return terminalLog().find("elno") != std::string::npos; }, 20s)) << terminalLog() << "\n" << logs();
}

}  // namespace
}  // namespace velkora::testing
