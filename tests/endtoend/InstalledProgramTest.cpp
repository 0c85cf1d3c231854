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
#include <set>
#include <sstream>

#include "EndToEndRig.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/ProcText.h"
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

// apt's source lists on this machine: sources.list and the .list and .sources files beside it.
std::vector<fs::path> aptSourceLists() {
    std::vector<fs::path> lists;
    if (fs::is_regular_file("/etc/apt/sources.list")) lists.emplace_back("/etc/apt/sources.list");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/etc/apt/sources.list.d", error))
        if (entry.path().extension() == ".list" || entry.path().extension() == ".sources") lists.push_back(entry.path());
    std::sort(lists.begin(), lists.end());
    return lists;
}

// The archive this machine takes Debian 12 from: the first source of the suite "bookworm" in its lists, in
// either of apt's forms (a "deb" line, or a paragraph of fields), else Debian's own.
std::string bookwormArchive() {
    for (const fs::path& list : aptSourceLists()) {
        std::ifstream in(list);
        std::map<std::string, std::string> fields;
        const auto paragraphEnds = [&]() -> std::string {
            std::string uri;
            std::istringstream types(fields["Types"]), uris(fields["URIs"]), suites(fields["Suites"]);
            const auto holds = [](std::istringstream& words, const std::string& word) {
                for (std::string w; words >> w;)
                    if (w == word) return true;
                return false;
            };
            if (fields["Enabled"] != "no" && holds(types, "deb") && holds(suites, "bookworm")) uris >> uri;
            fields.clear();
            return uri;
        };
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line.find_first_not_of(" \t") == std::string::npos) {
                if (auto uri = paragraphEnds(); !uri.empty()) return uri;
                continue;
            }
            if (line[0] == '#') continue;
            if (list.extension() == ".sources") {
                const auto colon = line.find(':');
                if (colon != std::string::npos && line[0] != ' ')
                    fields[line.substr(0, colon)] = line.substr(std::min(line.find_first_not_of(' ', colon + 1), line.size()));
                continue;
            }
            std::istringstream words(line);
            std::string type, uri, suite;
            words >> type >> uri;
            if (uri.starts_with("[")) {
                while (!uri.ends_with("]") && words >> uri) {}
                words >> uri;
            }
            words >> suite;
            if (type == "deb" && suite == "bookworm") return uri;
        }
        if (auto uri = paragraphEnds(); !uri.empty()) return uri;
    }
    return "http://deb.debian.org/debian";
}

