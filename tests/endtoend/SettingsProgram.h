#pragma once
// The real program with its settings window, opened the way a person opens it: `velkora` on an Xvfb of its
// own (through the X11 platform, so that its widgets are published for assistive technology), in a
// network namespace and a private home of its own, on a private session bus that runs the accessibility
// bus launcher. Either the desktop has no tray at all (no status-notifier watcher, no owner of the X
// tray selection), or a stand-in panel's watcher is on the bus and the program's item registers there.
// The test reads the window through `tree()` and acts with the pointer and keyboard through XTest.
//
// The session bus and its accessibility bus are shared by every program of one test binary: the
// accessibility library joins one bus per process.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "EndToEndRig.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/TestXServer.h"
#include "support/FreshNamespace.h"

namespace velkora::testing {

class SettingsProgram {
public:
    enum class Tray { none, statusNotifierWatcher };

    // `defaults`: the stored settings the program finds at its start, as JSON; empty: none. `environment`:
    // more of the program's environment (a stand-in system bus, say). `localBin`: what the program finds
    // at /usr/local/bin (none: the system's). `binds`: more files it finds in place of the system's, each
    // (what, where).
    SettingsProgram(const fs::path& root, Tray tray, const std::string& defaults = {},
                    const std::map<std::string, std::string>& environment = {},
                    const std::optional<fs::path>& localBin = std::nullopt,
                    const std::vector<std::pair<fs::path, fs::path>>& binds = {})
        : home_(root / "program"), x_(TestXServer::xvfb(1280, 800)), tree_(AccessibilityDesktop::shared().address()) {
        if (!defaults.empty()) home_.storeDefaults(defaults);
        static std::atomic<int> made{0};
        netns_ = "vkset" + std::to_string(getpid()) + "n" + std::to_string(made++);
        netnsMade_ = shell(freshNamespace(netns_) + " && ip -n " + netns_ + " link set lo up") == 0;
        const AccessibilityDesktop& desktop = AccessibilityDesktop::shared();
        if (tray == Tray::statusNotifierWatcher) watcher_ = std::make_unique<FakeStatusNotifierWatcher>(desktop.bus());
        if (!netnsMade_ || x_.display().empty() || desktop.address().empty()) return;
        // The program asks the session bus for the accessibility bus, as it does on a desktop.
        std::map<std::string, std::string> env{{"DISPLAY", x_.display()},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()},
                                               {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
        for (const auto& [name, value] : environment) env[name] = value;
        program_ = startProgram(netns_, home_, std::move(env), localBin, binds);
        x_connection_ = xcb_connect(x_.display().c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_connection_)).data->root;
    }
    ~SettingsProgram() {
        if (program_ && program_->signal(SIGTERM)) program_->waitForExit(std::chrono::seconds(10));
        program_.reset();
        watcher_.reset();
        if (x_connection_) xcb_disconnect(x_connection_);
        if (netnsMade_) shell("ip netns del " + netns_ + " 2>/dev/null");
    }
    SettingsProgram(const SettingsProgram&) = delete;
    SettingsProgram& operator=(const SettingsProgram&) = delete;

    // Whether the program was started on its display, bus and namespace.
    bool started() const { return program_ && program_->pid() > 0 && tree_.joined(); }
    pid_t pid() const { return program_->pid(); }
    const ProgramHome& home() const { return home_; }
    const AccessibleTree& tree() const { return tree_; }
    FakeStatusNotifierWatcher* watcher() const { return watcher_.get(); }
    xcb_connection_t* x() const { return x_connection_; }
    // The program's X display (":N").
    const std::string& display() const { return x_.display(); }
    // The network namespace the program runs in.
    const std::string& netns() const { return netns_; }

    std::optional<AccessibleElement> waitFor(const std::string& role, const std::string& name) const {
        return tree_.waitFor(pid(), role, name);
    }
    bool waitUntil(const std::function<bool(const std::vector<AccessibleElement>&)>& holds) const {
        return tree_.waitUntil(pid(), holds);
    }
    void click(const AccessibleElement& element) const { velkora::testing::click(x_connection_, root_, element.centreX(), element.centreY()); }
    // Presses and releases each key in turn (X keycodes).
    void type(std::initializer_list<uint8_t> keycodes) const { typeKeys(x_connection_, keycodes); }
    // Types lower-case letters, digits, dots and spaces.
    void typeText(const std::string& text) const { velkora::testing::typeText(x_connection_, text); }
    // Turns the wheel under the pointer at (x, y): `down` scrolls the content up, towards what is below.
    void wheel(int x, int y, bool down) const {
        const uint8_t button = down ? 5 : 4;
        xcb_test_fake_input(x_connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(x_connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(x_connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        waitForServer(x_connection_);
    }
    // `keycode` with Control held.
    void typeWithControl(uint8_t keycode) const {
        for (auto [type, key] : {std::pair{XCB_KEY_PRESS, kControl}, {XCB_KEY_PRESS, keycode}, {XCB_KEY_RELEASE, keycode},
                                 {XCB_KEY_RELEASE, kControl}})
            xcb_test_fake_input(x_connection_, uint8_t(type), key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        waitForServer(x_connection_);
    }
    // The window manager's close of the window titled `title`; false when no such window is shown.
    bool close(const std::string& title) const {
        auto window = findWindow(x_connection_, title);
        if (!window) return false;
        askToClose(x_connection_, window->window);
        return true;
    }
    // Moves the window titled `title` to (x, y), as a person drags it on a desktop without a window
    // manager; false when no such window is shown.
    bool place(const std::string& title, int x, int y) const {
        auto window = findWindow(x_connection_, title);
        if (!window) return false;
        const uint32_t values[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(x_connection_, window->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        waitForServer(x_connection_);
        return true;
    }
    // Sends `signal` to the program; false when it is not running.
    bool signal(int signal) const { return program_ && program_->signal(signal); }
    // The program's exit status once it ended by itself, or none.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) { return program_->waitForExit(limit); }

    // X keycodes of the default keyboard map (the Linux key code + 8).
    static constexpr uint8_t kControl = 29 + 8;
    static constexpr uint8_t kBackspace = 14 + 8;
    static constexpr uint8_t kBracketLeft = 26 + 8;
    static constexpr uint8_t kC = 46 + 8, kE = 18 + 8, kH = 35 + 8, kV = 47 + 8, kZ = 44 + 8;

private:
    ProgramHome home_;
    TestXServer x_;
    AccessibleTree tree_;
    std::string netns_;
    bool netnsMade_ = false;
    std::unique_ptr<FakeStatusNotifierWatcher> watcher_;
    std::unique_ptr<ChildProcess> program_;
    xcb_connection_t* x_connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

}  // namespace velkora::testing
