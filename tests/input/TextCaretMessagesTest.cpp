// The "keyboardState" reading, the "textCaret" message and a caret's place on the streamed display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/TextCaretFollower.h"

namespace velkora {
namespace {

using nlohmann::json;

TEST(TextCaretMessages, KeyboardStateNeedsItsTypeAndABooleanOpen) {
    EXPECT_EQ(parseKeyboardState(json{{"type", "keyboardState"}, {"open", true}}), true);
    // A closed keyboard is a present answer that holds false. Comparing with false tells it from
    // the empty answer the refused messages below give, which EXPECT_FALSE alone could not do for
    // a plain bool.
    EXPECT_EQ(parseKeyboardState(json{{"type", "keyboardState"}, {"open", false}}), false);
    EXPECT_FALSE(parseKeyboardState(json{{"type", "keyboardState"}, {"open", "yes"}}));
    EXPECT_FALSE(parseKeyboardState(json{{"type", "keyboardState"}}));
    EXPECT_FALSE(parseKeyboardState(json{{"type", "keyboard"}, {"open", true}}));
    // nlohmann's at() and operator[] throw when given a string key on an array, so the parser must
    // answer empty without such a lookup.
    EXPECT_FALSE(parseKeyboardState(json::array()));
}

TEST(TextCaretMessages, CaretsAreRoundedToFiveDecimalsAndUnusableOnesSayNoCaret) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<ScreenRect> caret;
        const char* expected;
    } cases[] = {
        {ScreenRect{0.123456, 0.5, 0.000004, 0.0200049}, R"({"type":"textCaret","s":9,"v":1,"x":0.12346,"y":0.5,"w":0.0,"h":0.02})"},
        {ScreenRect{-0.25, 1.5, -0.1, 0.01}, R"({"type":"textCaret","s":9,"v":1,"x":-0.25,"y":1.5,"w":0.0,"h":0.01})"},
        {ScreenRect{inf, 0, 0, 0}, R"({"type":"textCaret","s":9,"v":0})"},
        {std::nullopt, R"({"type":"textCaret","s":9,"v":0})"},
    };
    // Comparing the dumped text fixes the key order and the form of numbers as well as the values.
    // A width of 0.000004 rounds to 0.0 and one of -0.1 is raised to 0.0, while x -0.25 and y 1.5
    // go out unclamped.
    for (const auto& c : cases) EXPECT_EQ(encodeTextCaret(c.caret, 9).dump(), c.expected);
}

TEST(TextCaretMessages, ACaretCountsOnlyWithItsCentreOnTheDisplay) {
    const ScreenRect display{100, 0, 1000, 500};
    const double nan = std::nan("");
    struct Case {
        ScreenRect caret;
        std::optional<ScreenRect> expected;
    } cases[] = {
        {{600, 250, 2, 50}, ScreenRect{0.5, 0.5, 0.002, 0.1}},
        {{600, 250, 10, 50}, ScreenRect{0.5, 0.5, 0.004, 0.1}},  // width capped at 4
        {{96, 250, 8, 50}, std::nullopt},                          // capped, its centre lies left of the display
        {{600, 250, 2, 401}, std::nullopt},                        // too tall to be a caret
        {{600, 250, 2, 0}, std::nullopt},
        {{600, 250, -1, 20}, std::nullopt},
        {{nan, 250, 2, 20}, std::nullopt},
        {{1099, 480, 2, 40}, std::nullopt},                        // centre below the display
    };
    // The first row gives (600 - 100) / 1000 = 0.5, 250 / 500 = 0.5, 2 / 1000 = 0.002 and 50 / 500
    // = 0.1. The 8 wide caret at 96 is capped to 4 first, so its centre is 98. The last row's
    // centre is 1100,500, exactly on the right and bottom edges.
    for (const auto& c : cases) EXPECT_EQ(normalizeCaretToDisplay(c.caret, display), c.expected) << c.caret.x;
    // A display without width would mean dividing by zero, so it gives no caret.
    EXPECT_FALSE(normalizeCaretToDisplay({600, 250, 2, 50}, ScreenRect{0, 0, 0, 500}));
}

}  // namespace
}  // namespace velkora
