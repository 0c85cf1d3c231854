/*
 * Runs the tray icon, its menu and its quick view against controllers that live in the test's own
 * process, and checks them by pixels, visible texts and button clicks. The fixture adds sessions
 * to a SenderController, and the presence controller or a quick view built directly on it has to
 * follow. Such changes reach the screen on a later turn of the event loop, so the tests wait with
 * spinUntil for something to appear or vanish. The receiver tests put a session of their own
 * behind the ReceiverController and report connection, name and picture through its link. The last
 * tests follow the keyboard focus through a rebuild of the view.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <memory>
#include <string>
#include <vector>

#include "QtSupport.h"
#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "support/SessionHostFakes.h"
#include "views/tray/MenuBarIcon.h"
#include "views/tray/MenuBarPresenceController.h"
#include "views/tray/MenuBarQuickView.h"

namespace velkora::testing {
namespace {

// The members are built from top to bottom and destroyed from bottom to top. The temporary home
// therefore exists before the controllers and outlasts them, and whatever the sender controller is
// built from (defaults, host, receiver, scheduler) has to stay above it.
class MenuBarTest : public ::testing::Test {
protected:
    MenuBarTest() { application(); }

    // Adds a session that is already authenticated and has video, so that the tests differ only in
    // phase and route; id "a" gets the peer ID "peer-a". The fields are filled in before
    // addSession, so what the controller announces is a complete session. The senders share
    // `calls`, which puts the commands to several displays into one ordered list.
    std::shared_ptr<DeviceSession> add(const std::string& id, const std::string& name, CaptureLifecyclePhase phase,
                                       std::optional<std::string> route = std::nullopt) {
        auto s = std::make_shared<DeviceSession>();
        s->id = id;
        s->peerID = "peer-" + id;
        s->name = name;
        if (route) s->route = connectionRouteFromRaw(*route);
        s->capturePhase = phase;
        s->authenticated = true;
        s->videoActive = true;
        s->allowInput = phase == CaptureLifecyclePhase::running;
        s->sender = std::make_shared<RecordingSender>(calls);
        controller.addSession(s);
        return s;
    }

    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    SenderController controller{defaults, host, receiver, main};
    std::vector<std::string> calls;
};

// Finds the first visible button with exactly this text, or null. Qt counts a child as visible
// only while its window is shown, so show the view before calling this.
QPushButton* buttonTitled(QWidget* root, const QString& title) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisible()) return b;
    return nullptr;
}

// Each button adds 0 or 1: the comparison and the visibility test are joined before the addition.
// Hidden buttons are left out.
int countButtons(QWidget* root, const QString& title) {
    int n = 0;
    for (auto* b : root->findChildren<QPushButton*>()) n += b->text() == title && b->isVisible();
    return n;
}

// Compares a label's whole text, so "Connected" is not found in a longer status that contains it.
bool showsText(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisible()) return true;
    return false;
}

TEST_F(MenuBarTest, IconBodyIsFilledOnlyWhileActive) {
    QImage idle = drawMenuBarIcon(false, 8);
    QImage active = drawMenuBarIcon(true, 8);
    ASSERT_TRUE(savePng(idle.scaled(144, 144), "menubar-icon-idle"));
    ASSERT_TRUE(savePng(active.scaled(144, 144), "menubar-icon-active"));
    // Positions are in icon units and the images are drawn at scale 8: (9, 13.5) reads the pixel
    // (72, 108). Fractions of a pixel are cut off, so 16.6 reads row 132.
    auto alphaAt = [](const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x * 8), int(y * 8))); };
    // Inside the body, below the display's outline.
    EXPECT_EQ(alphaAt(idle, 9, 13.5), 0);
    EXPECT_EQ(alphaAt(active, 9, 13.5), 255);
    // The body's bottom tip and the display's top edge are drawn in both.
    for (const QImage* image : {&idle, &active}) {
        // These two points lie on edges, where antialiasing may leave a pixel partly covered;
        // hence a limit of 100 out of 255 instead of full opacity.
        EXPECT_GT(alphaAt(*image, 9, 16.6), 100);
        EXPECT_GT(alphaAt(*image, 9, 2.0), 100);
        // The display's middle is empty but for the face.
        EXPECT_EQ(alphaAt(*image, 9, 4.0), 0);
    }
}

TEST_F(MenuBarTest, ItemFollowsPresentationAndActiveDisplays) {
    MenuBarPresenceController presence;
    presence.update(AppPresentation::menuBar, &controller);
    QSystemTrayIcon* item = presence.statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(presence.iconActive());
    presence.update(AppPresentation::dockAndMenuBar, &controller);
    EXPECT_EQ(presence.statusItem(), item);  // one item, redrawn

    add("a", "Studio Tablet", CaptureLifecyclePhase::running);
    EXPECT_FALSE(presence.iconActive());  // redrawn one turn later, after the change is stored
    ASSERT_TRUE(spinUntil([&] { return presence.iconActive(); }));
    // Removing the only running session has to turn the icon back, which shows that removals are
    // observed as well as additions.
    controller.removeSession(controller.weakSelf(), controller.session("a"));
    ASSERT_TRUE(spinUntil([&] { return !presence.iconActive(); }));

    presence.update(AppPresentation::dock, &controller);
    EXPECT_EQ(presence.statusItem(), nullptr);
    add("b", "Phone", CaptureLifecyclePhase::running);  // no longer observed
    // A redraw comes one turn after its change. Without these turns the next check would pass even
    // if the controller were still observed.
    spin();
    EXPECT_FALSE(presence.iconActive());
}

TEST_F(MenuBarTest, ItemMenuOpensTheSettingsOrQuits) {
    MenuBarPresenceController presence;
    int quits = 0;
    presence.setQuitHandler([&] { ++quits; });
    presence.update(AppPresentation::menuBar, &controller);
    ASSERT_NE(presence.contextMenu(), nullptr);
    ASSERT_EQ(presence.statusItem()->contextMenu(), presence.contextMenu());
    std::vector<std::string> titles;
    for (QAction* action : presence.contextMenu()->actions()) titles.push_back(action->text().toStdString());
    // The exact list also guards the indexes used below: 0 is the settings entry and 1 is Quit.
    ASSERT_EQ(titles, (std::vector<std::string>{"Open Settings\u2026", "Quit"}));
    // trigger() runs the entry's action without opening the menu, which would wait for a person to
    // close it.
    presence.contextMenu()->actions()[0]->trigger();
    EXPECT_EQ(host.settingsOpened, 1);
    EXPECT_EQ(quits, 0);
    presence.contextMenu()->actions()[1]->trigger();
    EXPECT_EQ(quits, 1);
    presence.update(AppPresentation::dock, &controller);
    EXPECT_EQ(presence.contextMenu(), nullptr) << "the menu goes with the item";
}

TEST_F(MenuBarTest, ChangeAfterThePresenceControllerIsGoneDoesNothing) {
    // Taken as a baseline because other parts may already observe the controller; only the
    // difference of one belongs to the icon.
    const size_t observersBefore = controller.willChangeObserverCount();
    {
        MenuBarPresenceController presence;
        presence.update(AppPresentation::menuBar, &controller);
        EXPECT_EQ(controller.willChangeObserverCount(), observersBefore + 1);
        // The redraw this change schedules is still pending when the item goes.
        add("a", "Studio Tablet", CaptureLifecyclePhase::running);
    }
    // Gone means no longer registered: a later change reaches nothing of it (ASan reports a call into it).
    EXPECT_EQ(controller.willChangeObserverCount(), observersBefore);
    add("b", "Phone", CaptureLifecyclePhase::running);
    // Gives both the redraw left pending by "a" and anything set off by "b" their turn, so a
    // callback that outlived its owner would run here.
    spin();

    // A new item follows the controller from its current state.
    MenuBarPresenceController next;
    // Both sessions were added before this object existed, so no further change will announce
    // them. The icon has to be active as soon as update returns, without a turn of the event loop.
    next.update(AppPresentation::menuBar, &controller);
    EXPECT_TRUE(next.iconActive());
}

TEST_F(MenuBarTest, ClickOpensAndClosesTheQuickViewWithCurrentData) {
    MenuBarPresenceController presence;
    presence.update(AppPresentation::menuBar, &controller);
    presence.showOrClosePopover();
    ASSERT_NE(presence.popover(), nullptr);
    EXPECT_TRUE(presence.popover()->isVisible());
    EXPECT_TRUE(showsText(presence.popover(), "No active display"));
    // The same call closes an open view. The popover object stays and is only hidden, so it can
    // still be asked for its visibility.
    presence.showOrClosePopover();
    EXPECT_FALSE(presence.popover()->isVisible());

    add("a", "Studio Tablet", CaptureLifecyclePhase::running);
    // The session was added while the view was closed. The text is checked without running the
    // event loop, so opening itself has to bring the contents up to date.
    presence.showOrClosePopover();
    EXPECT_TRUE(presence.popover()->isVisible());
    EXPECT_TRUE(showsText(presence.popover(), "Studio Tablet"));
    EXPECT_FALSE(showsText(presence.popover(), "No active display"));

    presence.update(AppPresentation::dock, &controller);  // the item goes, and its quick view with it
    EXPECT_EQ(presence.popover(), nullptr);
}

TEST_F(MenuBarTest, QuickViewRendersDisplaysAndRunsItsButtons) {
    // One display in each of three phases: the running one offers Pause, the paused one Resume,
    // and the resuming one neither. Reconnect and Disconnect do not depend on the phase, hence 3
    // of each.
    add("a", "Studio Tablet", CaptureLifecyclePhase::running, std::string("USB"));
    add("b", "Kitchen Phone", CaptureLifecyclePhase::paused);
    add("c", "Old Pad", CaptureLifecyclePhase::resuming);
    int quits = 0;
    MenuBarQuickView view(controller, [&] { ++quits; });
    view.show();
    spin();
    ASSERT_TRUE(savePng(view.grab().toImage(), "quick-view"));

    EXPECT_TRUE(showsText(&view, "Velkora"));
    EXPECT_TRUE(showsText(&view, "Studio Tablet"));
    EXPECT_EQ(countButtons(&view, "Pause"), 1);
    EXPECT_EQ(countButtons(&view, "Resume"), 1);
    EXPECT_EQ(countButtons(&view, "Reconnect"), 3);
    EXPECT_EQ(countButtons(&view, "Disconnect"), 3);
    EXPECT_EQ(view.width(), 280);

    // Resume belongs to the second display and Pause to the first. Clicking them in this order
    // gives "resume", "pause" in the shared list, so each button is seen to send its own command.
    buttonTitled(&view, "Resume")->click();
    buttonTitled(&view, "Pause")->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"resume", "pause"}));
    buttonTitled(&view, QString::fromUtf8("Open Settings\u2026"))->click();
    EXPECT_EQ(host.settingsOpened, 1);
    buttonTitled(&view, "Quit")->click();
    EXPECT_EQ(quits, 1);

    // Disconnecting rebuilds the view without that display.
    QPushButton* first = buttonTitled(&view, "Disconnect");
    first->click();
    // The scheduler is manual, so work queued on it is run here by hand; the event loop then gets
    // its turns to redraw the view. The count falls from 3 to 2.
    main.drain();
    ASSERT_TRUE(spinUntil([&] { return countButtons(&view, "Disconnect") == 2; }));
    EXPECT_FALSE(showsText(&view, "Studio Tablet"));
}

// In the receiver role the quick view shows the session this computer displays: the sender's name and
// state, and, while a picture is streamed, "Show Video Window" (the way back to a window the user closed).
TEST_F(MenuBarTest, TheQuickViewShowsTheReceiverSessionAndBringsItsWindowBack) {
    struct StoppingSession final : ReceiverSession {
        void stop(std::function<void()> finished) override {
            if (finished) finished();
        }
    };
    // The role's ownership lock lives in a private data folder.
    std::filesystem::create_directories(home / "data");
    ::chmod((home / "data").c_str(), 0700);
    // The folder and the factory are both in place before start(), so the receiver can take its
    // lock and run on this small session, which reports itself stopped at once.
    receiver.setSessionFactory([] { return std::make_shared<StoppingSession>(); });
    int windowShows = 0;
    receiver.onShowVideoWindow = [&] { ++windowShows; };
    receiver.start();
    ASSERT_TRUE(receiver.isRunning());
    MenuBarQuickView view(controller, nullptr, nullptr, &receiver);
    view.show();
    spin();
    EXPECT_TRUE(showsText(&view, "No active display"));

    // Through the link the test speaks as the running session would. The name is sent last, so
    // once it is shown the connection and status set before it can be checked without further
    // waiting.
    ReceiverControllerLink link = receiver.sessionLink();
    link.connectedChanged(true);
    receiver.setSessionStatus({"Connected", ReceiverStatusTitle::Tint::normal}, false);
    link.senderNameChanged(std::string("Studio Desktop"));
    ASSERT_TRUE(spinUntil([&] { return showsText(&view, "Studio Desktop"); }));
    EXPECT_TRUE(showsText(&view, "Connected"));
    EXPECT_FALSE(showsText(&view, "No active display"));
    EXPECT_FALSE(showsText(&view, "Idle"));
    EXPECT_EQ(countButtons(&view, "Show Video Window"), 0) << "no picture, no window to bring back";

    // Being connected was not enough for the button; the picture is what makes it appear.
    link.streamingChanged(true);
    ASSERT_TRUE(spinUntil([&] { return countButtons(&view, "Show Video Window") == 1; }));
    ASSERT_TRUE(savePng(view.grab().toImage(), "quick-view-receiver"));
    buttonTitled(&view, "Show Video Window")->click();
    EXPECT_EQ(windowShows, 1);

    receiver.stop(nullptr);
    ASSERT_TRUE(spinUntil([&] { return showsText(&view, "No active display"); }));
    EXPECT_FALSE(showsText(&view, "Studio Desktop"));
}

TEST_F(MenuBarTest, TheRoleSwitchOffersTheReceiversSettingsWhileTheReceiverRuns) {
    struct IdleSession final : ReceiverSession {
        void stop(std::function<void()> finished) override { finished(); }
    };
    std::filesystem::create_directories(home / "data");
    ::chmod((home / "data").c_str(), 0700);
    receiver.setSessionFactory([] { return std::make_shared<IdleSession>(); });
    int opened = 0;
    // The arguments after the controller are the quit handler, the parent widget, the receiver and
    // the handler for the receiver's settings.
    MenuBarQuickView view(controller, nullptr, nullptr, &receiver, [&] { ++opened; });
    view.show();
    spin();
    EXPECT_EQ(countButtons(&view, "Receiver Settings\u2026"), 0) << "the receiver does not run";

    receiver.start();
    ASSERT_TRUE(receiver.isRunning());
    // Nothing rebuilds the view by hand here: the start of the receiver alone has to bring the
    // button in, and its stop has to take it away.
    ASSERT_TRUE(spinUntil([&] { return countButtons(&view, "Receiver Settings\u2026") == 1; }));
    buttonTitled(&view, "Receiver Settings\u2026")->click();
    EXPECT_EQ(opened, 1);

    receiver.stop(nullptr);
    EXPECT_TRUE(spinUntil([&] { return countButtons(&view, "Receiver Settings\u2026") == 0; }));
}

// Every change rebuilds the view: someone working it with the keyboard keeps the control they were on,
// in a window of its own and in the tray's popup, which opens beside the active settings window and so
// never is the active window itself.
TEST_F(MenuBarTest, AChangeLeavesTheKeyboardFocusOnTheControlItWasOn) {
    add("a", "Studio Tablet", CaptureLifecyclePhase::running);
    add("b", "Kitchen Phone", CaptureLifecyclePhase::paused);
    for (const bool inPopup : {false, true}) {
        SCOPED_TRACE(inPopup ? "in the tray's popup" : "in a window of its own");
        QWidget settings;
        settings.resize(200, 100);
        auto popup = std::make_unique<QWidget>(nullptr, inPopup ? Qt::Popup : Qt::Window);
        // The popup is the parent and deletes the view, so the view must not be deleted
        // separately.
        auto* view = new MenuBarQuickView(controller, nullptr, popup.get());
        if (inPopup) {
            settings.show();
            settings.activateWindow();
            ASSERT_TRUE(spinUntil([&] { return settings.isActiveWindow(); }));
        }
        popup->show();
        if (!inPopup) popup->activateWindow();
        // Qt also answers true for widgets in a visible popup while another window is the active
        // one, so this wait works for both kinds of window.
        ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));
        auto reconnects = [&] {
            std::vector<QPushButton*> shown;
            for (auto* b : view->findChildren<QPushButton*>())
                if (b->text() == "Reconnect" && !b->isHidden()) shown.push_back(b);
            return shown;
        };
        ASSERT_EQ(reconnects().size(), 2u);
        // The second of two buttons with the same text is chosen on purpose: a rebuild that
        // restored focus by text alone would land on the first. The QPointer turns null when the
        // button is deleted.
        QPointer<QPushButton> before = reconnects()[1];
        before->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), before.data());
        // Each control that takes the focus on the way, as a screen reader hears of it.
        std::vector<std::string> focusedOnTheWay;
        auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            auto* button = qobject_cast<QAbstractButton*>(now);
            // Focus passing to nothing gives a null `now` and is recorded as "another control"
            // too, so even a brief loss of focus shows up in the list.
            focusedOnTheWay.push_back(button ? button->text().toStdString() : "another control");
        });

        view->rebuild();
        // Widgets released with deleteLater() live until this event is delivered. Sending it now
        // makes sure that the check for the old button's end does not depend on the event loop's
        // timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin();
        // The handler writes to a local list that is gone before the popup is. Left connected, it
        // would still be called for focus changes while the popup closes.
        QObject::disconnect(watch);
        ASSERT_FALSE(before) << "the old controls go";
        const auto after = reconnects();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(QApplication::focusWidget(), after[1]) << "the second display's Reconnect keeps the focus";
        EXPECT_TRUE(after[1]->isVisible());
        EXPECT_EQ(focusedOnTheWay, std::vector<std::string>{"Reconnect"}) << "the focus goes straight to the new control";
    }
}

// The control the focus was on goes with its session: the keyboard stays in the tray's popup, and Tab
// goes on to a control still shown there.
TEST_F(MenuBarTest, TheFocusedControlGoingLeavesTheKeyboardInTheTraysView) {
    add("a", "Studio Tablet", CaptureLifecyclePhase::running);
    add("b", "Kitchen Phone", CaptureLifecyclePhase::paused);
    QWidget settings;
    settings.resize(200, 100);
    settings.show();
    settings.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return settings.isActiveWindow(); }));
    QWidget popup(nullptr, Qt::Popup);
    auto* view = new MenuBarQuickView(controller, nullptr, &popup);
    popup.show();
    ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));
    QPushButton* kitchen = nullptr;
    // There is no break, so the last match is kept: the button of "Kitchen Phone", whose session
    // is removed below.
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == "Reconnect" && b->isVisible()) kitchen = b;
    ASSERT_TRUE(kitchen);
    kitchen->setFocus(Qt::TabFocusReason);

    controller.removeSession(controller.weakSelf(), controller.session("b"));
    ASSERT_TRUE(spinUntil([&] { return countButtons(view, "Reconnect") == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spin();
    ASSERT_EQ(QApplication::focusWidget(), view) << "the keyboard stays in the view";
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The key goes straight to the widget with the focus, so the test does not depend on the
    // window system delivering it. The view itself has to move the focus on.
    QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
    QWidget* now = QApplication::focusWidget();
    // The cast to a push button rules out focus that simply stayed on the view, and the visibility
    // test rules out a control that the rebuild left hidden.
    ASSERT_TRUE(now && view->isAncestorOf(now) && now->isVisible() && qobject_cast<QPushButton*>(now));
}

TEST_F(MenuBarTest, IdleQuickView) {
    // Built with neither sessions nor a receiver, this is the emptiest view: both idle texts and
    // no display buttons.
    MenuBarQuickView view(controller, nullptr);
    view.show();
    spin();
    ASSERT_TRUE(savePng(view.grab().toImage(), "quick-view-idle"));
    EXPECT_TRUE(showsText(&view, "No active display"));
    EXPECT_TRUE(showsText(&view, "Idle"));
    EXPECT_EQ(countButtons(&view, "Disconnect"), 0);
}

}  // namespace
}  // namespace velkora::testing
