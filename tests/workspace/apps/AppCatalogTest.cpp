// The index's publications, revisions, waiting requests and order.
#include <gtest/gtest.h>

#include "workspace/apps/AppCatalog.h"

namespace velkora {
namespace {

// Builds the path from the folder and the ID, so entries with equal IDs in different folders
// differ in path.
AppCatalogEntry app(const std::string& id, const std::string& name, const std::string& folder = "/usr/share/applications") {
    return {id, name, folder + "/" + id + ".desktop"};
}

TEST(AppCatalog, TheFirstPublicationAnswersTheWaitersInOrderAndOnlyChangesMoveTheRevision) {
    int indexingAsked = 0;
    // The callback runs for each fetch made before the first publication, so three waiters ask
    // three times.
    AppCatalog catalog([&] { ++indexingAsked; });
    std::vector<std::pair<int, int64_t>> answered;
    for (int waiter = 1; waiter <= 3; ++waiter)
        catalog.fetchEntries([&, waiter](const auto& entries, int64_t revision) {
            EXPECT_EQ(entries.size(), 2u);
            answered.emplace_back(waiter, revision);
        });
    EXPECT_EQ(indexingAsked, 3);
    EXPECT_TRUE(answered.empty());
    const std::vector<AppCatalogEntry> scan{app("org.example.Mail", "Mail"), app("org.example.Edit", "Edit")};
    catalog.publishScan(scan);
    EXPECT_EQ(answered, (std::vector<std::pair<int, int64_t>>{{1, 1}, {2, 1}, {3, 1}}));
    catalog.publishScan(scan);
    EXPECT_EQ(catalog.revision(), 1) << "an identical scan changes nothing";
    EXPECT_EQ(answered.size(), 3u) << "no waiter is answered twice";
    catalog.remove("org.example.Absent");
    EXPECT_EQ(catalog.revision(), 1);
    catalog.remove("org.example.Mail");
    EXPECT_EQ(catalog.revision(), 2);

    // Ready: answered at once, sorted by name, case aside.
    AppCatalog empty;
    empty.publishScan({});
    EXPECT_EQ(empty.revision(), 1) << "even an empty first scan is a publication";
    // The application's own ID and the empty ID are left out of the list, so three of the five
    // entries remain.
    catalog.publishScan({app("b", "b"), app("upper", "A"), app("lower", "a"), app(AppCatalog::kOwnID, "Velkora"), app("", "Nameless")});
    std::vector<std::string> order;
    catalog.fetchEntries([&](const auto& entries, int64_t) {
        for (const auto& entry : entries) order.push_back(entry.id);
    });
    // "A" and "a" tie once case is ignored, and publication order does not settle it: "upper" was
    // published before "lower" but comes after it.
    EXPECT_EQ(order, (std::vector<std::string>{"lower", "upper", "b"}));
    // Fetching from a published catalog asks for no further indexing.
    EXPECT_EQ(indexingAsked, 3);
}

TEST(AppCatalog, TheFileManagerComesFirstAndItsMarkIsAChange) {
    AppCatalog catalog;
    AppCatalogEntry files = app("org.example.Files", "Zed Files");
    const std::vector<AppCatalogEntry> plain{app("b", "b"), app("upper", "A"), files, app("lower", "a")};
    catalog.publishScan(plain);
    // The name starts with Z, so by name alone this entry would come last. Only the mark differs
    // between the two scans, yet it moves the revision from 1 to 2 and the entry to the front.
    files.fileManager = true;
    catalog.publishScan({app("b", "b"), app("upper", "A"), files, app("lower", "a")});
    EXPECT_EQ(catalog.revision(), 2) << "the desktop's file manager changed";
    std::vector<std::string> order;
    catalog.fetchEntries([&](const auto& entries, int64_t) {
        for (const auto& entry : entries) order.push_back(entry.id);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"org.example.Files", "lower", "upper", "b"}));
}

TEST(AppCatalog, TheFirstFolderHoldingAnIDWinsAndEntriesUnderAGoneMountGo) {
    AppCatalog catalog;
    // Both Edit entries carry the same ID, and the one earlier in the scan is kept, so the order
    // in which folders are scanned decides which wins.
    catalog.publishScan({app("org.example.Edit", "Edit (mine)", "/home/u/.local/share/applications"), app("org.example.Edit", "Edit"),
                         app("org.example.Tool", "Tool", "/media/disk/share/applications")});
    ASSERT_TRUE(catalog.lookup("org.example.Edit"));
    EXPECT_EQ(catalog.lookup("org.example.Edit")->name, "Edit (mine)");
    const int64_t before = catalog.revision();
    // No entry lies under /mnt, so the revision stays. Dropping /media/disk removes Tool and moves
    // it by one.
    catalog.dropEntriesUnder({"/mnt"});
    EXPECT_EQ(catalog.revision(), before);
    catalog.dropEntriesUnder({"/media/disk"});
    EXPECT_EQ(catalog.revision(), before + 1);
    EXPECT_FALSE(catalog.lookup("org.example.Tool"));
    EXPECT_TRUE(catalog.lookup("org.example.Edit"));
}

}  // namespace
}  // namespace velkora
