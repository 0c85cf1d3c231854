#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

class DesktopFolders {
public:
    DesktopFolders() {
        folders.config = {tree.folder("config")};
        folders.data = {tree.folder("data-home"), tree.folder("data-system")};
    }
    void app(const std::string& where, const std::string& id, const std::string& body) {
        tree.file(where + "/applications/" + id, "[Desktop Entry]\nType=Application\n" + body);
    }
    DesktopApps apps() {
        return DesktopApps(folders, [this](const Arguments& arguments) {
            launched.push_back(arguments);
            return true;
        });
    }
    testing::FileTree tree;
    DesktopApps::Folders folders;
    std::vector<Arguments> launched;
};

TEST(DesktopApps, TheDefaultComesFromTheUsersListAndNoTerminalOrInterpreterIsOffered) {
    DesktopFolders desktop;
    desktop.app("data-system", "org.example.Reader.desktop", "Name=Reader\nExec=reader %f\nMimeType=text/plain;\n");
    desktop.app("data-system", "org.example.Editor.desktop", "Name=Editor\nExec=editor %F\nMimeType=text/plain;\n");
    desktop.app("data-home", "org.example.Editor.desktop", "Name=My Editor\nExec=editor --mine %F\nMimeType=text/plain;\n");
    desktop.app("data-system", "vim.desktop", "Name=Vim\nExec=vim %F\nTerminal=true\nMimeType=text/plain;\n");
    desktop.app("data-system", "runner.desktop", "Name=Runner\nExec=python3 %f\nMimeType=text/plain;\n");
    desktop.app("data-system", "gone.desktop", "Name=Gone\nExec=gone %f\nMimeType=text/plain;\n");
    desktop.app("data-home", "gone.desktop", "Name=Gone\nHidden=true\n");
    desktop.app("data-system", "kde/viewer.desktop", "Name=Kde Viewer\nExec=kviewer %u\nMimeType=text/plain;\n");
    desktop.tree.file("config/mimeapps.list",
                      "[Default Applications]\ntext/plain=missing.desktop;org.example.Editor.desktop;\n"
                      "[Removed Associations]\ntext/plain=org.example.Reader.desktop;\n");
    const std::string note = desktop.tree.file("share/note.txt", "words");

    const auto apps = desktop.apps().appsFor(note);
    EXPECT_EQ(apps, nlohmann::ordered_json::parse(R"([
        {"bundle": "org.example.Editor.desktop", "name": "My Editor", "default": true},
        {"bundle": "kde-viewer.desktop", "name": "Kde Viewer", "default": false}])"));

    auto launcher = desktop.apps();
    EXPECT_TRUE(launcher.open(note, std::nullopt));
    EXPECT_TRUE(launcher.open(note, "kde-viewer.desktop"));
    EXPECT_FALSE(launcher.open(note, "vim.desktop"));
    EXPECT_FALSE(launcher.open(note, "runner.desktop"));
    EXPECT_FALSE(launcher.open(note, "not-installed.desktop"));
    EXPECT_EQ(desktop.launched, (std::vector<Arguments>{{"editor", "--mine", note}, {"kviewer", "file://" + note}}));
}

TEST(DesktopApps, NothingThatRunsCodeIsOpened) {
    DesktopFolders desktop;
    desktop.app("data-system", "any.desktop", "Name=Any\nExec=anyviewer %f\nMimeType=application/octet-stream;text/plain;"
                                              "application/x-shellscript;application/x-desktop;inode/directory;\n");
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
