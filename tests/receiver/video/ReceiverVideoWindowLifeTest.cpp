// The video window's life on its own: the delayed close, the remembered full-screen choice, the keys and
// the control that take it in and out of full screen, and the first size of its content.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <algorithm>

#include "input/ReceiverInputController.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "RecordedInputSession.h"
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

TEST(ReceiverVideoWindowLife, F11AlwaysAndEscapeWhileTheKeysStayHereTakeTheWindowOutOfFullScreen) {
    struct Case {
        const char* name;
        bool controlling;  // the keys go to the other computer
        bool fullScreen;   // before the key
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fullScreenAfter;
        bool sentToTheSender;
    };
    const Case cases[] = {
        {"F11 leaves full screen", false, true, Qt::Key_F11, Qt::NoModifier, false, false},
        {"F11 enters it again", false, false, Qt::Key_F11, Qt::NoModifier, true, false},
        {"F11 while controlling leaves it too and stays here", true, true, Qt::Key_F11, Qt::NoModifier, false, false},
        {"F11 while controlling enters it and stays here", true, false, Qt::Key_F11, Qt::NoModifier, true, false},
        {"Shift+F11 while controlling is the other computer's", true, true, Qt::Key_F11, Qt::ShiftModifier, true, true},
        {"Escape leaves full screen", false, true, Qt::Key_Escape, Qt::NoModifier, false, false},
        {"Escape in a window does nothing", false, false, Qt::Key_Escape, Qt::NoModifier, false, false},
        {"Escape while controlling is the other computer's", true, true, Qt::Key_Escape, Qt::NoModifier, true, true},
        {"Control+Escape leaves nothing", false, true, Qt::Key_Escape, Qt::ControlModifier, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller outlives the window that holds it.
        ManualScheduler timers;
        auto session = std::make_shared<RecordedInputSession>();
        ReceiverInputController input(session, &timers);
        WindowFixture f;
        f.defaults.setBool("receiverFullscreen", c.fullScreen);
        f.window.setInputController(&input);
        input.connectionChanged(true, session->senderProtocolVersion());
        f.window.setStreamActivity(true);
        ASSERT_NE(f.window.window(), nullptr);
        input.windowKeyChanged(true);
        if (c.controlling) input.applyGrant(SessionInputWireState::allowed);
        ASSERT_EQ(input.status(), c.controlling ? ReceiverControlStatus::controlling : ReceiverControlStatus::viewOnly);
        ASSERT_EQ(f.window.window()->isFullScreen(), c.fullScreen);
        session->inputs.clear();

        // As X delivers a key to the picture, which has the keyboard: its X key code with it.
        const uint32_t xKeyCode = (c.key == Qt::Key_F11 ? KEY_F11 : KEY_ESC) + 8;
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, c.key, c.modifiers, xKeyCode, 0, 0);
            QApplication::sendEvent(f.window.view(), &key);
        }
        EXPECT_EQ(f.window.window()->isFullScreen(), c.fullScreenAfter);
        EXPECT_EQ(f.window.fullScreenButton()->text().toStdString(), c.fullScreenAfter ? "Exit Full Screen" : "Full Screen");
        // The user's change is the next window's too.
        EXPECT_EQ(f.defaults.boolean("receiverFullscreen", !c.fullScreen), c.fullScreenAfter);
        const bool sent = std::any_of(session->inputs.begin(), session->inputs.end(), [](const std::string& message) {
            return message.find(R"("action":"down")") != std::string::npos;
        });
        EXPECT_EQ(sent, c.sentToTheSender) << ::testing::PrintToString(session->inputs);
    }
}

TEST(ReceiverVideoWindowLife, TheControlAtTheTopAndTheSettingTakeTheWindowInAndOutOfFullScreen) {
    WindowFixture f;
    std::vector<bool> told;
    f.window.onFullScreenChanged = [&](bool fullScreen) { told.push_back(fullScreen); };
    f.window.setFullScreen(false);  // no window: nothing, and the next window still opens full screen
    f.window.setStreamActivity(true);
    ASSERT_NE(f.window.window(), nullptr);
    ASSERT_TRUE(f.window.window()->isFullScreen());
    QPushButton* control = f.window.fullScreenButton();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisibleTo(f.window.window()));
    EXPECT_EQ(control->text().toStdString(), "Exit Full Screen");
    control->click();
    EXPECT_FALSE(f.window.window()->isFullScreen());
    EXPECT_EQ(control->text().toStdString(), "Full Screen");
    EXPECT_EQ(f.defaults.value("receiverFullscreen"), nlohmann::json(false));
    control->click();
    EXPECT_TRUE(f.window.window()->isFullScreen());
    EXPECT_EQ(f.defaults.value("receiverFullscreen"), nlohmann::json(true));
    // The setting turned off and on while the window shows; the same state again changes nothing.
    f.window.setFullScreen(false);
    EXPECT_FALSE(f.window.window()->isFullScreen());
    f.window.setFullScreen(false);
    f.window.setFullScreen(true);
    EXPECT_TRUE(f.window.window()->isFullScreen());
    EXPECT_EQ(control->text().toStdString(), "Exit Full Screen");
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false, true}));
}

TEST(ReceiverVideoWindowLife, TheFirstContentSizeFitsSevenTenthsOfTheScreenWithoutEnlarging) {
    struct Case {
        QSize video;
        std::optional<QSize> screen;
        QSize content;
    };
    for (const auto& c : {Case{{1920, 1080}, QSize(1440, 875), {1008, 567}}, Case{{1000, 800}, std::nullopt, {788, 630}},
                          Case{{640, 480}, QSize(1440, 875), {640, 480}}, Case{{0, 0}, QSize(1440, 875), {960, 600}},
                          // The height sets the fit.
                          Case{{3024, 1964}, QSize(1512, 944), {1017, 661}},
                          // A size with one side of 0 stands for no size: 960 x 600, fitted to a small screen.
                          Case{{1920, 0}, QSize(1000, 700), {700, 438}}, Case{{0, 1080}, std::nullopt, {960, 600}}})
        EXPECT_EQ(ReceiverVideoWindow::initialContentSize(c.video, c.screen), c.content) << c.video.width();
}

}  // namespace
}  // namespace velkora::testing
