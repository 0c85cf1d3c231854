#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FileServiceRig.h"
#include "FileTree.h"
#include "files/FileOpening.h"
#include "support/FolderWatch.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using testing::FileTree;
using testing::FolderWatch;
using json = nlohmann::json;

std::string contentsOf(int fd) {
    std::string bytes(64, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

TEST(FilesOpening, APathOpensBelowItsFolderOnlyWhenNothingOnTheWayLeadsOut) {
    FileTree tree;
    tree.file("root/Docs/a.txt", "a");
    tree.file("outside.txt", "o");
    tree.folder("elsewhere");
    tree.link("root/inner.txt", "Docs/a.txt");
    tree.link("root/inner-folder", "Docs");
    tree.link("root/escape.txt", "../outside.txt");
    tree.link("root/away", "../elsewhere");
    tree.link("root/absolute-inner.txt", tree.path("root/Docs/a.txt"));
    const OwnedFd root(::open(tree.path("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    struct Case {
        std::string relative;
        int flags;
        int error;             // 0 when it opens
        const char* contents;  // what an opened file holds
    };
    const Case cases[] = {
        {"Docs/a.txt", O_RDONLY, 0, "a"},
        {"Docs/../Docs/a.txt", O_RDONLY, 0, "a"},
        {"inner.txt", O_RDONLY, 0, "a"},
        {"inner-folder/a.txt", O_RDONLY, 0, "a"},
        {"", O_RDONLY | O_DIRECTORY, 0, nullptr},
        {".", O_RDONLY | O_DIRECTORY, 0, nullptr},
        {"new.txt", O_WRONLY | O_CREAT | O_EXCL, 0, ""},
        {"inner.txt", O_RDONLY | O_NOFOLLOW, ELOOP, nullptr},
        {"../outside.txt", O_RDONLY, EXDEV, nullptr},
        {"Docs/../../outside.txt", O_RDONLY, EXDEV, nullptr},
        {tree.path("root/Docs/a.txt"), O_RDONLY, EXDEV, nullptr},
        {"escape.txt", O_RDONLY, EXDEV, nullptr},
        {"away/made.txt", O_WRONLY | O_CREAT | O_EXCL, EXDEV, nullptr},
        // A link that names its target from "/" is refused even when that target lies inside.
        {"absolute-inner.txt", O_RDONLY, EXDEV, nullptr},
        {"missing.txt", O_RDONLY, ENOENT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative + " flags " + std::to_string(c.flags));
        errno = 0;
        const OwnedFd opened = openBeneath(root.get(), c.relative, c.flags, 0600);
        if (c.error != 0) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(errno, c.error);
            continue;
        }
        ASSERT_TRUE(opened) << std::strerror(errno);
        EXPECT_TRUE(::fcntl(opened.get(), F_GETFD) & FD_CLOEXEC);
        if (c.contents) EXPECT_EQ(contentsOf(opened.get()), c.contents);
    }
    EXPECT_EQ(std::filesystem::status(tree.path("root/new.txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(tree.path("elsewhere/made.txt")));
}

TEST(FilesOpening, AProcLinkIsNeverFollowed) {
    const OwnedFd self(::open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(self);
    const OwnedFd own(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(own);
    const std::string magicLinks[] = {"cwd", "root", "exe", "fd/" + std::to_string(own.get())};
    for (const auto& magic : magicLinks) {
        SCOPED_TRACE(magic);
        errno = 0;
        EXPECT_FALSE(openBeneath(self.get(), magic, O_RDONLY));
        EXPECT_EQ(errno, ELOOP);
    }
    EXPECT_TRUE(openBeneath(self.get(), "status", O_RDONLY));
}

// The path was checked; then, before it is opened, a process writing in the shared folder puts a link
// to a folder outside in the place of a folder on the way. The opening goes nowhere outside.
TEST(FilesOpening, AFolderSwappedForALinkOutsideAfterTheCheckIsNotOpenedThrough) {
    FileTree tree;
    tree.file("users/alice/Shared/Docs/a.txt", "inside");
    tree.file("users/alice/outside/a.txt", "secret");
    const std::string root = tree.path("users/alice/Shared");
    const auto checked = tree.rules().resolve(root, {"Docs", "a.txt"}, false);
    ASSERT_TRUE(checked);
    FolderWatch outside(tree.path("users/alice/outside"));
    std::filesystem::rename(tree.path("users/alice/Shared/Docs"), tree.path("users/alice/Docs-away"));
    tree.link("users/alice/Shared/Docs", "../outside");
    for (const bool regularOnly : {true, false}) EXPECT_FALSE(openInsideRoot(tree.rules(), *checked, root, false, regularOnly));
    EXPECT_EQ(outside.heard(), 0) << "the file outside was opened";
    // Put back, the same check and opening reach the file.
    std::filesystem::remove(tree.path("users/alice/Shared/Docs"));
    std::filesystem::rename(tree.path("users/alice/Docs-away"), tree.path("users/alice/Shared/Docs"));
    const auto opened = openInsideRoot(tree.rules(), *checked, root, false, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(contentsOf(opened->fd.get()), "inside");
}

// A download of a file is open when the folder holding it is swapped for a link to a folder outside
// with a file of the same name, size and time: the next read fails, the file cannot be opened again by
// its path, and nothing outside the root is opened, read or written.
TEST(FilesOpening, ADownloadWhoseFolderIsSwappedForALinkOutsideFails) {
    FileServiceRig rig;
    const std::string inside = rig.tree.file("users/alice/Shared/Docs/report.txt", "inside");
    const std::string outside = rig.tree.file("users/alice/outside/report.txt", "secret");
    std::filesystem::last_write_time(outside, std::filesystem::last_write_time(inside));
    rig.grant(FileServiceRig::sessionGrant());
    const json download{{"type", "filesRequest"}, {"op", "download"}, {"req", 3}, {"root", FileServiceRig::kShared},
                        {"path", {"Docs", "report.txt"}}};
    const json read{{"type", "filesRequest"}, {"op", "read"}, {"req", 4}, {"o", 0}, {"n", 6}};
    auto opened = rig.answer(download);
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    auto first = read;
    first["x"] = opened["x"];
    EXPECT_EQ(rig.request(first).back()["n"], 6);
    FolderWatch watch(rig.tree.path("users/alice/outside"));
    std::filesystem::rename(rig.tree.path("users/alice/Shared/Docs"), rig.tree.path("users/alice/Docs-away"));
    rig.tree.link("users/alice/Shared/Docs", "../outside");
    EXPECT_EQ(rig.answer(first)["error"], "changed");
    EXPECT_EQ(rig.answer(download)["error"], "notFound");
    EXPECT_EQ(watch.heard(), 0) << "something outside the root was opened, read or written";
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
}

}  // namespace
}  // namespace velkora
