/*
 * Builds small layout trees as values, runs one operation on each and compares the whole result
 * with an expected tree or number. A tree consists of slots, which hold a tile ID or nothing, and
 * splits, which hold an axis, children and ratios whose count may differ from the children's. The
 * tests share only the builders and constants at the top, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceNode.h"

namespace velkora {
namespace node_test {

using Node = WorkspaceNode;
constexpr auto H = WorkspaceAxis::horizontal;
constexpr auto V = WorkspaceAxis::vertical;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Node s(const char* id) { return Node::slot(std::string(id)); }
// An empty slot still takes a place in the tree: it has an index, a share and a minimum size like
// a filled one.
Node empty() { return Node::slot(); }

TEST(WorkspaceNode, EdgesAndAxesReadOnlyTheirRawStrings) {
    EXPECT_EQ(enumFromRaw<WorkspaceEdge>("left"), WorkspaceEdge::left);
    EXPECT_EQ(enumFromRaw<WorkspaceEdge>("bottom"), WorkspaceEdge::bottom);
    EXPECT_EQ(enumFromRaw<WorkspaceEdge>("Top"), std::nullopt);
    EXPECT_EQ(rawValue(WorkspaceEdge::right), "right");
    EXPECT_EQ(enumFromRaw<WorkspaceAxis>("diagonal"), std::nullopt);
}

// Axis, child order and even a tiny ratio difference count: 0.5 against 0.5000001 is unequal. A
// one-child split also differs from that child alone, although compacting turns the first into the
// second.
TEST(WorkspaceNode, EqualityIsExactAndStructural) {
    struct Case {
        Node a, b;
        bool equal;
    } cases[] = {
        {empty(), empty(), true},
        {s("A"), s("A"), true},
        {s("A"), empty(), false},
        {s("A"), Node::split(H, {s("A")}, {1}), false},
        {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), true},
        {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), Node::split(V, {s("A"), s("B")}, {0.5, 0.5}), false},
        {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), Node::split(H, {s("A"), s("B")}, {0.5, 0.5000001}), false},
        {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), Node::split(H, {s("B"), s("A")}, {0.5, 0.5}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
}

// Slots are numbered depth first in child order, empty ones included, so A is 0, the empty slot 1
// and B 2. tileIDs() skips the empty one.
TEST(WorkspaceNode, WalksAndAddressesSlots) {
    const Node tree = Node::split(V, {Node::split(H, {s("A"), empty()}, {0.5, 0.5}), s("B")}, {0.5, 0.5});
    EXPECT_EQ(tree.tileIDs(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(tree.slotCount(), 3);
    EXPECT_EQ(Node::split(H, {}, {}).slotCount(), 0);
    EXPECT_EQ(empty().slotCount(), 1);
    struct Case {
        int index;
        // Two levels keep two answers apart: an empty outer optional means no such slot (3 and
        // -1), while a filled outer one around an empty inner one means a slot without a tile (1).
        std::optional<std::optional<std::string>> expected;
    } cases[] = {
        {0, std::optional<std::string>("A")},
        {1, std::optional<std::string>()},
        {2, std::optional<std::string>("B")},
        {3, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.slotTile(c.index), c.expected) << c.index;
}

// A split with ratios 0.5 and 0.5 takes the slot's place. The edge picks axis and side: top and
// left put the new tile first, bottom and right last. Splitting B in the pair nests a second
// horizontal split; compacting merges the two, so B and C each get 0.5 * 0.5 = 0.25. An index
// outside the slots leaves the tree unchanged.
TEST(WorkspaceNode, SetsAndSplitsSlots) {
    const Node pair = Node::split(H, {s("A"), s("B")}, {0.5, 0.5});
    struct Case {
        Node result, expected;
    } cases[] = {
        {s("A").splittingSlot(0, WorkspaceEdge::top, "B"), Node::split(V, {s("B"), s("A")}, {0.5, 0.5})},
        {s("A").splittingSlot(0, WorkspaceEdge::bottom, "B"), Node::split(V, {s("A"), s("B")}, {0.5, 0.5})},
        {s("A").splittingSlot(0, WorkspaceEdge::left, std::nullopt), Node::split(H, {empty(), s("A")}, {0.5, 0.5})},
        {pair.splittingSlot(1, WorkspaceEdge::right, "C"),
         Node::split(H, {s("A"), Node::split(H, {s("B"), s("C")}, {0.5, 0.5})}, {0.5, 0.5})},
        {pair.splittingSlot(2, WorkspaceEdge::right, "C"), pair},
        {pair.splittingSlot(-1, WorkspaceEdge::right, "C"), pair},
        {pair.settingSlot(1, "C"), Node::split(H, {s("A"), s("C")}, {0.5, 0.5})},
        {pair.settingSlot(0, std::nullopt), Node::split(H, {empty(), s("B")}, {0.5, 0.5})},
        {pair.settingSlot(2, "C"), pair},
        {pair.splittingSlot(1, WorkspaceEdge::right, "C").compacted(),
         Node::split(H, {s("A"), s("B"), s("C")}, {0.5, 0.25, 0.25})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, cases[i].expected) << i;
}

// These operations change only what slots hold. An emptied tile leaves its share of 0.2 in place,
// where removing it would drop the slot.
TEST(WorkspaceNode, MapsTilesInSlots) {
    const Node tree = Node::split(V, {s("A"), empty(), s("B")}, {0.2, 0.3, 0.5});
    struct Case {
        Node result, expected;
    } cases[] = {
        {tree.replacingTile("A", "C"), Node::split(V, {s("C"), empty(), s("B")}, {0.2, 0.3, 0.5})},
        {tree.replacingTile("B", std::nullopt), Node::split(V, {s("A"), empty(), empty()}, {0.2, 0.3, 0.5})},
        {tree.emptyingTile("A"), Node::split(V, {empty(), empty(), s("B")}, {0.2, 0.3, 0.5})},
        {tree.emptyingTile("Z"), tree},
        {tree.swappingTiles("A", "B"), Node::split(V, {s("B"), empty(), s("A")}, {0.2, 0.3, 0.5})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, cases[i].expected) << i;
}

// Removing a tile drops its slot and ratio without rescaling the others, so a lone 0.5 can remain;
// a split that loses its last child becomes an empty slot. Compacting unwraps one-child splits,
// scales ratios to a sum of 1 and falls back to equal shares when they sum to zero or their count
// is wrong. A nested split merges only into a parent of the same axis, after its own ratios are
// repaired: {0, 0} becomes {0.5, 0.5}, then 0.25 each.
TEST(WorkspaceNode, RemovesPrunesAndCompacts) {
    struct Case {
        Node result, expected;
    } cases[] = {
        {s("A").removingTile("A"), empty()},
        {s("B").removingTile("A"), s("B")},
        {Node::split(V, {s("A"), empty()}, {0.5, 0.5}).removingTile("A"), Node::split(V, {empty()}, {0.5})},
        {Node::split(V, {s("A"), empty()}, {0.5, 0.5}).removingTile("A").compacted(), empty()},
        {Node::split(H, {s("A")}, {1}).removingTile("A"), empty()},
        {Node::split(H, {s("A"), s("B"), s("C")}, {0.5, 0.5}).removingTile("A"), Node::split(H, {s("B")}, {0.5})},
        {Node::split(H, {Node::split(V, {s("A"), s("B")}, {0.5, 0.5}), s("C")}, {0.6, 0.4}).removingTile("A"),
         Node::split(H, {Node::split(V, {s("B")}, {0.5}), s("C")}, {0.6, 0.4})},
        {Node::split(H, {}, {}).compacted(), empty()},
        {Node::split(H, {s("A")}, {0.3}).compacted(), s("A")},
        {Node::split(H, {s("A"), s("B")}, {0, 0}).compacted(), Node::split(H, {s("A"), s("B")}, {0.5, 0.5})},
        {Node::split(H, {s("A"), s("B")}, {kNaN, 3}).compacted(), Node::split(H, {s("A"), s("B")}, {0.5 / 3.5, 3 / 3.5})},
        {Node::split(H, {s("A"), s("B"), s("C")}, {0.2, 0.8}).compacted(),
         Node::split(H, {s("A"), s("B"), s("C")}, {1.0 / 3, 1.0 / 3, 1.0 / 3})},
        {Node::split(H, {s("A"), Node::split(V, {s("B"), s("C")}, {0.5, 0.5})}, {0.5, 0.5}).compacted(),
         Node::split(H, {s("A"), Node::split(V, {s("B"), s("C")}, {0.5, 0.5})}, {0.5, 0.5})},
        {Node::split(H, {s("A"), Node::split(H, {s("B"), s("C")}, {0, 0})}, {0.5, 0.5}).compacted(),
         Node::split(H, {s("A"), s("B"), s("C")}, {0.5, 0.25, 0.25})},
        {Node::split(H, {empty(), empty()}, {0.5, 0.5}).compacted(), Node::split(H, {empty(), empty()}, {0.5, 0.5})},
    };
    // The comparison is exact, so expected ratios are written as divisions, such as 0.5 / 3.5,
    // where NaN counted as 0.5.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, cases[i].expected) << i;

    // Pruning drops the empty slots that compacting keeps and shares out their space: without the
    // middle 0.5, the ratios 0.2 and 0.3 are divided by their sum, giving 0.4 and 0.6. No value
    // means no tile was left.
    struct PruneCase {
        Node tree;
        std::optional<Node> expected;
    } prunes[] = {
        {empty(), std::nullopt},
        {s("A"), s("A")},
        {Node::split(H, {}, {}), std::nullopt},
        {Node::split(H, {empty(), s("A")}, {0.5, 0.5}), s("A")},
        {Node::split(H, {s("A"), empty(), s("B")}, {0.2, 0.5, 0.3}), Node::split(H, {s("A"), s("B")}, {0.4, 0.6})},
        {Node::split(H, {s("A"), empty(), s("B")}, {0.5}), Node::split(H, {s("A"), s("B")}, {0.5, 0.5})},
        {Node::split(H, {s("A"), empty(), s("B")}, {0, 1, 0}), Node::split(H, {s("A"), s("B")}, {})},
    };
    for (size_t i = 0; i < std::size(prunes); ++i) EXPECT_EQ(prunes[i].tree.pruned(), prunes[i].expected) << i;
    // Pruning leaves an empty ratio list when the surviving ratios sum to zero; compacting reads
    // that list as equal shares.
    EXPECT_EQ(Node::split(H, {s("A"), s("B")}, {}).compacted(), Node::split(H, {s("A"), s("B")}, {0.5, 0.5}));
}

// The tolerance covers ratios only: 0.5000005 is off by 0.0000005, within the allowed 0.000001.
// Axis, tile IDs, shape and ratio count must agree, so an extra ratio of 0 fails, as does NaN.
TEST(WorkspaceNode, MatchesWithinTolerance) {
    auto pair = [](std::vector<double> ratios) { return Node::split(H, {s("A"), s("B")}, std::move(ratios)); };
    struct Case {
        Node a, b;
        bool matches;
    } cases[] = {
        {pair({0.5, 0.5}), pair({0.5, 0.5000005}), true},
        {pair({0.5, 0.5}), pair({0.5, 0.501}), false},
        {pair({0.5, 0.5}), pair({0.5, kNaN}), false},
        {pair({0.5, 0.5}), pair({0.5, 0.5, 0}), false},
        {pair({0.5, 0.5}), Node::split(V, {s("A"), s("B")}, {0.5, 0.5}), false},
        {pair({0.5, 0.5}), Node::split(H, {s("A"), empty()}, {0.5, 0.5}), false},
        {empty(), empty(), true},
        {s("A"), pair({0.5, 0.5}), false},
        {Node::split(V, {pair({0.3, 0.7}), s("C")}, {0.5, 0.5}), Node::split(V, {pair({0.3000001, 0.7}), s("C")}, {0.5, 0.5}),
         true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].a.matches(cases[i].b, 0.000001), cases[i].matches) << i;
}

// A slot needs 120 by 90. A split sums its children along its axis and takes the largest across
// it: the tree is max(120 + 120, 120) = 240 wide and 90 + 90 = 180 high.
TEST(WorkspaceNode, MinimumExtents) {
    const Node tree = Node::split(V, {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), s("C")}, {0.5, 0.5});
    struct Case {
        Node tree;
        WorkspaceAxis along;
        double expected;
    } cases[] = {
        {tree, H, 240}, {tree, V, 180}, {empty(), H, 120}, {empty(), V, 90}, {Node::split(V, {}, {}), V, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].tree.minimumExtent(cases[i].along), cases[i].expected) << i;
}

TEST(WorkspaceNode, EnforcesMinimums) {
    const WorkspaceRect whole{0, 0, 1, 1};
    struct Case {
        Node tree;
        // The frame is in fractions of the canvas; width and height are the whole canvas in
        // points.
        WorkspaceRect frame;
        double width, height;
        Node expected;
    } cases[] = {
        {Node::split(H, {s("A"), s("B")}, {0.2, 0.8}), whole, 400, 300, Node::split(H, {s("A"), s("B")}, {0.3, 0.7})},
        {Node::split(H, {s("A"), s("B")}, {0.2, 0.8}), whole, 200, 300, Node::split(H, {s("A"), s("B")}, {0.2, 0.8})},
        {Node::split(H, {s("A"), s("B")}, {0.4, 0.6}), whole, 400, 300, Node::split(H, {s("A"), s("B")}, {0.4, 0.6})},
        {Node::split(H, {s("A"), s("B")}, {0.2}), whole, 400, 300, Node::split(H, {s("A"), s("B")}, {0.2})},
        {Node::split(H, {s("A"), s("B")}, {0.2, 0.8}), whole, 0, 300, Node::split(H, {s("A"), s("B")}, {0.2, 0.8})},
        {s("A"), whole, 10, 10, s("A")},
        // Only the lower half of a 600-point canvas: 300 points, so a pane needs 0.3 of it.
        {Node::split(V, {s("A"), s("B")}, {0.1, 0.9}), WorkspaceRect{0, 0.5, 1, 0.5}, 400, 600,
         Node::split(V, {s("A"), s("B")}, {0.3, 0.7})},
        // The nested split gets its frame from the raised ratios: 0.3 of 800 points is 240.
        {Node::split(H, {Node::split(H, {s("A"), s("B")}, {0.1, 0.9}), s("C")}, {0.1, 0.9}), whole, 800, 300,
         Node::split(H, {Node::split(H, {s("A"), s("B")}, {0.5, 0.5}), s("C")}, {0.3, 0.7})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // These ratios come from arithmetic that can round, hence a tiny tolerance instead of
        // exact equality.
        EXPECT_TRUE(c.tree.enforcingMinimums(c.frame, c.width, c.height).matches(c.expected, 1e-12)) << i;
    }
}

}  // namespace node_test
}  // namespace velkora
