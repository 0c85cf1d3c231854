#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <nlohmann/json.hpp>

#include "FileTree.h"
#include "files/DesktopApps.h"

namespace velkora {
namespace {

using Arguments = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(DesktopApps, ExecLinesSplitByTheirOwnQuotingWithFieldCodesFilledIn) {
    struct Case {
        const char* exec;
        std::optional<Arguments> expected;
    };
    const std::string path = "/srv/My Photos/a \"b\".jpg";
    const Case cases[] = {
        {"viewer %f", Arguments{"viewer", path}},
        {"viewer --new-window %U", Arguments{"viewer", "--new-window", "file:///srv/My%20Photos/a%20%22b%22.jpg"}},
        {"\"/opt/My Viewer/bin/view\" \"--title=\\\"x\\\" \\$HOME\" %F", Arguments{"/opt/My Viewer/bin/view", "--title=\"x\" $HOME", path}},
        {"viewer %i %c %k 100%% %m", Arguments{"viewer", "--icon", "viewer-icon", "Viewer", "/apps/viewer.desktop", "100%", path}},
        {"viewer $(rm -rf ~) ; x", Arguments{"viewer", "$(rm", "-rf", "~)", ";", "x", path}},
        {"viewer \"unclosed %f", std::nullopt},
        {"viewer 'My Title' %f", std::nullopt},
        {"viewer --title=it's %f", std::nullopt},
        {"viewer \"it's\" %f", Arguments{"viewer", "it's", path}},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        DesktopEntry entry;
        entry.exec = c.exec;
        entry.name = "Viewer";
        entry.icon = "viewer-icon";
        entry.file = "/apps/viewer.desktop";
        EXPECT_EQ(launchArguments(entry, path), c.expected);
    }
}

// A desktop session of its own for GIO: alice's home with her data and config folders, the system's data
// and config folders outside it, the programs the entries start (empty scripts on a PATH of their own)
// and the rules a device meets there. GIO reads the XDG folders the first time it is asked and keeps them
// for the life of the process, so each test that reads entries runs in a process of its own (ctest runs
// every test of this binary so) and sets the environment before anything asks.
class DesktopSession {
public:
    explicit DesktopSession(std::vector<std::string> moreDataDirs = {}, std::map<std::string, std::string> environment = {}) {
        static bool taken = false;
        EXPECT_FALSE(std::exchange(taken, true)) << "GIO keeps the folders it read first: run each test in a process of its own";
        // The system's MIME database, which tells the items' types to Qt and GIO alike, and none of its
        // applications.
        tree.link("system/share/mime", "/usr/share/mime");
        std::string dataDirs = tree.folder("system/share");
        for (const auto& more : moreDataDirs) dataDirs += ":" + tree.folder(more);
        environment.merge(std::map<std::string, std::string>{
            {"XDG_DATA_HOME", tree.folder("users/alice/.local/share")},
            {"XDG_CONFIG_HOME", tree.folder("users/alice/.config")},
            {"XDG_DATA_DIRS", dataDirs},
            {"XDG_CONFIG_DIRS", tree.folder("system/xdg")},
            {"PATH", tree.folder("bin")},
        });
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        tree.keepLaunchPlaces("users/alice/.local/share", "users/alice/.config", {"system/share"});
    }
    // An application entry at `where` (a data folder relative to the top) whose program is installed.
    void app(const std::string& where, const std::string& id, const std::string& body, const std::string& program) {
        tree.file(where + "/applications/" + id, "[Desktop Entry]\nType=Application\n" + body);
        if (program.empty()) return;
        const std::string file = tree.file("bin/" + program, "#!/bin/sh\n");
        fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
    }
    // The type index of a data folder's applications, as the system's desktop database tool writes it.
    void typeIndex(const std::string& where, const std::string& lines) {
        tree.file(where + "/applications/mimeinfo.cache", "[MIME Cache]\n" + lines);
    }
    DesktopApps apps() {
        return DesktopApps(tree.rules(), [this](const Arguments& arguments) {
            launched.push_back(arguments);
            return true;
        });
    }
    testing::FileTree tree;
    std::vector<Arguments> launched;
};

TEST(DesktopApps, TheDefaultComesFromTheUsersListAndNoTerminalOrInterpreterIsOffered) {
    DesktopSession desktop;
    const std::string mine = "users/alice/.local/share", system = "system/share";
    desktop.app(system, "org.example.Reader.desktop", "Name=Reader\nExec=reader %f\nMimeType=text/plain;\n", "reader");
    desktop.app(system, "org.example.Editor.desktop", "Name=Editor\nExec=editor %F\nMimeType=text/plain;\n", "editor");
    desktop.app(mine, "org.example.Editor.desktop", "Name=My Editor\nExec=editor --mine %F\nMimeType=text/plain;\n", "editor");
    desktop.app(system, "vim.desktop", "Name=Vim\nExec=vim %F\nTerminal=true\nMimeType=text/plain;\n", "vim");
    desktop.app(system, "runner.desktop", "Name=Runner\nExec=python3 %f\nMimeType=text/plain;\n", "python3");
    desktop.app(system, "gone.desktop", "Name=Gone\nExec=gone %f\nMimeType=text/plain;\n", "gone");
    desktop.app(mine, "gone.desktop", "Name=Gone\nHidden=true\n", "");
    desktop.app(system, "kde/viewer.desktop", "Name=Kde Viewer\nExec=kviewer %u\nMimeType=text/plain;\n", "kviewer");
    desktop.typeIndex(system, "text/plain=org.example.Reader.desktop;org.example.Editor.desktop;vim.desktop;runner.desktop;"
                              "gone.desktop;kde-viewer.desktop;\n");
    desktop.tree.file("users/alice/.config/mimeapps.list",
                      "[Default Applications]\ntext/plain=missing.desktop;org.example.Editor.desktop;\n"
                      "[Removed Associations]\ntext/plain=org.example.Reader.desktop;\n");
    const std::string note = desktop.tree.file("users/alice/note.txt", "words");

    const auto apps = desktop.apps().appsFor(note);
    EXPECT_EQ(apps, nlohmann::ordered_json::parse(R"([
        {"bundle": "org.example.Editor.desktop", "name": "My Editor", "default": true},
        {"bundle": "kde-viewer.desktop", "name": "Kde Viewer", "default": false}])"));

    auto launcher = desktop.apps();
    EXPECT_TRUE(launcher.open(note, std::nullopt));
    EXPECT_TRUE(launcher.open(note, "kde-viewer.desktop"));
    EXPECT_FALSE(launcher.open(note, "vim.desktop"));
    EXPECT_FALSE(launcher.open(note, "runner.desktop"));
    EXPECT_FALSE(launcher.open(note, "gone.desktop"));
    EXPECT_FALSE(launcher.open(note, "not-installed.desktop"));
    EXPECT_EQ(desktop.launched, (std::vector<Arguments>{{"editor", "--mine", note}, {"kviewer", "file://" + note}}));
}

// What the desktop's own rules and the program's refusals make of the entries that say they open a text
// file, on a GNOME session in German whose system default for text comes from GNOME's own list.
TEST(DesktopApps, OpenWithFollowsTheDesktopsListsAndLanguageAndLeavesOutWhatIsRefused) {
    const std::string volume = "volumes/usb/share";
    DesktopSession desktop({volume}, {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"LANGUAGE", "de"}, {"LC_ALL", "de_DE.UTF-8"}});
    const std::string mine = "users/alice/.local/share", system = "system/share";
    const struct {
        std::string where;
        const char* id;
        const char* body;
        const char* program;
        bool offered;
    } entries[] = {
        {system, "aaa.desktop", "Name=Aaa\nExec=aaa %f\n", "aaa", true},
        {system, "org.example.Editor.desktop", "Name=Editor\nName[de]=Bearbeiter\nExec=editor %F\n", "editor", true},
        {system, "absent.desktop", "Name=Absent\nTryExec=/nonexistent/absent\nExec=absent %f\n", "absent", false},
        {system, "unclosed.desktop", "Name=Unclosed\nExec=unclosed \"--title=a %f\n", "unclosed", false},
        {system, "shellquoted.desktop", "Name=Shell Quoted\nExec=quoted 'My Title' %f\n", "quoted", false},
        {system, "console.desktop", "Name=Console\nExec=console %f\nCategories=System;TerminalEmulator;\n", "console", false},
        {system, "perlview.desktop", "Name=Perl View\nExec=perl -e 1 %f\n", "perl", false},
        {mine, "mine.desktop", "Name=Mine\nExec=mine %f\n", "mine", true},
        {volume, "planted.desktop", "Name=Planted\nExec=planted %f\n", "planted", false},
    };
    std::map<std::string, std::string> index;
    for (const auto& e : entries) {
        desktop.app(e.where, e.id, std::string(e.body) + "MimeType=text/plain;\n", e.program);
        index[e.where] += std::string(e.id) + ";";
    }
    for (const auto& [where, ids] : index) desktop.typeIndex(where, "text/plain=" + ids + "\n");
    desktop.tree.file(system + "/applications/gnome-mimeapps.list", "[Default Applications]\ntext/plain=org.example.Editor.desktop;\n");
    const std::string note = desktop.tree.file("users/alice/note.txt", "words");

