// The program installed into a prefix of its own, laid out as its package lays it out, and started from
// there: the files the desktop reads, the first window on a desktop without a tray, one program per
// session, and the Debian package made of the same tree.
#include <sys/stat.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "EndToEndRig.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

constexpr const char* kAppID = "org.velkora.Velkora";
constexpr const char* kSettingsTitle = "Velkora Settings";
constexpr const char* kLaunched = "appDebug: launch: performance-lab start checked";

// A command's exit status and what it printed (both streams).
struct Ran {
    int status = -1;
    std::string output;
};
Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) ran.output.append(chunk, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Where `window` is in the root's stacking order (0 at the bottom); -1 when it is not a top-level window.
int stackingIndex(xcb_connection_t* c, xcb_window_t window) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const int index = int(std::find(children, children + count, window) - children);
    std::free(tree);
    return index < count ? index : -1;
}

// The bytes of `window`'s property `name` (any type), empty when it has none.
std::string propertyBytes(xcb_connection_t* c, xcb_window_t window, const char* name) {
    auto* interned = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = interned ? interned->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(interned);
    if (atom == XCB_ATOM_NONE) return {};
    auto* value = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!value) return {};
    std::string bytes(static_cast<const char*>(xcb_get_property_value(value)), size_t(xcb_get_property_value_length(value)));
    std::free(value);
    return bytes;
}

