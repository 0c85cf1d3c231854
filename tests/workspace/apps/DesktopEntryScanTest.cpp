// A scan of private XDG data folders of desktop entries, and the index over them watching its folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/TempHome.h"
#include "workspace/apps/DesktopAppIndex.h"
#include "workspace/apps/DesktopEntryScan.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Creates the folders first, because an ofstream opened in a missing folder writes nothing and
// raises no error. The stream is a temporary, so the file is closed, and its text written out,
// when the statement ends; a scan started on the next line reads the whole entry.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The index's entries and revision, once it answers.
std::pair<std::vector<AppCatalogEntry>, int64_t> fetched(DesktopAppIndex& index) {
    // The promise lives on this stack frame, which holds because the wait below ends only once the
    // callback has set it. There is no time limit: an index that never answered would hang the
    // test, and a second answer would throw from set_value.
    std::promise<std::pair<std::vector<AppCatalogEntry>, int64_t>> answer;
    // The callback gets the entries by reference; building the pair copies them, so the result
    // outlives the call.
    index.fetchEntries([&](const auto& entries, int64_t revision) { answer.set_value({entries, revision}); });
    return answer.get_future().get();
}

// `more` lands after the Exec line and so still inside the [Desktop Entry] group. Callers end it
// with a newline. The German name stands beside the plain one, which is the one the tests expect.
std::string entry(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=" + name + " (de)\nExec=/bin/true\n" + more;
}

