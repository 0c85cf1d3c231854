/*
 * Checks how a source is classified, compared, keyed and read from JSON, and how a tile switches
 * between sources. The tab key joins the two halves: a tile files the saved view of each hidden
 * tab under its source's key, and setSource() moves views between that map and the tile's live
 * fields. Reading yields a whole value or none, so a bad part makes everything around it
 * unreadable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "workspace/layout/WorkspaceSource.h"
#include "workspace/layout/WorkspaceTile.h"

namespace velkora {
namespace {

using nlohmann::json;
using Follow = WorkspaceSource::Follow;
using Kind = WorkspaceSource::Kind;

WorkspaceSource window(uint32_t id, std::string host = "m1") { return {std::move(host), id, std::nullopt, Follow::window, std::nullopt}; }
// The ID alone decides what the source is, so display(5, "U") builds a window that happens to
// carry a UUID.
WorkspaceSource display(uint32_t id, std::optional<std::string> uuid) { return {"m1", id, std::nullopt, Follow::window, std::move(uuid)}; }

// The ID range is split by value: below 0x80000000 are windows, exactly 0x80000000 is the
// overview, 0xFFFFFFFF is the trackpad and everything between those two is a display. A display's
// own number is stored with the top bit set, so 0x1b7 becomes 0x800001b7.
TEST(WorkspaceSource, WindowIDClasses) {
    struct Case {
        uint32_t id;
        Kind kind;
    } cases[] = {{0, Kind::window},           {42, Kind::window},          {0x7FFFFFFF, Kind::window},
                 {0x80000000, Kind::overview}, {0x80000001, Kind::display}, {0xFFFFFFFE, Kind::display},
                 {0xFFFFFFFF, Kind::trackpad}};
    for (const auto& c : cases) EXPECT_EQ(WorkspaceSource::kindOf(c.id), c.kind) << std::hex << c.id;
    EXPECT_EQ(WorkspaceSource::displayWindowID(0x1b7), 0x800001b7u);
}

// Two displays that both have a UUID are compared by it and not by ID, so a display keeps its
// identity when its ID changes, and equal IDs with different UUIDs are different content. With a
// UUID on one side only, the differing IDs keep them apart. Outside displays, equal UUIDs do not
// make two sources the same.
TEST(WorkspaceSource, SameContent) {
    WorkspaceSource app = window(5);
    app.bundleID = "org.example.Editor";
    app.follow = Follow::app;
    struct Case {
        const char* name;
        WorkspaceSource a, b;
        bool same;
    } cases[] = {
        {"bundle and follow never matter", window(5), app, true},
        {"other host", window(5), window(5, "m2"), false},
        {"other window", window(5), window(6), false},
        {"display across an ID change by its UUID", display(0x80000001, "U"), display(0x80000002, "U"), true},
        {"display with another UUID", display(0x80000001, "U"), display(0x80000001, "V"), false},
        {"display with the UUID on one side only", display(0x80000001, "U"), display(0x80000002, std::nullopt), false},
        {"window and display with equal UUIDs", display(5, "U"), display(0x80000005, "U"), false},
        {"overview and a display", display(0x80000000, "U"), display(0x80000001, "U"), false},
        {"trackpad and a display", display(0xFFFFFFFF, "U"), display(0x80000001, "U"), false},
        {"overview and overview", window(0x80000000), window(0x80000000), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceSource::isSameContent(c.a, c.b), c.same) << c.name;
        // The swapped call checks that the answer does not depend on argument order.
        EXPECT_EQ(WorkspaceSource::isSameContent(c.b, c.a), c.same) << c.name;
    }
}

// A display with a UUID uses it in place of the number, so its key outlasts a change of ID; the
// other IDs are written in decimal.
TEST(WorkspaceSource, TabKey) {
    EXPECT_EQ(window(42).tabKey(), "m1#42");
    EXPECT_EQ(display(0x80000003, "9F2C-11").tabKey(), "m1#9F2C-11");
    EXPECT_EQ(window(0xFFFFFFFF, "").tabKey(), "#4294967295");
}

// The window ID must be an integer from 0 to 4294967295; one more, a fraction or a Boolean is
// refused, not converted. Unknown keys are ignored, and bundleID and displayUUID may be absent.
TEST(WorkspaceSource, Json) {
    WorkspaceSource full{"m1", 0x80000002, "org.example.Viewer", Follow::app, "U-1"};
    struct Case {
        const char* name;
        const char* text;
        std::optional<WorkspaceSource> expected;
    } cases[] = {
        {"all keys", R"({"host":"m1","windowID":2147483650,"bundleID":"org.example.Viewer","follow":"app","displayUUID":"U-1"})",
         full},
        {"optional keys left out", R"({"host":"m1","windowID":42,"follow":"window","extra":1})", window(42)},
        {"the largest window ID", R"({"host":"m1","windowID":4294967295,"follow":"window"})", window(0xFFFFFFFF)},
        {"a window ID above 32 bits", R"({"host":"m1","windowID":4294967296,"follow":"window"})", std::nullopt},
        {"a negative window ID", R"({"host":"m1","windowID":-1,"follow":"window"})", std::nullopt},
        {"a fractional window ID", R"({"host":"m1","windowID":4.5,"follow":"window"})", std::nullopt},
        {"a Boolean window ID", R"({"host":"m1","windowID":true,"follow":"window"})", std::nullopt},
        {"another follow", R"({"host":"m1","windowID":42,"follow":"App"})", std::nullopt},
        {"no host", R"({"windowID":42,"follow":"window"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceSource::read(json::parse(c.text)), c.expected) << c.name;
    // Comparing text pins the key order too. A plain nlohmann::json sorts its keys and would put
    // bundleID first, so json() has to return an object that keeps insertion order.
    EXPECT_EQ(full.json().dump(),
              R"({"host":"m1","windowID":2147483650,"bundleID":"org.example.Viewer","follow":"app","displayUUID":"U-1"})");
}

// A dragged tab changes place only once x is strictly past a neighbour's centre: from position 0,
// x = 30 stays at 0, while x = 60 passes both 30 and 50 and gives 2. A position outside the tabs,
// such as 3 or -1, comes back unchanged.
TEST(WorkspaceTile, TabReorderIndex) {
    const std::vector<double> centres{10, 30, 50};
    struct Case {
        int position;
        double x;
        int expected;
    } cases[] = {{1, 35, 1}, {0, 60, 2}, {0, 30, 0}, {3, 0, 3}, {-1, 20, -1}, {2, 0, 0}, {2, 31, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(tabReorderIndex(c.position, centres, c.x), c.expected) << c.position << " to " << c.x;
}

// The next tab's saved view leaves the map and becomes the live one, or the default view if none
// was saved. With keepView the old live view is filed under the old key, but a near-default one is
// not stored and also erases the older entry there. Without tabs the map is cleared.
TEST(WorkspaceTile, SetSource) {
    const WorkspaceSource a = window(1), b = window(2);
    const WorkspaceTabView turned{{90}, WorkspaceFit::fill, std::nullopt};
    const WorkspaceTabView zoomed{{0}, WorkspaceFit::fit, WorkspacePaneZoom{2, 0.3, 0.3}};
    const WorkspaceTabView nearlyDefault{{0}, WorkspaceFit::fit, WorkspacePaneZoom{1.00001, 0.5, 0.5}};
    // Spreads a view over the tile's own rotation, fit and zoom fields, since a tile does not hold
    // its live view as one object.
    auto tile = [&](std::optional<WorkspaceSource> shown, WorkspaceTabView live, std::vector<WorkspaceSource> tabs,
                    std::map<std::string, WorkspaceTabView> views) {
        return WorkspaceTile{"t", std::move(shown), live.rotation, live.fit, live.zoom, std::move(tabs), std::move(views), false};
    };
    struct Case {
        const char* name;
        WorkspaceTile before;
        WorkspaceSource next;
        bool keepView;
        WorkspaceTile after;
    } cases[] = {
        {"without keeping, the saved view of the next tab shows and the old zoom is lost",
         tile(a, zoomed, {a, b}, {{"m1#2", turned}}), b, false, tile(b, turned, {a, b}, {})},
        {"keeping, the live view is saved under the old tab", tile(a, zoomed, {a, b}, {{"m1#2", turned}}), b, true,
         tile(b, turned, {a, b}, {{"m1#1", zoomed}})},
        {"keeping a view within the identity tolerance stores nothing",
         tile(a, nearlyDefault, {a, b}, {{"m1#1", turned}}), b, true, tile(b, {}, {a, b}, {})},
        {"the same tab key leaves the views alone", tile(a, zoomed, {a}, {}), a, true, tile(a, zoomed, {a}, {})},
        {"an empty tile keeps its live view", tile(std::nullopt, turned, {}, {}), b, true, tile(b, turned, {}, {})},
        {"without tabs no views are kept", tile(a, zoomed, {}, {{"m1#1", turned}}), b, true, tile(b, {}, {}, {})},
    };
    for (auto& c : cases) {
        c.before.setSource(c.next, c.keepView);
        EXPECT_EQ(c.before, c.after) << c.name;
    }
}

// The rotation key is required but its value may be anything, as "x" shows; source may be absent,
// which gives an empty pane. One unreadable tab makes the whole tile unreadable.
TEST(WorkspaceTile, Json) {
    const WorkspaceTile full{"t1",
                             window(7),
                             {270},
                             WorkspaceFit::automatic,
                             WorkspacePaneZoom{2, 0.25, 0.75},
                             {window(7), window(8)},
                             {{"m1#8", {{90}, WorkspaceFit::fill, std::nullopt}}},
                             false};
    // Going through text checks what a reader of the stored form would get, not just the in-memory
    // object.
    EXPECT_EQ(WorkspaceTile::read(json::parse(full.json().dump())), full);
    struct Case {
        const char* name;
        const char* text;
        bool readable;
        bool showsSomething;
    } cases[] = {
        {"no source: an empty pane", R"({"id":"t","rotation":0,"fit":"fit","tabs":[],"tabViews":{},"emptied":true})", true, false},
        {"any rotation value", R"({"id":"t","rotation":"x","fit":"fit","tabs":[],"tabViews":{},"emptied":false})", true, false},
        {"no tabViews", R"({"id":"t","rotation":0,"fit":"fit","tabs":[],"emptied":false})", false, false},
        {"no rotation key", R"({"id":"t","fit":"fit","tabs":[],"tabViews":{},"emptied":false})", false, false},
        {"an unreadable tab", R"({"id":"t","rotation":0,"fit":"fit","tabs":[{}],"tabViews":{},"emptied":false})", false, false},
        {"a source", R"({"id":"t","source":{"host":"m1","windowID":3,"follow":"window"},"rotation":0,"fit":"fill","tabs":[],"tabViews":{},"emptied":false})",
         true, true},
    };
    for (const auto& c : cases) {
        const auto read = WorkspaceTile::read(json::parse(c.text));
        EXPECT_EQ(read.has_value(), c.readable) << c.name;
        // For unreadable rows showsSomething is never compared.
        if (read) {
            EXPECT_EQ(read->source.has_value(), c.showsSomething) << c.name;
        }
    }
}

}  // namespace
}  // namespace velkora
