/*
 * Checks three pieces of the receiver window's logic without opening a window: the stored full
 * screen choice, the rules for saving it and for closing the window after a stream ends, and the
 * sentence about a lowered frame rate. Preferences live in an in-memory store that each case or
 * test gets fresh. The delayed close has no timer here: the tests keep the number streamEnded
 * returns and hand it to closeFired themselves.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "receiver/control/FpsLimitSentence.h"
#include "receiver/window/FullscreenPreference.h"
#include "receiver/window/ReceiverWindowLifecycle.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

TEST(FullscreenPreference, OnlyAStoredBoolTurnsItOff) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        bool expected;
    };
    // The string "false" and the number 0 must not be converted to a bool: a value of another type
    // counts as absent and leaves full screen on.
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"true", true, true},
        {"false", false, false},
        {"a string", "false", true},
        {"a number", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryDefaults defaults;
        if (c.stored) defaults.set("receiverFullscreen", *c.stored);
        EXPECT_EQ(FullscreenPreference(defaults).receiverFullscreenEnabled(), c.expected);
    }
}

class ReceiverWindowLifecycleTest : public ::testing::Test {
protected:
    testing::MemoryDefaults defaults;
    // Built from defaults, so it has to stay declared after it: members are constructed in
    // declaration order.
    ReceiverWindowLifecycle lifecycle{FullscreenPreference(defaults)};
};

TEST_F(ReceiverWindowLifecycleTest, FullScreenChangesAreSavedOnlyWhileTracked) {
    lifecycle.fullScreenChanged(false);  // no window yet
    EXPECT_FALSE(defaults.contains("receiverFullscreen"));
    // True because nothing is stored yet: the change reported before the window existed was not
    // saved.
    EXPECT_TRUE(lifecycle.windowCreated());
    lifecycle.fullScreenChanged(false);
    EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(false));
    lifecycle.windowClosed();
    lifecycle.fullScreenChanged(true);
    EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(false));
    EXPECT_FALSE(lifecycle.windowCreated());  // the saved choice decides the next window
}

TEST_F(ReceiverWindowLifecycleTest, AStreamBackWithinTheDelayKeepsTheWindowOpen) {
    lifecycle.windowCreated();
    int64_t first = lifecycle.streamEnded();
    lifecycle.shownWhileStreaming();
    // Showing the window while streaming cancelled the pending close, so its number no longer
    // closes anything.
    EXPECT_FALSE(lifecycle.closeFired(first));

    int64_t second = lifecycle.streamEnded();
    int64_t third = lifecycle.streamEnded();  // a later end replaces the earlier close
    EXPECT_FALSE(lifecycle.closeFired(second));
    EXPECT_TRUE(lifecycle.closeFired(third));
    // A close that fires also clears itself, so nothing is left pending.
    EXPECT_EQ(lifecycle.pendingClose(), std::nullopt);

    int64_t fourth = lifecycle.streamEnded();
    lifecycle.windowClosed();  // the user closed it first
    EXPECT_FALSE(lifecycle.closeFired(fourth));
    EXPECT_FALSE(lifecycle.isTrackingUserChoice());
}

TEST(FpsLimitSentence, OnlyALimitBelowTheRequestIsShown) {
    auto update = [](int64_t requested, int64_t safe) {
        MaxFPSStateUpdate u;
        u.requestedFPS = requested;
        u.encoderSafeFPS = safe;
        return std::optional<MaxFPSStateUpdate>(u);
    };
    // With 120 requested and 90 safe the sentence appears; the 60 and 59 case shows that a gap of
    // one is enough, and equal values or no update give no sentence.
    EXPECT_EQ(fpsLimitSentence(update(120, 90), "Performance"),
              "Performance requests 120 FPS. Limited to 90 FPS at this display size.");
    EXPECT_EQ(fpsLimitSentence(update(60, 59), "Efficiency"),
              "Efficiency requests 60 FPS. Limited to 59 FPS at this display size.");
    EXPECT_EQ(fpsLimitSentence(update(60, 60), "Efficiency"), std::nullopt);
    EXPECT_EQ(fpsLimitSentence(std::nullopt, "Efficiency"), std::nullopt);
}

}  // namespace
}  // namespace velkora
