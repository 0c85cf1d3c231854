// The video window's life on its own: the delayed close, the remembered full-screen choice and the
// first size of its content.
#include <gtest/gtest.h>

#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QWidget>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

struct WindowFixture {
    ManualScheduler main;
    MemoryDefaults defaults;
    ReceiverVideoWindow window{main, defaults};
    std::vector<bool> visibility;
    WindowFixture() {
        window.onVideoWindowVisibilityChanged = [this](bool visible) { visibility.push_back(visible); };
        window.setVideoSize(1920, 1080);
    }
};

TEST(ReceiverVideoWindowLife, AStreamBackWithinTwoSecondsKeepsTheWindowAndALongerStopClosesIt) {
    WindowFixture f;
    f.defaults.setBool("receiverFullscreen", false);
    f.window.setStreamActivity(true);
    ASSERT_NE(f.window.window(), nullptr);
    QWidget* first = f.window.window();
    f.window.setStreamActivity(false);
    f.main.advance(1900ms);
    f.window.setStreamActivity(true);
    f.main.advance(2s);
    EXPECT_EQ(f.window.window(), first);
    EXPECT_EQ(f.visibility, std::vector<bool>{true});

    f.window.setStreamActivity(false);
    f.main.advance(1999ms);
    EXPECT_NE(f.window.window(), nullptr);
    f.main.advance(1ms);
    EXPECT_EQ(f.window.window(), nullptr);
    EXPECT_EQ(f.visibility, (std::vector<bool>{true, false}));
}

TEST(ReceiverVideoWindowLife, NoStreamAndNoWindowShowsNothing) {
    WindowFixture f;
    f.window.showVideoWindow();
    f.window.scheduleVideoWindowClose();
    f.main.advance(3s);
    EXPECT_EQ(f.window.window(), nullptr);
    EXPECT_TRUE(f.visibility.empty());
}

TEST(ReceiverVideoWindowLife, TheFullScreenChoiceIsRememberedOnlyWhileTheUserHasTheWindow) {
    WindowFixture f;
    // Absent: the first window covers the screen.
    f.window.setStreamActivity(true);
    ASSERT_NE(f.window.window(), nullptr);
    EXPECT_TRUE(f.window.window()->isFullScreen());
    // The user leaves full screen: stored, and the next window is windowed.
    f.window.window()->showNormal();
    EXPECT_EQ(f.defaults.value("receiverFullscreen"), nlohmann::json(false));
    f.window.closeVideoWindow();
    f.window.setStreamActivity(true);
    ASSERT_NE(f.window.window(), nullptr);
    EXPECT_FALSE(f.window.window()->isFullScreen());
    // Entering full screen by hand is stored too; closing the window on stop stores nothing after that.
    f.window.window()->showFullScreen();
    EXPECT_EQ(f.defaults.value("receiverFullscreen"), nlohmann::json(true));
    f.window.closeVideoWindow();
    EXPECT_EQ(f.defaults.value("receiverFullscreen"), nlohmann::json(true));
    EXPECT_EQ(f.visibility, (std::vector<bool>{true, false, true, false}));
}

TEST(ReceiverVideoWindowLife, TheUserClosingTheWindowKeepsTheStreamAndTheNextShowMakesANewOne) {
    WindowFixture f;
    f.defaults.setBool("receiverFullscreen", false);
    LogWatch log;
    f.window.setStreamActivity(true);
    ASSERT_NE(f.window.window(), nullptr);
    f.window.window()->close();
    EXPECT_EQ(f.window.window(), nullptr);
    EXPECT_TRUE(f.window.streaming());
    // The log says the session goes on without its window, and where the window comes back from.
    const std::string closed = "receiverDebug: video window closed by the user \u2014 the session continues; "
                               "Show Video Window in the tray brings it back\n";
    const std::string shownAgain = "receiverDebug: video window shown again \u2014 the session went on while it was closed\n";
    EXPECT_NE(log.since().find(closed), std::string::npos) << log.since();
    f.window.showVideoWindow();
    EXPECT_NE(f.window.window(), nullptr);
    EXPECT_EQ(f.visibility, (std::vector<bool>{true, false, true}));
    EXPECT_NE(log.since().find(shownAgain), std::string::npos) << log.since();

    // The program's own close when the picture stops is not the user's: neither line comes again.
    f.window.setStreamActivity(false);
    f.main.advance(2s);
    EXPECT_EQ(f.window.window(), nullptr);
    f.window.setStreamActivity(true);
    const std::string all = log.since();
    EXPECT_EQ(all.find(closed, all.find(closed) + 1), std::string::npos) << all;
    EXPECT_EQ(all.find(shownAgain, all.find(shownAgain) + 1), std::string::npos) << all;
}

TEST(ReceiverVideoWindowLife, TheFirstContentSizeFitsSevenTenthsOfTheScreenWithoutEnlarging) {
    struct Case {
        QSize video;
        std::optional<QSize> screen;
        QSize content;
    };
    for (const auto& c : {Case{{1920, 1080}, QSize(1440, 875), {1008, 567}}, Case{{1000, 800}, std::nullopt, {788, 630}},
                          Case{{640, 480}, QSize(1440, 875), {640, 480}}, Case{{0, 0}, QSize(1440, 875), {960, 600}}})
        EXPECT_EQ(ReceiverVideoWindow::initialContentSize(c.video, c.screen), c.content) << c.video.width();
}

}  // namespace
}  // namespace velkora::testing
