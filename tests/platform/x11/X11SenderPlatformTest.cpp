// The X display backends built while the server is out of reach: the services that need the server stay
// empty, and a later session's call opens them once it answers, leaving those already open as they are.
#include <gtest/gtest.h>

#include <memory>

#include "app/X11SenderPlatform.h"
#include "support/FreeXDisplay.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

TEST(X11SenderPlatform, WhatTheServerCouldNotGiveAtFirstOpensLaterAndWhatIsOpenStays) {
    FreeXDisplay late;
    ASSERT_TRUE(late.ready());
    TestXServer server = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

    const auto x11 = X11SenderPlatform::open(late.name(), {});
    EXPECT_FALSE(x11->pointerScreen());
    EXPECT_FALSE(x11->cursorImages());
    EXPECT_FALSE(x11->displayPower());
    // Still out of reach: still nothing.
    x11->reopenMissingServices();
    EXPECT_FALSE(x11->pointerScreen());

    ASSERT_TRUE(late.answerWith(server.display()));
    x11->reopenMissingServices();
    const auto screen = x11->pointerScreen();
    const auto images = x11->cursorImages();
    const auto power = x11->displayPower();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(images);
    ASSERT_TRUE(power);
    // The map is the server's own.
    const auto monitors = screen->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds.width, 1280);
    EXPECT_EQ(monitors[0].bounds.height, 800);
    EXPECT_FALSE(power->displaysAsleep());

    // A further session finds all three open: nothing is opened again, every handle stays the one it was.
    const int joined = late.joined();
    EXPECT_GT(joined, 0);
    x11->reopenMissingServices();
    EXPECT_EQ(late.joined(), joined);
    EXPECT_EQ(x11->pointerScreen(), screen);
    EXPECT_EQ(x11->cursorImages(), images);
    EXPECT_EQ(x11->displayPower(), power);
}

}  // namespace
}  // namespace velkora::testing
