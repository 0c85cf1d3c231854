/*
 * Pins down what the settings search finds and in which order, for two built-in tables and a small
 * one made here. searchSettings takes the query and the table, so the same ranking serves each of
 * them, and whole result lists are compared. A new item or keyword can therefore change the
 * expected lists and the table sizes below. sidebarSelection then turns the page shown, the
 * results and a remembered pick into the identifier of the row to highlight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "settings/window/SettingsSearchIndex.h"

namespace velkora {
namespace {

using C = SettingsCategory;

// Keeps the order of the results, so comparing titles also checks the ranking.
std::vector<std::string> titles(const std::vector<SettingsSearchItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.title);
    return out;
}

TEST(SettingsSearch, RanksTitlesPagesAndKeywords) {
    // White space around the query and the case of its letters don't count, and a blank query
    // finds nothing rather than everything. For "h", titles that begin with it come first, then
    // titles with an h further in, then items whose titles have no h at all and are found by other
    // words.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  \n ", {}},
        {"  Displays ", {"Displays", "Arrange Displays", "Display Mode", "Extend Display", "Mirror", "Resolution"}},
        {"hevc", {"HEVC", "Codec"}},
        {"HEVC", {"HEVC", "Codec"}},
        {"h",
         {"H.264", "HEVC", "This Computer as a Display", "App Behavior", "Codec", "Frame Rate", "Allow Input", "Clipboard",
          "Devices", "Extend Display", "Input", "Mirror", "Permissions", "Quality & Bitrate", "Software Updates", "System"}},
        // The query holds a keyword although nothing holds the query.
        {"arrange displays now", {"Arrange Displays", "Displays"}},
        {"sync", {"Audio Streaming", "Clipboard", "This Computer as a Display"}},
        {"zzz", {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(searchSettings(query, settingsSearchItems())), expected) << "query \"" << query << "\"";
}

// A setting that lives on each device's page is found by the words a person knows it by, whichever case
// they type, and leads to the Devices page.
TEST(SettingsSearch, TheNetworkTransportIsFoundByItsWords) {
    for (const char* query : {"QUIC", "quic", "TCP", "tcp", "transport", "Transport", "network", "Network Transport"}) {
        const auto found = searchSettings(query, settingsSearchItems());
        ASSERT_FALSE(found.empty()) << query;
        // Only the first result is fixed, so other items may follow without breaking this test.
        EXPECT_EQ(found.front().title, "Network Transport") << query;
        EXPECT_EQ(found.front().category, C::devices) << query;
    }
}

// The permission rows are found by this desktop's words for them and by the words of the system a person
// may come from.
TEST(SettingsSearch, ThePermissionsAreFoundByTheirNamesHereAndElsewhere) {
    // None of the expected titles contains its query, so these results depend on the words kept
    // beside the titles. Dropping such a word from the table breaks them.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Screen Sharing", {"Permissions", "Displays"}},
        {"remote control", {"Allow Input", "Input", "Permissions", "Remote Access"}},
        {"Screen Recording", {"Permissions", "Displays"}},
        {"Accessibility", {"Input", "Permissions"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(searchSettings(query, settingsSearchItems())), expected) << "query \"" << query << "\"";
}

TEST(SettingsSearch, ComposedAndDecomposedTextMatchAlike) {
    // The first title has the accented letter as one code point, U+00E9, while the first query
    // writes it as e followed by the combining accent U+0301. The plain "Cafe Mode" must not
    // match, which shows that accents are compared and not dropped.
    std::vector<SettingsSearchItem> items{{"x.cafe", "Caf\u00e9 Mode", C::system, "System", {}, "gearshape"},
                                          {"x.plain", "Cafe Mode", C::system, "System", {}, "gearshape"}};
    EXPECT_EQ(titles(searchSettings("cafe\u0301", items)), std::vector<std::string>{"Caf\u00e9 Mode"});
    // Case folding has to reach beyond ASCII here: U+00C9 must match U+00E9.
    EXPECT_EQ(titles(searchSettings("CAF\u00c9 MODE", items)), std::vector<std::string>{"Caf\u00e9 Mode"});
}

TEST(SettingsSearch, TheTableHasOnePageEntryPerPageThenTheSettings) {
    const auto& items = settingsSearchItems();
    // Counts the page entries and the settings together, so adding either means changing this
    // number.
    ASSERT_EQ(items.size(), 33u);
    // Page entries stand at the front in the order of allSettingsCategories and have no subtitle.
    // The next loop relies on that to start at the first setting, whose subtitle names its page.
    for (size_t i = 0; i < allSettingsCategories.size(); ++i) {
        EXPECT_EQ(items[i].category, allSettingsCategories[i]);
        EXPECT_EQ(items[i].subtitle, std::nullopt);
    }
    for (size_t i = allSettingsCategories.size(); i < items.size(); ++i)
        EXPECT_EQ(items[i].subtitle, title(items[i].category)) << items[i].id;
    EXPECT_EQ(SidebarItem{C::remoteAccess}.identifier(), "cat:remoteAccess");
    // Also fixes the end of the table: system.updates must stay the last item.
    EXPECT_EQ(SidebarItem{items.back()}.identifier(), "search:system.updates");
}

TEST(SettingsSearch, SidebarSelectionFollowsPageSearchAndPick) {
    // The cases hold pointers to this list and to `none`, so both have to outlive them.
    const auto results = searchSettings("hevc", settingsSearchItems());  // HEVC, Codec: both of Streaming
    const auto none = std::vector<SettingsSearchItem>{};
    struct SelectionCase {
        const char* name;
        C current;
        bool searching;
        const std::vector<SettingsSearchItem>* results;
        // The bare id of an item, while `selected` carries the prefix of the sidebar row:
        // "streaming.codec" becomes "search:streaming.codec".
        std::optional<std::string> picked;
        std::optional<std::string> selected;
    };
    // A pick wins as long as it is among the results, even when another page is shown. With
    // "displays.mode" picked and only HEVC and Codec found, it is passed over, and the first
    // result of the current page is taken. If that page has none, no row is selected.
    const SelectionCase cases[] = {
        {"not searching: the page's row", C::displays, false, &none, std::nullopt, "cat:displays"},
        {"searching: the first result of the page", C::streaming, true, &results, std::nullopt, "search:streaming.hevc"},
        {"searching: the remembered pick", C::streaming, true, &results, "streaming.codec", "search:streaming.codec"},
        {"the pick wins on another page", C::overview, true, &results, "streaming.codec", "search:streaming.codec"},
        {"a pick no longer listed is ignored", C::streaming, true, &results, "displays.mode", "search:streaming.hevc"},
        {"no result of the page: nothing", C::overview, true, &results, std::nullopt, std::nullopt},
        {"no results: nothing", C::overview, true, &none, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto selection = sidebarSelection(c.current, c.searching, *c.results, c.picked);
        EXPECT_EQ(selection ? std::optional(selection->identifier()) : std::nullopt, c.selected) << c.name;
    }
}

TEST(SettingsSearch, TheReceiverWindowsTableRanksItsOwnSettings) {
    // This table has its own titles and keywords. "display" puts titles that begin with the word
    // first, then "Mirror Display", which has it further in, then items that are found by other
    // words.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"display", {"Displays", "Display Mode", "Mirror Display", "Extend Shape", "Open in Full Screen", "Video"}},
        {" Mirror\n", {"Mirror Display", "Display Mode", "Displays"}},
        {"fps", {"Maximum FPS", "Streaming", "Streaming Profile"}},
        {"wake", {"Devices", "Paired Computers"}},
        // Only through a keyword the query holds.
        {"reconnect please", {"Auto-Reconnect", "Devices", "Overview", "Paired Computers", "System"}},
        {" ", {}},
        {"zzz", {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(searchSettings(query, receiverSettingsSearchItems())), expected) << "query \"" << query << "\"";
}

TEST(SettingsSearch, TheReceiverWindowsTableHasItsSixPagesThenTheirSettings) {
    const auto& items = receiverSettingsSearchItems();
    // As with the other table, pages and settings are counted together.
    ASSERT_EQ(items.size(), 25u);
    for (size_t i = 0; i < receiverSettingsCategories.size(); ++i) {
        EXPECT_EQ(items[i].category, receiverSettingsCategories[i]);
        EXPECT_EQ(items[i].id, "category." + std::string(rawValue(receiverSettingsCategories[i])));
        EXPECT_EQ(items[i].subtitle, std::nullopt);
    }
    // Collects the ids of the settings only. The ids of the pages are already fixed by the loop
    // above, each as "category." and the page's raw value.
    std::set<std::string> ids;
    for (size_t i = receiverSettingsCategories.size(); i < items.size(); ++i) {
        EXPECT_EQ(items[i].subtitle, title(items[i].category)) << items[i].id;
        // A result opens its category, so each one must be among the pages this window has.
        EXPECT_TRUE(std::find(receiverSettingsCategories.begin(), receiverSettingsCategories.end(), items[i].category) !=
                    receiverSettingsCategories.end())
            << items[i].id << " leads to a page the window does not have";
        // insert() gives false in `second` for an id seen before, so a duplicate is reported by
        // name. Ids have to be unique because a pick is remembered by its id.
        EXPECT_TRUE(ids.insert(items[i].id).second) << items[i].id;
    }
}

TEST(SettingsSearch, OnlyTextBeyondWhiteSpaceStartsASearch) {
    EXPECT_FALSE(isSettingsSearch(""));
    // U+2028 is the Unicode line separator, so white space here means more than the ASCII
    // characters.
    EXPECT_FALSE(isSettingsSearch(" \t\n\u2028"));
    EXPECT_TRUE(isSettingsSearch(" a "));
}

}  // namespace
}  // namespace velkora