    EXPECT_EQ(desktop.apps().appsFor(note), nlohmann::ordered_json::parse(R"([
        {"bundle": "org.example.Editor.desktop", "name": "Bearbeiter", "default": true},
        {"bundle": "mine.desktop", "name": "Mine", "default": false},
        {"bundle": "aaa.desktop", "name": "Aaa", "default": false}])"));
    auto launcher = desktop.apps();
    for (const auto& e : entries) EXPECT_EQ(launcher.open(note, e.id), e.offered) << e.id;
    EXPECT_EQ(desktop.launched, (std::vector<Arguments>{{"aaa", note}, {"editor", note}, {"mine", note}}));
    // A device may write on the volume (it is a folder the owner can share), not in alice's application folder.
    EXPECT_TRUE(desktop.tree.rules().isShareableRoot(desktop.tree.path(volume + "/applications")));
    EXPECT_TRUE(desktop.tree.rules().touchesLaunchPlace(desktop.tree.path(mine + "/applications/mine.desktop")));
}

TEST(DesktopApps, NothingThatRunsCodeIsOpened) {
    DesktopSession desktop;
    desktop.app("system/share", "any.desktop", "Name=Any\nExec=anyviewer %f\nMimeType=application/octet-stream;text/plain;"
                                               "application/x-shellscript;application/x-desktop;inode/directory;\n", "anyviewer");
    desktop.typeIndex("system/share", "text/plain=any.desktop;\n");
    const std::string script = desktop.tree.file("share/setup.sh", "#!/bin/sh\necho hi\n");
    const std::string entry = desktop.tree.file("share/launch.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
    const std::string marked = desktop.tree.file("share/data.bin", "plain");
    fs::permissions(marked, fs::perms::owner_exec, fs::perm_options::add);
    const std::string program = desktop.tree.file("share/prog", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
    const std::string plain = desktop.tree.file("share/readme.txt", "read me");
    const std::string folder = desktop.tree.folder("share/folder");
    auto apps = desktop.apps();
    for (const auto& path : {script, entry, marked, program}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(apps.open(path, std::nullopt));
        EXPECT_FALSE(apps.open(path, "any.desktop"));
    }
    EXPECT_TRUE(apps.open(plain, std::nullopt));
    EXPECT_TRUE(apps.open(folder, "any.desktop"));
    EXPECT_EQ(desktop.launched, (std::vector<Arguments>{{"anyviewer", plain}, {"anyviewer", folder}}));
}

}  // namespace
}  // namespace velkora
