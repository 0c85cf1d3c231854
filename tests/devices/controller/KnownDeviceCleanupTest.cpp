// Which older pairings of a device paired again are offered for removal.
#include <gtest/gtest.h>

#include "devices/paired/KnownDeviceCleanup.h"

namespace velkora::testing {
namespace {

using KnownDeviceCleanup::Entry;
using Clock = std::chrono::system_clock;

// Counts from the clock's epoch; only the order of the days matters to these tests.
Clock::time_point day(int n) { return Clock::time_point{} + std::chrono::hours(24 * n); }

// Without a pairedDay the pairing is undated, which is not the same as day 0.
Entry entry(std::string id, std::string name, std::optional<int> pairedDay, bool inUse = false) {
    std::optional<Clock::time_point> paired;
    if (pairedDay) paired = day(*pairedDay);
    return Entry{std::move(id), std::move(name), paired, inUse};
}

// Keeps the order of the entries, so the comparisons check the sorting as well as the choice.
std::vector<std::string> ids(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

TEST(KnownDeviceCleanup, OffersTheOlderPairingsOfEachDevice) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> offered;
    };
    // Where a pairing is in use, unused ones go even if newer: A in use from day 1 stays, B from
    // day 9 goes. With none in use the latest date stays: of days 3, 5 and 1, B with 5 stays and C
    // and A are offered. Some literals are split after an escape because a hex escape would
    // otherwise swallow a following letter such as c.
    const std::vector<Case> cases = {
        {"a single pairing is never offered, whatever its state",
         {entry("A", "Tablet", 1), entry("B", "Phone", std::nullopt, true), entry("C", "Pad", std::nullopt)},
         {}},
        {"the newest pairing stays; names match trimmed and case-folded",
         {entry("A", "Tablet", 3), entry("B", " tablet\n", 5), entry("C", "TABLET", 1)},
         {"C", "A"}},
        {"a pairing in use stays even when older; a newer unused one goes",
         {entry("A", "Tablet", 1, true), entry("B", "Tablet", 9)},
         {"B"}},
        {"pairings in use are never offered",
         {entry("A", "Tablet", 1, true), entry("B", "Tablet", 2, true)},
         {}},
        {"no date and none in use: nothing tells the newest, nothing is offered",
         {entry("A", "Tablet", std::nullopt), entry("B", "Tablet", std::nullopt)},
         {}},
        {"equal dates: the greater id stays",
         {entry("B", "Tablet", 4), entry("A", "Tablet", 4), entry("C", "Tablet", 4)},
         {"B", "A"}},
        {"an undated pairing goes before a dated one",
         {entry("A", "Tablet", 2), entry("B", "Tablet", std::nullopt), entry("C", "Tablet", 7)},
         {"B", "A"}},
        {"letters beyond ASCII fold too",
         {entry("A", "\xc3\x89" "cran", 1), entry("B", "\xc3\xa9" "CRAN", 2)},
         {"A"}},
        {"inner white space counts",
         {entry("A", "My Tablet", 1), entry("B", "MyTablet", 2)},
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(KnownDeviceCleanup::candidates(c.entries)), c.offered) << c.what;
}

TEST(KnownDeviceCleanup, CandidatesComeSortedByStoredNameThenDate) {
    std::vector<Entry> entries = {
        entry("t1", "tablet", 1), entry("t2", "Tablet", 8), entry("t3", "tablet", 9),
        entry("p1", "Pad", 6), entry("p2", "Pad", 2), entry("p3", "pad ", 7),
    };
    // Pad keeps p3, tablet keeps t3. Upper case sorts before lower case; within a name the older first.
    auto offered = KnownDeviceCleanup::candidates(entries);
    // t2 of day 8 comes before t1 of day 1, because "Tablet" sorts before "tablet" and the date
    // counts only between equal stored names; p2 of day 2 before p1 of day 6 shows that second
    // step.
    EXPECT_EQ(ids(offered), (std::vector<std::string>{"p2", "p1", "t2", "t1"}));
    // Compares the whole entry, not just its id: a candidate comes back with its fields unchanged.
    EXPECT_EQ(offered.front(), entries[4]);
}

TEST(KnownDeviceCleanup, GroupingNameTrimsAndLowerCases) {
    EXPECT_EQ(KnownDeviceCleanup::groupingName(" \t Anna\xe2\x80\x99s iPAD \r\n"), "anna\xe2\x80\x99s ipad");
    EXPECT_EQ(KnownDeviceCleanup::groupingName("\xd0\x9f\xd0\x90\xd0\x94"), "\xd0\xbf\xd0\xb0\xd0\xb4");  // Cyrillic
    // Bytes that are not UTF-8 are kept as they are.
    EXPECT_EQ(KnownDeviceCleanup::groupingName("A\xff" "B "), "a\xff" "b");
    // A name of spaces alone becomes empty, so such names are equal whatever their length.
    EXPECT_EQ(KnownDeviceCleanup::groupingName("   "), "");
}

}  // namespace
}  // namespace velkora::testing