TEST(DesktopEntryScan, ListsShownApplicationsTheFirstFolderDecidingEachID) {
    testing::TempHome home;
    // `mine` is passed ahead of `system` to the scan below, and that order alone makes it the
    // folder that decides an ID both hold.
    const fs::path mine = home / "data-home", system = home / "data-system";
    write(mine / "applications/org.example.Edit.desktop", entry("My Edit"));
    write(system / "applications/org.example.Edit.desktop", entry("Edit"));
    write(system / "applications/org.example.Mail.desktop", entry("Mail"));
    // Hidden in the first folder: the system's copy is not listed either.
    write(mine / "applications/org.example.Gone.desktop", entry("Gone", "Hidden=true\n"));
    write(system / "applications/org.example.Gone.desktop", entry("Gone"));
    // A subfolder becomes part of the ID, joined with a dash: kde/org.example.Sub.desktop is
    // expected as "kde-org.example.Sub".
    write(system / "applications/kde/org.example.Sub.desktop", entry("Sub"));
    struct Unlisted {
        const char* file;
        std::string text;
    };
    // The file name without its suffix is also the ID the entry would get, which the last loop
    // looks for. Each text gives one ground for leaving an entry out: a key that hides it, a type
    // other than Application, a program that is absent, another desktop, text that does not parse,
    // or no name.
    const Unlisted unlisted[] = {
        {"nodisplay", entry("Quiet", "NoDisplay=true\n")},
        {"link", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n"},
        {"tryexec", entry("Absent", "TryExec=/nonexistent/program\n")},
        {"elsewhere", entry("Elsewhere", "OnlyShowIn=NoSuchDesktop;\n")},
        {"garbage", "\x01\x02 not an entry [[["},
        {"nameless", "[Desktop Entry]\nType=Application\nExec=/bin/true\n"},
    };
    // These go into the system folder with no copy in the first one, so their own content, not the
    // order of the folders, keeps them out.
    for (const auto& u : unlisted) write(system / "applications" / (std::string(u.file) + ".desktop"), u.text);

    const auto entries = scanDesktopEntries(applicationFolders({mine.string(), system.string()}));
    // Keyed by ID, so that the checks do not depend on the order in which the scan lists its
    // entries.
    std::map<std::string, AppCatalogEntry> byID;
    for (const auto& e : entries) byID[e.id] = e;
    // The three are Edit, Mail and the one in the kde subfolder. Edit has two files but one ID,
    // Gone is hidden, and the six above are left out.
    EXPECT_EQ(byID.size(), 3u);
    ASSERT_TRUE(byID.contains("org.example.Edit"));
    EXPECT_EQ(byID["org.example.Edit"].name, "My Edit");
    EXPECT_EQ(byID["org.example.Edit"].path, (mine / "applications/org.example.Edit.desktop").string());
    EXPECT_TRUE(byID.contains("org.example.Mail"));
    EXPECT_TRUE(byID.contains("kde-org.example.Sub"));
    for (const auto& u : unlisted) EXPECT_FALSE(byID.contains(u.file)) << u.file;
}

// markFileManager changes the list in place: it flags the entry whose ID matches the handler's, or
// appends one when none matches, unless the handler is absent or hidden.
TEST(DesktopEntryScan, TheDesktopsFileManagerIsMarkedAndAddedWhenTheScanLeftItOut) {
    const std::vector<AppCatalogEntry> scan{{"org.example.Edit", "Edit", "/apps/org.example.Edit.desktop", ""},
                                            {"kde-org.example.Files", "Files", "/apps/kde/org.example.Files.desktop", "files"}};
    // The handler's ID carries the ".desktop" suffix, which listed IDs lack, so matching has to
    // allow for it. Its name and display name differ, so that the last check can tell which of
    // them an added entry takes.
    auto handler = [](std::string id, std::string file, bool hidden = false) {
        DesktopEntry entry;
        entry.id = std::move(id);
        entry.file = std::move(file);
        entry.name = "Folders";
        entry.displayName = "Folder Browser";
        entry.icon = "folder";
        entry.hidden = hidden;
        return entry;
    };
    struct Case {
        const char* name;
        std::optional<DesktopEntry> handler;
        std::vector<std::pair<std::string, bool>> marked;  // each entry's ID and whether it is the file manager
    } cases[] = {
        {"listed, in a subfolder", handler("kde-org.example.Files.desktop", "/apps/kde/org.example.Files.desktop"),
         {{"org.example.Edit", false}, {"kde-org.example.Files", true}}},
        // An entry kept off the menus (NoDisplay) is still the desktop's file manager.
        {"not listed", handler("org.example.Browse.desktop", "/apps/org.example.Browse.desktop"),
         {{"org.example.Edit", false}, {"kde-org.example.Files", false}, {"org.example.Browse", true}}},
        {"deleted", handler("org.example.Browse.desktop", "/apps/org.example.Browse.desktop", true),
         {{"org.example.Edit", false}, {"kde-org.example.Files", false}}},
        {"none", std::nullopt, {{"org.example.Edit", false}, {"kde-org.example.Files", false}}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the call changes the list and a mark or an added entry
        // would carry over to the next.
        std::vector<AppCatalogEntry> entries = scan;
        markFileManager(entries, c.handler);
        std::vector<std::pair<std::string, bool>> marked;
        for (const auto& e : entries) marked.emplace_back(e.id, e.fileManager);
        EXPECT_EQ(marked, c.marked) << c.name;
    }
    std::vector<AppCatalogEntry> added = scan;
    markFileManager(added, handler("org.example.Browse.desktop", "/apps/org.example.Browse.desktop"));
    // The whole entry is compared: the ID has lost its suffix, the name is the display name and
    // not "Folders", and path, icon and mark are filled in. It stands at the end, leaving the
    // scanned entries in their places.
    EXPECT_EQ(added.back(), (AppCatalogEntry{"org.example.Browse", "Folder Browser", "/apps/org.example.Browse.desktop", "folder", true}));
}

TEST(DesktopEntryScan, TheIndexPublishesAgainWhenItsFoldersChange) {
    testing::TempHome home;
    const fs::path data = home / "watched";
    write(data / "applications/org.example.First.desktop", entry("First"));
    auto index = DesktopAppIndex::make({data.string()});
    auto fetch = [&] { return fetched(*index); };
    const auto first = fetch();
    ASSERT_EQ(first.first.size(), 1u);
    EXPECT_EQ(first.second, 1);
    write(data / "applications/org.example.Second.desktop", entry("Second"));
    std::pair<std::vector<AppCatalogEntry>, int64_t> later;
    // The change arrives through the watch at a time of its own, so the test polls, at most 100
    // times 50 ms or about 5 s, and stops as soon as both entries are there.
    for (int i = 0; i < 100 && later.first.size() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = fetch();
    }
    EXPECT_EQ(later.first.size(), 2u);
    // Creating the file and filling it may reach a watcher as separate events, and the loop may
    // have fetched many times; the revision must still have moved just once, from 1 to 2.
    EXPECT_EQ(later.second, 2);
    fs::remove(data / "applications/org.example.First.desktop");
    // `later` still holds two entries here, so the loop starts by waiting for the removal to show.
    for (int i = 0; i < 100 && later.first.size() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = fetch();
    }
    ASSERT_EQ(later.first.size(), 1u);
    EXPECT_EQ(later.first[0].id, "org.example.Second");
}

// An entry whose desktop file went leaves the index the first time it is looked for, its revision moving
// once; one whose file is there is found. The entry here is a link to a file outside the watched folders,
// so that no rescan takes it away first.
TEST(DesktopEntryScan, AnEntryWhoseFileWentIsRemovedTheFirstTimeItIsLookedFor) {
    testing::TempHome home;
    const fs::path data = home / "located";
    write(data / "applications/org.example.Kept.desktop", entry("Kept"));
    write(home / "elsewhere/linked.desktop", entry("Linked"));
    fs::create_symlink(home / "elsewhere/linked.desktop", data / "applications/org.example.Linked.desktop");
    auto index = DesktopAppIndex::make({data.string()});
    auto fetch = [&] { return fetched(*index); };
    const auto first = fetch();
    // Two entries prove that the scan followed the link; without that the lookups below would test
    // nothing.
    ASSERT_EQ(first.first.size(), 2u);
    const auto kept = index->locate("org.example.Kept");
    ASSERT_TRUE(kept.entry);
    EXPECT_EQ(kept.entry->name, "Kept");
    EXPECT_FALSE(kept.removed);
    ASSERT_TRUE(index->locate("org.example.Linked").entry);

    // Only the link's target goes. The link itself stays in the watched folder, which therefore
    // does not change, and it is the lookup that has to notice.
    fs::remove(home / "elsewhere/linked.desktop");
    const auto gone = index->locate("org.example.Linked");
    EXPECT_FALSE(gone.entry);
    EXPECT_TRUE(gone.removed);
    const auto after = fetch();
    ASSERT_EQ(after.first.size(), 1u);
    EXPECT_EQ(after.first[0].id, "org.example.Kept");
    // Compared with the first revision rather than a fixed number: what counts is that one removal
    // moved it by one.
    EXPECT_EQ(after.second, first.second + 1);
    // The entry has already left the index, so a second lookup finds nothing and removes nothing.
    // `removed` tells of this call only, not of what happened to the ID earlier.
    const auto again = index->locate("org.example.Linked");
    EXPECT_FALSE(again.entry);
    EXPECT_FALSE(again.removed);
    EXPECT_FALSE(index->locate("org.example.Never").removed);
    // Neither the repeated lookup nor the one for an unknown ID may move the revision, or browsers
    // would be sent an unchanged list again.
    EXPECT_EQ(fetch().second, first.second + 1);
}

}  // namespace
}  // namespace velkora
