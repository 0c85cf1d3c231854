// What a drag at a touch point should do, decided over the roles from the hit element up to its window.
#include <gtest/gtest.h>

#include "platform/input/SmartTouchClassifier.h"
#include "platform/linux/atspi/AtspiFocusedCaretReader.h"
#include "platform/linux/atspi/AtspiSmartTouchClassifier.h"

namespace velkora {
namespace {

using R = SmartTouchRole;
using V = SmartTouchVerdict;

// A row either has a verdict with an empty reason, or no verdict and the reason why. The chain
// starts at the hit element, and the last role is the outermost one reached.
TEST(SmartTouchChain, ScrollAreasWindowChromeAndControls) {
    // The close button spans y 110 to 124 in a frame that spans y 100 to 700. So y 120 is level
    // with the button and drags the window, while y 200 is inside the frame but below that band
    // and does nothing.
    SmartTouchWindow movableWindow{true, false, true, ScreenRect{100, 100, 800, 600}, ScreenRect{110, 110, 14, 14}};
    struct Case {
        const char* name;
        std::vector<R> chain;
        SmartTouchWindow window;
        double y;
        std::optional<V> expected;
        const char* reason;
    } cases[] = {
        {"text in a scrolled view", {R::staticText, R::group, R::scrollArea}, {}, 300, V::scroll, ""},
        {"a web page", {R::other, R::webArea}, {}, 300, V::scroll, ""},
        {"a scroll bar inside a scrolled view", {R::control}, {}, 300, std::nullopt, "control"},
        {"a button in a window", {R::other, R::group, R::window}, movableWindow, 300, std::nullopt, "noScrollContainer"},
        {"an empty toolbar", {R::toolbar, R::window}, movableWindow, 300, V::windowDrag, ""},
        {"a title band by the close button", {R::group, R::window}, movableWindow, 120, V::windowDrag, ""},
        {"below the title band", {R::group, R::window}, movableWindow, 200, std::nullopt, "noScrollContainer"},
        {"no close button to measure by", {R::group, R::window}, SmartTouchWindow{true, false, true, ScreenRect{100, 100, 800, 600}, {}},
         120, std::nullopt, "noScrollContainer"},
        {"a full-screen window's toolbar", {R::toolbar, R::window}, SmartTouchWindow{true, true, true, ScreenRect{0, 0, 10, 10}, {}},
         5, std::nullopt, "noScrollContainer"},
        {"a dialog's toolbar", {R::toolbar, R::window}, SmartTouchWindow{false, false, true, ScreenRect{0, 0, 10, 10}, {}}, 5,
         std::nullopt, "noScrollContainer"},
        {"nothing under the point", {}, {}, 0, std::nullopt, "noElement"},
        {"past the depth limit", std::vector<R>(49, R::other), {}, 0, std::nullopt, "depthLimit"},
    };
    for (const auto& c : cases) {
        // A fresh string for each row, so a reason left by the row before can't pass for this
        // one's.
        std::string reason;
        EXPECT_EQ(classifySmartTouchChain(c.chain, c.window, c.y, &reason), c.expected) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(SmartTouchChain, TheWalkUpEndsAtContainersControlsAndWindows) {
    EXPECT_FALSE(endsSmartTouchChain(R::scrollArea, true));  // the hit element itself may be the scrolled view
    EXPECT_TRUE(endsSmartTouchChain(R::scrollArea, false));
    // Unlike a scroll area, a web area ends the walk even when it is the hit element itself.
    EXPECT_TRUE(endsSmartTouchChain(R::webArea, true));
    EXPECT_TRUE(endsSmartTouchChain(R::control, false));
    EXPECT_TRUE(endsSmartTouchChain(R::window, false));
    EXPECT_TRUE(endsSmartTouchChain(R::boundary, false));
    // Groups and toolbars let the walk go on, because what encloses them decides: the toolbar rows
    // above give a window drag only once the window's role is in the chain too.
    EXPECT_FALSE(endsSmartTouchChain(R::group, false));
    EXPECT_FALSE(endsSmartTouchChain(R::toolbar, false));
}

TEST(AtspiSmartTouch, WithoutAnAccessibilityBusEveryPointIsNeither) {
    AtspiSmartTouchClassifier classifier{AccessibilityBusAddresses{}};
    EXPECT_EQ(classifier.classify(ScreenPoint{10, 10}), std::nullopt);
    // The second point shows that a failed first attempt leaves the classifier usable and its
    // answer unchanged.
    EXPECT_EQ(classifier.classify(ScreenPoint{500, 300}), std::nullopt);
}

TEST(AtspiCaret, WithoutAnAccessibilityBusThereIsNoCaret) {
    AtspiFocusedCaretReader reader{AccessibilityBusAddresses{}};
    EXPECT_EQ(reader.focusedCaret(), std::nullopt);
}

TEST(AtspiCaret, AProgramsAnswersMakeACaretOnlyWhenUsable) {
    using Caret = AtspiFocusedCaretReader;
    // The letter spans x 100 to 108. A caret in front of it is its left edge, 100, with no width;
    // a caret behind it, at the end of the text, is its right edge, 100 + 8 = 108.
    const ScreenRect letter{100, 50, 8, 16};
    struct Case {
        const char* name;
        std::optional<ScreenRect> atCaret, before, expected;
        // Only one row sets this. It has the same extents as the row before it, so the password
        // alone takes the caret away.
        bool password = false;
    } cases[] = {
        {"inside the text", letter, ScreenRect{92, 50, 8, 16}, ScreenRect{100, 50, 0, 16}},
        {"inside a password", letter, ScreenRect{92, 50, 8, 16}, std::nullopt, true},
        {"at the end", ScreenRect{0, 0, 0, 0}, letter, ScreenRect{108, 50, 0, 16}},
        {"at the end, nothing there", std::nullopt, letter, ScreenRect{108, 50, 0, 16}},
        {"an empty text", ScreenRect{0, 0, 0, 0}, std::nullopt, std::nullopt},
        {"too tall", ScreenRect{100, 50, 8, 401}, std::nullopt, std::nullopt},
        {"not a number", ScreenRect{NAN, 50, 8, 16}, ScreenRect{100, INFINITY, 8, 16}, std::nullopt},
        {"a negative width", ScreenRect{100, 50, -8, 16}, std::nullopt, std::nullopt},
    };
    // The rows with unusable extents expect no caret at all, not a repaired one: a height of 401,
    // a NaN or infinite coordinate and a negative width each give nothing.
    for (const auto& c : cases) EXPECT_EQ(Caret::caretFromExtents(c.password, c.atCaret, c.before), c.expected) << c.name;
}

}  // namespace
}  // namespace velkora
