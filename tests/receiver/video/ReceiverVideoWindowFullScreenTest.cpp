// Full screen under a real window manager: the first window covers the screen when no choice is
// stored, follows the window manager's own changes of full screen (its control too), and the user leaving
// full screen through the window manager is remembered for the next window.
#include <gtest/gtest.h>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TestOpenbox.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QWidget>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

// The size of `window` as the server has it.
QSize serverSize(xcb_connection_t* connection, uint32_t window) {
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) return {};
    QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

TEST(ReceiverVideoWindowFullScreen, TheFirstWindowCoversTheScreenAndFollowsTheWindowManagersChangesWhichAreRemembered) {
    auto* connection = displayEnvironment.connection();
    TestOpenbox openbox(displayEnvironment.display(), connection);
    ASSERT_TRUE(openbox.ready());

    ManualScheduler main;
    MemoryDefaults defaults;
    ReceiverVideoWindow window(main, defaults);
    window.setVideoSize(1920, 1080);
    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    const uint32_t id = uint32_t(window.window()->winId());
    ASSERT_TRUE(spinUntil([&] { return serverSize(connection, id) == QSize(1440, 875); }, [] {}))
        << serverSize(connection, id).width() << "x" << serverSize(connection, id).height();

    EXPECT_EQ(window.fullScreenButton()->text().toStdString(), "Exit Full Screen");

    // Out, in and out again, each time as the manager's own change: the window and its control follow.
    for (bool fullScreen : {false, true, false}) {
        openbox.askForFullScreen(id, fullScreen);
        ASSERT_TRUE(spinUntil([&] { return window.window() && window.window()->isFullScreen() == fullScreen; }, [] {}))
            << fullScreen;
        EXPECT_EQ(window.fullScreenButton()->text().toStdString(), fullScreen ? "Exit Full Screen" : "Full Screen");
        EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(fullScreen));
        EXPECT_EQ(openbox.saysFullScreen(id), fullScreen);
    }
    EXPECT_TRUE(spinUntil([&] { return serverSize(connection, id) != QSize(1440, 875); }, [] {}))
        << "still as large as the screen out of full screen";

    window.setStreamActivity(false);
    main.advance(2s);
    ASSERT_EQ(window.window(), nullptr);
    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    EXPECT_FALSE(window.window()->isFullScreen());
    const uint32_t second = uint32_t(window.window()->winId());
    // The picture's 1008 x 567 under the input indicator's row.
    const QSize windowed(1008, 567 + ReceiverVideoWindow::kIndicatorHeight);
    EXPECT_TRUE(spinUntil([&] { return serverSize(connection, second) == windowed; }, [] {}))
        << serverSize(connection, second).width() << "x" << serverSize(connection, second).height();
    window.closeVideoWindow();
    EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(false));
}

}  // namespace
}  // namespace velkora::testing
