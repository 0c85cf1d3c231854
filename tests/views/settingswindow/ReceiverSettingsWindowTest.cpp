// The receiver role's own settings window as a person meets it, drawn offscreen while the receiver does not
// run: its six pages, their history, its search and its quit.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "adaptive/ReceiverAdaptiveState.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "SidebarDriving.h"
#include "support/TempHome.h"
#include "views/settings/ReceiverSettingsWindow.h"
#include "views/settings/SettingsSidebar.h"

namespace velkora::testing {
namespace {

using Texts = std::vector<std::string>;

// Drives a ReceiverSettingsWindow through its widgets, found by type or object name, and reads
// back what is visible. The constructor builds the window's model from the fixture's receiver,
// defaults, adaptive state and trust store, shows the window and runs the event loop once. Tests
// then click sidebar rows, type a search or send shortcuts, and compare the toolbar title, the
// rows and the Back and Forward buttons. The receiver is never started here, and the quit callback
// only raises a counter.
class ReceiverSettingsWindowTest : public ::testing::Test {
protected:
    ReceiverSettingsWindowTest() {
        application();
        window = std::make_unique<ReceiverSettingsWindow>(
            std::make_unique<ReceiverSettingsWindowModel>(ReceiverSettingsWindowModel::Parts{receiver, defaults, adaptive, trust}),
            [this] { ++quits; });
        window->show();
        spin();
    }
    ~ReceiverSettingsWindowTest() override {
        // The window goes first, then the loop runs, so events left over from its destruction are
        // handled while the other members still exist.
        window.reset();
        spin();
    }

