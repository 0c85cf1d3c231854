/*
 * Checks how JSON descriptors become displays and how a list of displays becomes a layout. Parsing
 * drops a descriptor without a usable id or size, but only clears optional fields that make no
 * sense. The layout then follows mirror links to a root for each display, places displays that
 * came without a position, orders the roots and picks the main one. Layout tests build displays
 * directly, so they do not depend on the parser.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/overview/OverviewDisplay.h"

namespace velkora {
namespace {

using nlohmann::json;

// Fills only the fields the layout tests vary. With arranged false the frame's origin carries no
// meaning and the layout has to find a place.
OverviewDisplay display(DisplayID id, DisplayRect frame, bool arranged = true, std::optional<DisplayID> mirrorOf = {},
                        bool isMain = false) {
    OverviewDisplay d;
    d.id = id;
    d.frame = frame;
    d.hasArrangement = arranged;
    d.mirrorOf = mirrorOf;
    d.isMain = isMain;
    return d;
}

// A full descriptor may put a display at negative or fractional coordinates, and a number such as
// 1 is accepted for the "main" flag.
TEST(OverviewDisplay, DescriptorRules) {
    auto parsed = OverviewDisplay::parse(json{{"id", 7},     {"w", 1440},        {"h", 900},         {"x", -1440},
                                              {"y", 0.5},    {"name", "Studio"}, {"scale", 2},       {"hz", 120},
                                              {"main", 1},   {"virtual", true},  {"own", true},      {"mirrorOf", 3}});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->frame, (DisplayRect{-1440, 0.5, 1440, 900}));
    EXPECT_TRUE(parsed->hasArrangement);
    EXPECT_EQ(parsed->scale, 2.0);
    EXPECT_EQ(parsed->hz, 120);
    EXPECT_TRUE(parsed->isMain && parsed->isVirtual && parsed->isOwn);
    EXPECT_TRUE(parsed->isDrox) << "an own display always counts as one of ours";
    EXPECT_EQ(parsed->mirrorOf, 3u);

    struct Dropped {
        const char* name;
        json descriptor;
    };
    // Each of these loses the whole display, since nothing could be drawn or addressed without a
    // size and an exact id. 4294967296 is 2^32, one more than a 32-bit id can hold; true is
    // refused although a Boolean could convert to 1.
    const Dropped dropped[] = {
        {"zero width", json{{"id", 1}, {"w", 0}, {"h", 900}}},
        {"no height", json{{"id", 1}, {"w", 10}}},
        {"fractional id", json{{"id", 1.5}, {"w", 10}, {"h", 10}}},
        {"id past 32 bits", json{{"id", 4294967296LL}, {"w", 10}, {"h", 10}}},
        {"Boolean id", json{{"id", true}, {"w", 10}, {"h", 10}}},
    };
    for (const auto& c : dropped) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(OverviewDisplay::parse(c.descriptor));
    }

    // The largest 32-bit id, 4294967295, is still valid. Bad optional values cost only themselves:
    // a rate of 0 and a scale of -1 are left unset, and the name of 100 characters is cut to 80.
    auto partial = OverviewDisplay::parse(json{{"id", 4294967295LL}, {"w", 10}, {"h", 10}, {"x", 5}, {"mirrorOf", 4294967295LL},
                                               {"hz", 0}, {"scale", -1}, {"name", std::string(100, 'n')}});
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->hasArrangement) << "x without y is no arrangement";
    EXPECT_EQ(partial->frame.origin(), (DisplayPoint{0, 0}));
    EXPECT_FALSE(partial->mirrorOf) << "a display cannot mirror itself";
    EXPECT_FALSE(partial->hz);
    EXPECT_FALSE(partial->scale);
    EXPECT_EQ(partial->name, std::string(80, 'n'));
    EXPECT_FALSE(OverviewDisplay::parse(json{{"id", 2}, {"w", 1}, {"h", 1}, {"mirrorOf", -1}})->mirrorOf);
}

TEST(OverviewDisplayLayout, MirrorRoots) {
    // A and B mirror each other: both belong to the smaller one.
    auto loop = OverviewDisplayLayout::make({display(9, {0, 0, 100, 100}, true, 4), display(4, {0, 0, 100, 100}, true, 9)});
    // Following the links 9 to 4 to 9 would not end, so a loop needs a rule for its root: the
    // smallest id, whatever the input order. The root is not listed among its own group's members.
    EXPECT_EQ(loop.rootOf.at(9), 4u);
    EXPECT_EQ(loop.rootOf.at(4), 4u);
    ASSERT_EQ(loop.groups.size(), 1u);
    EXPECT_EQ(loop.groups[0], (OverviewMirrorGroup{4, {9}, {0, 0, 100, 100}}));

    // A -> B -> C: both lead to C, listed in input order.
    auto chain = OverviewDisplayLayout::make({display(1, {0, 0, 10, 10}, true, 2), display(2, {0, 0, 10, 10}, true, 3),
                                              display(3, {0, 0, 10, 10})});
    EXPECT_EQ(chain.rootOf.at(1), 3u);
    ASSERT_EQ(chain.groups.size(), 1u);
    EXPECT_EQ(chain.groups[0].memberIDs, (std::vector<DisplayID>{1, 2}));

    // A mirror of an unlisted display is a root of its own.
    auto unlisted = OverviewDisplayLayout::make({display(5, {0, 0, 10, 10}, true, 77)});
    EXPECT_EQ(unlisted.rootOf.at(5), 5u);
    EXPECT_TRUE(unlisted.groups.empty());
}

TEST(OverviewDisplayLayout, PlacementOrderAndMain) {
    auto layout = OverviewDisplayLayout::make({display(1, {0, 0, 1440, 900}, true, {}, true),
                                               display(2, {0, 0, 1000, 700}, false), display(3, {0, 0, 800, 600}, false),
                                               display(4, {0, 0, 800, 600}, false, 3)});
    // Displays without an arrangement line up from the right edge of what is already placed, in
    // input order: the first at 1440, the next at 1440 + 1000 = 2440. The mirror takes no slot of
    // its own.
    EXPECT_EQ(layout.displays[1].frame.origin(), (DisplayPoint{1440, 0}));
    EXPECT_EQ(layout.displays[2].frame.origin(), (DisplayPoint{2440, 0}));
    EXPECT_EQ(layout.displays[3].frame.origin(), (DisplayPoint{2440, 0})) << "a mirror sits on its primary";
    EXPECT_EQ(layout.mainID, 1u);

    auto noMain = OverviewDisplayLayout::make({display(8, {500, 0, 10, 10}), display(6, {0, -200, 10, 10}),
                                               display(5, {900, -200, 10, 10})});
    ASSERT_EQ(noMain.roots.size(), 3u);
    // Roots are ordered from top to bottom, then left to right: 6 and 5 share y = -200 and come
    // before 8, although 8 is further left than 5. With no display flagged as main, the first root
    // takes that place.
    EXPECT_EQ(noMain.roots[0].id, 6u);
    EXPECT_EQ(noMain.roots[1].id, 5u);
    EXPECT_EQ(noMain.mainID, 6u);

    std::vector<OverviewDisplay> many;
    // The ids run from 2 to 18 and then 1, 2, 3. The layout keeps the first sixteen, so the last
    // one left is 17.
    for (DisplayID id = 1; id <= 20; ++id) many.push_back(display(id % 18 + 1, {0, 0, 10, 10}));
    auto cut = OverviewDisplayLayout::make(many);
    ASSERT_EQ(cut.displays.size(), 16u);
    EXPECT_EQ(cut.displays.back().id, 17u);

    EXPECT_FALSE(OverviewDisplayLayout::make({}).mainID);
}

}  // namespace
}  // namespace velkora
