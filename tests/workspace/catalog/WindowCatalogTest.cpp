// What a listing keeps of the display server's windows and how it names them and their applications.
#include <gtest/gtest.h>

#include <fstream>

#include "support/TempHome.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalog.h"

namespace velkora {
namespace {

// Checks three stages that turn the display server's windows into a listing: whether one window is
// left out and why, which application a window belongs to, and the full listing built from both.
// The exclusion cases start from one acceptable window and change a field or two, so the reason
// comes from that change. The application cases write desktop entries and small executables into a
// temporary home, then ask for identities by process, instance and class. The listing cases build
// a snapshot bottom first and expect the result front first, handing the ledger of one pass to the
// next to compare generations.
WindowCandidate titled(double width, double height) {
    WindowCandidate candidate;
    candidate.windowID = 7;
    candidate.pid = 40;
    candidate.bundleID = "org.example.Editor.desktop";
    candidate.appName = "Editor";
    candidate.title = "Notes";
    candidate.frame = {10, 10, width, height};
    candidate.isOnScreen = true;
    return candidate;
}

TEST(WindowExclusion, RulesInTheirOrder) {
    // Each case gets its own copy of the baseline. The lambdas take that copy by reference, since
    // a change made to a by-value parameter would be lost.
    auto with = [](auto change) {
        WindowCandidate candidate = titled(300, 200);
        change(candidate);
        return candidate;
    };
    // The size limits are inclusive: 120 x 80 stays, while 119.9 wide or 79.9 high is too small. A
    // window that is both kept above and 5 wide reports the layer, so the layer is judged before
    // the size. A missing title matters off screen only. There, spaces and tabs count as no title,
    // but a line break counts as one.
    const struct {
        const char* name;
        WindowCandidate candidate;
        // Empty means the window is kept.
        std::optional<WindowExclusion> reason;
    } cases[] = {
        {"ordinary", titled(300, 200), std::nullopt},
        {"119.9 wide", titled(119.9, 200), WindowExclusion::tooSmall},
        {"120 x 80", titled(120, 80), std::nullopt},
        {"79.9 high", titled(300, 79.9), WindowExclusion::tooSmall},
        {"kept above", with([](auto& c) { c.layer = 1; }), WindowExclusion::notNormalLayer},
        {"kept above and tiny", with([](auto& c) { c.layer = 1, c.frame.width = 5; }), WindowExclusion::notNormalLayer},
        {"no application", with([](auto& c) { c.bundleID.reset(); }), WindowExclusion::noBundle},
        {"empty application", with([](auto& c) { c.bundleID = ""; }), WindowExclusion::noBundle},
        {"ours", with([](auto& c) { c.pid = 99; }), WindowExclusion::ownProcess},
        {"screen locker", with([](auto& c) { c.hiddenApp = true; }), WindowExclusion::hiddenApp},
        {"opacity 0.01", with([](auto& c) { c.alpha = 0.01; }), WindowExclusion::transparent},
        {"opacity 0.02", with([](auto& c) { c.alpha = 0.02; }), std::nullopt},
        {"untitled on screen", with([](auto& c) { c.title.reset(); }), std::nullopt},
        {"untitled off screen", with([](auto& c) { c.title.reset(), c.isOnScreen = false; }), WindowExclusion::untitledOffscreen},
        {"spaces off screen", with([](auto& c) { c.title = "  \t ", c.isOnScreen = false; }), WindowExclusion::untitledOffscreen},
        {"line break off screen", with([](auto& c) { c.title = "\n", c.isOnScreen = false; }), std::nullopt},
        {"titled off screen", with([](auto& c) { c.isOnScreen = false; }), std::nullopt},
    };
    // 99 is passed as our own process. The baseline has pid 40, so just the "ours" case matches
    // it.
    for (const auto& c : cases) EXPECT_EQ(windowExclusion(c.candidate, 99), c.reason) << c.name;
}

TEST(WindowCatalog, AppsSortByNameKeepingOrderOfEqualNames) {
    // "Alpha" (pid 2) stands before "alpha" (pid 3) here. The two differ in case alone, so they
    // count as equal names and must come out in this order.
    std::vector<RunningAppEntry> apps{
        {"b", "beta", 1, false}, {"G", "Gamma", 4, false}, {"A", "Alpha", 2, false}, {"a", "alpha", 3, false}};
    sortAppsByName(apps);
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    // A plain byte comparison would put "Gamma" before "alpha", because capitals sort before small
    // letters. This order therefore also shows that case is ignored.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Gamma"}));
}

void writeEntry(const std::filesystem::path& folder, const std::string& file, const std::string& body) {
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the entry is complete on disk
    // before anything reads it. An existing file of that name is replaced.
    std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\n" << body;
}

// An empty program at `file`, for an entry whose program must be installed.
std::string program(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    // Adds the execute bit to the permissions the file already has. Without it the file would not
    // count as a program that can be run.
    std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // The file must exist before its canonical path can be taken, so this comes last. The same
    // text goes into the Exec line and comes back from the process lookup, so the two agree even
    // if the temporary folder is reached through a link.
    return std::filesystem::canonical(file).string();
}

TEST(DesktopAppIdentities, EntryClaimsAWindowByClassFileIDOrProgram) {
    testing::TempHome home;
    const auto applications = home / "share/applications";
    const std::string clock = program(home / "opt/clock/bin/clock-app");
    // The file is named debian-xterm, so StartupWMClass is what ties this entry to the class
    // XTerm.
    writeEntry(applications, "debian-xterm.desktop", "Name=XTerm\nExec=" + program(home / "bin/xterm") + "\nStartupWMClass=XTerm\n");
    // No StartupWMClass here: the class org.example.viewer has to match the file name, with case
    // ignored.
    writeEntry(applications, "org.example.Viewer.desktop", "Name=Viewer\nExec=" + program(home / "bin/viewer") + " %f\n");
    // Neither the file name nor a class fits Clock-app, which leaves the program path. The --face
    // option does not prevent that match when no better entry exists.
    writeEntry(applications, "clock.desktop", "Name=Clock\nExec=" + clock + " --face\n");
    // Not installed: its TryExec program is missing.
    writeEntry(applications, "ghost.desktop", "Name=Ghost\nTryExec=/nonexistent/ghost\nExec=" + clock + "\nStartupWMClass=Ghost\n");
    // The lookup gives process 31 the clock program and the others an empty path.
    DesktopAppIdentities identities({(home / "share").string()}, "/nonexistent",
                                    [&](int32_t pid) { return pid == 31 ? clock : std::string(); });
    // Processes 31 and 32 show the same class, but just 31 has a known program, so 32 falls back
    // to its class as both identifier and name. Ghost falls back the same way, since its entry is
    // not installed. With no class at all, both parts stay empty.
    const struct {
        int32_t pid;
        const char *instance, *windowClass;
        AppIdentity expected;
    } cases[] = {
        {10, "xterm", "XTerm", {"debian-xterm.desktop", "XTerm"}},
        {11, "viewer", "org.example.viewer", {"org.example.Viewer.desktop", "Viewer"}},
        {31, "clock-app", "Clock-app", {"clock.desktop", "Clock"}},
        {32, "clock-app", "Clock-app", {"Clock-app", "Clock-app"}},
        {33, "", "", {"", ""}},
        {34, "ghost", "Ghost", {"Ghost", "Ghost"}},
    };
    for (const auto& c : cases) EXPECT_EQ(identities.identify(c.pid, c.instance, c.windowClass), c.expected) << c.pid;

    // A new entry is found without a restart.
    writeEntry(applications, "zz-other.desktop", "Name=Other\nStartupWMClass=Other\n");
    // Pushes the folder's time 2 s ahead, so it differs from the time of the earlier reading even
    // where file times are too coarse to tell two quick writes apart.
    std::filesystem::last_write_time(applications, std::filesystem::last_write_time(applications) + std::chrono::seconds(2));
    EXPECT_EQ(identities.identify(40, "other", "Other"), (AppIdentity{"zz-other.desktop", "Other"}));
}

TEST(DesktopAppIdentities, TheProgramsOwnEntryWinsOverOneThatOpensAPartOfIt) {
    testing::TempHome home;
    const auto applications = home / "share/applications";
    // A text editor as Debian installs it: its settings entry sorts first and starts the same program.
    const std::string editor = program(home / "bin/mousepad");
    // This name sorts before org.xfce.mousepad.desktop because "-" comes before "." in byte order,
    // so taking the first match would pick the settings entry.
    writeEntry(applications, "org.xfce.mousepad-settings.desktop",
               "Name=Text Editor Settings\nExec=" + editor + " --preferences\nCategories=XFCE;GTK;Settings;DesktopSettings;\n");
    writeEntry(applications, "org.xfce.mousepad.desktop", "Name=Mousepad\nExec=" + editor + " %U\nCategories=Utility;TextEditor;\n");
    // Known by their program only: an entry with an option of its own, and a settings entry without one.
    const std::string viewer = program(home / "bin/view-bin"), tool = program(home / "bin/tool-bin");
    // --slideshow is an option and counts against the entry. The %F both viewer entries carry is a
    // placeholder for files and does not.
    writeEntry(applications, "aa-viewer-slideshow.desktop", "Name=Slide Show\nExec=" + viewer + " --slideshow %F\n");
    // The program is quoted here, so the quotes must come off before its path can equal the
    // running program's.
    writeEntry(applications, "zz-viewer.desktop", "Name=Viewer\nExec=\"" + viewer + "\" %F\n");
    // Without an option, the Settings category alone has to make this entry lose to zz-tool.
    writeEntry(applications, "aa-tool-setup.desktop", "Name=Tool Setup\nExec=" + tool + "\nCategories=Settings;\n");
    writeEntry(applications, "zz-tool.desktop", "Name=Tool\nExec=" + tool + "\n");
    // Two entries of one class: the one with an option loses.
    const std::string term = program(home / "bin/term-bin");
    writeEntry(applications, "aa-term-login.desktop", "Name=Login Shell\nExec=" + term + " -ls\nStartupWMClass=Term\n");
    writeEntry(applications, "zz-term.desktop", "Name=Term\nExec=" + term + "\nStartupWMClass=Term\n");
    // Process 53 has no known program, so the Term case is settled between the two entries by
    // class.
    DesktopAppIdentities identities({(home / "share").string()}, "/nonexistent", [&](int32_t pid) {
        return pid == 50 ? editor : pid == 51 ? viewer : pid == 52 ? tool : std::string();
    });
    // Process 50 appears twice: once with a class resembling the editor's name, and once with a
    // class no entry mentions, which leaves the program to decide.
    const struct {
        int32_t pid;
        const char *instance, *windowClass;
        AppIdentity expected;
    } cases[] = {
        {50, "mousepad", "Mousepad", {"org.xfce.mousepad.desktop", "Mousepad"}},
        {50, "editor-window", "Editor-window", {"org.xfce.mousepad.desktop", "Mousepad"}},
        {51, "view-bin", "View-bin", {"zz-viewer.desktop", "Viewer"}},
        {52, "tool-bin", "Tool-bin", {"zz-tool.desktop", "Tool"}},
        {53, "term", "Term", {"zz-term.desktop", "Term"}},
    };
    for (const auto& c : cases) EXPECT_EQ(identities.identify(c.pid, c.instance, c.windowClass), c.expected) << c.instance;
}

TEST(DesktopAppIdentities, AgentsAndLockersAreHidden) {
    EXPECT_TRUE(DesktopAppIdentities::isHiddenClass("polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1"));
    EXPECT_TRUE(DesktopAppIdentities::isHiddenClass("lxpolkit", "Lxpolkit"));
    EXPECT_TRUE(DesktopAppIdentities::isHiddenClass("xscreensaver", "XScreenSaver"));
    EXPECT_FALSE(DesktopAppIdentities::isHiddenClass("xterm", "XTerm"));
}

// A desktop of made-up windows as the display server lists them, bottom first.
struct Desktop {
    // Its existing list stays unset until the first window is added. Unset means the manager gave
    // no list, which differs from an empty one.
    ShareableContentSnapshot content;
    void add(uint32_t id, int32_t pid, const std::string& windowClass, const std::string& title, WindowKind kind = WindowKind::normal,
             bool onScreen = true) {
        ListedWindow window;
        window.windowID = id;
        window.processID = pid;
        window.wmInstance = windowClass;
        window.wmClass = windowClass;
        window.title = title;
        window.kind = kind;
        window.onScreen = onScreen;
        window.frame = {0, 0, 400, 300};
        content.windows.push_back(window);
        if (!content.existing) content.existing.emplace();
        (*content.existing)[id] = pid;
    }
};

TEST(WindowCatalog, ListingKeepsApplicationWindowsFrontFirst) {
    testing::TempHome home;
    // The home holds no entries and there is no process lookup, so each window's class serves as
    // its application's identifier and name.
    DesktopAppIdentities identities({(home / "share").string()}, "", {});
    Desktop desktop;
    desktop.add(1, 5, "Panel", "panel", WindowKind::dock);
    desktop.add(2, 6, "beta", "Beta window");
    desktop.add(3, 7, "Alpha", "Alpha window", WindowKind::normal, false);
    desktop.add(4, 99, "Velkora", "our own");
    desktop.add(5, 8, "XScreenSaver", "locker");
    desktop.add(6, 9, "Gamma", "Gamma window");
    // The window stays in the snapshot but loses its place in the existing list, so it must leave
    // the listing while its application stays.
    desktop.content.existing->erase(6);  // gone from the manager's list while it was read, its owner still runs
    auto pass = listWindows(desktop.content, WindowIdentityLedger(), identities, 99, 100);
    const auto& windows = pass.snapshot.windows;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].windowID, 3u);
    EXPECT_EQ(windows[0].availability, WindowAvailability::offscreen);
    EXPECT_EQ(windows[0].bundleID, "Alpha");
    EXPECT_EQ(windows[1].windowID, 2u);
    EXPECT_EQ(windows[1].availability, WindowAvailability::visible);
    const auto& apps = pass.snapshot.apps;
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0], (RunningAppEntry{"Alpha", "Alpha", 7, true}));
    EXPECT_EQ(apps[1], (RunningAppEntry{"beta", "beta", 6, true}));
    EXPECT_EQ(apps[2], (RunningAppEntry{"Gamma", "Gamma", 9, false}));
    // Windows 1 to 5 remain, including those the listing leaves out, such as the dock and the
    // locker.
    EXPECT_EQ(pass.snapshot.existing->size(), 5u);

    // The next pass names the same windows alike; a window that moved to another owner is new.
    desktop.content.windows[1].processID = 16;
    // Takes over the ledger of the first pass. A fresh one would have no record of earlier owners,
    // so generations could not be compared. Window 2 now belongs to process 16 instead of 6.
    auto next = listWindows(desktop.content, pass.ledger, identities, 99, 101);
    EXPECT_EQ(next.snapshot.windows[0].generation, windows[0].generation);
    EXPECT_NE(next.snapshot.windows[1].generation, windows[1].generation);
}

TEST(WindowCatalog, NoManagerListNoWindows) {
    testing::TempHome home;
    DesktopAppIdentities identities({(home / "share").string()}, "", {});
    Desktop desktop;
    desktop.add(2, 6, "beta", "Beta window");
    // With no existing list, no window can be confirmed, so none is listed. The application still
    // appears, marked as having no windows.
    desktop.content.existing.reset();
    auto pass = listWindows(desktop.content, WindowIdentityLedger(), identities, 99, 100);
    EXPECT_TRUE(pass.snapshot.windows.empty());
    EXPECT_FALSE(pass.snapshot.existing);
    ASSERT_EQ(pass.snapshot.apps.size(), 1u);
    EXPECT_FALSE(pass.snapshot.apps[0].hasWindows);
}

}  // namespace
}  // namespace velkora