    static void spin() { spinEvents(); }
    QListWidget* list() { return window->findChild<QListWidget*>(); }
    QLineEdit* search() { return window->findChild<QLineEdit*>(); }
    Texts rows() { return sidebarRows(window.get()); }
    void clickRow(const std::string& title) { clickSidebarRow(window.get(), title); }
    void type(const QString& text) { typeSearch(window.get(), text); }
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    std::string toolbarTitle() { return testing::toolbarTitle(window.get()); }
    QToolButton* named(const QString& name) { return toolButtonNamed(window.get(), name); }
    // Looks only inside the detail pane, so a sidebar text can't satisfy it, and skips hidden
    // labels, which may belong to a page not on show. The text must match in full.
    bool pageShows(const QString& text) {
        for (auto* label : window->findChild<QWidget*>("settingsDetail")->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return true;
        return false;
    }

    // Declaration order matters from here down: keychain takes its path from home, trust takes
    // keychain and defaults, and receiver takes main. window comes last as it is built from the
    // members above.
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    ReceiverAdaptiveState adaptive;
    FileKeychain keychain{home.path() / "keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    int quits = 0;
    std::unique_ptr<ReceiverSettingsWindow> window;
};

TEST_F(ReceiverSettingsWindowTest, AFreshWindowShowsTheOverviewOfItsSixPagesWithNoHistory) {
    EXPECT_EQ(window->windowTitle().toStdString(), "Velkora Receiver Settings");
    EXPECT_EQ(rows(), (Texts{"Overview", "Displays", "Streaming", "Devices", "Remote Access", "System"}));
    EXPECT_EQ(toolbarTitle(), "Overview");
    EXPECT_FALSE(named("Back")->isEnabled());
    EXPECT_FALSE(named("Forward")->isEnabled());
    Texts items;
    // The object names are gathered in toolbar order, so a moved item fails the comparison just as
    // a lost one does.
    for (QAction* action : window->findChild<QToolBar*>()->actions()) items.push_back(action->objectName().toStdString());
    EXPECT_EQ(items, (Texts{"TrackingSeparator", "DetailLeading", "FixedSpace", "DetailTitle", "FlexibleSpace", "DetailStatus"}));
    auto* sidebar = window->findChild<QWidget*>("settingsSidebar");
    EXPECT_EQ(sidebar->minimumWidth(), 215);
    EXPECT_EQ(sidebar->maximumWidth(), 260);
    EXPECT_FALSE(window->findChild<QSplitter*>()->childrenCollapsible());
    EXPECT_EQ(window->findChild<QWidget*>("settingsDetail")->minimumSize(), QSize(500, 450));

    // A wider or narrower window changes only the detail pane.
    for (int width : {1400, 760}) {
        // At 760 a sidebar at its full 260 leaves 500, about the detail pane's minimum width; at
        // 1400 the extra space must go to the detail pane, since the sidebar still may not pass
        // 260.
        window->resize(width, 600);
        spin();
        EXPECT_GE(sidebar->width(), 215) << width;
        EXPECT_LE(sidebar->width(), 260) << width;
    }
}

TEST_F(ReceiverSettingsWindowTest, EveryPageSaysTheReceiverIsNotRunningWhileItIsStopped) {
    for (const std::string page : {"Overview", "Displays", "Streaming", "Devices", "Remote Access", "System"}) {
        clickRow(page);
        EXPECT_EQ(toolbarTitle(), page);
        EXPECT_TRUE(pageShows("The receiver is not running.")) << page;
    }
}

TEST_F(ReceiverSettingsWindowTest, RowsButtonsAndShortcutsWalkTheHistory) {
    // One visit from the opening page makes exactly one step back: Back becomes enabled, and using
    // it once empties it again and fills Forward.
    clickRow("Displays");
    EXPECT_EQ(toolbarTitle(), "Displays");
    EXPECT_TRUE(named("Back")->isEnabled());
    EXPECT_FALSE(named("Forward")->isEnabled());
    named("Back")->click();
    spin();
    EXPECT_EQ(toolbarTitle(), "Overview");
    EXPECT_FALSE(named("Back")->isEnabled());
    EXPECT_TRUE(named("Forward")->isEnabled());
    // Back changes the page without a click in the list, so the window itself has to move the
    // selection.
    EXPECT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().front()->text().toStdString(), "Overview") << "the selection follows the page";

    QTest::keyClick(window.get(), Qt::Key_BracketRight, Qt::ControlModifier);
    spin();
    EXPECT_EQ(toolbarTitle(), "Displays");
    QTest::keyClick(window.get(), Qt::Key_BracketRight, Qt::ControlModifier);  // nothing further ahead
    spin();
    EXPECT_EQ(toolbarTitle(), "Displays");
    QTest::keyClick(window.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    spin();
    EXPECT_EQ(toolbarTitle(), "Overview");
    // Taken by value, so the comparison below is against the state before the click. Displays lies
    // ahead at this point; a click counted as a new visit could drop it.
    const auto history = window->model().navigation().forwardStack();
    clickRow("Overview");
    EXPECT_EQ(window->model().navigation().forwardStack(), history) << "the page shown adds no step";
}

TEST_F(ReceiverSettingsWindowTest, SearchListsTheReceiversSettingsOrSaysThereAreNone) {
    type("display");
    // "Video" does not contain the typed word, so rows are found by more than their titles; the
    // same holds for "Streaming" under "fps".
    EXPECT_EQ(rows(), (Texts{"Displays", "Display Mode", "Mirror Display", "Extend Shape", "Open in Full Screen", "Video"}));
    type("fps");
    EXPECT_EQ(rows(), (Texts{"Maximum FPS", "Streaming", "Streaming Profile"}));
    // A result that names a single setting opens the page holding it, so the title reads
    // "Streaming" and not "Maximum FPS".
    clickRow("Maximum FPS");
    EXPECT_EQ(toolbarTitle(), "Streaming");

    // The spaces around the word are deliberate: the message must quote the query as typed, spaces
    // included.
    type(" foo ");
    EXPECT_TRUE(rows().empty());
    bool headline = false, detail = false;
    // The two texts sit in separate labels found in no assumed order, so each flag gathers over
    // the whole loop. Hidden labels don't count, as the message could exist without being shown.
    for (auto* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        headline |= label->text() == "No Results";
        detail |= label->text().toStdString() == "No settings found for \u201c foo \u201d";
    }
    EXPECT_TRUE(headline && detail);
    // An emptied search brings back the six page rows.
    search()->clear();
    spin();
    EXPECT_EQ(rows().size(), 6u);
}

TEST_F(ReceiverSettingsWindowTest, QuitAsksTheApplicationToEndAndClosingOnlyHides) {
    auto* quit = window->findChild<QPushButton*>("quitVelkora");
    ASSERT_TRUE(quit);
    // It ends the whole program, both roles, and says so.
    EXPECT_EQ(quit->text().toStdString(), "Quit Velkora");
    EXPECT_EQ(quit->accessibleName().toStdString(), "Quit Velkora");
    window->close();
    spin();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(quits, 0) << "closing the window keeps the program";
    // The same window object is shown again, which works only because closing hid it without
    // destroying it.
    window->show();
    spin();
    // click() emits its signal directly, so the count is checked without running the loop first.
    // Exactly 1 also shows that the earlier close added nothing.
    quit->click();
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace velkora::testing
