// The picker's search: how a typed text scores against a title or name, and what the picker lists.
#include <gtest/gtest.h>

#include "workspace/client/catalog/WorkspacePickerSearch.h"

namespace velkora {
namespace {

namespace search = WorkspacePickerSearch;

// The tests vary just these four values; the other members are the same for each window, so they
// cannot influence a ranking.
CatalogWindowItem window(uint32_t id, std::string bundle, std::string app, std::string title) {
    return {id, 1, std::move(bundle), std::move(app), std::move(title), 0, 0, false, false, false, std::nullopt};
}
// Leaving out `used` stands for an app with no recorded use. Where given, the number matters by
// its order: the larger one is the more recent.
SenderAppItem known(std::string bundle, std::string name, std::optional<double> used = std::nullopt) {
    return {std::move(bundle), std::move(name), false, 0, used};
}

// The rows fit bands less a small penalty: a prefix gives 900 minus the characters left over
// ("note" in "Notes": 900 - 1 = 899), a later word's start 800 minus them ("n" in "Quick Note":
// 800 - 9 = 791), and text inside a word 600 minus its position ("ick" at 2: 598).
TEST(WorkspacePickerSearch, MatchScores) {
    struct Case {
        const char* query;
        const char* text;
        int score;
    };
    // Case, accents, full-width letters and runs of white space make no difference to an exact
    // match. Letters merely found in order need more than two: "qkn" scores 268, "qk" 0. A blank
    // query or an empty text scores 0, meaning no match.
    const std::vector<Case> cases{
        {"notes", "Notes", 1000},
        {"note", "Notes", 899},
        {"NOTE", "Notes", 899},
        {"note", "Quick Note Board", 788},
        {"qn", "Quick Note", 700},
        {"q", "Quick Note", 891},
        {"n", "Quick Note", 791},
        {"ick", "Quick Note", 598},
        {"qkn", "Quick Note", 268},
        {"qxn", "Quick Note", 0},
        {"qk", "Quick Note", 0},
        {"cafe", "Café", 1000},
        {"café", "Cafe", 1000},
        {"ｎｏｔｅｓ", "Notes", 1000},
        {"  quick   note ", "Quick\tNote", 1000},
        {"note", "", 0},
        {"   ", "Notes", 0},
        {"e\xCC\x81", "é", 1000},
        {"x", "Quick Note", 0},
        {"board", "Quick-Note/Board", 789},
    };
    for (const auto& c : cases) EXPECT_EQ(search::matchScore(c.query, c.text), c.score) << c.query << " in " << c.text;
}

TEST(WorkspacePickerSearch, NothingTypedListsEveryWindowAndAShortListOfApps) {
    // Deliberately not in order of ID or title, so the comparison below shows that the catalog's
    // order is kept.
    std::vector<CatalogWindowItem> windows{window(2, "org.term", "Terminal", "Shell"), window(1, "org.edit", "Editor", "Notes")};
    std::vector<CatalogAppItem> running{{"r.c", "Charlie", false}, {"r.a", "alpha", false}, {"r.b", "Bravo", false},
                                        {"org.term", "Terminal", true}};
    std::vector<SenderAppItem> apps;
    // Uses run from 1000 to 1019, so u.19 is the most recent. After three running apps the
    // expected list of twelve has room for nine, u.19 down to u.11.
    for (int i = 0; i < 20; ++i) apps.push_back(known("u." + std::to_string(i), "Used " + std::to_string(i), 1000.0 + i));
    for (int i = 0; i < 10; ++i) apps.push_back(known("n." + std::to_string(i), "Never " + std::to_string(i)));
    apps.push_back(known("org.edit", "Editor", 5000.0));
    apps.push_back(known("r.a", "Alpha list name", 3000.0));

    // Spaces alone count as nothing typed.
    const auto result = search::search("   ", windows, running, apps);
    EXPECT_EQ(result.windows, windows);
    std::vector<std::string> listed;
    for (const auto& app : result.apps) listed.push_back(app.bundleID);
    EXPECT_EQ(listed, (std::vector<std::string>{"r.a", "r.b", "r.c", "u.19", "u.18", "u.17", "u.16", "u.15", "u.14", "u.13",
                                                "u.12", "u.11"}))
        << "running apps by name, then the most recently used; apps with windows are not listed";
    EXPECT_EQ(result.apps[0].name, "Alpha list name") << "the app list names a running app";
    EXPECT_TRUE(result.apps[0].running);
    EXPECT_TRUE(result.more);

    // An app without a name is shown under its bundle ID, and b leads because its use is more
    // recent (2 against 1).
    const auto few = search::search("", {}, {}, {known("a", "A", 1), known("b", "", 2)});
    EXPECT_EQ(few.apps, (std::vector<search::AppToOpen>{{"b", "b", false, 2}, {"a", "A", false, 1}}));
    EXPECT_FALSE(few.more);
}

TEST(WorkspacePickerSearch, TheSendersFileManagerLeadsTheShortListUnlessItShowsAWindow) {
    // The name would sort last and the app has no recorded use, so nothing but the fileManager
    // mark can put it first.
    SenderAppItem files = known("org.example.Files", "Zed Files");
    files.fileManager = true;
    const std::vector<CatalogAppItem> running{{"r.a", "Alpha", false}};
    const std::vector<SenderAppItem> apps{known("u.1", "Used", 10.0), files, known("r.a", "Alpha")};
    auto shortList = [&](const std::vector<CatalogWindowItem>& windows) {
        std::vector<std::string> listed;
        for (const auto& app : search::search("", windows, running, apps).apps) listed.push_back(app.bundleID);
        return listed;
    };
    // Neither running nor recently used, it still comes first, marked for its icon.
    EXPECT_EQ(shortList({}), (std::vector<std::string>{"org.example.Files", "r.a", "u.1"}));
    EXPECT_TRUE(search::search("", {}, running, apps).apps.front().fileManager);
    // A window of it in the catalog lists it by that window.
    EXPECT_EQ(shortList({window(1, "org.example.Files", "Zed Files", "Home")}), (std::vector<std::string>{"r.a", "u.1"}));
    // A search ranks it as any app, keeping the mark.
    const auto found = search::search("zed", {}, running, apps);
    // An ASSERT, since front() on an empty list would be undefined.
    ASSERT_EQ(found.apps.size(), 1u);
    EXPECT_TRUE(found.apps.front().fileManager);
}

TEST(WorkspacePickerSearch, ATypedTextRanksWindowsAndApps) {
    // Window 3 scores 899 by its title; window 2 matches by its app name alone, 899 x 0.9, about
    // 809, and comes second. The other two match in neither.
    std::vector<CatalogWindowItem> windows{window(1, "org.term", "Terminal", "build log"), window(2, "org.edit", "Notes", "todo.txt"),
                                           window(3, "org.edit", "Notes", "Notes"), window(4, "org.view", "Viewer", "photo")};
    std::vector<CatalogAppItem> running{{"org.notebook", "Notebook", false}};
    // "Notebook" scores 900 - 4 = 896 and "Noted" 899, so it is the bonus for running, 896 + 15 =
    // 911, that puts Notebook first.
    std::vector<SenderAppItem> apps{known("org.noted", "Noted"), known("org.notebook", "Notebook"), known("org.edit", "Notes"),
                                    known("com.example.notary", "Seal"), known("org.calc", "Calculator")};
    const auto result = search::search("note", windows, running, apps);
    std::vector<uint32_t> ids;
    for (const auto& w : result.windows) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 2})) << "a title beats an app name scored at nine tenths";
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& app : result.apps) listed.emplace_back(app.bundleID, app.running);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{{"org.notebook", true}, {"org.noted", false}}))
        << "the running app gains 15; apps with windows are left out";
    EXPECT_FALSE(result.more);

    std::vector<SenderAppItem> many;
    // One more than the 40 a search lists, so that `more` has to be set. "App 0" to "App 9" tie at
    // 898, ahead of the longer names at 897.
    for (int i = 0; i < 41; ++i) many.push_back(known("a." + std::to_string(i), "App " + std::to_string(i)));
    const auto crowded = search::search("app", {}, {}, many);
    EXPECT_EQ(crowded.apps.size(), 40u);
    EXPECT_TRUE(crowded.more);
    EXPECT_EQ(crowded.apps[0].name, "App 0") << "equal scores by name";
}

}  // namespace
}  // namespace velkora
