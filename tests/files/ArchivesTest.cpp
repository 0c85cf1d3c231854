/*
 * Builds small archives with libarchive, has them packed or unpacked, and checks the reply, the
 * folder left on disk and the members inside. Six tests send JSON requests through a rig whose
 * session may browse and modify the shared folder; the other two call packZip and unpackArchive
 * directly on a temporary tree, so they see only a true or false result. The failing cases also
 * check what is left behind, since an error reply alone would not show a half-written archive or a
 * stray folder.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileServiceRig.h"
#include "files/FileArchives.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// One member of an archive a test builds.
struct Member {
    std::string name;
    // Decides which of the other fields writeArchive uses: a size and data are written for
    // AE_IFREG only, a target for AE_IFLNK only, so `contents` is ignored for a folder.
    mode_t type = AE_IFREG;
    // Takes the special bits as well as the permissions: 04755 stores a set-user-ID program.
    mode_t mode = 0644;
    std::string contents;  // a file's bytes, a link's target
};

// A zip archive unless `format` (and `filter`, none when null) names another kind.
void writeArchive(const std::string& path, const std::vector<Member>& members,
                  int (*format)(archive*) = archive_write_set_format_zip, int (*filter)(archive*) = nullptr) {
    // A failed ASSERT here returns from this helper only; the calling test runs on and fails at
    // its own checks.
    archive* writer = archive_write_new();
    ASSERT_EQ(format(writer), ARCHIVE_OK);
    // The filter wraps the finished archive as a whole, so a zip with the gzip filter starts as a
    // gzip file. Format and filter have to be chosen before the file is opened.
    if (filter) ASSERT_EQ(filter(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, member.mode);
        if (member.type == AE_IFLNK) archive_entry_copy_symlink(entry, member.contents.c_str());
        // The size has to be known before the header is written, and libarchive accepts no more
        // data for the member than was declared here.
        if (member.type == AE_IFREG) archive_entry_set_size(entry, la_int64_t(member.contents.size()));
        archive_write_header(writer, entry);
        if (member.type == AE_IFREG) archive_write_data(writer, member.contents.data(), member.contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// The member names of the archive at `path` with the contents of its files.
std::map<std::string, std::string> readArchive(const std::string& path) {
    std::map<std::string, std::string> members;
    archive* reader = archive_read_new();
    // Every format is enabled but no filter, so an archive compressed as a whole would not open
    // here.
    archive_read_support_format_all(reader);
    EXPECT_EQ(archive_read_open_filename(reader, path.c_str(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    // The end of the archive and a read error both end this loop. A damaged archive therefore
    // shows up as missing entries when the caller compares the map.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        std::string contents;
        char buffer[4096];
        for (la_ssize_t got; (got = archive_read_data(reader, buffer, sizeof buffer)) > 0;) contents.append(buffer, size_t(got));
        // A link carries no data of its own, so its target is stored behind an arrow: "d/link"
        // maps to "-> seen.txt" and cannot be mistaken for a file with that text.
        if (archive_entry_filetype(entry) == AE_IFLNK) contents = std::string("-> ") + archive_entry_symlink(entry);
        members[archive_entry_pathname(entry)] = contents;
    }
    archive_read_free(reader);
    return members;
}

// Tests create files below "users/alice/Shared" in the rig's tree and look at the same folder
// through `shared`, which is also where requests with an empty `path` for zip put their archive.
class ArchiveRig : public FileServiceRig {
public:
    explicit ArchiveRig(bool showHidden = false) {
        grant(sessionGrant({FilesCapability::browse, FilesCapability::modify}, showHidden));
    }
    // `names` are items inside the folder `path`, whose components are listed from the shared
    // root. The fixed number 2 comes back in the reply, as 3 does for unzip, so whole replies can
    // be compared.
    static json zip(Names names, Names path = {}) {
        return {{"type", "filesRequest"}, {"op", "zip"}, {"req", 2}, {"root", kShared}, {"path", path}, {"names", names}};
    }
    static json unzip(Names path) {
        return {{"type", "filesRequest"}, {"op", "unzip"}, {"req", 3}, {"root", kShared}, {"path", path}};
    }
    std::string in(const std::string& relative) const { return shared + "/" + relative; }
    // Dot files are listed too, so a hidden leftover of a failed request would be noticed. Sorting
    // is needed because directory iteration has no defined order.
    Names names() const {
        Names found;
        for (const auto& entry : fs::directory_iterator(shared)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST(FileArchives, ZipNamesTheArchiveAfterItsOneItemOrArchiveWithAFreeName) {
    ArchiveRig rig;
    rig.tree.file("users/alice/Shared/Notes/today.txt", "today");
    rig.tree.file("users/alice/Shared/Notes/old/1.txt", "one");
    rig.tree.file("users/alice/Shared/b.txt", "b");
    auto reply = rig.answer(ArchiveRig::zip({"Notes"}));
    EXPECT_EQ(json(reply), json({{"type", "files"}, {"op", "zip"}, {"req", 2}, {"ok", true}, {"name", "Notes.zip"}}));
    // Member names start at the packed item and not at the shared root; folders are members of
    // their own, with a trailing slash and no contents.
    EXPECT_EQ(readArchive(rig.in("Notes.zip")), (std::map<std::string, std::string>{
                                                    {"Notes/", ""}, {"Notes/old/", ""}, {"Notes/old/1.txt", "one"},
                                                    {"Notes/today.txt", "today"}}));
    EXPECT_EQ(rig.answer(ArchiveRig::zip({"Notes", "b.txt"}))["name"], "Archive.zip");
    // The same two items in the other order still give "Archive"; as "Archive.zip" now exists, the
    // next free name is "Archive 2.zip".
    EXPECT_EQ(rig.answer(ArchiveRig::zip({"b.txt", "Notes"}))["name"], "Archive 2.zip");
    EXPECT_EQ(readArchive(rig.in("Archive 2.zip")).count("b.txt"), 1u);
}

TEST(FileArchives, ZipLeavesOutUploadsInProgressAndHiddenItemsUnlessTheyAreShown) {
    for (const bool showHidden : {false, true}) {
        SCOPED_TRACE(showHidden);
        ArchiveRig rig(showHidden);
        rig.tree.file("users/alice/Shared/d/seen.txt", "s");
        rig.tree.file("users/alice/Shared/d/.secret", "h");
        rig.tree.file("users/alice/Shared/d/.radevirozez-1.upload", "partial");
        rig.tree.link("users/alice/Shared/d/link", "seen.txt");
        ASSERT_EQ(rig.answer(ArchiveRig::zip({"d"}))["ok"], true);
        // The link is packed as a link and not as a copy of seen.txt. The ".upload" file is
        // expected in neither run, so showing hidden items adds only ".secret".
        std::map<std::string, std::string> expected{{"d/", ""}, {"d/link", "-> seen.txt"}, {"d/seen.txt", "s"}};
        if (showHidden) expected["d/.secret"] = "h";
        EXPECT_EQ(readArchive(rig.in("d.zip")), expected);
    }
}

TEST(FileArchives, ZipRefusesBadNamesAndFailsWithoutLeavingAnArchive) {
    struct Case {
        const char* what;
        json names;
        const char* expected;
    };
    const Case cases[] = {
        {"no names", json::array(), "notFound"},
        {"not a list", "a.txt", "notFound"},
        {"a hidden name", {"a.txt", ".b"}, "notFound"},
        {"a slash", {"x/a.txt"}, "notFound"},
        {"a missing item", {"a.txt", "missing.txt"}, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveRig rig;
        rig.tree.file("users/alice/Shared/a.txt");
        // This file exists so that "x/a.txt" is refused for its slash and not because nothing is
        // there.
        rig.tree.file("users/alice/Shared/x/a.txt");
        auto request = ArchiveRig::zip({});
        // Replaces the list with raw JSON, because a Names value could not express the case where
        // `names` is a plain string.
        request["names"] = c.names;
        EXPECT_EQ(rig.answer(request)["error"], c.expected);
        // Matters most for the last case: a.txt can be packed before the missing item is met, yet
        // no archive may remain.
        EXPECT_EQ(rig.names(), (Names{"a.txt", "x"}));
    }
}

TEST(FileArchives, UnzipLeavesNoLinkNoSpecialBitAndMarksWhatItUnpacked) {
    ArchiveRig rig;
    writeArchive(rig.in("photos.zip"), {{"album/", AE_IFDIR, 0755, ""},
                                        {"album/a.jpg", AE_IFREG, 0644, "jpeg"},
                                        {"album/tool", AE_IFREG, 04755, "run"},
                                        {"album/passwd", AE_IFLNK, 0777, "/etc/passwd"},
                                        {"up", AE_IFLNK, 0777, "../.."}});
    // Takes the name the archive would unpack to, which forces "photos 2".
    rig.tree.folder("users/alice/Shared/photos");
    auto reply = rig.answer(ArchiveRig::unzip({"photos.zip"}));
    EXPECT_EQ(json(reply), json({{"type", "files"}, {"op", "unzip"}, {"req", 3}, {"ok", true}, {"name", "photos 2"}}));
    const std::string into = rig.in("photos 2");
    Names found;
    // The iterator does not descend through links to folders, so a surviving "up" would be
    // reported here without the walk leaving the folder.
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
        found.push_back(fs::relative(entry.path(), into).string());
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        struct stat status {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
        // The mask 07000 covers the set-user-ID, set-group-ID and sticky bits; album/tool was
        // packed as 04755 and must have lost the first of them.
        EXPECT_EQ(status.st_mode & 07000, 0u) << entry.path();
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Names{"album", "album/a.jpg", "album/tool"}));
    EXPECT_EQ(std::count(rig.logs.begin(), rig.logs.end(), "files: unzip removed 2 symlink(s)"), 1);
    std::sort(rig.marked.begin(), rig.marked.end());
    // Four paths: the new folder itself and the three entries kept in it. The removed links must
    // not be among them.
    EXPECT_EQ(rig.marked, (Names{into, into + "/album", into + "/album/a.jpg", into + "/album/tool"}));
}

TEST(FileArchives, UnzipFailsWithoutLeavingItsFolderBehind) {
    struct Case {
        const char* what;
        std::function<void(const std::string& archive)> make;
        std::optional<int64_t> freeSpace;
    };
    const Case cases[] = {
        {"not an archive", [](const std::string& path) { std::ofstream(path) << "just some words, nothing packed\n"; },
         std::nullopt},
        {"a member climbing out", [](const std::string& path) { writeArchive(path, {{"../../escaped.txt", AE_IFREG, 0644, "out"}}); },
         std::nullopt},
        {"less than 1 GiB would stay free",
         [](const std::string& path) { writeArchive(path, {{"big.bin", AE_IFREG, 0644, std::string(4096, 'b')}}); },
         (int64_t(1) << 30) + 1024},
        // Archives of other kinds named ".zip": libarchive reads no format but zip and no filter.
        {"a tar", [](const std::string& path) { writeArchive(path, {{"a.txt", AE_IFREG, 0644, "a"}}, archive_write_set_format_pax_restricted); },
         std::nullopt},
        {"an ISO 9660 image",
         [](const std::string& path) { writeArchive(path, {{"a.txt", AE_IFREG, 0644, "a"}}, archive_write_set_format_iso9660); },
         std::nullopt},
        {"a 7-Zip archive", [](const std::string& path) { writeArchive(path, {{"a.txt", AE_IFREG, 0644, "a"}}, archive_write_set_format_7zip); },
         std::nullopt},
        {"a zip inside gzip",
         [](const std::string& path) {
             writeArchive(path, {{"a.txt", AE_IFREG, 0644, "a"}}, archive_write_set_format_zip, archive_write_add_filter_gzip);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveRig rig;
        // In the free space case 1 GiB + 1024 bytes are free and the member needs 4096, which
        // would leave 3072 bytes less than 1 GiB.
        rig.freeSpace = c.freeSpace;
        c.make(rig.in("data.zip"));
        EXPECT_EQ(rig.answer(ArchiveRig::unzip({"data.zip"}))["error"], "failed");
        EXPECT_EQ(rig.names(), Names{"data.zip"});
        // "../../escaped.txt" leads to users/alice when resolved from a folder inside Shared, and
        // to users when resolved from Shared itself, so both places are checked.
        EXPECT_FALSE(fs::exists(rig.tree.path("users/alice/escaped.txt")));
        EXPECT_FALSE(fs::exists(rig.tree.path("users/escaped.txt")));
    }
}

// A tar or an ISO 9660 image is no zip whatever its name: refused at the opening, before a member is read
// or written; a zip beside them unpacks.
TEST(FileArchives, UnpackingRefusesATarOrAnISOImageNamedZipBeforeReadingAMember) {
    testing::FileTree tree;
    const std::string folder = tree.folder("work");
    const std::vector<Member> members{{"a.txt", AE_IFREG, 0644, "a"}};
    writeArchive(folder + "/tar.zip", members, archive_write_set_format_pax_restricted);
    writeArchive(folder + "/iso.zip", members, archive_write_set_format_iso9660);
    writeArchive(folder + "/zip.zip", members);
    for (const char* name : {"tar", "iso"}) {
        SCOPED_TRACE(name);
        const std::string into = tree.folder(std::string("work/") + name);
        EXPECT_FALSE(unpackArchive(folder + "/" + name + ".zip", into, {}));
        // is_empty throws for a missing path, so this also shows that unpackArchive leaves the
        // caller's folder in place when it refuses.
        EXPECT_TRUE(fs::is_empty(into));
    }
    const std::string into = tree.folder("work/zip");
    EXPECT_TRUE(unpackArchive(folder + "/zip.zip", into, {}));
    EXPECT_TRUE(fs::exists(into + "/a.txt"));
}

TEST(FileArchives, AnArchiveWithoutExtensionUnpacksBesideItselfUnderAFreeName) {
    ArchiveRig rig;
    writeArchive(rig.in("bundle"), {{"inside.txt", AE_IFREG, 0644, "i"}});
    // With no extension to drop, the folder would be called "bundle" like the archive itself, so
    // it gets the next free name.
    EXPECT_EQ(rig.answer(ArchiveRig::unzip({"bundle"}))["name"], "bundle 2");
    EXPECT_TRUE(fs::exists(rig.in("bundle 2/inside.txt")));
    // An empty path names the shared root and no archive in it.
    EXPECT_EQ(rig.answer(ArchiveRig::unzip({}))["error"], "notFound");
}

TEST(FileArchives, PackingAndUnpackingStopAtTheirDeadline) {
    testing::FileTree tree;
    const std::string folder = tree.folder("work");
    tree.file("work/a.txt", "a");
    writeArchive(folder + "/in.zip", {{"a.txt", AE_IFREG, 0644, "a"}});
    ArchiveLimits late;
    // Already one second past, so the outcome does not depend on how fast the work runs.
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_FALSE(packZip(folder, "out.zip", {"a.txt"}, late));
    EXPECT_FALSE(fs::exists(folder + "/out.zip"));
    const std::string into = tree.folder("work/into");
    EXPECT_FALSE(unpackArchive(folder + "/in.zip", into, late));
    EXPECT_TRUE(fs::is_empty(into));

    // The same inputs, output name and target folder now succeed under default limits, which shows
    // that the deadline alone caused the failures above.
    const ArchiveLimits inTime;
    EXPECT_TRUE(packZip(folder, "out.zip", {"a.txt"}, inTime));
    EXPECT_TRUE(unpackArchive(folder + "/in.zip", into, inTime));
    EXPECT_TRUE(fs::exists(into + "/a.txt"));
}

}  // namespace
}  // namespace velkora
