#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "FileTree.h"
#include "files/FileOpening.h"
#include "files/HomeTrash.h"
#include "support/FolderWatch.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The item at `path` to the trash under `data`, taken by its name in its opened folder; true when it went.
bool trashItem(const std::string& path, const std::string& data) {
    const OwnedFd folder(::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder && moveToTrash(folder.get(), fs::path(path).filename().string(), path, data).error == 0;
}

TEST(HomeTrash, AnItemKeepsItsContentsAndWhereItCameFromUnderAFreeName) {
    testing::FileTree tree;
    const std::string data = tree.folder("data");
    const auto first = tree.file("users/alice/My Notes.txt", "first");
    ASSERT_TRUE(trashItem(first, data));
    const auto second = tree.file("users/alice/My Notes.txt", "second");
    ASSERT_TRUE(trashItem(second, data));

    EXPECT_FALSE(fs::exists(first));
    const fs::path trash = fs::path(data) / "Trash";
    EXPECT_EQ(fileText(trash / "files/My Notes.txt"), "first");
    EXPECT_EQ(fileText(trash / "files/My Notes.txt.2"), "second");
    const std::string record = fileText(trash / "info/My Notes.txt.2.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + tree.path("users/alice/My%20Notes.txt") + "\nDeletionDate="))
        << record;
}

TEST(HomeTrash, AnItemThatCannotMoveStaysAndLeavesNoRecord) {
    testing::FileTree tree;
    const std::string data = tree.folder("data");
    EXPECT_FALSE(trashItem(tree.path("users/alice/missing.txt"), data));
    const fs::path records = fs::path(data) / "Trash/info";
    EXPECT_TRUE(!fs::exists(records) || fs::is_empty(records));
}

// A volume of its own for a test: a tmpfs mounted on `folder` while it lives. Mounting needs root; the
// test fails without it.
class MountedVolume {
public:
    explicit MountedVolume(const std::string& folder) : folder_(folder) {
        mounted_ = ::mount("velkora-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0;
        EXPECT_TRUE(mounted_) << "mounting a tmpfs on " << folder << ": " << std::strerror(errno);
    }
    ~MountedVolume() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// An item on another volume than the data folder goes to "$top/.Trash/UID" when "$top/.Trash" is a real
// folder with the sticky bit (the folder for this user made when missing), otherwise to "$top/.Trash-UID".
TEST(HomeTrash, AnItemOnAnotherVolumeGoesToTheVolumesSharedTrashOnlyWhenItIsStickyAndNoLink) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        std::function<void(const fs::path& top)> prepare;
        std::string trash;  // below the top
    };
    const Case cases[] = {
        {"no shared trash", [](const fs::path&) {}, ".Trash-" + uid},
        {"a sticky shared trash", [](const fs::path& top) { fs::create_directory(top / ".Trash"); fs::permissions(top / ".Trash", fs::perms(01777)); },
         ".Trash/" + uid},
        {"a sticky shared trash holding this user's folder",
         [&](const fs::path& top) {
             fs::create_directories(top / ".Trash" / uid / "files");
             fs::permissions(top / ".Trash", fs::perms(01777));
         },
         ".Trash/" + uid},
        {"a shared trash without the sticky bit",
         [](const fs::path& top) { fs::create_directory(top / ".Trash"); fs::permissions(top / ".Trash", fs::perms(0777)); },
         ".Trash-" + uid},
        {"a link to a sticky folder",
         [](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             fs::permissions(top / "elsewhere", fs::perms(01777));
             fs::create_directory_symlink("elsewhere", top / ".Trash");
         },
         ".Trash-" + uid},
        {"this user's folder a link",
         [&](const fs::path& top) {
             fs::create_directories(top / ".Trash");
             fs::create_directory(top / "mine");
             fs::permissions(top / ".Trash", fs::perms(01777));
             fs::create_directory_symlink("../mine", top / ".Trash" / uid);
         },
         ".Trash-" + uid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FileTree tree;
        const std::string data = tree.folder("users/alice/data");
        const fs::path top = tree.folder("volumes/stick");
        MountedVolume volume(top.string());
        ASSERT_TRUE(volume.mounted());
        c.prepare(top);
        fs::create_directories(top / "Docs");
        std::ofstream(top / "Docs" / "a.txt") << "on the stick";
        const OwnedFd docs(::open((top / "Docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(docs);
        const auto outcome = moveToTrash(docs.get(), "a.txt", (top / "Docs" / "a.txt").string(), data);
        ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
        EXPECT_EQ(outcome.trashedPath, (top / c.trash / "files" / "a.txt").string());
        EXPECT_EQ(fileText(top / c.trash / "files" / "a.txt"), "on the stick");
        EXPECT_TRUE(fileText(top / c.trash / "info" / "a.txt.trashinfo").starts_with("[Trash Info]\nPath=" + (top / "Docs/a.txt").string()));
        EXPECT_FALSE(fs::exists(top / "Docs" / "a.txt"));
        EXPECT_FALSE(fs::exists(fs::path(data) / "Trash/files/a.txt")) << "the data folder's trash is on another volume";
        for (const char* untouched : {"elsewhere", "mine"})
            if (fs::exists(top / untouched)) {
                EXPECT_TRUE(fs::is_empty(top / untouched)) << untouched;
            }
    }
}

// The item's folder on another volume is open when a process writing there swaps the folder holding it
// for a link to a folder on the data folder's volume with a folder of the same name: the trash is still
// found upwards from the opened folder, at the top of the item's volume, and the folder outside is not
// touched.
TEST(HomeTrash, TheTrashOfAnotherVolumeIsFoundFromTheOpenedFolder) {
    testing::FileTree tree;
    const std::string data = tree.folder("users/alice/data"), outside = tree.folder("users/alice/outside/Docs");
    std::ofstream(outside + "/a.txt") << "outside";
    const fs::path top = tree.folder("volumes/stick");
    MountedVolume volume(top.string());
    ASSERT_TRUE(volume.mounted());
    fs::create_directories(top / "Sub" / "Docs");
    std::ofstream(top / "Sub" / "Docs" / "a.txt") << "on the stick";
    const OwnedFd docs(::open((top / "Sub" / "Docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(docs);
    fs::rename(top / "Sub", top / "Sub-away");
    fs::create_directory_symlink(fs::path(outside).parent_path(), top / "Sub");
    testing::FolderWatch watch(outside), above(fs::path(outside).parent_path().string());
    const auto outcome = moveToTrash(docs.get(), "a.txt", (top / "Sub" / "Docs" / "a.txt").string(), data);
    ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
    EXPECT_EQ(watch.heard() + above.heard(), 0) << "the folder outside was opened, read or written";
    const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(outcome.trashedPath, (trash / "files" / "a.txt").string());
    EXPECT_EQ(fileText(trash / "files" / "a.txt"), "on the stick");
    EXPECT_EQ(fileText(fs::path(outside) / "a.txt"), "outside");
}

}  // namespace
}  // namespace velkora
