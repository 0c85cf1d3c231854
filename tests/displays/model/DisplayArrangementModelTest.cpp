/*
 * Checks the messages with which a device asks for new display positions, and the rules an
 * arrangement has to meet. Parsing judges the form of a request, such as types, list lengths and
 * repeated ids. Validation then holds the requested origins against the current displays and
 * returns either a rejection or the origins that really change. Those displays are built from the
 * overview, with mirror members folded into the display they copy, and the base a device sends
 * along is compared with them to see whether it had the present picture.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangeMessages.h"
#include "displays/arrangement/DisplayArrangementValidation.h"

namespace velkora {
namespace {

using nlohmann::json;
using Kind = DisplayArrangementRejection::Kind;

// The builders take json for each field instead of numbers, so a case can put a wrong type such as
// true in a coordinate.
json origin(json id, json x, json y) { return json{{"id", id}, {"x", x}, {"y", y}}; }
json baseEntry(json id, json x, json y, json w, json h) { return json{{"id", id}, {"x", x}, {"y", y}, {"w", w}, {"h", h}}; }
json request(json origins, json base = json::array()) {
    return json{{"type", "displayArrangeRequest"}, {"req", 3}, {"origins", origins}, {"base", base}};
}

TEST(DisplayArrangeMessages, DisplayIDs) {
    // 4294967296 is one more than 32 bits can hold; a bare cast would turn it into 0, which is an
    // accepted id.
    for (json bad : {json(true), json(1.5), json(-1), json(4294967296LL), json("1"), json(nullptr), json(NAN)})
        EXPECT_FALSE(readDisplayID(bad)) << bad.dump();
    EXPECT_EQ(readDisplayID(json(4294967295LL)), 4294967295u);
    EXPECT_EQ(readDisplayID(json(0)), 0u);
    // A whole value counts even when JSON carries it as a floating point number, whereas 1.5 above
    // is refused.
    EXPECT_EQ(readDisplayID(json(7.0)), 7u);
}

TEST(DisplayArrangeMessages, RequestParsing) {
    auto parsed = parseArrangeRequest(request(json::array({origin(2, -1920, 0.5)}),
                                              json::array({baseEntry(1, 0, 0, 1920, 1080), baseEntry(2, -1920, 0, 1920, 1080)})));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->req, 3);
    // The parser keeps the half in 0.5; whether an origin is acceptable is left to validation.
    EXPECT_EQ(parsed->origins.at(2), (DisplayPoint{-1920, 0.5}));
    EXPECT_EQ(parsed->base.size(), 2u);
    EXPECT_TRUE(parseArrangeRequest(request(json::array(), json::array()))) << "empty lists fail later, not here";

    json seventeen = json::array();
    // The ids 0 to 16 are all different, so the length of the list is the only thing that can be
    // wrong with it.
    for (int i = 0; i < 17; ++i) seventeen.push_back(origin(i, 0, 0));
    struct Case {
        const char* name;
        json message;
    };
    // Each row breaks one rule. The repeated base entries are equal to each other and are refused
    // even so.
    const Case malformed[] = {
        {"17 origins", request(seventeen)},
        {"a repeated origin", request(json::array({origin(1, 0, 0), origin(1, 5, 5)}))},
        {"a repeated base entry", request(json::array(), json::array({baseEntry(1, 0, 0, 5, 5), baseEntry(1, 0, 0, 5, 5)}))},
        {"a base entry 0 wide", request(json::array(), json::array({baseEntry(1, 0, 0, 0, 5)}))},
        {"a Boolean coordinate", request(json::array({origin(1, true, 0)}))},
        {"an origin that is not an object", request(json::array({json::array({1, 2})}))},
        {"no req", json{{"origins", json::array()}, {"base", json::array()}}},
        {"origins not a list", json{{"req", 1}, {"origins", json::object()}, {"base", json::array()}}},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseArrangeRequest(c.message));
    }
}

TEST(DisplayArrangeMessages, StateMessages) {
    // Comparing the dumped text fixes the order of the fields as well as their values, and shows
    // that an unset reason or revertIn leaves no key behind.
    EXPECT_EQ((DisplayArrangeStateMessage{4, DisplayArrangeState::applied, std::nullopt, 15}.message().dump()),
              R"({"type":"displayArrangeState","req":4,"state":"applied","revertIn":15})");
    EXPECT_EQ((DisplayArrangeStateMessage{17, DisplayArrangeState::denied, std::string("malformed"), std::nullopt}
                   .message()
                   .dump()),
              R"({"type":"displayArrangeState","req":17,"state":"denied","reason":"malformed"})");

    // An overlong reason is shortened, from 40 letters to 32, and does not cost the message.
    auto decoded = decodeArrangementState(json{{"req", 4}, {"state", "applied"}, {"revertIn", 15}, {"reason", std::string(40, 'r')}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->revertIn, 15);
    EXPECT_EQ(decoded->reason, std::string(32, 'r'));
    // A revertIn of 61 or 0 is dropped while the rest of the message stands. An unknown state or a
    // missing req, below, refuses the message as a whole.
    EXPECT_FALSE(decodeArrangementState(json{{"req", 4}, {"state", "applied"}, {"revertIn", 61}})->revertIn);
    EXPECT_FALSE(decodeArrangementState(json{{"req", 4}, {"state", "applied"}, {"revertIn", 0}})->revertIn);
    EXPECT_FALSE(decodeArrangementState(json{{"req", 4}, {"state", "pending"}}));
    EXPECT_FALSE(decodeArrangementState(json{{"state", "kept"}}));
}

ArrangementDisplay display(DisplayID id, DisplayRect frame, bool main = false) {
    ArrangementDisplay d;
    d.id = id;
    d.frame = frame;
    d.isMain = main;
    return d;
}

TEST(DisplayArrangementValidation, Rejections) {
    // 1 is main at (0, 0, 1920, 1080); 2 sits right of it; 3 belongs to another session, below 1.
    std::vector<ArrangementDisplay> current{display(1, {0, 0, 1920, 1080}, true), display(2, {1920, 0, 1280, 800}),
                                            display(3, {0, 1080, 800, 600})};
    current[2].isDrox = true;
    current[2].isMovable = false;
    // Maps a mirror member to the display that stands for its set: 9 copies 2.
    const MirrorMemberMap members{{9, 2}};

    struct Case {
        const char* name;
        ArrangementOrigins requested;
        std::optional<DisplayArrangementRejection> expected;
    };
    // Display 1 spans x from 0 to 1920 and 2 is 1280 wide. At x 1000 they overlap, at 1920 they
    // share an edge, at 1921 a gap of one point parts them, and at (1920, 1080) they meet only in
    // a corner, which does not connect. An origin of 32768 gets as far as the geometry check,
    // while 32768.5 and -32769 are refused as origins.
    const Case cases[] = {
        {"nothing asked", {}, DisplayArrangementRejection{Kind::empty}},
        {"every display where it is", {{1, {0, 0}}, {2, {1920, 0}}}, DisplayArrangementRejection{Kind::empty}},
        {"an unknown display", {{44, {0, 0}}}, DisplayArrangementRejection{Kind::unknownDisplay, 44}},
        {"a half point", {{2, {32768.5, 0}}}, DisplayArrangementRejection{Kind::invalidOrigin, 2}},
        {"past -32768", {{2, {-32769, 0}}}, DisplayArrangementRejection{Kind::invalidOrigin, 2}},
        {"another session's display", {{3, {-800, 0}}}, DisplayArrangementRejection{Kind::notMovable, 3}},
        {"a mirror member alone", {{9, {-1280, 0}}}, DisplayArrangementRejection{Kind::mirrorMember, 9}},
        {"overlapping", {{2, {1000, 0}}}, DisplayArrangementRejection{Kind::overlap, 1, 2}},
        {"one point away", {{2, {1921, 0}}}, DisplayArrangementRejection{Kind::disconnected, 2}},
        {"only a corner", {{2, {1920, 1080}}}, DisplayArrangementRejection{Kind::disconnected, 2}},
        {"far but whole", {{2, {32768, 0}}}, DisplayArrangementRejection{Kind::disconnected, 2}},
        {"left of the main display", {{2, {-1280, 0}}}, std::nullopt},
        {"with its mirror member", {{2, {-1280, 0}}, {9, {-1280, 0}}, {3, {0, 1080}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = validateArrangement(c.requested, current, members);
        if (c.expected) {
            // ASSERT ends the test on the wrong alternative, where std::get would throw.
            ASSERT_TRUE(std::holds_alternative<DisplayArrangementRejection>(result));
            EXPECT_EQ(std::get<DisplayArrangementRejection>(result), *c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<ArrangementOrigins>(result));
            // Both accepted rows give the same answer. In the second, 9 goes along with 2 because
            // it asks for the same origin, and 3 is named at the place it already has, which is
            // allowed although it may not be moved.
            EXPECT_EQ(std::get<ArrangementOrigins>(result), (ArrangementOrigins{{2, {-1280, 0}}}))
                << "only the display that moves";
        }
    }

    // Display 5 comes first in the list, yet the rejection names 2 before 5, so the lower id leads
    // whatever the order of the input.
    std::vector<ArrangementDisplay> overlapping{display(5, {0, 0, 100, 100}, true), display(2, {50, 50, 100, 100})};
    EXPECT_EQ(checkArrangementGeometry(overlapping, overlapping), (DisplayArrangementRejection{Kind::overlap, 2, 5}));
    // The only display is not marked main, and that alone is enough for a rejection.
    std::vector<ArrangementDisplay> headless{display(5, {0, 0, 100, 100})};
    EXPECT_EQ(checkArrangementGeometry(headless, headless), (DisplayArrangementRejection{Kind::noMain}));
}

TEST(DisplayArrangementValidation, DisplaysFromTheOverviewAndTheBase) {
    OverviewDisplay main, copy, other;
    main.id = 1;
    main.frame = {0, 0, 1920, 1080};
    main.hasArrangement = true;
    copy = main;
    copy.id = 4;
    copy.mirrorOf = 1;
    copy.isMain = true;  // a mirror member that is main makes its set main
    other.id = 6;
    other.frame = {1920.4, 0, 1280, 800};
    other.hasArrangement = true;
    other.isDrox = true;  // another session's
    // Three overview displays become two: copy 4 is folded into 1 and shows up only as its member
    // id and in the members map.
    auto view = makeArrangementDisplays(OverviewDisplayLayout::make({main, copy, other}));
    ASSERT_EQ(view.displays.size(), 2u);
    EXPECT_TRUE(view.displays[0].isMain);
    EXPECT_EQ(view.displays[0].mirrorMemberIDs, (std::vector<DisplayID>{4}));
    EXPECT_FALSE(view.displays[1].isMovable);
    EXPECT_EQ(view.members, (MirrorMemberMap{{4, 1}}));

    using Base = DisplayArrangeRequestMessage::BaseDisplay;
    // The order of the base entries does not matter. The display's x is 1920.4, and 1919.6 still
    // matches, as both round to 1920; 1919.4 rounds to 1919 and does not. A base that leaves out a
    // display does not match either.
    EXPECT_TRUE(baseMatchesDisplays({Base{6, {1919.6, 0, 1280, 800}}, Base{1, {0, 0, 1920, 1080}}}, view.displays));
    EXPECT_FALSE(baseMatchesDisplays({Base{6, {1919.4, 0, 1280, 800}}, Base{1, {0, 0, 1920, 1080}}}, view.displays));
    EXPECT_FALSE(baseMatchesDisplays({Base{1, {0, 0, 1920, 1080}}}, view.displays));
}

}  // namespace
}  // namespace velkora