// The packages a listing of `dpkg-query -W -f '${Package} ${Status}\n'` has installed.
std::set<std::string> installedPackages(const std::string& listing) {
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (const auto space = line.find(' '); space != std::string::npos && line.substr(space + 1) == "install ok installed")
            names.insert(line.substr(0, space));
    return names;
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

    // The Debian package of the build's tree, made under the home; empty (and a failure) when CPack fails.
    fs::path makePackage() const {
        const fs::path packages = home / "packages";
        auto made = run(std::string(VELKORA_CPACK) + " --config " + VELKORA_BUILD_DIR + "/CPackConfig.cmake -B " + packages.string());
        const fs::path deb = packages / (std::string("velkora_") + VELKORA_VERSION + "_amd64.deb");
        EXPECT_EQ(made.status, 0) << made.output;
        EXPECT_TRUE(fs::is_regular_file(deb)) << made.output;
        return made.status == 0 && fs::is_regular_file(deb) ? deb : fs::path();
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
    const fs::path deb = makePackage();
    ASSERT_FALSE(deb.empty());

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

// A fresh Debian 12 of the smallest kind in a folder of its own (debootstrap from the archive this machine
// installs from, with its apt sources), and on it a minimal openbox desktop. Commands run in it through
// chroot, each in a mount namespace of its own that holds /proc (and the X socket) while it runs.
class MinimalDebian {
public:
    explicit MinimalDebian(fs::path root) : root_(std::move(root)) {}

    Ran bootstrap() const {
        auto made = run("timeout 600 debootstrap --variant=minbase bookworm " + root_.string() + " " + bookwormArchive());
        if (made.status != 0) return made;
        // This machine's own lists and the keyrings they name, so that apt sees the same archive here.
        fs::remove(root_ / "etc/apt/sources.list");
        for (const fs::path& list : aptSourceLists()) {
            fs::copy_file(list, root_ / list.relative_path(), fs::copy_options::overwrite_existing);
            std::ifstream in(list);
            for (std::string word; in >> word;) {
                // "Signed-By: <path>" in a paragraph, "[... signed-by=<path> ...]" in a "deb" line.
                if (word.starts_with("[")) word.erase(0, 1);
                std::string keyring;
                if (word == "Signed-By:") in >> keyring;
                else if (word.starts_with("signed-by=")) keyring = word.substr(10);
                if (keyring.ends_with("]")) keyring.pop_back();
                const fs::path inRoot = root_ / fs::path(keyring).relative_path();
                if (keyring.starts_with("/") && fs::is_regular_file(keyring) && !fs::exists(inRoot)) {
                    fs::create_directories(inRoot.parent_path());
                    fs::copy_file(keyring, inRoot);
                }
            }
        }
        return inside(apt("update"));
    }
    // `script` run by the system's own shell as root, with nothing of this machine's environment.
    Ran inside(const std::string& script) const {
        std::ofstream(root_ / "tmp/step.sh") << "set -e\n" << script << "\n";
        return run("unshare --mount --propagation private sh -c 'mount -t proc proc " + root_.string() + "/proc && exec chroot " +
                   root_.string() + " env -i " + kEnvironment + " sh /tmp/step.sh'");
    }
    // `script` started with the X socket of this machine, and left running in a process namespace of its
    // own as its first process (the child's own child: `stop` signals it), so that whatever it started ends
    // with it, and with the child. Its output is the child's to read.
    std::unique_ptr<ChildProcess> start(const std::string& script) const {
        std::ofstream(root_ / "tmp/started.sh") << script << "\n";
        fs::create_directories(root_ / "tmp/.X11-unix");
        const std::string r = root_.string();
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child=SIGTERM", "/bin/sh", "-c",
                                     "mount -t proc proc " + r + "/proc && mount --bind /tmp/.X11-unix " + r + "/tmp/.X11-unix && exec chroot " + r +
                                         " env -i " + kEnvironment + " sh /tmp/started.sh 2>&1"},
            std::map<std::string, std::string>{});
    }
    // A SIGTERM to the script `start` runs.
    static bool stop(const ChildProcess& started) {
        std::istringstream children(procText("/proc/" + std::to_string(started.pid()) + "/task/" + std::to_string(started.pid()) + "/children"));
        pid_t first = 0;
        return children >> first && ::kill(first, SIGTERM) == 0;
    }
    static std::string apt(const std::string& command) {
        return "apt-get -y -q -o Acquire::Retries=3 -o Acquire::http::Timeout=60 " + command;
    }
    std::set<std::string> packages() const {
        return installedPackages(inside("dpkg-query -W -f '${Package} ${Status}\\n'").output);
    }
    const fs::path& root() const { return root_; }

private:
    static constexpr const char* kEnvironment = "PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive";
    fs::path root_;
};

// The X windows the window manager says it manages (its _NET_CLIENT_LIST on the root).
std::vector<xcb_window_t> managedWindows(xcb_connection_t* c) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::string bytes = propertyBytes(c, screen->root, "_NET_CLIENT_LIST");
    std::vector<xcb_window_t> windows(bytes.size() / sizeof(xcb_window_t));
    if (!windows.empty()) std::memcpy(windows.data(), bytes.data(), windows.size() * sizeof(xcb_window_t));
    return windows;
}

// The name the running window manager gives itself (on its _NET_SUPPORTING_WM_CHECK window).
std::string windowManagerName(xcb_connection_t* c) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::string check = propertyBytes(c, screen->root, "_NET_SUPPORTING_WM_CHECK");
    if (check.size() != sizeof(xcb_window_t)) return {};
    xcb_window_t window;
    std::memcpy(&window, check.data(), sizeof window);
    return propertyBytes(c, window, "_NET_WM_NAME");
}

