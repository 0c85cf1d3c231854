/*
 * Checks the plain geometry values of a workspace: the intersection of two rectangles, and how
 * rectangles, points, sizes and hinges are read from JSON and written back. Reading is strict and
 * reports failure as an empty optional, so each table states which readers accept a text and which
 * refuse it. Written values are parsed again and must equal the originals. A hinge builds on the
 * rectangle reader, so a band that cannot be read makes the whole hinge unreadable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <limits>
#include <optional>

#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"

namespace velkora {
namespace {

using nlohmann::json;

// Rectangles that only touch share no area and give nothing, not an empty rectangle. In the
// overlapping case x runs from max(0, 0.5) to min(0.75, 1), a width of 0.25, and y from 0.25 to
// 0.75. Quarters and halves are exact in binary, so no tolerance is needed.
TEST(WorkspaceGeometry, RectangleIntersection) {
    struct Case {
        const char* name;
        WorkspaceRect a, b;
        std::optional<WorkspaceRect> expected;
    } cases[] = {
        {"touching along an edge", {0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}, std::nullopt},
        {"touching at a corner", {0, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, std::nullopt},
        {"overlapping", {0, 0, 0.75, 1}, {0.5, 0.25, 0.5, 0.5}, WorkspaceRect{0.5, 0.25, 0.25, 0.5}},
        {"one inside the other", {0, 0, 1, 1}, {0.25, 0.25, 0.5, 0.5}, WorkspaceRect{0.25, 0.25, 0.5, 0.5}},
        {"apart", {0, 0, 0.2, 0.2}, {0.6, 0.6, 0.2, 0.2}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceRect::intersection(c.a, c.b), c.expected) << c.name;
        // The arguments are swapped because the result must not depend on their order.
        EXPECT_EQ(WorkspaceRect::intersection(c.b, c.a), c.expected) << c.name;
    }
}

// Each text goes through all three readers, and each reader needs only its own keys. With y
// missing the rectangle and the point fail, yet width and height still make a size. Numbers in
// strings and Booleans are refused rather than converted.
TEST(WorkspaceGeometry, JsonForms) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<WorkspaceRect> rect;
        std::optional<WorkspacePoint> point;
        std::optional<WorkspaceSize> size;
    } cases[] = {
        {"all keys", R"({"x":1,"y":2,"width":3,"height":4})", WorkspaceRect{1, 2, 3, 4}, WorkspacePoint{1, 2},
         WorkspaceSize{3, 4}},
        {"other keys ignored", R"({"x":0.5,"y":-1,"z":"no"})", std::nullopt, WorkspacePoint{0.5, -1}, std::nullopt},
        {"a key missing", R"({"x":1,"width":3,"height":4})", std::nullopt, std::nullopt, WorkspaceSize{3, 4}},
        {"keys matched exactly", R"({"X":1,"Y":2,"Width":3,"Height":4})", std::nullopt, std::nullopt, std::nullopt},
        {"a string number", R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt, std::nullopt, WorkspaceSize{3, 4}},
        {"a Boolean", R"({"x":true,"y":2})", std::nullopt, std::nullopt, std::nullopt},
        {"not an object", R"([1,2,3,4])", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = json::parse(c.text);
        EXPECT_EQ(WorkspaceRect::read(value), c.rect) << c.name;
        EXPECT_EQ(WorkspacePoint::read(value), c.point) << c.name;
        EXPECT_EQ(WorkspaceSize::read(value), c.size) << c.name;
    }
    json infinite = json::parse(R"({"x":1,"y":2,"width":3,"height":4})");
    // JSON text has no way to write infinity, so the value is set on the parsed object. A reader
    // may be handed such an object directly and has to refuse it.
    infinite["x"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(WorkspaceRect::read(infinite), std::nullopt);
    // Written in field order, read back equal.
    EXPECT_EQ(WorkspaceRect({1, 2, 3, 4.5}).json().dump(), R"({"x":1.0,"y":2.0,"width":3.0,"height":4.5})");
    // Tenths have no exact binary form, so this equality holds only if the text carries enough
    // digits to restore each double.
    EXPECT_EQ(WorkspaceRect::read(json::parse(WorkspaceRect{0.1, 0.2, 0.3, 0.4}.json().dump())),
              (WorkspaceRect{0.1, 0.2, 0.3, 0.4}));
}

// The orientation is matched with its case, so "Vertical" is refused, and there is no default when
// it is missing.
TEST(WorkspaceGeometry, HingeJson) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<WorkspaceHinge> expected;
    } cases[] = {
        {"vertical", R"({"rect":{"x":0.49,"y":0,"width":0.02,"height":1},"orientation":"vertical"})",
         WorkspaceHinge{{0.49, 0, 0.02, 1}, WorkspaceAxis::vertical}},
        {"horizontal", R"({"rect":{"x":0,"y":0.5,"width":1,"height":0.01},"orientation":"horizontal"})",
         WorkspaceHinge{{0, 0.5, 1, 0.01}, WorkspaceAxis::horizontal}},
        {"another orientation", R"({"rect":{"x":0,"y":0,"width":1,"height":1},"orientation":"Vertical"})",
         std::nullopt},
        {"no orientation", R"({"rect":{"x":0,"y":0,"width":1,"height":1}})", std::nullopt},
        {"an unreadable band", R"({"rect":{"x":0,"y":0},"orientation":"vertical"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = WorkspaceHinge::read(json::parse(c.text));
        EXPECT_EQ(read, c.expected) << c.name;
        // Only a readable case has something to write; dereferencing the empty optional would be
        // undefined.
        if (read) {
            EXPECT_EQ(WorkspaceHinge::read(json::parse(read->json().dump())), read) << c.name;
        }
    }
}

}  // namespace
}  // namespace velkora
