/*
 * The Qt side of the program is tested with real widgets on one shared application object: the
 * settings window, the tray item and the scheduler that brings work to the GUI thread. The window
 * test gives the host a factory for the model and counts its calls, so it can tell a window that
 * was kept from one made again. The scheduler test posts from a worker thread, then turns the
 * event loop itself, because nothing posted runs until events are processed.
 */
#include <stdlib.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolBar>
#include <gtest/gtest.h>

#include <thread>

#include "Fakes.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "foundation/Executor.h"
#include "support/QtTestApplication.h"
#include "views/tray/MenuBarPresenceController.h"
#include "views/host/QtApplicationHost.h"
#include "views/qt/QtMainScheduler.h"
#include "views/settings/SettingsWindow.h"

namespace velkora::testing {
namespace {

TEST(QtViews, SettingsWindowIsMadeOnceAndKeptWhenClosed) {
    application();
    MemoryDefaults defaults;
    ManualScheduler main;
    EventLog events;
    FakeHost fakeHost(events);
    TempHome home;
    ReceiverController receiver(main, std::make_unique<ReceiverOwnershipLock>());
    SenderController controller(defaults, fakeHost, receiver, main);
    int made = 0;
    QtApplicationHost host([&] {
        ++made;
        return std::make_unique<SettingsWindowModel>(controller);
    });
    EXPECT_EQ(host.settingsWindow(), nullptr) << "nothing is made before the first open";

    // The policy is set before any window exists, so the host has to remember it and apply it when
    // the window is made.
    host.setActivationPolicy(ActivationPolicy::accessory);
    host.showSettingsWindow();
    SettingsWindow* window = host.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Velkora Settings");
    EXPECT_EQ(window->size(), QSize(840, 600));
    EXPECT_EQ(window->minimumSize(), QSize(720, 500));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool)) << "an accessory program keeps out of the task bar";
    EXPECT_EQ(&window->model().controller(), &controller);

    // The toolbar already exists after the first show, so calling this again must not add another.
    window->configureToolbar();
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 1) << "the toolbar is installed once";

    // Closing hides the window without destroying it. The same pointer and a model count of 1 show
    // that its state is kept.
    window->close();
    host.showSettingsWindow();
    EXPECT_EQ(host.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(made, 1);

    // Changing window flags makes Qt hide a widget. The host has to show it again, or the open
    // settings would vanish when the policy changes.
    host.setActivationPolicy(ActivationPolicy::regular);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->isVisible());
}

TEST(QtViews, MenuBarItemExistsExactlyWhileThePresentationShowsIt) {
    application();
    MenuBarPresenceController presence;
    presence.update(AppPresentation::dock);
    EXPECT_EQ(presence.statusItem(), nullptr);
    presence.update(AppPresentation::menuBar);
    ASSERT_NE(presence.statusItem(), nullptr);
    QSystemTrayIcon* first = presence.statusItem();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->icon().isNull());
    // Both menuBar and dockAndMenuBar show the item, so going from one to the other must not
    // replace it.
    presence.update(AppPresentation::dockAndMenuBar);
    EXPECT_EQ(presence.statusItem(), first) << "an update keeps the one item";
    presence.update(AppPresentation::dock);
    EXPECT_EQ(presence.statusItem(), nullptr);
}

TEST(QtViews, MainSchedulerRunsJobsAndTimersOnTheGuiThreadInOrder) {
    QApplication& app = application();
    QtMainScheduler main(&app);
    std::vector<int> order;
    bool offThread = false;
    std::thread worker([&] {
        main.post([&] {
            offThread = !main.isCurrent();
            order.push_back(1);
        });
        main.post([&] { order.push_back(2); });
    });
    // Both jobs are queued before the event loop turns, so they run in posting order once
    // spinUntil processes events. They touch the vector on this thread, hence no lock.
    worker.join();
    // This timer would be due before the 20ms one, so a cancel without effect would put 99 into
    // the order.
    auto cancelled = main.schedule(5ms, [&] { order.push_back(99); });
    cancelled->cancel();
    main.schedule(20ms, [&] { order.push_back(3); });
    ASSERT_TRUE(spinUntil([&] { return order.size() >= 3; }));
    for (int i = 0; i < 5; ++i) {  // a little longer, for the cancelled timer
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(offThread);
}

}  // namespace
}  // namespace velkora::testing