// The package on a fresh Debian 12 with nothing but a minimal openbox desktop: apt installs it with what it
// recommends and removes nothing; the program it installed starts there under openbox, on this machine's X
// server, and opens its settings window, which openbox manages; its purge leaves nothing of it, and keeps
// the desktop. Needs root and Debian's archive on the network, as installing the project's packages does.
TEST_F(InstalledProgram, OnAFreshMinimalOpenboxDesktopThePackageInstallsWithItsRecommendsRunsAndPurgesClean) {
    const fs::path deb = makePackage();
    ASSERT_FALSE(deb.empty());
    const MinimalDebian debian(home / "debian");
    auto made = debian.bootstrap();
    ASSERT_EQ(made.status, 0) << made.output;
    auto desktop = debian.inside(MinimalDebian::apt("install --no-install-recommends openbox xserver-xorg-core xinit x11-xserver-utils"));
    ASSERT_EQ(desktop.status, 0) << desktop.output;
    const auto before = debian.packages();
    ASSERT_TRUE(before.contains("openbox") && before.contains("xserver-xorg-core")) << desktop.output;

    const std::string package = "/tmp/" + deb.filename().string();
    fs::copy_file(deb, debian.root() / package.substr(1));
    auto simulated = debian.inside(MinimalDebian::apt("-s --install-recommends install " + package));
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    EXPECT_NE(simulated.output.find("\nInst velkora "), std::string::npos) << simulated.output;
    EXPECT_EQ(simulated.output.find("\nRemv "), std::string::npos) << simulated.output;
    auto installed = debian.inside(MinimalDebian::apt("--install-recommends install " + package));
    ASSERT_EQ(installed.status, 0) << installed.output;
    const auto after = debian.packages();
    ASSERT_TRUE(after.contains("velkora")) << installed.output;
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end())) << "the install removed a package\n" << installed.output;
    // One package of each alternative it recommends came with it.
    std::istringstream recommends(run("dpkg-deb -f " + deb.string() + " Recommends").output);
    for (std::string group; std::getline(recommends, group, ',');) {
        std::istringstream alternatives(group);
        bool any = false;
        for (std::string name; alternatives >> name;) any = any || after.contains(name);
        EXPECT_TRUE(any) << group << " is not installed\n" << installed.output;
    }

    // A session of the desktop: its bus, openbox, and the program, stopped with the session.
    auto x = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(x.display().empty());
    auto session = debian.start(
        "mkdir -p -m 0700 /tmp/home /tmp/runtime\n"
        "export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime DISPLAY=" + x.display() + " ASAN_OPTIONS=detect_leaks=0\n"
        "dbus-daemon --session --fork --print-address=3 --print-pid=4 3>/tmp/bus-address 4>/tmp/bus-pid\n"
        "export DBUS_SESSION_BUS_ADDRESS=$(cat /tmp/bus-address)\n"
        "program= stopping=\n"
        "trap 'stopping=1; [ -z \"$program\" ] || kill -TERM $program' TERM\n"
        "openbox & wm=$!\n"
        "[ -n \"$stopping\" ] || { velkora & program=$!; }\n"
        "status=0\n"
        "while [ -n \"$program\" ] && kill -0 $program 2>/dev/null; do wait $program; status=$?; done\n"
        "kill $wm $(cat /tmp/bus-pid)\n"
        "echo \"velkora exited $status\"\n");
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::optional<xcb_window_t> settings;
    for (int i = 0; i < 600 && !settings; ++i) {
        for (xcb_window_t window : managedWindows(c))
            if (propertyBytes(c, window, "_NET_WM_NAME") == kSettingsTitle) settings = window;
        if (!settings) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(windowManagerName(c), "Openbox");
    EXPECT_TRUE(settings) << "openbox never managed the settings window\n" << session->output();
    EXPECT_TRUE(session->waitForOutput("appDebug: launch: settings window opened")) << session->output();
    xcb_disconnect(c);
    ASSERT_TRUE(MinimalDebian::stop(*session));
    EXPECT_TRUE(session->waitForOutput("velkora exited 0")) << session->output();
    ASSERT_TRUE(session->waitForExit());

    auto purged = debian.inside(MinimalDebian::apt("purge --autoremove velkora"));
    ASSERT_EQ(purged.status, 0) << purged.output;
    const auto left = debian.packages();
    EXPECT_FALSE(left.contains("velkora"));
    EXPECT_TRUE(std::includes(left.begin(), left.end(), before.begin(), before.end())) << "the purge took a package of the desktop\n" << purged.output;
    auto known = debian.inside("dpkg-query -W velkora");
    EXPECT_NE(known.status, 0) << "dpkg still knows the package\n" << known.output;
    // Nothing of it is left anywhere but in apt's cache and logs, and the session's own folders in /tmp.
    auto traces = debian.inside("find / -xdev \\( -path /proc -o -path /tmp -o -path /var/cache/apt -o -path /var/log \\) -prune -o "
                                "-iname '*velkora*' -print");
    EXPECT_EQ(traces.status, 0) << traces.output;
    EXPECT_EQ(traces.output, "") << "left after the purge";
}

}  // namespace
}  // namespace velkora::testing

