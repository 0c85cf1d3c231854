#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "FileServiceRig.h"
#include "FileTree.h"
#include "files/FileArchives.h"
#include "files/FileCopying.h"
#include "files/FileListing.h"
#include "files/FileOpening.h"
#include "files/HomeTrash.h"
#include "support/FolderWatch.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using testing::FileTree;
using testing::FolderWatch;
using json = nlohmann::json;
using Names = std::vector<std::string>;

std::string contentsOf(int fd) {
    std::string bytes(64, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

// What a process writing in the shared folder does: "users/alice/Shared/Docs" moved aside to
// "users/alice/Docs-away" and a link to "../outside" put in its place.
void swapDocsForLinkOutside(const FileTree& tree) {
    std::filesystem::rename(tree.path("users/alice/Shared/Docs"), tree.path("users/alice/Docs-away"));
    tree.link("users/alice/Shared/Docs", "../outside");
}

// "users/alice/Shared/Docs/<item>" holding "inside" and "users/alice/outside/<item>" holding "secret",
// with the path `components` below the shared folder checked by the rules.
struct Checked {
    Checked(const std::string& item, const std::vector<std::string>& components) {
        tree.file("users/alice/Shared/Docs/" + item, "inside");
        tree.file("users/alice/outside/" + item, "secret");
        path = tree.rules().resolve(root, components, false);
    }
    FileTree tree;
    std::string root = tree.path("users/alice/Shared");
    std::optional<std::string> path;
};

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
// to a folder outside in the place of a folder on the way. No opening goes outside: not of the file as
// a download, preview or thumbnail opens it, nor of its folder as a listing, an upload, a new folder or
// a rename opens it.
TEST(FilesOpening, AFolderSwappedForALinkOutsideAfterTheCheckIsNotOpenedThrough) {
    Checked scene("Inner/a.txt", {"Docs", "Inner", "a.txt"});
    const auto& [tree, root, checked] = scene;
    const auto folder = tree.rules().resolve(root, {"Docs", "Inner"}, false);
    ASSERT_TRUE(checked && folder);
    struct Case {
        const std::string& path;
        bool regularOnly;
        int flags;
    };
    const Case cases[] = {{*checked, true, O_RDONLY | O_NONBLOCK | O_NOCTTY},
                          {*checked, false, O_RDONLY | O_NONBLOCK | O_NOCTTY},
                          {*folder, false, O_RDONLY | O_DIRECTORY}};
    FolderWatch outside(tree.path("users/alice/outside/Inner"));
    swapDocsForLinkOutside(tree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        EXPECT_FALSE(openInsideRoot(tree.rules(), c.path, root, false, c.regularOnly, c.flags));
        EXPECT_EQ(outside.heard(), 0) << "the folder outside or its file was opened";
    }
    // Put back, the same check and opening reach the file.
    std::filesystem::remove(tree.path("users/alice/Shared/Docs"));
    std::filesystem::rename(tree.path("users/alice/Docs-away"), tree.path("users/alice/Shared/Docs"));
    for (const auto& c : cases) EXPECT_TRUE(openInsideRoot(tree.rules(), c.path, root, false, c.regularOnly, c.flags));
    const auto opened = openInsideRoot(tree.rules(), *checked, root, false, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(contentsOf(opened->fd.get()), "inside");
}

// A search walks a folder that was checked; a folder on the way is swapped for a link to a folder
// outside before the walk opens it: nothing outside is opened, and nothing found.
TEST(FilesOpening, ASearchWalksNoFolderSwappedForALinkOutside) {
    Checked scene("Inner/plan.txt", {"Docs", "Inner"});
    const auto& [tree, root, folder] = scene;
    ASSERT_TRUE(folder);
    const SearchWalk walk{*folder, root, "plan", false, nullptr};
    EXPECT_EQ(walkSearch(tree.rules(), walk).paths, std::vector<std::string>{*folder + "/plan.txt"});
    FolderWatch outside(tree.path("users/alice/outside/Inner"));
    swapDocsForLinkOutside(tree);
    EXPECT_EQ(walkSearch(tree.rules(), walk).paths, std::vector<std::string>{});
    EXPECT_EQ(outside.heard(), 0) << "the folder outside was opened";
}

// A listed folder is open when it is swapped for a link to a folder outside holding an item of the same
// name: the item's details are those of the item in the opened folder, not of the one outside.
TEST(FilesOpening, AListedItemIsDescribedFromItsOpenedFolder) {
    FileTree tree;
    tree.file("users/alice/Shared/Docs/plan.txt", "inside");
    tree.file("users/alice/outside/plan.txt", "a longer secret");
    const std::string folder = tree.path("users/alice/Shared/Docs");
    const OwnedFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened);
    swapDocsForLinkOutside(tree);
    const auto entry = fileEntry(tree.rules(), opened.get(), folder, "plan.txt", false);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["size"], 6) << entry->dump();
}

// The item to trash is taken by its name in its folder, opened below the root before a process writing
// in the shared folder swaps that folder for a link to a folder outside: the file outside stays.
TEST(FilesOpening, TheTrashTakesTheItemFromItsOpenedFolder) {
    Checked scene("a.txt", {"Docs", "a.txt"});
    const auto& [tree, root, checked] = scene;
    ASSERT_TRUE(checked);
    const auto folder = openInsideRoot(tree.rules(), tree.path("users/alice/Shared/Docs"), root, false, false,
                                       O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder);
    swapDocsForLinkOutside(tree);
    const auto outcome = moveToTrash(folder->fd.get(), "a.txt", *checked, tree.path("users/alice/data"));
    ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
    std::ifstream trashed(outcome.trashedPath), kept(tree.path("users/alice/outside/a.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(trashed), {}), "inside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
    EXPECT_FALSE(std::filesystem::exists(tree.path("users/alice/Docs-away/a.txt")));
}

// The path of a zip archive holding "packed.txt", made once.
const std::string& writtenZip() {
    static testing::FileTree packing;
    static const std::string path = [] {
        packing.file("packed.txt", "packed");
        EXPECT_TRUE(packZip(packing.path(""), "pack.zip", {"packed.txt"}, {}));
        return packing.path("pack.zip");
    }();
    return path;
}

std::string textOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy, move, archive, unpacking or put-back has opened its folders below the root when a process
// writing in the shared folder swaps "Docs" for a link to a folder outside: the change happens in the
// opened folders (now "Docs-away"), and nothing outside the root is opened, read or written. "Docs" holds
// "a.txt" ("inside"), "pack.zip" (holding "packed.txt") and "Into/"; the folder outside holds the same
// names with other contents.
TEST(FilesOpening, ChangesInFoldersOpenedBeforeASwapForALinkOutsideStayInside) {
    struct Case {
        const char* what;
        // Runs the change with "Docs" and "Docs/Into" opened; true when it went through.
        std::function<bool(int docs, int into, const FileTree& tree)> change;
        // Relative to "users/alice/Docs-away", with their contents ("": not looked at).
        std::map<std::string, std::string> madeInside;
        Names goneInside;
    };
    const Case cases[] = {
        {"a copy out of the folder", [](int docs, int into, const FileTree&) { return copyItem(docs, "a.txt", into, "a.txt") == 0; },
         {{"Into/a.txt", "inside"}}, {}},
        {"a copy into the folder", [](int docs, int, const FileTree&) { return copyItem(docs, "a.txt", docs, "b.txt") == 0; },
         {{"b.txt", "inside"}}, {}},
        {"a move", [](int docs, int into, const FileTree&) { return moveItem(docs, "a.txt", into, "moved.txt") == 0; },
         {{"Into/moved.txt", "inside"}}, {"a.txt"}},
        {"a zip", [](int docs, int, const FileTree&) { return packZip(docs, "made.zip", {"a.txt"}, {}); }, {{"made.zip", ""}}, {}},
        {"an unzip", [](int docs, int into, const FileTree&) {
             const OwnedFd archive(::openat(docs, "pack.zip", O_RDONLY | O_CLOEXEC));
             Unpacked unpacked;
             return unpackArchive(archive.get(), into, "Into", {}, unpacked);
         },
         {{"Into/packed.txt", "packed"}}, {}},
        {"a put-back", [](int docs, int, const FileTree& tree) {
             const std::string trashed = tree.file("users/alice/data/Trash/files/back.txt", "back");
             return restoreFromTrash(trashed, docs, "back.txt") == 0;
         },
         {{"back.txt", "back"}}, {"../data/Trash/files/back.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Checked scene("a.txt", {"Docs", "a.txt"});
        const auto& tree = scene.tree;
        tree.folder("users/alice/Shared/Docs/Into");
        tree.folder("users/alice/outside/Into");
        std::filesystem::copy_file(writtenZip(), tree.path("users/alice/Shared/Docs/pack.zip"));
        std::filesystem::copy_file(writtenZip(), tree.path("users/alice/outside/pack.zip"));
        auto docs = openInsideRoot(tree.rules(), tree.path("users/alice/Shared/Docs"), scene.root, false, false,
                                   O_RDONLY | O_DIRECTORY);
        auto into = openInsideRoot(tree.rules(), tree.path("users/alice/Shared/Docs/Into"), scene.root, false, false,
                                   O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(docs && into);
        FolderWatch outside(tree.path("users/alice/outside")), outsideInto(tree.path("users/alice/outside/Into"));
        swapDocsForLinkOutside(tree);
        EXPECT_TRUE(c.change(docs->fd.get(), into->fd.get(), tree));
        for (const auto& [made, contents] : c.madeInside) {
            const std::string path = tree.path("users/alice/Docs-away/" + made);
            EXPECT_TRUE(std::filesystem::exists(path)) << made;
            if (!contents.empty()) {
                EXPECT_EQ(textOf(path), contents) << made;
            }
        }
        for (const auto& gone : c.goneInside) EXPECT_FALSE(std::filesystem::exists(tree.path("users/alice/Docs-away/" + gone))) << gone;
        EXPECT_EQ(outside.heard() + outsideInto.heard(), 0) << "something outside the root was opened, read or written";
        EXPECT_EQ(textOf(tree.path("users/alice/outside/a.txt")), "secret");
    }
}

// A device asks for a change in "Docs"; its path is checked when the request comes, and a process
// writing in the shared folder swaps "Docs" for a link to a folder outside holding the same names before
// the job that makes the change runs. Whatever each answers, nothing outside the root is opened, read or
// written.
TEST(FilesOpening, AJobRunAfterItsFolderWasSwappedForALinkOutsideChangesNothingOutside) {
    struct Case {
        const char* op;
        json more;
    };
    const Case cases[] = {
        {"copy", {{"path", {"Docs", "a.txt"}}, {"toRoot", FileServiceRig::kShared}, {"toPath", {"Dest"}}}},
        {"copy", {{"path", {"Dest", "d.txt"}}, {"toRoot", FileServiceRig::kShared}, {"toPath", {"Docs"}}}},
        {"move", {{"path", {"Docs", "a.txt"}}, {"toRoot", FileServiceRig::kShared}, {"toPath", {"Dest"}}}},
        {"move", {{"path", {"Dest", "d.txt"}}, {"toRoot", FileServiceRig::kShared}, {"toPath", {"Docs"}}, {"conflict", "replace"}}},
        {"duplicate", {{"path", {"Docs", "a.txt"}}}},
        {"zip", {{"path", {"Docs"}}, {"names", {"a.txt"}}}},
        {"unzip", {{"path", {"Docs", "pack.zip"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.more.dump());
        FileServiceRig rig;
        rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse, FilesCapability::modify, FilesCapability::remove}));
        for (const char* folder : {"users/alice/Shared/Docs", "users/alice/outside"}) {
            rig.tree.file(std::string(folder) + "/a.txt", folder);
            rig.tree.file(std::string(folder) + "/d.txt", folder);
            std::filesystem::copy_file(writtenZip(), rig.tree.path(std::string(folder) + "/pack.zip"));
        }
        rig.tree.file("users/alice/Shared/Dest/d.txt", "dest");
        json request{{"type", "filesRequest"}, {"op", c.op}, {"req", 5}, {"root", FileServiceRig::kShared}};
        request.update(c.more);
        const size_t before = rig.sent.size();
        rig.service->handleRequest(request, false);
        FolderWatch outside(rig.tree.path("users/alice/outside"));
        swapDocsForLinkOutside(rig.tree);
        rig.settle();
        EXPECT_EQ(rig.sent.size(), before + 1);
        EXPECT_EQ(outside.heard(), 0) << "something outside the root was opened, read or written";
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(rig.tree.path("users/alice/outside")))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Names{"a.txt", "d.txt", "pack.zip"}));
        EXPECT_EQ(textOf(rig.tree.path("users/alice/outside/a.txt")), "users/alice/outside");
    }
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
    swapDocsForLinkOutside(rig.tree);
    EXPECT_EQ(rig.answer(first)["error"], "changed");
    EXPECT_EQ(rig.answer(download)["error"], "notFound");
    EXPECT_EQ(watch.heard(), 0) << "something outside the root was opened, read or written";
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
}

}  // namespace
}  // namespace velkora
