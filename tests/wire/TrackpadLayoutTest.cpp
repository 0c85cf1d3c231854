/*
 * Checks the JSON encoding and parsing of trackpad display layouts, display detail requests and
 * stage peek IDs. Small builders make messages that a test then bends in one respect, so a refusal
 * can be traced to that change. Encoded output is compared as whole text and then parsed again,
 * which shows that the writer and the reader agree. The tables stream the name or text of a row,
 * so a failure tells which one broke.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/TrackpadLayout.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

// The id is 64 bits wide so that a case can pass a value too large for 32 bits.
Json display(int64_t id, double x = 0, double y = 0, double w = 100, double h = 50) {
    return {{"id", id}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}
// Accepts any JSON value, because one case passes a lone object where an array belongs.
Json layout(Json displays) { return {{"type", "trackpadLayoutState"}, {"displays", std::move(displays)}}; }

TEST(TrackpadLayoutWire, EncodeAndParseBack) {
    std::vector<TrackpadDisplayGeometry> displays = {{1, {0, 0, 1512, 982}, "Built-in"}, {7, {-1920, -98.5, 1920, 1080}, std::nullopt}};
    auto message = TrackpadLayoutWire::encode(displays, TrackpadPoint{10, 20}, true);
    // The keys stand in written order, where a plain nlohmann::json would sort them and put
    // "cursor" first. Display 7 has no name, so its key is left out instead of being written as
    // null.
    EXPECT_EQ(message.dump(),
              R"({"type":"trackpadLayoutState","displays":[{"id":1,"x":0.0,"y":0.0,"w":1512.0,"h":982.0,"name":"Built-in"},)"
              R"({"id":7,"x":-1920.0,"y":-98.5,"w":1920.0,"h":1080.0}],"workspaceTrackpad":true,"cursor":{"x":10.0,"y":20.0}})");
    auto sample = TrackpadLayoutWire::parse(Json::parse(message.dump()));
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample, (TrackpadLayoutWire::Sample{displays, TrackpadPoint{10, 20}, true}));
    // An absent cursor and a false flag add no key, while an empty display list is still written.
    EXPECT_EQ(TrackpadLayoutWire::encode({}, std::nullopt, false).dump(), R"({"type":"trackpadLayoutState","displays":[]})");
}

TEST(TrackpadLayoutWire, WholeMessageChecks) {
    Json sixteen = Json::array(), seventeen = Json::array();
    for (int64_t id = 1; id <= 17; ++id) {
        if (id <= 16) sixteen.push_back(display(id));
        seventeen.push_back(display(id));
    }
    struct Case {
        const char* name;
        Json message;
        bool accepted;
    };
    // Limits are tried from both sides: a width of 100000 passes and 100000.5 fails. 4294967296 is
    // 2^32, one more than 32 bits can hold. A single bad entry, such as the 4 beside a valid
    // display, refuses the whole message instead of being dropped.
    const std::vector<Case> cases = {
        {"16 displays", layout(sixteen), true},
        {"17 displays", layout(seventeen), false},
        {"repeated id", layout(Json::array({display(3), display(3)})), false},
        {"id 0", layout(Json::array({display(0)})), false},
        {"id above 32 bits", layout(Json::array({display(4294967296)})), false},
        {"w 100000", layout(Json::array({display(1, 0, 0, 100000)})), true},
        {"w 100000.5", layout(Json::array({display(1, 0, 0, 100000.5)})), false},
        {"w 0", layout(Json::array({display(1, 0, 0, 0)})), false},
        {"x -1000000", layout(Json::array({display(1, -1000000)})), true},
        {"x -1000001", layout(Json::array({display(1, -1000001)})), false},
        {"display not an object", layout(Json::array({display(1), 4})), false},
        {"displays not an array", layout(display(1)), false},
        {"no displays", {{"type", "trackpadLayoutState"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackpadLayoutWire::parse(c.message).has_value(), c.accepted) << c.name;
}

TEST(TrackpadLayoutWire, NamesCursorAndFlag) {
    Json named = display(1);
    named["name"] = std::string(200, 'n');
    Json unnamed = display(2, 100);
    unnamed["name"] = "";
    Json accented = display(3, 200);
    // The name limit counts characters, not bytes: 127 letters and one "é" make 128 characters but
    // 129 bytes in UTF-8, and only the second "é" is cut.
    accented["name"] = std::string(127, 'a') + "éé";
    Json message = layout(Json::array({named, unnamed, accented}));
    message["cursor"] = {{"x", 300}, {"y", 10}};  // the right edge of the last display
    // A flag of the wrong type reads as false, and a cursor outside the displays reads as absent;
    // neither refuses the message.
    message["workspaceTrackpad"] = "yes";
    auto sample = TrackpadLayoutWire::parse(message);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->displays[0].name, std::string(128, 'n'));
    EXPECT_EQ(sample->displays[1].name, std::nullopt);
    EXPECT_EQ(sample->displays[2].name, std::string(127, 'a') + "é");
    EXPECT_EQ(sample->cursor, std::nullopt);
    EXPECT_FALSE(sample->inWindow);

    // The last display spans x from 200 to 300 with its right edge excluded, so 299.5 is still
    // inside.
    message["cursor"] = {{"x", 299.5}, {"y", 10}};
    EXPECT_EQ(TrackpadLayoutWire::parse(message)->cursor, (TrackpadPoint{299.5, 10}));
}

TEST(OverviewDisplayDetailRequest, Parse) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // A missing region is accepted, but one that is present must be valid, so null is refused. Its
    // four numbers are edges on a grid of 64: 65 lies off the grid, and 10 to 10 has no width.
    const std::vector<Case> cases = {
        {R"({"id":5,"maxSide":1280})", true},
        {R"({"id":5,"maxSide":1024})", false},
        {R"({"id":0,"maxSide":960})", false},
        {R"({"id":5,"maxSide":1600,"region":[0,0,64,64]})", true},
        {R"({"id":5,"maxSide":1600,"region":[0,0,65,64]})", false},
        {R"({"id":5,"maxSide":1600,"region":[10,0,10,64]})", false},
        {R"({"id":5,"maxSide":1600,"region":[0,0,64]})", false},
        {R"({"id":5,"maxSide":1600,"region":"all"})", false},
        {R"({"id":5,"maxSide":1600,"region":null})", false},
        {R"([5,1280])", false},
    };
    for (const auto& c : cases) {
        Json value = Json::parse(c.text);
        EXPECT_EQ(parseOverviewDisplayDetailRequest(&value).has_value(), c.accepted) << c.text;
    }
    EXPECT_FALSE(parseOverviewDisplayDetailRequest(nullptr));

    OverviewDisplayDetailRequest request{9, 960, OverviewDisplayDetailRequest::Region::validated({16, 0, 48, 32})};
    ASSERT_TRUE(request.region);
    EXPECT_EQ(request.encode().dump(), R"({"id":9,"maxSide":960,"region":[16,0,48,32]})");
    // Edges become an origin and a size as fractions: 16/64 is 0.25, and (48 - 16)/64 is 0.5.
    EXPECT_EQ(request.region->rect(), (TrackpadRect{0.25, 0, 0.5, 0.5}));
    Json back = Json::parse(request.encode().dump());
    EXPECT_EQ(parseOverviewDisplayDetailRequest(&back), request);
    EXPECT_EQ(OverviewDisplayDetailRequest::Region::validated({0, 0, 64, 64})->rect(), (TrackpadRect{0, 0, 1, 1}));
}

// The ID comes back in upper case. A non-hex digit, missing hyphens, a number or another key gives
// no value.
TEST(TrackpadStagePeek, UUIDFormOnly) {
    EXPECT_EQ(parseTrackpadStagePeekID({{"trackpadStagePeek", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}}),
              "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_FALSE(parseTrackpadStagePeekID({{"trackpadStagePeek", "6ba7b810-9dad-11d1-80b4-00c04fd430cg"}}));
    EXPECT_FALSE(parseTrackpadStagePeekID({{"trackpadStagePeek", "6ba7b8109dad11d180b400c04fd430c8"}}));
    EXPECT_FALSE(parseTrackpadStagePeekID({{"trackpadStagePeek", 42}}));
    EXPECT_FALSE(parseTrackpadStagePeekID({{"other", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}}));
}

}  // namespace
}  // namespace velkora