// The value of `key` in the desktop entry at `path`, empty when it has none.
std::string entryValue(const fs::path& path, const std::string& key) {
    std::ifstream entry(path);
    for (std::string line; std::getline(entry, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        auto installed = run(std::string(VELKORA_CMAKE) + " --install " + VELKORA_BUILD_DIR + " --prefix " + prefix.string());
        ASSERT_EQ(installed.status, 0) << installed.output;
        fs::create_directories(home / "data");
        chmod((home / "data").c_str(), 0700);
    }

    // Private folders, no system bus, and the session bus given (none: one that is not there).
    std::map<std::string, std::string> environment(const std::string& display, const std::string& sessionBus = "") const {
        return {{"HOME", (home / "home").string()},
                {"XDG_STATE_HOME", (home / "state").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                {"DBUS_SESSION_BUS_ADDRESS", sessionBus.empty() ? "unix:path=" + (home / "no-bus").string() : sessionBus}};
    }
    // The installed program, in a network namespace of its own (it listens on all addresses).
    std::unique_ptr<ChildProcess> start(const std::map<std::string, std::string>& env) const {
        return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/unshare", "--net", (prefix / "bin/velkora").string()}, env);
    }
    static std::optional<Rect> waitForWindow(xcb_connection_t* c, const std::string& title) {
        for (int i = 0; i < 600; ++i) {
            if (auto found = findWindow(c, title)) return found;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    static void stop(ChildProcess& program) {
        program.signal(SIGTERM);
        auto status = program.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status)) << program.output();
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    TempHome home;
    fs::path prefix = home / "prefix";
};

TEST_F(InstalledProgram, TheTreeHoldsWhatTheDesktopReadsAndItPassesTheirChecks) {
    for (const std::string& path : std::vector<std::string>{
             "bin/velkora", std::string("share/applications/") + kAppID + ".desktop",
          std::string("share/icons/hicolor/scalable/apps/") + kAppID + ".svg",
          std::string("share/icons/hicolor/48x48/apps/") + kAppID + ".png",
          std::string("share/icons/hicolor/256x256/apps/") + kAppID + ".png",
          std::string("share/metainfo/") + kAppID + ".metainfo.xml", "share/polkit-1/actions/org.velkora.pair-device.policy",
          "share/polkit-1/actions/org.velkora.sleep-off.policy", "libexec/velkora/velkora-sleep-off",
          "share/velkora/velkora-bundle.json", "share/doc/velkora/copyright", "share/doc/velkora/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / path)) << path;
    EXPECT_TRUE((fs::status(prefix / "bin/velkora").permissions() & fs::perms::owner_exec) != fs::perms::none);

    auto desktop = run("desktop-file-validate " + (prefix / "share/applications" / (std::string(kAppID) + ".desktop")).string());
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "") << "no hint either";
    auto metainfo = run("appstreamcli validate --no-net " + (prefix / "share/metainfo" / (std::string(kAppID) + ".metainfo.xml")).string());
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
    std::ifstream metadata(prefix / "share/metainfo" / (std::string(kAppID) + ".metainfo.xml"));
    const std::string metadataText((std::istreambuf_iterator<char>(metadata)), std::istreambuf_iterator<char>());
    EXPECT_NE(metadataText.find(std::string("<release version=\"") + VELKORA_VERSION + "\""), std::string::npos) << metadataText;

    auto version = run((prefix / "bin/velkora").string() + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("velkora ") + VELKORA_VERSION + "\n");
}

// No tray on a bare X server: the settings window opens; a second start leaves at once and brings it over
// a window that covered it.
TEST_F(InstalledProgram, WithoutATrayTheSettingsWindowShowsAndASecondStartBringsItForward) {
    auto x = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(x.display().empty());
    auto first = start(environment(x.display()));
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto settings = waitForWindow(c, kSettingsTitle);
    ASSERT_TRUE(settings) << first->output();
    EXPECT_TRUE(first->waitForOutput("appDebug: launch: settings window opened")) << first->output();
    // The window's class is the one the desktop entry names, so docks group it under the launcher.
    const fs::path entry = prefix / "share/applications" / (std::string(kAppID) + ".desktop");
    ASSERT_EQ(entryValue(entry, "StartupWMClass"), "Velkora");
    EXPECT_EQ(propertyBytes(c, settings->window, "WM_CLASS"), std::string("velkora\0Velkora\0", 16));
    EXPECT_EQ(entryValue(entry, "StartupNotify"), "true");

    // Another program's window over the whole screen, on top of the stack.
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t cover = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, 1280, 800, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, cover);
    // The program may still be raising its new window: the cover goes back on top until it stays there.
    int stayed = 0;
    for (int i = 0; i < 200 && stayed < 10; ++i) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, cover, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(50ms);
        stayed = stackingIndex(c, settings->window) < stackingIndex(c, cover) ? stayed + 1 : 0;
    }
    ASSERT_EQ(stayed, 10) << "the cover stays over the settings window";

    // Started from a launcher with startup notification: the identifier goes over to the running program.
    const std::string startupID = "launcher-4242-host-velkora-0_TIME31337";
    auto launched = environment(x.display());
    launched["DESKTOP_STARTUP_ID"] = startupID;
    auto second = start(launched);
    EXPECT_TRUE(second->waitForOutput("appDebug: launch: Velkora already runs in this session; asked it to come forward"))
        << second->output();
    auto status = second->waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << second->output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    bool raised = false;
    for (int i = 0; i < 200 && !raised; ++i) {
        raised = stackingIndex(c, settings->window) > stackingIndex(c, cover);
        if (!raised) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(raised) << "the settings window came over the other window\n" << first->output();
    EXPECT_EQ(propertyBytes(c, settings->window, "_NET_STARTUP_ID"), startupID) << "the window manager sees the launch it answers";
    xcb_disconnect(c);
    stop(*first);
}

// A panel on the session bus: the tray item registers and no window opens; once the panel goes away, the
// settings window opens so that the program stays in reach.
TEST_F(InstalledProgram, WithATrayTheItemRegistersAndTheWindowOpensOnlyOnceThePanelLeaves) {
    auto x = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(x.display().empty());
    PrivateBus bus(home / "session-bus");
    ASSERT_TRUE(bus.up());
    auto panel = std::make_unique<FakeStatusNotifierWatcher>(bus);
    ASSERT_TRUE(panel->serving());
    auto program = start(environment(x.display(), bus.address()));
    ASSERT_TRUE(program->waitForOutput(kLaunched)) << program->output();
    ASSERT_TRUE(panel->waitForItem()) << "the tray item registered\n" << program->output();
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    EXPECT_FALSE(findWindow(c, kSettingsTitle));
    EXPECT_EQ(program->output().find("settings window opened"), std::string::npos);

    panel.reset();
    EXPECT_TRUE(program->waitForOutput("appDebug: no tray host any more: settings window opened")) << program->output();
    EXPECT_TRUE(waitForWindow(c, kSettingsTitle));
    xcb_disconnect(c);
    stop(*program);
}

// The Debian package of the same tree: its files, and no error from lintian.
TEST_F(InstalledProgram, ThePackageCarriesTheTreeAndLintianFindsNoError) {
    const fs::path packages = home / "packages";
    auto made = run(std::string(VELKORA_CPACK) + " --config " + VELKORA_BUILD_DIR + "/CPackConfig.cmake -B " + packages.string());
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path deb = packages / (std::string("velkora_") + VELKORA_VERSION + "_amd64.deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << made.output;

    auto listed = run("dpkg-deb -c " + deb.string());
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (const std::string& path : std::vector<std::string>{
             "./usr/bin/velkora", std::string("./usr/share/applications/") + kAppID + ".desktop",
          std::string("./usr/share/icons/hicolor/scalable/apps/") + kAppID + ".svg",
          std::string("./usr/share/icons/hicolor/128x128/apps/") + kAppID + ".png",
          "./usr/share/polkit-1/actions/org.velkora.remove-privacy-shield.policy",
          std::string("./usr/share/metainfo/") + kAppID + ".metainfo.xml"})
        EXPECT_NE(listed.output.find(" " + path + "\n"), std::string::npos) << path << "\n" << listed.output;
    auto fields = run("dpkg-deb -f " + deb.string() + " Version Depends Recommends");
    auto recommends = run("dpkg-deb -f " + deb.string() + " Recommends");
    EXPECT_NE(fields.output.find(std::string("Version: ") + VELKORA_VERSION), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("libqt6widgets6"), std::string::npos) << "libraries come from dpkg-shlibdeps\n" << fields.output;
    // The program reaches Qt's Wayland connection through Qt's private platform interface: it runs only
    // with the Qt it was built with.
    EXPECT_NE(fields.output.find("qt6-base-abi (= 6."), std::string::npos) << fields.output;
    // Any desktop gets the Wayland platform, the portal with a backend, the USB multiplexer, a platform
    // theme and the thumbnailers' sandbox; nothing recommended is one desktop's own stack or a sound server
    // that could replace the owner's.
    for (const char* recommended : {" qt6-wayland,", " xdg-desktop-portal,", " xdg-desktop-portal-gtk | xdg-desktop-portal-backend,",
                                    " usbmuxd,", " qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme,", " bubblewrap"})
        EXPECT_NE(fields.output.find(recommended), std::string::npos) << recommended << "\n" << fields.output;
    for (const char* foreign : {"gnome", "kde", "budgie", "pulseaudio", "pipewire", "gdm", "sddm", "lightdm"})
        EXPECT_EQ(recommends.output.find(foreign), std::string::npos) << foreign << "\n" << recommends.output;
    // apt's own reading of the package against this machine: installing it with what it recommends
    // removes nothing.
    auto simulated = run("apt-get -s -o Debug::NoLocking=1 --install-recommends install " + deb.string() + " 2>&1");
    EXPECT_NE(simulated.output.find("\nInst velkora "), std::string::npos) << "apt would not install the package\n" << simulated.output;
    EXPECT_EQ(simulated.output.find("\nRemv "), std::string::npos) << simulated.output;

    // Its removal turns back on sleep that the sleep helper left off.
    auto prerm = run("dpkg-deb -I " + deb.string() + " prerm");
    EXPECT_NE(prerm.output.find("systemctl unmask sleep.target"), std::string::npos) << prerm.output;

    auto lint = run("lintian --fail-on error --no-tag-display-limit " + deb.string());
    EXPECT_EQ(lint.status, 0) << lint.output;
}

}  // namespace
}  // namespace velkora::testing
