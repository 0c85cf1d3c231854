// The order of the sender's app list and what makes two of the client's records the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/WireEnum.h"
#include "workspace/client/catalog/WorkspaceListRules.h"
#include "workspace/client/messages/WorkspaceMessages.h"

namespace velkora {
namespace {

// Builds one app record for the list order test, which sorts such records and compares only their
// bundle IDs. The other tests in this file build their records directly and check which refusals
// are kept, when two records are equal and which status words are read.
SenderAppItem app(const std::string& bundle, const std::string& name, bool running, bool fileManager = false) {
    SenderAppItem item;
    item.bundleID = bundle;
    item.name = name;
    item.running = running;
    item.fileManager = fileManager;
    return item;
}

// Reduces a list to its bundle IDs, which differ within each case, so that even apps with equal
// names show which order they ended up in.
std::vector<std::string> bundles(const std::vector<SenderAppItem>& apps) {
    std::vector<std::string> out;
    for (const auto& item : apps) out.push_back(item.bundleID);
    return out;
}

TEST(WorkspaceListRules, TheAppListPutsTheFileManagerThenRunningAppsThenNamesInAPersonsOrder) {
    struct Case {
        const char* name;
        std::vector<SenderAppItem> received;
        std::vector<std::string> listed;
    } cases[] = {
        {"the file manager first, even not running",
         {app("x", "Xylophone", true), app("org.example.Files", "Files", false, true)},
         {"org.example.Files", "x"}},
        {"running before not running", {app("a", "Alpha", false), app("z", "Zeta", true)}, {"z", "a"}},
        {"case does not part names", {app("b2", "beta", false), app("a", "Alpha", false), app("b1", "Beta", false)},
         {"a", "b2", "b1"}},
        {"accented names among the plain ones", {app("f", "Fig", false), app("e", "Éclair", false), app("d", "Date", false)},
         {"d", "e", "f"}},
        {"equal names keep the sender's order",
         {app("m2", "Mail", true), app("m1", "Mail", true), app("m3", "MAIL", true)},
         {"m2", "m1", "m3"}},
    };
    // The file manager comes first, then running apps, then names without regard to case. Ties
    // keep the received order: "beta" (b2) and "Beta" (b1) are equal, so b2 stays ahead. A
    // comparison by bytes would put "Beta" first and "Éclair" behind "Fig".
    for (const auto& c : cases) EXPECT_EQ(bundles(inAppListOrder(c.received)), c.listed) << c.name;
}

TEST(WorkspaceListRules, OnlyRefusalsForAWindowShownTwiceCount) {
    // The reason must match to the letter: a shorter word, a capital D and a trailing space are
    // all dropped, which leaves w2.
    const auto kept = duplicateWindowRejections(
        {{"w1", "duplicate"}, {"w2", "duplicateWindow"}, {"w3", "DuplicateWindow"}, {"w4", "duplicateWindow "}});
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{"w2", "duplicateWindow"}}));
}

TEST(WorkspaceListRules, RecordsDifferInOrderAndInAnAbsentTextAgainstAnEmptyOne) {
    RemoteTileItem first, second;
    first.id = "w1";
    second.id = "w2";
    WorkspaceStateMessage a, b;
    a.tiles = {first, second};
    b.tiles = {second, first};
    EXPECT_NE(a, b);
    b.tiles = {first, second};
    EXPECT_EQ(a, b);

    CatalogWindowItem none, empty;
    empty.displayUUID = "";
    // An absent UUID and an empty one are different values, so a record that gains an empty text
    // counts as changed.
    EXPECT_NE(none, empty);

    // Texts are the same when canonically equivalent, whatever their bytes.
    struct Text {
        const char* a;
        const char* b;
        bool same;
    } texts[] = {
        {"\uAC00", "\u1100\u1161", true},     // a Hangul syllable and its two jamo
        {"caf\u00E9", "cafe\u0301", true},     // a precomposed accent and a combining one
        {"Cafe", "cafe", false},                 // case counts
        {"\uFB01", "fi", false},                // a compatibility ligature is another text
    };
    // Each pair goes through a window's title and a tile's app, because the two record types are
    // compared separately.
    for (const auto& t : texts) {
        CatalogWindowItem x, y;
        x.title = t.a;
        y.title = t.b;
        EXPECT_EQ(x == y, t.same) << t.a;
        RemoteTileItem p, q;
        p.app = t.a;
        q.app = t.b;
        EXPECT_EQ(p == q, t.same) << t.a;
    }

    struct Case {
        const char* text;
        std::optional<RemoteTileStatus> status;
    } cases[] = {{"live", RemoteTileStatus::live}, {"retrying", RemoteTileStatus::retrying},
                 {"Live", std::nullopt},           {"", std::nullopt},
                 {"paused ", std::nullopt}};
    // Raw words are matched exactly, so "Live" and "paused " with its trailing space give no
    // status rather than a near match.
    for (const auto& c : cases) EXPECT_EQ(enumFromRaw<RemoteTileStatus>(c.text), c.status) << c.text;
}

}  // namespace
}  // namespace velkora
