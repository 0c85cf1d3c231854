/*
 * Checks how a JSON request for workspace tiles becomes assignments: which tiles are accepted,
 * which word explains a refusal, how values are brought into range and when a tile keeps its
 * generation. Validation holds what a parse depends on, namely the listed windows, the displays,
 * the previous assignments and a counter that the parse advances. Requests that follow one another
 * need keep between the runs, or each is judged as if no tile had been there before.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TileJson.h"
#include "workspace/engine/TileAssignments.h"

namespace velkora {
namespace {

using nlohmann::json;
using testing::floatTile;
using testing::withChanges;

// Two listed windows (7 in generation 3, 8 in generation 1) and one display, 2, on a 1200x800 canvas.
struct Validation {
    std::map<uint32_t, WindowCatalogEntry> catalog{
        {7, {.windowID = 7, .generation = 3, .pid = 70, .bundleID = "org.example.notes", .title = "Notes"}},
        {8, {.windowID = 8, .generation = 1, .pid = 80, .bundleID = "org.example.clock", .title = "Clock"}}};
    std::map<uint32_t, WorkspaceRect> displays{{2, {0, 0, 1920, 1080}}};
    std::map<std::string, WorkspaceTileAssignment> previous;
    // The next assignment generation to hand out. It starts far from the window generations 1 to
    // 3, so the two cannot be mistaken for each other in a result.
    uint64_t counter = 100;
    bool floats = true;

    TileAssignmentResult run(const json& tiles) {
        return parseTileAssignments(tiles, {catalog, "host-1", previous, 1200, 800, displays, floats}, counter);
    }
    // Keeps this result's tiles as the previous assignments of the next request.
    void keep(const TileAssignmentResult& result) {
        // Emptied first, so a tile that the latest result lacks is forgotten with its generation.
        previous.clear();
        for (const auto& tile : result.assignments) previous.emplace(tile.tileID, tile);
    }
};

// Position and size are fractions of the canvas. With y 0 and height 0.5 these tiles fill the
// upper half, so two of them overlap only where their x ranges do.
json window(const std::string& id, int64_t number, int64_t gen, double x = 0, double w = 0.5) {
    return {{"id", id}, {"window", number}, {"gen", gen}, {"x", x}, {"y", 0}, {"w", w}, {"h", 0.5}};
}
// Lies in the lower half, a quarter of the canvas wide, and so stays clear of the tiles that
// window places.
json overview(const std::string& id, double x) { return {{"id", id}, {"overview", true}, {"x", x}, {"y", 0.5}, {"w", 0.25}, {"h", 0.5}}; }

std::vector<std::string> ids(const TileAssignmentResult& result) {
    std::vector<std::string> out;
    for (const auto& tile : result.assignments) out.push_back(tile.tileID);
    return out;
}

TEST(TileAssignments, WhichTilesAreAcceptedAndWhyOthersAreRefused) {
    const std::string longID(33, 'a');
    struct Case {
        const char* name;
        json tiles;
        std::vector<std::string> accepted;
        // The reason for each refused tile, by its ID. An ID sent twice can therefore be accepted
        // and appear here too, as "a" does in the first case.
        std::map<std::string, std::string> rejected;
        bool floats = true;
    };
    // Worked numbers: a width of 0.05 is 60 points of 1200 and refused, 0.0534 is 64.08 and
    // passes. In the overlap case "c" begins at 0.498 and 0.499 while "a" ends at 0.5 both ways,
    // so a strip of 2.4 by 0.8 points is enough to refuse it. "c" also names the window that "b"
    // already shows, yet the word is "overlap", so that check comes before the one for a window
    // used twice.
    std::vector<Case> cases{
        {"a repeated ID refuses the second", json::array({window("a", 7, 3), window("a", 8, 1, 0.5)}), {"a"}, {{"a", "duplicate"}}},
        {"an ID of another computer still counts as seen",
         json::array({withChanges(window("a", 7, 3), {{"host", "other"}}), window("a", 8, 1, 0.5)}), {}, {{"a", "duplicate"}}},
        {"IDs that are no IDs are skipped without a word",
         json::array({window("", 7, 3), window(longID, 7, 3), window("a.b", 7, 3), window("é", 7, 3), json{{"window", 7}}}), {}, {}},
        {"a window the catalog has in another generation", json::array({window("a", 7, 2)}), {}, {{"a", "unavailable"}}},
        {"a window the catalog lacks, or no generation", json::array({window("a", 99999, 1), withChanges(window("b", 8, 1, 0.5), {{"gen", nullptr}})}),
         {}, {{"a", "unavailable"}, {"b", "unavailable"}}},
        {"a reserved window number", json::array({window("a", 2147483648LL, 1)}), {}, {{"a", "unavailable"}}},
        {"one window in two tiles", json::array({window("a", 7, 3), window("b", 7, 3, 0.5)}), {"a"}, {{"b", "duplicateWindow"}}},
        {"a second overview", json::array({overview("a", 0), overview("b", 0.5)}), {"a"}, {{"b", "duplicateWindow"}}},
        {"a display tile of a known and an unknown display",
         json::array({{{"id", "a"}, {"display", 2}, {"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 0.5}},
              {{"id", "b"}, {"display", 5}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 0.5}}}),
         {"a"}, {{"b", "unavailable"}}},
        {"outside the canvas or missing a side",
         json::array({window("a", 7, 3, 0.6, 0.5), withChanges(window("b", 8, 1), {{"h", nullptr}}), withChanges(window("c", 8, 1), {{"w", 0}})}),
         {}, {{"a", "geometry"}, {"b", "geometry"}, {"c", "geometry"}}},
        {"60 of 1200 is too narrow, 64 wide enough", json::array({window("a", 7, 3, 0, 0.05), window("b", 8, 1, 0.5, 0.0534)}), {"b"},
         {{"a", "tooSmall"}}},
        {"panes that touch are fine, overlapping ones are not",
         json::array({window("a", 7, 3, 0, 0.5), window("b", 8, 1, 0.5, 0.5), withChanges(window("c", 8, 1, 0.498, 0.1), {{"y", 0.499}})}),
         {"a", "b"}, {{"c", "overlap"}}},
        {"a float may lie over a pane", json::array({window("a", 7, 3, 0, 0.5), floatTile(window("b", 8, 1, 0.25, 0.5), 1)}), {"a", "b"}, {}},
        {"without floats a float is a pane that may not overlap",
         json::array({window("a", 7, 3, 0, 0.5), floatTile(window("b", 8, 1, 0.25, 0.5), 1)}), {"a"}, {{"b", "overlap"}}, false},
        {"panes in request order, then floats by z",
         json::array({floatTile(window("f5", 7, 3, 0, 0.25), 5), window("p1", 8, 1, 0.5, 0.25), floatTile(overview("f2", 0), 2),
              json{{"id", "p2"}, {"display", 2}, {"x", 0.75}, {"y", 0}, {"w", 0.25}, {"h", 0.5}}}),
         {"p1", "p2", "f2", "f5"}, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so no previous assignment or advanced counter reaches the next
        // one.
        Validation v;
        v.floats = c.floats;
        const auto result = v.run(c.tiles);
        EXPECT_EQ(ids(result), c.accepted) << c.name;
        EXPECT_EQ(result.rejected, c.rejected) << c.name;
    }
}

TEST(TileAssignments, AtMostNineTilesAndOnlyTheFirstEighteenObjectsAreRead) {
    Validation v;
    for (uint32_t n = 10; n < 40; ++n) v.catalog[n] = {.windowID = n, .generation = 1, .pid = int32_t(n), .bundleID = "b"};
    json tiles = json::array();
    // All ten lie in the same place, which only floats may do, and each shows its own window. That
    // leaves the limit as the one reason to refuse the tenth.
    for (int i = 0; i < 10; ++i) tiles.push_back(floatTile(window("t" + std::to_string(i), 10 + i, 1), 0));
    const auto tenth = v.run(tiles);
    EXPECT_EQ(tenth.assignments.size(), kMaxWorkspaceTiles);
    EXPECT_EQ(tenth.rejected, (std::map<std::string, std::string>{{"t9", "limit"}}));

    // Eighteen refused objects, then one that would be accepted: it is never looked at.
    json late = json::array();
    // The IDs differ because refusals are kept by ID; repeated ones would fold into a single entry
    // and the count of 18 would not come out.
    for (int i = 0; i < 18; ++i) late.push_back(window("r" + std::to_string(i), 99999, 1));
    late.push_back(window("last", 7, 3));
    const auto past = v.run(late);
    EXPECT_TRUE(past.assignments.empty());
    EXPECT_EQ(past.rejected.size(), 18u);
}

TEST(TileAssignments, ValuesAreClampedAndTurnedIntoRange) {
    Validation v;
    // Overshoots of less than a millionth are trimmed, not refused: x -0.0000005 becomes 0 here,
    // and in "b" the right edge at 1.0000009 is cut back to 1, leaving a width of 0.5.
    auto a = floatTile(window("a", 7, 3, -0.0000005, 0.5), 40);
    // Turns wrap around, so -90 reads 270 and 450 reads 90, while a negative view stops at 0.
    a.update({{"rotation", -90}, {"view", -1}, {"fit", "fill"}, {"follow", "app"}, {"zoom", {20, 0.5, 9}}, {"lift", true}});
    auto b = floatTile(window("b", 8, 1, 0.5, 0.5000009), -3);
    // A fit that is no known word and a zoom that is no list fall back to the defaults; the tile
    // itself is still accepted.
    b.update({{"rotation", 450}, {"view", 7}, {"fit", "sideways"}, {"zoom", "no"}});
    const auto result = v.run(json{a, b});
    ASSERT_EQ(ids(result), (std::vector<std::string>{"b", "a"})) << "z -3 reads 0, 40 reads 18";
    const auto& first = result.assignments[1];
    EXPECT_EQ(first.rect, (WorkspaceRect{0, 0, 0.5, 0.5}));
    EXPECT_EQ(first.z, 18);
    EXPECT_EQ(first.rotation.rawValue, 270);
    EXPECT_EQ(first.viewEpoch, 0);
    EXPECT_EQ(first.fit, WorkspaceFit::fill);
    EXPECT_EQ(first.follow, WorkspaceSource::Follow::app);
    EXPECT_EQ(first.zoom, WorkspacePaneZoom::clamped(20, 0.5, 9));
    EXPECT_TRUE(first.isLifted);
    // The process and the bundle ID are not in the request; they come from the catalog entry of
    // window 7.
    EXPECT_EQ(first.pid, 70);
    EXPECT_EQ(first.bundleID, "org.example.notes");
    const auto& second = result.assignments[0];
    EXPECT_EQ(second.rect, (WorkspaceRect{0.5, 0, 0.5, 0.5}));
    EXPECT_EQ(second.z, 0);
    EXPECT_EQ(second.rotation.rawValue, 90);
    EXPECT_EQ(second.viewEpoch, 7);
    EXPECT_EQ(second.fit, WorkspaceFit::fit);
    EXPECT_EQ(second.zoom, WorkspacePaneZoom{});

    const auto display = v.run(json::array({{{"id", "d"}, {"display", 2}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}}));
    ASSERT_EQ(display.assignments.size(), 1u);
    // A display tile gets a window ID made of its display ID with the top bit set, so display 2
    // becomes 0x80000002. The window number refused above as reserved, 2147483648, is that bit
    // alone.
    EXPECT_EQ(display.assignments[0].windowID, 0x80000002u);
    EXPECT_EQ(display.assignments[0].displayID, 2u);
    // A display has no catalog entry to take a generation from, so it stays 0.
    EXPECT_EQ(display.assignments[0].windowGeneration, 0u);
}

TEST(TileAssignments, ATileKeepsItsGenerationOnlyWhileItShowsTheSameSource) {
    Validation v;
    const auto first = v.run(json::array({window("a", 7, 3), window("b", 8, 1, 0.5), overview("o", 0)}));
    ASSERT_EQ(first.assignments.size(), 3u);
    // New tiles take their numbers in request order, 100 to 102, which leaves the counter at 103.
    EXPECT_EQ(first.assignments[0].assignmentGeneration, 100u);
    EXPECT_EQ(first.assignments[1].assignmentGeneration, 101u);
    EXPECT_EQ(first.assignments[2].assignmentGeneration, 102u);
    EXPECT_EQ(v.counter, 103u);
    v.keep(first);

    // "a" moves but keeps its window, the overview stays the overview, "b" goes and its window comes back
    // in a new generation in "c".
    v.catalog[8].generation = 2;
    const auto second = v.run(json::array({window("a", 7, 3, 0.5), overview("o", 0), window("c", 8, 2, 0, 0.25)}));
    ASSERT_EQ(ids(second), (std::vector<std::string>{"a", "o", "c"}));
    EXPECT_EQ(second.assignments[0].assignmentGeneration, 100u) << "moved, same window and generation";
    EXPECT_EQ(second.assignments[1].assignmentGeneration, 102u) << "still the overview";
    // The only new tile of this request. The two that kept their source used up no number, so the
    // counter goes from 103 to just 104.
    EXPECT_EQ(second.assignments[2].assignmentGeneration, 103u);
    EXPECT_EQ(v.counter, 104u);
    v.keep(second);

    // Window 8 in generation 2 was shown by "c" with 103, and "a" had 100 for window 7. Neither
    // number is used again: a generation holds for one tile ID together with its source, so "a"
    // gets 104.
    const auto third = v.run(json::array({window("a", 8, 2)}));
    ASSERT_EQ(third.assignments.size(), 1u);
    EXPECT_EQ(third.assignments[0].assignmentGeneration, 104u) << "switched to another window";
    EXPECT_EQ(v.counter, 105u);
}

// An ID has 1 to 32 characters out of ASCII letters, digits, hyphen and underscore. The last one
// refused is an accented letter in UTF-8, two bytes outside that set.
TEST(TileAssignments, TileIDs) {
    EXPECT_TRUE(isValidTileID("w1"));
    EXPECT_TRUE(isValidTileID("A-z_09"));
    EXPECT_TRUE(isValidTileID(std::string(32, 'x')));
    EXPECT_FALSE(isValidTileID(""));
    EXPECT_FALSE(isValidTileID(std::string(33, 'x')));
    EXPECT_FALSE(isValidTileID("w 1"));
    EXPECT_FALSE(isValidTileID("\xc3\xa9"));
}

}  // namespace
}  // namespace velkora
