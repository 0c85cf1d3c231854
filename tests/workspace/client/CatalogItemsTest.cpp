// The receiver's app list kept up to date from the window catalog, its order, and the initial shown for
// an application without an icon.
#include <gtest/gtest.h>

#include <algorithm>

#include "workspace/client/catalog/CatalogItems.h"

namespace velkora {
namespace {

// The last-used date starts empty, so two apps built here with the same arguments compare equal;
// the expected lists below depend on that.
SenderAppItem app(std::string bundle, std::string name, bool running = false, int64_t windows = 0) {
    return {std::move(bundle), std::move(name), running, windows, std::nullopt};
}
// The app the sender marks as its desktop's file manager.
SenderAppItem fileManager(std::string bundle, std::string name) {
    SenderAppItem item = app(std::move(bundle), std::move(name));
    item.fileManager = true;
    return item;
}
// Just the id and the bundle matter to the counts; the other fields are filler.
CatalogWindowItem window(uint32_t id, std::string bundle) { return {id, 1, std::move(bundle), "", "", 0, 0, false, false, false, std::nullopt}; }

TEST(SenderAppItems, CountsFollowTheCatalogsWindowsAndRunningApps) {
    struct Case {
        const char* name;
        std::vector<SenderAppItem> apps;
        std::vector<CatalogWindowItem> windows;
        std::vector<CatalogAppItem> running;
        // No value means that nothing changed, which is different from an empty list.
        std::optional<std::vector<SenderAppItem>> expected;
    };
    // In the first case four windows share bundle "a", but ids from 0x80000000 up are not windows,
    // so the count is 2. In the second, either sign is enough for running: "a" is listed as
    // running and has 0 windows, "b" is not listed but has 1.
    const std::vector<Case> cases{
        {"two windows count, a display or pane id of the same bundle does not",
         {app("a", "A")},
         {window(1, "a"), window(2, "a"), window(0x8000'0000u, "a"), window(0xFFFF'FFFFu, "a")},
         {},
         std::vector{app("a", "A", true, 2)}},
        {"listed as running without a window",
         {app("a", "A"), app("b", "B")},
         {window(1, "b")},
         {{"a", "A", false}},
         std::vector{app("a", "A", true, 0), app("b", "B", true, 1)}},
        {"unchanged counts give none", {app("a", "A", true, 1), app("z", "Z")}, {window(1, "a")}, {}, std::nullopt},
        {"one change gives the whole list, only that app replaced, order kept",
         {app("z", "Z"), app("a", "A", true, 3), app("m", "M")},
         {window(1, "a")},
         {},
         std::vector{app("z", "Z"), app("a", "A", true, 1), app("m", "M")}},
        {"apps the catalog does not know stop running", {app("gone", "Gone", true, 2)}, {}, {}, std::vector{app("gone", "Gone")}},
    };
    for (const auto& c : cases) EXPECT_EQ(SenderAppItem::refreshedCounts(c.apps, c.windows, c.running), c.expected) << c.name;

    // The last-used date and name stay with the app.
    SenderAppItem used = app("a", "A");
    used.lastUsed = 1700000000;
    // The window raises the count from 0 to 1. Without such a change the result would be empty and
    // there would be no date to check.
    auto refreshed = SenderAppItem::refreshedCounts({used}, {window(1, "a")}, {});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ((*refreshed)[0].lastUsed, 1700000000);
}

TEST(SenderAppItems, TheFileManagerThenRunningAppsThenNamesAsAPersonOrdersThem) {
    // Only the app the sender marks leads, whatever its ID says.
    std::vector<SenderAppItem> apps{app("org.b", "beta", true), app("x", "Same"), fileManager("org.gnome.Nautilus", "Zed Files"),
                                    app("org.a", "Alpha", true), app("y", "same"), app("c", "Écran"), app("d", "Delta"),
                                    app("com.apple.finder", "Finder")};
    // The sort has to be stable: "Same" and "same" rank equal, and x stays ahead of y just because
    // it came first. Running apps go Alpha, beta; the rest go Delta, Écran, Finder, so É sorts as
    // an E, where plain byte order would put it after every ASCII name.
    std::stable_sort(apps.begin(), apps.end(), SenderAppItem::sortsBefore);
    std::vector<std::string> order;
    for (const auto& a : apps) order.push_back(a.bundleID);
    EXPECT_EQ(order, (std::vector<std::string>{"org.gnome.Nautilus", "org.a", "org.b", "d", "c", "com.apple.finder", "x", "y"}))
        << "names ignore case, keep accents in their place, and equal names keep their order";
    // Neither comes before the other, in both directions. A comparator that answered true both
    // ways would break the ordering that the standard sorts require.
    EXPECT_FALSE(SenderAppItem::sortsBefore(app("x", "Same"), app("y", "same")));
    EXPECT_FALSE(SenderAppItem::sortsBefore(app("y", "same"), app("x", "Same")));
}

TEST(SenderAppItems, TheInitialIsTheFirstLetterOrDigitInUpperCase) {
    // Leading blanks and punctuation are skipped. A letter keeps its combining accent, so "e" with
    // U+0301 gives "E" with U+0301 and not the single character É. The upper case may be longer
    // than the letter, as "ß" gives "SS". Digits of other scripts count, and a name without any
    // letter or digit has no initial.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  (1", "1"}, {"élan", "É"}, {"e\xCC\x81lan", "E\xCC\x81"}, {"!?", std::nullopt}, {"", std::nullopt},
        {"…ßeta", "SS"}, {"日本", "日"}, {"٣ apps", "٣"},
    };
    for (const auto& [name, initial] : cases) EXPECT_EQ(appInitial(name), initial) << name;
}

}  // namespace
}  // namespace velkora
