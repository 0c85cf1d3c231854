/*
 * Checks how the folders offered for remote access are found, filtered and kept. Two parsers are
 * fed fixed text, one for the XDG folder file and one for the mount table; the host reader then
 * combines both from a temporary home and the running system. Their results feed the list of all
 * accessible roots, which applies the access rules and a limit of 32. The last test saves chosen
 * roots and loads them again under the same rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "files/RemoteFileRoots.h"
#include "foundation/MountInfo.h"
#include "FileTree.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using testing::FileTree;

TEST(UserFolders, TheXdgFileNamesTheStandardFoldersAndTheUsualOnesFillIn) {
    // Covers a comment line, a folder under $HOME, an absolute path, the home itself and a value
    // without quotes. The unquoted one is ignored, so pictures falls back to its usual place, as
    // do documents and downloads, which the text does not name.
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_VIDEOS_DIR=\"/data/Filme\"\n"
        "XDG_MUSIC_DIR=\"$HOME/\"\n"
        "XDG_PICTURES_DIR=relative/not/quoted\n";
    const auto folders = parseUserFolders(text, "/home/alice");
    const std::map<std::string, std::string> expected{
        {"desktop", "/home/alice/Schreibtisch"}, {"documents", "/home/alice/Documents"},
        {"downloads", "/home/alice/Downloads"},  {"pictures", "/home/alice/Pictures"},
        {"movies", "/data/Filme"},
    };
    EXPECT_EQ(folders, expected);  // music set to the home itself is left out
}

TEST(MountPoints, AreReadFromMountinfoWithTheirEscapesUndone) {
    // The mount point is the fifth field. The table writes a space as octal \040, which must be
    // turned back or the path would not exist on disk. /proc is kept here, since sorting out what
    // counts as a volume is left to the later step.
    const std::string text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "96 29 8:17 / /media/alice/MY\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
        "97 29 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n";
    EXPECT_EQ(parseMountPoints(text), (std::vector<std::string>{"/proc", "/media/alice/MY STICK", "/mnt/backup"}));
}

TEST(HostPlaces, TheUserFoldersAreReadFromTheProgramsConfigFolder) {
    testing::TempHome home;
    std::filesystem::create_directories(home.folders().configHome);
    // The unnamed stream is closed at the end of the statement, so the text is on disk before it
    // is read.
    std::ofstream(home.folders().configHome / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    const std::string homePath = home.folders().home.string();
    const auto places = HostPlaces::read(homePath);
    EXPECT_EQ(places.userFolders.at("documents"), homePath + "/Dokumente");
    EXPECT_EQ(places.userFolders.at("movies"), homePath + "/Videos");
    // The mount points come from the real system, so the test relies on nothing but the root
    // mount.
    EXPECT_NE(std::find(places.mountPoints.begin(), places.mountPoints.end(), "/"), places.mountPoints.end());
}

TEST(AllAccessibleRoots, HomeThenExistingStandardFoldersThenVolumesUpToThirtyTwo) {
    FileTree tree;
    tree.folder("users/alice/Documents");
    tree.folder("users/alice/Videos");
    HostPlaces places;
    places.userFolders = {{"documents", tree.home() + "/Documents"},
                          {"desktop", tree.home() + "/Desktop"},  // does not exist
                          {"movies", tree.home() + "/Videos"}};
    // The next three must all be left out: a mount outside the volumes folder, a hidden name, and
    // a folder two levels down instead of directly inside.
    places.mountPoints.push_back("/proc");
    places.mountPoints.push_back(tree.folder("volumes/.hidden"));
    places.mountPoints.push_back(tree.folder("volumes/deeper/not-a-volume"));
    for (int i = 0; i < 40; ++i) places.mountPoints.push_back(tree.folder("volumes/disk" + std::to_string(i)));
    const auto roots = allAccessibleRoots(tree.rules(), places);
    ASSERT_EQ(roots.size(), 32u);
    EXPECT_EQ(roots[0], (RemoteFileRoot{"home", tree.home()}));
    EXPECT_EQ(roots[1], (RemoteFileRoot{"documents", tree.home() + "/Documents"}));
    EXPECT_EQ(roots[2], (RemoteFileRoot{"movies", tree.home() + "/Videos"}));
    EXPECT_EQ(roots[3], (RemoteFileRoot{"vol:disk0", tree.path("volumes/disk0")}));
    // Home and the two existing folders take three of the 32 places, leaving 29 for disk0 to
    // disk28. They follow the order of the mount list; sorting by name would put disk10 before
    // disk2.
    EXPECT_EQ(roots.back().id, "vol:disk28");
}

TEST(SharedRoots, SavedRootsComeBackWhileTheyMayStillBeShared) {
    FileTree tree;
    testing::MemoryDefaults defaults;
    // The hidden folder under home and the other user's folder are lost on the round trip. The two
    // that remain keep their ids and their order.
    const std::vector<RemoteFileRoot> saved{{"A1", tree.folder("users/alice/Projects")},
                                            {"B2", tree.folder("users/alice/.config/app")},
                                            {"C3", tree.folder("users/bob/private")},
                                            {"D4", tree.folder("volumes/stick")}};
    saveRemoteFileRoots(defaults, saved);
    EXPECT_EQ(loadRemoteFileRoots(defaults, tree.rules()), (std::vector<RemoteFileRoot>{saved[0], saved[3]}));

    // Replaces the saved list with an entry that has no path. It is skipped, and loading gives an
    // empty list instead of failing.
    defaults.set("remoteFilesRoots", nlohmann::json::parse(R"([{"id":"A1"}])"));
    EXPECT_TRUE(loadRemoteFileRoots(defaults, tree.rules()).empty());
}

}  // namespace
}  // namespace velkora
