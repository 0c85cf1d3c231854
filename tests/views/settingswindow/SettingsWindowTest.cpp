// The sender's settings window as a person meets it, drawn offscreen: the sidebar, its search, the
// history, the toolbar and the mirror offer.
#include <QAccessible>
#include <QCheckBox>
#include <QProgressBar>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QComboBox>
#include <QWheelEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "support/RecordedSenderController.h"
#include "SidebarDriving.h"
#include "support/TempHome.h"
#include "views/settings/SettingsPageView.h"
#include "views/settings/SettingsToolbarStatusView.h"
#include "views/settings/SettingsWindow.h"

namespace velkora::testing {
namespace {

using Texts = std::vector<std::string>;

// Every test here drives a real SettingsWindow. The controller, receiver and call records come
// from the base class, which C++ builds before this class's members and destroys after them, so
// the window can use them for its whole life.
class SettingsWindowTest : public ::testing::Test, protected RecordedSenderController {
protected:
    // application() comes first because Qt widgets can't be constructed before an application
    // object exists. The final spin() lets the window finish its first layout, so a test body
    // starts with a window that has settled.
    SettingsWindowTest() {
        application();
        // The model is handed the fixture's own controller and receiver, so a test changes the
        // window by changing those two objects. The quit callback only counts, which lets a test
        // press Quit without ending the test process.
        window = std::make_unique<SettingsWindow>(std::make_unique<SettingsWindowModel>(controller, &receiver),
                                                  [this] { ++quits; });
        window->show();
        spin();
    }
    // The window goes while the controller and receiver it was built on still exist. The spin()
    // after it handles events left by the teardown, so that they don't run in the middle of the
    // next test.
    ~SettingsWindowTest() override {
        window.reset();
        spin();
    }

    static void spin() { spinEvents(); }
    SettingsNavigationModel& navigation() { return window->model().navigation(); }
    // The lookup goes by type alone, as does the one for the search field below. It holds as long
    // as the window has one widget of each of these types; a page with a text field of its own
    // would make search() ambiguous.
    QListWidget* list() { return window->findChild<QListWidget*>(); }
    QLineEdit* search() { return window->findChild<QLineEdit*>(); }
    Texts rows() { return sidebarRows(window.get()); }
    // Returns the titles of the selected rows, and an empty list when nothing is selected, which
    // several search tests rely on.
    Texts selectedRows() {
        Texts out;
        for (auto* item : list()->selectedItems()) out.push_back(item->text().toStdString());
        return out;
    }
    void clickRow(const std::string& title) { clickSidebarRow(window.get(), title); }
    void type(const QString& text) { typeSearch(window.get(), text); }
    std::string toolbarTitle() { return testing::toolbarTitle(window.get()); }
    QToolButton* named(const QString& name) { return toolButtonNamed(window.get(), name); }
    // Lists the object names in the order of the toolbar's actions, spacers included, so a
    // comparison catches an item in the wrong place or one added twice as well as a missing one.
    Texts toolbarItems() {
        Texts out;
        for (QAction* action : window->findChild<QToolBar*>()->actions()) out.push_back(action->objectName().toStdString());
        return out;
    }
    // Reads the heading of the page on screen. Hidden headings are skipped, since findChildren
    // also returns widgets that are not shown, and the result is empty when no heading is visible.
    std::string pageHeading() {
        for (auto* label : window->findChildren<QLabel*>("settingsPageTitle"))
            if (label->isVisible()) return label->text().toStdString();
        return {};
    }
    // Lets the controller's change announcement reach the window, as the main loop does.
    void announce() {
        // Tests change the controller first and announce afterwards, so the window finds the new
        // state when it updates during spin().
        controller.willChange();
        spin();
    }

    int quits = 0;
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(SettingsWindowTest, AFreshWindowShowsTheOverviewWithNoHistory) {
    EXPECT_EQ(window->windowTitle().toStdString(), "Velkora Settings");
    // The vectors are compared element by element, so this fixes the order of the nine sidebar
    // rows as well as their names.
    EXPECT_EQ(rows(), (Texts{"Overview", "Displays", "Streaming", "Input", "Devices", "Clipboard", "Remote Access",
                             "This Computer as a Display", "System"}));
    EXPECT_EQ(selectedRows(), Texts{"Overview"});
    EXPECT_EQ(toolbarTitle(), "Overview");
    EXPECT_EQ(pageHeading(), "Overview");
    EXPECT_FALSE(named("Back")->isEnabled());
    EXPECT_FALSE(named("Forward")->isEnabled());
    EXPECT_EQ(toolbarItems(), (Texts{"TrackingSeparator", "DetailLeading", "FixedSpace", "DetailTitle", "FlexibleSpace", "DetailStatus"}));
    QWidget* detail = window->findChild<QWidget*>("settingsDetail");
    // The first check is on the width the detail pane really got, the second on the minimum it
    // asks for: 500 by 450.
    EXPECT_GE(detail->width(), 500);
    EXPECT_EQ(detail->minimumSize(), QSize(500, 450));
    // The separator is as wide as the sidebar beneath it, which makes the toolbar's title begin
    // where the detail pane does.
    EXPECT_EQ(window->findChild<QWidget*>("TrackingSeparator")->width(), window->findChild<QWidget*>("settingsSidebar")->width());
}

// The history runs like this: the click on Displays puts Overview on the back stack, the first
// Ctrl+[ moves Displays to the forward side, and Ctrl+] brings it back. The toolbar buttons then
// repeat the same walk, so both ways in must lead to the same result.
TEST_F(SettingsWindowTest, RowsAndShortcutsWalkTheHistory) {
    clickRow("Displays");
    EXPECT_EQ(toolbarTitle(), "Displays");
    EXPECT_EQ(pageHeading(), "Displays");
    EXPECT_TRUE(named("Back")->isEnabled());
    EXPECT_FALSE(named("Forward")->isEnabled());

    // The key goes to the window and not to the sidebar or the page, so the shortcut has to work
    // at the level of the window.
    QTest::keyClick(window.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    spin();
    EXPECT_EQ(toolbarTitle(), "Overview");
    EXPECT_EQ(selectedRows(), Texts{"Overview"}) << "the selection follows the page";
    EXPECT_FALSE(named("Back")->isEnabled());
    EXPECT_TRUE(named("Forward")->isEnabled());
    // Going back also moves the sidebar's selection to Overview. If that change of selection were
    // taken for a user's click, it would navigate again and push a step, and the stack would hold
    // 1 instead of 0.
    EXPECT_EQ(navigation().backStack().size(), 0u) << "following the page adds no step";

    QTest::keyClick(window.get(), Qt::Key_BracketLeft, Qt::ControlModifier);  // nothing further back
    spin();
    EXPECT_EQ(toolbarTitle(), "Overview");
    QTest::keyClick(window.get(), Qt::Key_BracketRight, Qt::ControlModifier);
    spin();
    EXPECT_EQ(toolbarTitle(), "Displays");

    named("Back")->click();
    spin();
    EXPECT_EQ(toolbarTitle(), "Overview");
    named("Forward")->click();
    spin();
    EXPECT_EQ(toolbarTitle(), "Displays");
}

TEST_F(SettingsWindowTest, ClickingTheShownPagesRowReturnsItToItsRoot) {
    clickRow("Devices");
    auto* page = window->findChild<SettingsPageView*>("settingsPage");
    // This is a copy, taken before the second click, so that it can be compared with the history
    // after it.
    const auto history = navigation().backStack();
    clickRow("Devices");
    // A click on the row of the page already shown is counted as a return to the root and not as a
    // step: the generation becomes 1 while the back stack equals the copy. The window then has to
    // build a new page for the new generation, although the category is the same.
    EXPECT_EQ(navigation().rootGeneration(), 1);
    EXPECT_EQ(navigation().backStack(), history);
    spin();
    EXPECT_NE(window->findChild<SettingsPageView*>("settingsPage"), page) << "the page is built anew";
    EXPECT_EQ(pageHeading(), "Devices");
    EXPECT_EQ(toolbarTitle(), "Devices");
}

// Two rules for the selection meet here. A result the user picked stays selected as long as the
// search lists it; without such a pick, the selection follows the page shown. The steps below go
// through both and through the switch from one to the other.
TEST_F(SettingsWindowTest, SearchListsResultsAndKeepsThePickedOne) {
    type("hevc");
    EXPECT_EQ(rows(), (Texts{"HEVC", "Codec"}));
    EXPECT_TRUE(selectedRows().empty()) << "neither belongs to the page shown";
    EXPECT_EQ(toolbarTitle(), "Overview");

    // This navigates through the model, with no click in the list. Both results belong to
    // Streaming, and since none was picked, the first one listed, HEVC, becomes the selection.
    navigation().navigate(SettingsCategory::streaming);
    spin();
    EXPECT_EQ(selectedRows(), Texts{"HEVC"});
    const auto history = navigation().backStack();
    clickRow("Codec");
    EXPECT_EQ(selectedRows(), Texts{"Codec"});
    EXPECT_EQ(navigation().backStack(), history) << "its page is already shown";

    // The query is now "hevc" with a space after it. The list is searched again for the changed
    // text, and the pick has to survive that.
    QTest::keyClicks(search(), " ");
    spin();
    EXPECT_EQ(selectedRows(), Texts{"Codec"}) << "the pick stays while it is listed";
    type("displays");
    EXPECT_EQ(rows().front(), "Displays");
    // Codec is no longer listed, so the pick is gone, and the page shown is still Streaming, to
    // which no listed result belongs. Nothing is left to select.
    EXPECT_TRUE(selectedRows().empty());
    clickRow("Arrange Displays");
    EXPECT_EQ(toolbarTitle(), "Displays");
    EXPECT_EQ(selectedRows(), Texts{"Arrange Displays"});
    // The pick of Arrange Displays had moved from Streaming to Displays, so Back returns to
    // Streaming. The selection doesn't follow this time, because the picked result is still in the
    // list.
    named("Back")->click();
    spin();
    EXPECT_EQ(toolbarTitle(), "Streaming");
    EXPECT_EQ(selectedRows(), Texts{"Arrange Displays"}) << "the pick stays selected while listed, whatever page is shown";
    named("Forward")->click();
    spin();

    // Emptying the search brings back the nine categories. The picked result is not among them, so
    // the selection follows the page again, which is Displays after the step forward.
    search()->clear();
    spin();
    EXPECT_EQ(rows().size(), 9u);
    EXPECT_EQ(selectedRows(), Texts{"Displays"});
}

TEST_F(SettingsWindowTest, AQueryWithoutResultsSaysSoWithTheTextAsTyped) {
    struct NoResultCase {
        QString typed;
        std::string detail;
    };
    // The second case has a space on each side of the word. The message must quote them too, so
    // the text shown can't come from a trimmed copy of the query.
    const NoResultCase cases[] = {{"zzz", "No settings found for \u201czzz\u201d"},
                                  {" zzz ", "No settings found for \u201c zzz \u201d"}};
    for (const auto& c : cases) {
        type(c.typed);
        EXPECT_TRUE(rows().empty());
        // The two texts are in separate labels, so the loop collects a flag for each over all
        // visible labels. The detail text must also be the label's accessible name, which keeps
        // what is read out equal to what is drawn.
        bool headline = false, detail = false;
        for (auto* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            headline |= label->text() == "No Results";
            detail |= label->text().toStdString() == c.detail && label->accessibleName() == label->text();
        }
        EXPECT_TRUE(headline && detail) << c.detail;
    }
    // With nothing but spaces typed, the full list of categories comes back instead of the message
    // about no results.
    type("   ");
    EXPECT_EQ(rows().size(), 9u) << "spaces alone are no search";
}

TEST_F(SettingsWindowTest, ThePillFollowsTheKeepAvailableBlock) {
    const Texts base{"TrackingSeparator", "DetailLeading", "FixedSpace", "DetailTitle", "FlexibleSpace", "DetailStatus"};
    // The pill comes with a spacer of its own, so the toolbar grows by two items at the end, and
    // must lose both again when the block ends.
    Texts held = base;
    held.insert(held.end(), {"FixedSpace", "DetailKeepAvailable"});
    controller.setKeepHostAvailableActive(true);
    announce();
    EXPECT_EQ(toolbarItems(), held);
    EXPECT_EQ(window->findChild<QWidget*>("DetailKeepAvailable")->accessibleName().toStdString(), kKeepingAvailableText);
    // Nothing has changed between these two announcements. An update that added the pill on every
    // announcement, without looking for the one already there, would fail here.
    announce();
    EXPECT_EQ(toolbarItems(), held) << "no second pill";
    controller.setKeepHostAvailableActive(false);
    announce();
    EXPECT_EQ(toolbarItems(), base);
    // findChild also returns hidden widgets, so this asks for the pill to be gone from the window
    // and not merely out of sight.
    EXPECT_EQ(window->findChild<QWidget*>("DetailKeepAvailable"), nullptr);
}

TEST_F(SettingsWindowTest, TheStatusOffersQuickActionsForOneStream) {
    StatusBadge* badge = nullptr;
    // The badge is looked up once and the pointer is used to the end of the test, so it also has
    // to be the same widget after every change of status.
    for (auto* widget : window->findChildren<StatusBadge*>()) badge = widget;
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName().toStdString(), "Status: Idle");
    EXPECT_EQ(named("Disconnect"), nullptr);

    // With true as its last argument this running session turns the dot red and is offered
    // Reconnect in place of Pause. The next test leaves the argument out and gets Pause.
    controller.addSession(recordedSession("one", CaptureLifecyclePhase::running, calls, true));
    announce();
    EXPECT_EQ(badge->dot(), StatusDotColor::red);
    ASSERT_NE(named("Reconnect"), nullptr);
    EXPECT_NE(named("Disconnect"), nullptr);
    EXPECT_EQ(named("Pause"), nullptr);
    named("Reconnect")->click();
    // The press must reach the controller's reconnect for the right peer, and just once: the
    // session "one" is recorded as "peer-one".
    EXPECT_EQ(reconnected, Texts{"peer-one"});
    announce();

    controller.addSession(recordedSession("two", CaptureLifecyclePhase::running, calls));
    controller.addSession(recordedSession("three", CaptureLifecyclePhase::running, calls));
    announce();
    // Three sessions have been added by now, yet the badge counts 2. With more than one device
    // connected, the toolbar no longer offers any of the actions meant for a single stream.
    EXPECT_EQ(badge->accessibleName().toStdString(), "Status: 2 devices connected");
    EXPECT_EQ(named("Disconnect"), nullptr);
    EXPECT_EQ(named("Pause"), nullptr);
}

TEST_F(SettingsWindowTest, QuickActionButtonsOutliveChangesThatKeepThem) {
    // The session is kept in a variable so that its phase can be changed after the controller has
    // it.
    auto session = recordedSession("one", CaptureLifecyclePhase::running, calls);
    controller.addSession(session);
    announce();
    QToolButton* pause = named("Pause");
    ASSERT_NE(pause, nullptr);
    announce();  // a change that leaves the buttons as they are: a press under way is not lost
    // The pointers are compared, not the names: a new Pause button with the same name would look
    // alike but would have dropped a press in progress.
    EXPECT_EQ(named("Pause"), pause);
    // The phase is changed on the session itself, and the window takes it up with the announcement
    // that follows. Pause and Resume exclude each other, so one has to go as the other comes.
    session->capturePhase = CaptureLifecyclePhase::paused;
    announce();
    EXPECT_EQ(named("Pause"), nullptr);
    ASSERT_NE(named("Resume"), nullptr);
    named("Resume")->click();
    EXPECT_EQ(calls.back(), "resume");
}

TEST_F(SettingsWindowTest, QuitAsksTheApplicationToQuit) {
    auto* quit = window->findChild<QPushButton*>("quitVelkora");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->accessibleName(), "Quit Velkora");
    EXPECT_FALSE(quit->accessibleDescription().isEmpty());
    quit->click();
    // The button must call the callback given to the window's constructor, exactly once per click.
    EXPECT_EQ(quits, 1);
}

TEST_F(SettingsWindowTest, TheMirrorOfferShowsWhileTheReceiverMakesIt) {
    // Only a visible box counts, because an alert that has been closed may still be among the
    // window's children. The lambda is called anew after each step and so finds whichever box is
    // up at the time.
    auto shownOffer = [this]() -> QMessageBox* {
        for (auto* box : window->findChildren<QMessageBox*>("mirrorUnavailableOffer"))
            if (box->isVisible()) return box;
        return nullptr;
    };
    EXPECT_EQ(shownOffer(), nullptr);
    receiver.setMirrorUnavailableOffer(true);
    spin();
    QMessageBox* box = shownOffer();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Mirror isn't available yet");
    Texts buttons;
    for (auto* button : box->buttons()) buttons.push_back(button->text().toStdString());
    // The buttons of a message box come in no order the test should depend on, so the labels are
    // sorted before they are compared.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (Texts{"Disconnect", "Use Extend", "Wait"}));
    // No receiver runs: the answer reaches nothing and the offer stands, so the alert comes back.
    for (auto* button : box->buttons())
        if (button->text() == "Wait") button->click();
    spin();
    // Pressing Wait closes the alert but leaves the receiver's flag set. The window has to follow
    // the flag and not the alert, and so the offer is visible again after the spin.
    EXPECT_NE(shownOffer(), nullptr);
    receiver.setMirrorUnavailableOffer(false);
    spin();
    EXPECT_EQ(shownOffer(), nullptr);
}

TEST_F(SettingsWindowTest, EveryControlIsNamedForAssistiveTechnology) {
    // The search, the pill and the session bring the list of results, the extra toolbar item and
    // the quick actions on screen, so that the loop below also meets controls a fresh window
    // doesn't have.
    type("h");
    controller.setKeepHostAvailableActive(true);
    controller.addSession(recordedSession("one", CaptureLifecyclePhase::running, calls));
    announce();
    // Counts the controls examined. If the filter below matched nothing, the loop would pass
    // without checking anything; the last line of the test rules that out by asking for more than
    // 8.
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        // Buttons, text fields, status badges and labels with text need a name. An empty label has
        // nothing to read out and is left alone.
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<StatusBadge*>(widget) || (qobject_cast<QLabel*>(widget) && !qobject_cast<QLabel*>(widget)->text().isEmpty());
        if (!control) continue;
        // The name is asked for through Qt's accessibility interface, which is what a screen
        // reader sees. It may come from the accessible name set on the widget or from the widget's
        // own text.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className() << " "
                                                                   << widget->objectName().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 8);
}

TEST(SettingsPageView, DrawsEachRowAndHandsItsActionsOn) {
    application();
    std::vector<std::string> done;
    // The rows are filled in by position, so their values have to keep the order of SettingsRow's
    // fields. In the Forget row, "Forgets it" is the tooltip and "Forget Tablet" the accessible
    // name; the last false of the Later row makes it disabled.
    SettingsPage page{"Test Page",
                      {{"First",
                        {{SettingsRow::Kind::caption, "An explanation"},
                         {SettingsRow::Kind::value, "Codec", "HEVC"},
                         {SettingsRow::Kind::toggle, "Sync", "", false, true, false, "", "", {},
                          [&](bool on) { done.push_back(on ? "on" : "off"); }},
                         {SettingsRow::Kind::button, "Forget", "", false, true, true, "Forgets it", "Forget Tablet",
                          [&] { done.push_back("forget"); }},
                         {SettingsRow::Kind::button, "Later", "", false, false}},
                        "A footer"}}};
    SettingsPageView view;
    view.show(page);
    // The show() that takes a page hides the one QWidget has without arguments, so the base class
    // has to be named here. The first call fills the view, the second puts it on screen.
    view.QWidget::show();
    QCoreApplication::processEvents();
    // The buttons are filed under their accessible names, so the one titled "Forget" is found as
    // "Forget Tablet". Two with the same name would fall into one entry, and the count of 3 below
    // would fail.
    std::map<std::string, QAbstractButton*> buttons;
    for (auto* button : view.findChildren<QAbstractButton*>()) buttons[button->accessibleName().toStdString()] = button;
    ASSERT_EQ(buttons.size(), 3u);
    buttons["Sync"]->click();
    buttons["Forget Tablet"]->click();
    EXPECT_EQ(buttons["Forget Tablet"]->toolTip(), "Forgets it");
    EXPECT_FALSE(buttons["Later"]->isEnabled());
    // The switch starts off, so a click reports "on". The order shows that each button ran its own
    // row's action.
    EXPECT_EQ(done, (std::vector<std::string>{"on", "forget"}));
    Texts labels;
    for (auto* label : view.findChildren<QLabel*>()) labels.push_back(label->accessibleName().toStdString());
    for (const char* text : {"Test Page", "First", "An explanation", "Codec", "HEVC", "A footer"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;

    // A new model drawn alike: the same widgets stay, and the new rows' actions answer, not the old ones'.
    page.sections[0].rows[3].press = [&] { done.push_back("forget again"); };
    view.show(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChildren<QAbstractButton*>().size(), 3u);
    // This pointer was taken after the first drawing. It can still be clicked because the view
    // kept the widget, and the click must now run the action from the latest model.
    buttons["Forget Tablet"]->click();
    EXPECT_EQ(done.back(), "forget again");

    // A changed value is written in place; the other rows keep their widgets.
    page.sections[0].rows[1].value = "H.264";
    view.show(page);
    QCoreApplication::processEvents();
    // The count stays at 3, so writing the new value has neither drawn the buttons a second time
    // nor dropped one.
    EXPECT_EQ(view.findChildren<QAbstractButton*>().size(), 3u);
    buttons["Forget Tablet"]->click();
    EXPECT_EQ(done.back(), "forget again");
    bool shown = false;
    for (auto* label : view.findChildren<QLabel*>()) shown |= label->isVisible() && label->text() == "H.264";
    EXPECT_TRUE(shown);

    // A row that changed otherwise is drawn again, in its place, with its new state.
    page.sections[0].rows[2].on = true;
    view.show(page);
    QCoreApplication::processEvents();
    bool checked = false;
    // Only a visible box counts, since the one it replaces may still exist as a hidden child until
    // its deletion is carried out.
    for (auto* box : view.findChildren<QCheckBox*>()) checked |= box->isVisible() && box->isChecked() && box->text() == "Sync";
    EXPECT_TRUE(checked);
}

TEST(SettingsPageView, AMenuButtonRunsItsMainActionAndEachChoiceOfItsMenu) {
    application();
    std::vector<std::string> done;
    SettingsRow connect{.kind = SettingsRow::Kind::menu, .title = "Connect", .accessibleName = "Connect to Tablet"};
    connect.press = [&] { done.push_back("connect"); };
    connect.choices = {{"Connect with Mirror"}, {"Connect with Extend"}};
    // The choice is reported by its index from zero, so the second entry of the menu gives "choice
    // 1".
    connect.chose = [&](size_t picked) { done.push_back("choice " + std::to_string(picked)); };
    SettingsPageView view;
    view.show(SettingsPage{"Devices", {{"Known Devices", {connect}}}});
    view.QWidget::show();
    QCoreApplication::processEvents();
    auto* button = view.findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Connect");
    EXPECT_EQ(button->accessibleName(), "Connect to Tablet");
    ASSERT_NE(button->menu(), nullptr);
    Texts items;
    for (QAction* item : button->menu()->actions()) items.push_back(item->text().toStdString());
    EXPECT_EQ(items, (Texts{"Connect with Mirror", "Connect with Extend"}));
    // A plain click must run the main action and not just open the menu. Triggering a menu entry
    // directly, as the next line does, runs the choice without the menu being opened.
    button->click();
    button->menu()->actions().at(1)->trigger();
    EXPECT_EQ(done, (std::vector<std::string>{"connect", "choice 1"}));
}

TEST(SettingsPageView, AnAmpersandInATitleIsShownAsWrittenAndMarksNoShortcut) {
    application();
    // A switch, a button and a menu button are different widgets, and each kind must treat the
    // ampersand in its title as plain text.
    SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = "Audio & Sync"};
    SettingsRow button{.kind = SettingsRow::Kind::button, .title = "Wake & Connect"};
    SettingsRow menu{.kind = SettingsRow::Kind::menu, .title = "Wake & Connect"};
    menu.choices = {{"Wake & Mirror"}, {"Plain"}};
    SettingsPageView view;
    view.show(SettingsPage{"Devices", {{"Known Devices", {toggle, button, menu}}}});
    view.QWidget::show();
    QCoreApplication::processEvents();
    const auto controls = view.findChildren<QAbstractButton*>();
    ASSERT_EQ(controls.size(), 3u);
    // Qt derives a button's shortcut from its text, and also reads the marks in the text when
    // drawing it. Both are checked, since a shortcut cleared afterwards would still leave a letter
    // underlined.
    for (QAbstractButton* control : controls) {
        // A lone "&" would make the letter after it (here the space) an Alt shortcut and draw it underlined.
        EXPECT_TRUE(control->shortcut().isEmpty()) << control->metaObject()->className() << " "
                                                   << control->shortcut().toString().toStdString();
        EXPECT_EQ(QKeySequence::mnemonic(control->text()).toString().toStdString(), "") << control->text().toStdString();
    }
    auto* tool = view.findChild<QToolButton*>();
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tool->menu(), nullptr);
    // A menu item is read out (and drawn) with its shortcut marks taken out.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(tool->menu())->child(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name).toStdString(), "Wake & Mirror");
}

TEST(SettingsPageView, AButtonForThisComputersOwnInputIsToldWhereItsClickCameFrom) {
    application();
    std::vector<InputOrigin> origins;
    SettingsRow remove{.kind = SettingsRow::Kind::button, .title = "Remove", .destructive = true};
    // This row sets pressedFrom where other rows set press, and so receives the origin of the
    // click along with the click itself.
    remove.pressedFrom = [&](InputOrigin origin) { origins.push_back(origin); };
    SettingsPageView view;
    view.show(SettingsPage{"Devices", {{"Known Devices", {remove}}}});
    QCoreApplication::processEvents();
    auto* button = view.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    // A click made in code has no input event behind it: nobody can tell it came from this computer.
    button->click();
    // The action still runs, and exactly once, for a click of unknown origin. What to do about
    // that origin is left to the row's own handler.
    EXPECT_EQ(origins, (std::vector<InputOrigin>{InputOrigin::unknown}));
}

TEST(SettingsPageView, AProgressRowMovesItsBarInPlace) {
    application();
    SettingsRow row{.kind = SettingsRow::Kind::progress, .title = "photo.png from Tablet", .number = 250};
    row.range = {0, 1000, 1};
    SettingsPage page{"Test Page", {{"Status", {row}, ""}}};
    SettingsPageView view;
    view.show(page);
    view.QWidget::show();
    QCoreApplication::processEvents();
    auto bars = view.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 1u);
    // A QPointer turns null when its widget is deleted, so the check after the second drawing can
    // tell a bar that was kept from one that was replaced.
    QPointer<QProgressBar> bar = bars[0];
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 250);
    EXPECT_EQ(bar->accessibleName(), "photo.png from Tablet");

    // Only the number differs between the two models. The bar must go from 250 to 750 of 1000
    // without a new widget, and the count at the end shows that no second bar was put beside it.
    page.sections[0].rows[0].number = 750;
    view.show(page);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar && bar->isVisible()) << "the same bar moves on";
    EXPECT_EQ(bar->value(), 750);
    EXPECT_EQ(view.findChildren<QProgressBar*>().size(), 1u);
}

// A status changed in place is shown whole: one as long as the last in the label's lines, and one that
// needs more lines in as many as it needs (a text's height at its width follows its text).
TEST(SettingsPageView, AValueChangedInPlaceIsShownWholeWhetherItFitsItsLabelOrNeedsMoreLines) {
    application();
    SettingsRow row{.kind = SettingsRow::Kind::value, .title = "A tablet with a long name on the desk", .value = "Mirroring to Tablet (2732\u00d72048) \u00b7 1"};
    SettingsPage page{"Test Page", {{"Active Display", {row}, ""}}};
    SettingsPageView view;
    // The narrow width makes the long title and the status share little room, so the value's label
    // has to wrap its lines.
    view.resize(420, 300);
    view.show(page);
    view.QWidget::show();
    QCoreApplication::processEvents();
    QPointer<QLabel> value = view.findChild<QLabel*>("settingsRowValue");
    ASSERT_TRUE(value);
    // Once the layout's requests have been handled: the label's lines at its width fit its height.
    auto shownWhole = [&] {
        // A changed text reaches the geometry through layout events that are handled later, so the
        // check waits up to a second instead of looking once. It reads the value from the page by
        // reference and so compares with whatever was set last.
        return QTest::qWaitFor([&] {
            return value->height() >= value->heightForWidth(value->width()) && value->text().toStdString() == page.sections[0].rows[0].value;
        }, 1000);
    };
    // The statuses end in 2, 3 and 4 where the first ended in 1. They are as long as the text
    // before them, so the label may keep its size but must not lose a line.
    for (int n = 2; n <= 4; ++n) {
        page.sections[0].rows[0].value = "Mirroring to Tablet (2732\u00d72048) \u00b7 " + std::to_string(n);
        view.show(page);
        ASSERT_TRUE(value) << "the row's widgets stay";
        EXPECT_TRUE(shownWhole()) << n;
    }
    page.sections[0].rows[0].value = "Reconnecting to Tablet over the local network after the connection was lost \u00b7 attempt 2 of 5";
    view.show(page);
    ASSERT_TRUE(value);
    EXPECT_TRUE(shownWhole()) << value->height() << " of " << value->heightForWidth(value->width());
    // At least three lines' height is asked for. This shows that the label really grew for the
    // long status, and that the wait above didn't pass on a text that fitted anyway.
    EXPECT_GE(value->height(), 3 * value->fontMetrics().height()) << "the long status takes more lines";
}

TEST(SettingsPageView, ATextFieldHandsOnEditsAndReturnAndKeepsTheKeyboardAcrossTheRedrawItCauses) {
    application();
    std::vector<std::string> edits;
    int submits = 0;
    SettingsPage page{"Test Page", {{"Names", {}, ""}}};
    // Builds the page for a given text. With "" it has the field and a disabled switch; with "A"
    // the switch is enabled and the caption "Listed as A" follows. The shared page is rewritten
    // each time and a copy returned.
    auto build = [&](const std::string& text) {
        SettingsRow field{.kind = SettingsRow::Kind::text, .title = "Your Name", .value = text};
        field.placeholder = "For example, Alex";
        field.edited = [&](const std::string& edited) { edits.push_back(edited); };
        field.submitted = [&] { ++submits; };
        SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = "Share", .enabled = !text.empty()};
        page.sections[0].rows = {field, toggle};
        // A row that comes with the first letter changes the page's shape.
        if (!text.empty()) page.sections[0].rows.push_back({.kind = SettingsRow::Kind::caption, .title = "Listed as " + text});
        return page;
    };
    SettingsPageView view;
    view.show(build(""));
    view.QWidget::show();
    // A widget gets the keyboard focus only in the active window, so without this the focus checks
    // below could not hold.
    view.activateWindow();
    QCoreApplication::processEvents();
    auto* field = view.findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "For example, Alex");
    field->setFocus();
    QTest::keyClicks(field, "A");
    EXPECT_EQ(edits, std::vector<std::string>{"A"});
    // The edit enables the toggle: the page draws anew, and the new field has the keyboard after the "A".
    view.show(build("A"));
    QCoreApplication::processEvents();
    auto fields = view.findChildren<QLineEdit*>();
    auto shown = std::find_if(fields.begin(), fields.end(), [](auto* f) { return f->isVisible(); });
    ASSERT_NE(shown, fields.end());
    EXPECT_EQ(*shown, field) << "the field the page still has stays as it is";
    EXPECT_TRUE((*shown)->hasFocus());
    // The cursor must still be behind the "A". At position 0 the next key would give "BA", and
    // with the text selected it would give "B" alone; the edits recorded below must end in "AB".
    EXPECT_EQ((*shown)->cursorPosition(), 1);
    QTest::keyClicks(*shown, "B");
    QTest::keyClick(*shown, Qt::Key_Return);
    EXPECT_EQ(edits, (std::vector<std::string>{"A", "AB"}));
    // Return is handed on as a submit and not as an edit, so the list of edits ends with the "B".
    EXPECT_EQ(submits, 1);
}

TEST(SettingsPageView, AValueRowWithAnActionTakesTapsAnywhereOnIt) {
    application();
    int taps = 0;
    SettingsRow version{.kind = SettingsRow::Kind::value, .title = "Version", .value = "1.0"};
    version.press = [&] { ++taps; };
    // The second row has no press action and stands beside the first as a counterexample: both are
    // value rows, and only the action decides whether a tap counts.
    SettingsPage page{"Test Page", {{"About", {version, {.kind = SettingsRow::Kind::value, .title = "ID", .value = "0A1F"}}, ""}}};
    SettingsPageView view;
    view.show(page);
    view.QWidget::show();
    QCoreApplication::processEvents();
    // Three labels are clicked: the title and value of Version, and the value of ID. Two of the
    // clicks land on the row with an action, which makes the 2 expected below.
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "1.0" || label->text() == "Version" || label->text() == "0A1F") QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(taps, 2) << "the title and the value of Version; the row without an action takes none";
}

TEST(SettingsPageView, AnEmbeddedBlockOutlivesRedrawsUntilThePageDropsIt) {
    application();
    int made = 0;
    QPointer<QWidget> block;
    // The view asks this function for a block by the row's title and gives it a parent. It returns
    // null for a name it doesn't know, so the row titled "unknown" checks that the page is drawn
    // without a widget for it.
    SettingsPageView view(nullptr, [&](const std::string& name, QWidget* parent) -> QWidget* {
        if (name != "shield") return nullptr;
        ++made;
        block = new QLabel("Shield block", parent);
        return block;
    });
    SettingsRow embedded{.kind = SettingsRow::Kind::embedded, .title = "shield"};
    SettingsRow value{.kind = SettingsRow::Kind::value, .title = "Status", .value = "On"};
    value.dot = SettingsRow::Dot::orange;
    SettingsPage page{"Test Page", {{"", {value, embedded, {.kind = SettingsRow::Kind::embedded, .title = "unknown"}}, ""}}};
    view.show(page);
    view.QWidget::show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->isVisible());
    auto* dot = view.findChild<QLabel*>("statusDot");
    ASSERT_TRUE(dot);
    // The row's dot is passed on as a property holding its name, so the test can read "orange"
    // without looking at pixels.
    EXPECT_EQ(dot->property("dot").toString(), "orange");

    page.sections[0].rows[0].value = "Off";
    view.show(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 1) << "the same block, moved into the new drawing";
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->isVisible());

    page.sections[0].rows = {value};
    view.show(page);
    QCoreApplication::processEvents();
    // Widgets given up with deleteLater are not reliably destroyed by processEvents outside a
    // running event loop. Sending the deferred deletions by hand makes the check below certain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(block) << "a block the page no longer shows goes";
}

// Whether a visible label reads `text`.
bool shownLabel(QWidget& view, const QString& text) {
    // Hidden labels are passed over, so text that a redraw has replaced doesn't count as shown.
    const auto labels = view.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](auto* label) { return label->isVisible() && label->text() == text; });
}

// The button drawn after the row titled `name`, as every computer's Connect or Pair is; none when there
// is none.
QPushButton* buttonOf(QWidget& view, const QString& name) {
    for (auto* label : view.findChildren<QLabel*>()) {
        // The first visible label with this text decides. If no button follows its row, the result
        // is null and no later label is tried.
        if (!label->isVisible() || label->text() != name || !label->parentWidget()) continue;
        QWidget* row = label->parentWidget();
        // A label sits in its row's widget, and the rows sit in a column layout. If the row is
        // item 3 of that column, its button is item 4. itemAt returns null past the end, and the
        // cast gives null for anything that is not a push button.
        QLayout* column = row->parentWidget() ? row->parentWidget()->layout() : nullptr;
        QLayoutItem* next = column ? column->itemAt(column->indexOf(row) + 1) : nullptr;
        return next ? qobject_cast<QPushButton*>(next->widget()) : nullptr;
    }
    return nullptr;
}

// Paired computers, each a status row and a Connect button alike for all (as the Devices page draws
// them), and a computer nearby with Pair.
struct ComputersPage {
    // Collects the computers whose buttons were pressed. The actions capture this object by its
    // address, so it has to outlive every view showing its pages and must not be moved meanwhile.
    std::vector<std::string> pressed;

    SettingsPage page(const std::vector<std::pair<std::string, std::string>>& paired, const std::string& nearby, const std::string& footer) {
        SettingsSection pairedSection{"Paired Computers", {}, footer};
        for (const auto& [name, status] : paired) {
            pairedSection.rows.push_back({.kind = SettingsRow::Kind::value, .title = name, .value = status});
            // Every Connect button has the same title and no name of its own. A view can't tell
            // them apart by their own row, only by the rows around them, which is what the tests
            // using this page put under strain.
            SettingsRow connect{.kind = SettingsRow::Kind::button, .title = "Connect"};
            // The name is copied into the action, because the list it comes from belongs to the
            // caller and may be a temporary that is gone long before the button is pressed.
            connect.press = [this, computer = name] { pressed.push_back(computer); };
            pairedSection.rows.push_back(std::move(connect));
        }
        SettingsSection nearbySection{"Nearby Computers", {}, ""};
        if (!nearby.empty()) {
            nearbySection.rows.push_back({.kind = SettingsRow::Kind::value, .title = nearby, .value = "Nearby"});
            SettingsRow pair{.kind = SettingsRow::Kind::button, .title = "Pair"};
            pair.press = [this, name = nearby] { pressed.push_back("pair " + name); };
            nearbySection.rows.push_back(std::move(pair));
        } else {
            // With no computer nearby a caption takes the place of the two rows, so this section
            // always has at least one row.
            nearbySection.rows.push_back({.kind = SettingsRow::Kind::caption, .title = "No unpaired computers nearby"});
        }
        return SettingsPage{"Devices", {pairedSection, nearbySection}};
    }
};

TEST(SettingsPageView, RowsThatStayKeepTheirWidgetsWhileOtherRowsComeGoAndChange) {
    application();
    ComputersPage computers;
    SettingsPageView view;
    view.show(computers.page({{"Alpha", "Paired"}, {"Beta", "Paired"}}, "Gamma", "About pairing"));
    view.QWidget::show();
    QCoreApplication::processEvents();
    // The pointers turn null if their buttons are deleted. After the redraw they show which
    // buttons were kept and which went.
    QPointer<QPushButton> alpha = buttonOf(view, "Alpha");
    QPointer<QPushButton> beta = buttonOf(view, "Beta");
    QPointer<QPushButton> pairGamma = buttonOf(view, "Gamma");
    ASSERT_TRUE(alpha && beta && pairGamma);

    // A computer pairs ahead of the others, Alpha's status changes, Beta is forgotten, Gamma leaves the
    // nearby list and the footer is reworded.
    view.show(computers.page({{"Zeta", "Paired"}, {"Alpha", "Connected"}}, "", "Pairing shows a code"));
    QCoreApplication::processEvents();
    // Carries out the deletions the redraw has put off, so that Beta and Gamma's buttons are
    // really gone, and Alpha's would be too if the view had let go of it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alpha) << "the button of a row the page still has stays";
    EXPECT_EQ(buttonOf(view, "Alpha"), alpha.data());
    EXPECT_FALSE(beta) << "a row the page no longer has goes";
    EXPECT_FALSE(pairGamma);
    auto* zeta = buttonOf(view, "Zeta");
    ASSERT_TRUE(zeta);
    Texts shown;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->isVisible()) shown.push_back(label->text().toStdString());
    std::sort(shown.begin(), shown.end());
    // The sorted list is complete, so it catches leftovers as well as gaps. "Paired" appears once,
    // for Zeta; Alpha's has become "Connected", and the old footer "About pairing" is gone.
    EXPECT_EQ(shown, (Texts{"Alpha", "Connected", "Devices", "Nearby Computers", "No unpaired computers nearby", "Paired",
                            "Paired Computers", "Pairing shows a code", "Zeta"}));
    // The kept button and the new one have to be in the same layout, where their positions can be
    // compared.
    auto* column = alpha->parentWidget()->layout();
    EXPECT_LT(column->indexOf(zeta), column->indexOf(alpha)) << "the new computer is drawn where the model has it";

    // Each kept widget acts for the row now in its place.
    QTest::mouseClick(alpha, Qt::LeftButton);
    QTest::mouseClick(zeta, Qt::LeftButton);
    // Alpha's button was the first Connect and is now the second. If actions were still bound by
    // the old positions, the click on it would record another computer.
    EXPECT_EQ(computers.pressed, (Texts{"Alpha", "Zeta"}));
}

TEST(SettingsPageView, APressAndTheKeyboardOutliveARedrawThatChangesOtherRows) {
    application();
    ComputersPage computers;
    SettingsPageView view;
    view.show(computers.page({{"Alpha", "Paired"}, {"Beta", "Paired"}}, "", ""));
    view.QWidget::show();
    view.activateWindow();
    QCoreApplication::processEvents();
    QPointer<QPushButton> alpha = buttonOf(view, "Alpha");
    QPointer<QPushButton> beta = buttonOf(view, "Beta");
    ASSERT_TRUE(alpha && beta);
    // Pressed but not yet released, so the redraw below happens in the middle of a click.
    QTest::mousePress(alpha, Qt::LeftButton);
    ASSERT_TRUE(alpha->isDown());
    // Remembers whichever widget has the keyboard at this moment; what counts is that the redraw
    // leaves it there.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);

    // While the button is held, a computer turns up nearby and Beta's status changes.
    view.show(computers.page({{"Alpha", "Paired"}, {"Beta", "Connected"}}, "Gamma", ""));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alpha) << "the held button stays";
    EXPECT_TRUE(alpha->isDown());
    EXPECT_TRUE(beta) << "a row whose value changed is written in place";
    EXPECT_EQ(QApplication::focusWidget(), focused.data()) << "the keyboard stays where it was";
    // Qt reports a click only if the release reaches a button that is still down. Had the redraw
    // replaced the button or reset its state, nothing would be recorded.
    QTest::mouseRelease(alpha, Qt::LeftButton);
    EXPECT_EQ(computers.pressed, Texts{"Alpha"}) << "the press completes as a click";
}

TEST(SettingsPageView, ALongSectionRedrawnWithRowsAddedAndRemovedShowsEveryRowInOrderWithoutOverlap) {
    application();
    // Each computer gives two rows, its status and its Forget button, with a caption before them
    // all if asked for. The 60 computers make 120 rows, and a second section follows so that the
    // long one isn't last.
    auto page = [](const std::vector<int>& computers, bool status) {
        SettingsSection section{"Paired Computers", {}, "Forgetting a computer removes its pairing."};
        if (status) section.rows.push_back({.kind = SettingsRow::Kind::caption, .title = "Waiting for the other computer to confirm"});
        for (int n : computers) {
            section.rows.push_back({.kind = SettingsRow::Kind::value, .title = "Computer " + std::to_string(n), .value = "Paired"});
            section.rows.push_back({.kind = SettingsRow::Kind::button, .title = "Forget Computer " + std::to_string(n)});
        }
        return SettingsPage{"Devices", {section, {"Nearby Computers", {{.kind = SettingsRow::Kind::caption, .title = "None"}}, ""}}};
    };
    std::vector<int> computers;
    for (int n = 0; n < 60; ++n) computers.push_back(n);
    SettingsPageView view;
    view.resize(600, 400);
    view.show(page(computers, false));
    view.QWidget::show();
    QCoreApplication::processEvents();
    // A status line comes at the top, a computer pairs in the middle and the second one is forgotten.
    computers.insert(computers.begin() + 30, 99);
    // The insertion comes first, so 99 goes in between 29 and 30, and then computer 1 is removed.
    // That leaves 60 computers in the order 0, 2 to 29, 99, 30 to 59, and with the caption 121
    // rows.
    computers.erase(computers.begin() + 1);
    const SettingsPage now = page(computers, true);
    view.show(now);
    QCoreApplication::processEvents();
    const auto& rows = now.sections[0].rows;
    std::vector<QWidget*> drawn;
    for (const auto& row : rows) {
        QWidget* widget = nullptr;
        // Finds the widget drawn for each row by its accessible name. A label within the row can
        // have the same name, so only widgets carrying the settingsRow property are taken.
        for (auto* candidate : view.findChildren<QWidget*>())
            if (candidate->isVisible() && candidate->accessibleName().toStdString() == row.nameForAccessibility() &&
                candidate->property("settingsRow").isValid())
                widget = candidate;
        ASSERT_TRUE(widget) << row.title << " is shown";
        drawn.push_back(widget);
    }
    for (size_t r = 1; r < drawn.size(); ++r) {
        // y is measured from the parent, so the positions below can be compared only if all rows
        // have the same one.
        ASSERT_EQ(drawn[r]->parentWidget(), drawn[0]->parentWidget());
        EXPECT_GE(drawn[r]->y(), drawn[r - 1]->geometry().bottom()) << rows[r].title << " sits below " << rows[r - 1].title;
        EXPECT_GT(drawn[r]->height(), 0) << rows[r].title;
    }
    // The view began at 600 by 400, far too low for 121 rows. The lower edge of the last row,
    // converted to the view's coordinates, must lie within the height it has now.
    EXPECT_GE(view.height(), drawn.back()->mapTo(&view, QPoint(0, drawn.back()->height())).y())
        << "the page grew to hold its rows";
}

TEST(SettingsPageView, ASwitchWhoseChangeThePageRefusesFlipsBackWhileItsRowStays) {
    application();
    SettingsPage page{"System", {{"", {}, ""}}};
    SettingsPageView view;
    // A std::function and not a plain lambda, because the switch's action calls build again from
    // inside it.
    std::function<SettingsPage(const std::string&)> build = [&](const std::string& failure) {
        SettingsRow login{.kind = SettingsRow::Kind::toggle, .title = "Start at Login"};
        // Turning it on fails: the switch stays off and the failure is said under it.
        login.toggled = [&](bool) { view.show(build("Couldn't update Start at Login")); };
        page.sections[0].rows = {login};
        if (!failure.empty()) page.sections[0].rows.push_back({.kind = SettingsRow::Kind::caption, .title = failure});
        return page;
    };
    view.show(build(""));
    view.QWidget::show();
    QCoreApplication::processEvents();
    QPointer<QCheckBox> toggle = view.findChild<QCheckBox*>();
    ASSERT_TRUE(toggle);
    // The click turns the box on, and its action redraws the page while the click is still being
    // handled. The switch's row is off in both models, so comparing the models alone would show no
    // change and leave the box checked; the view has to bring the widget back to what the model
    // says.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(toggle) << "the row stays";
    EXPECT_FALSE(toggle->isChecked()) << "it shows what the page says";
    EXPECT_TRUE(shownLabel(view, "Couldn't update Start at Login"));
}

// A control pressed whose row the page draws again keeps the keyboard, drawn anew; a control the page takes
// away leaves it to the page. Neither hands it to the next control, a text field whose text the next key
// would replace. The page redraws during the press or after it.
TEST(SettingsPageView, TheKeyboardStaysOnAPressedControlDrawnAgainOrGoesToThePageNeverToTheNextField) {
    application();
    // These are the three fates of the pressed switch: drawn with its new state, drawn with a dot
    // added to its row, or missing from the new page.
    enum class After { drawnAgain, drawnAgainWithALight, takenAway };
    const struct {
        const char* name;
        After after;
        bool duringThePress;
    } cases[] = {
        {"a switch drawn again after its press", After::drawnAgain, false},
        {"a switch drawn again during its press", After::drawnAgain, true},
        {"a switch drawn again with a light before it", After::drawnAgainWithALight, false},
        {"a switch taken away", After::takenAway, false},
        {"a switch taken away during its press", After::takenAway, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> edits;
        SettingsPageView view;
        std::function<SettingsPage(bool)> build = [&](bool on) {
            SettingsRow role{.kind = SettingsRow::Kind::toggle, .title = "Use This Computer as a Display", .on = on};
            if (on && c.after == After::drawnAgainWithALight) role.dot = SettingsRow::Dot::green;
            role.toggled = [&](bool enabled) {
                // Here the widget is redrawn, and perhaps removed, while its own click is still on
                // the stack. The other branch waits for the next turn of the event loop, and with
                // the view as its context the timer is dropped if the view goes first.
                if (c.duringThePress) view.show(build(enabled));
                else QTimer::singleShot(0, &view, [&, enabled] { view.show(build(enabled)); });
            };
            SettingsSection first{"This Computer as a Display", {}, ""};
            // With takenAway the switch is part of the page only while it is off, so turning it on
            // removes its own row. The Status row added below then stands where the switch was.
            if (!on || c.after != After::takenAway) first.rows.push_back(role);
            if (on) first.rows.push_back({.kind = SettingsRow::Kind::value, .title = "Status", .value = "Waiting"});
            SettingsRow name{.kind = SettingsRow::Kind::text, .title = "Receiver Name", .value = "Studio"};
            name.edited = [&](const std::string& text) { edits.push_back(text); };
            return SettingsPage{"This Computer as a Display", {first, {"Name", {name}, ""}}};
        };
        view.show(build(false));
        view.QWidget::show();
        view.activateWindow();
        QCoreApplication::processEvents();
        QCheckBox* toggle = view.findChild<QCheckBox*>();
        ASSERT_TRUE(toggle);
        // The focus is set by hand, so the test doesn't depend on whether the platform gives a
        // check box the keyboard when it is clicked.
        toggle->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Several turns are needed: one runs the timer that redraws, and the others handle what
        // that redraw has posted in its turn.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        // Qt passes the focus on to the next control when the focused one is hidden or deleted. On
        // this page that would be the name field.
        EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr) << "the name field has the keyboard";
        if (c.after == After::takenAway) {
            EXPECT_EQ(focused, &view) << "the page has it";
        } else {
            auto* redrawn = qobject_cast<QCheckBox*>(focused);
            ASSERT_TRUE(redrawn) << focused->metaObject()->className();
            EXPECT_TRUE(redrawn->isVisible());
            EXPECT_TRUE(redrawn->isChecked());
        }
        auto* field = view.findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        // A text field that gets the focus by keyboard order selects its whole text, and a key
        // would then overwrite "Studio". No selection, and an X that changes nothing, show that
        // the focus never went that way.
        EXPECT_FALSE(field->hasSelectedText());
        QTest::keyClick(focused, Qt::Key_X);
        EXPECT_EQ(field->text(), "Studio");
        EXPECT_TRUE(edits.empty());
    }
}

// A wheel turned over a pop-up, a slider or a spin box of an embedded block that the page scrolls past
// scrolls the page and changes nothing; once the control has the focus, the wheel is its own.
TEST(SettingsPageView, AControlTakesTheWheelOnlyOnceItHasTheFocus) {
    application();
    std::vector<std::string> changes;
    // The area owns the page, as the settings window's pane does.
    QScrollArea area;
    // The view is created with new and has no owner until setWidget hands it to the scroll area,
    // which then deletes it.
    auto* view = new SettingsPageView(nullptr, [](const std::string& name, QWidget* parent) -> QWidget* {
        if (name != "block") return nullptr;
        auto* box = new QSpinBox(parent);
        box->setRange(0, 100);
        box->setValue(5);
        return box;
    });
    std::vector<SettingsRow> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({.kind = SettingsRow::Kind::caption, .title = "Line " + std::to_string(i)});
    SettingsRow choice{.kind = SettingsRow::Kind::choice, .title = "Cover Again After"};
    // The second of three choices is set, the slider stands at 50 of 100 and the spin box at 5 of
    // 100. Each has room on both sides, so a turn of the wheel can't go unnoticed for being at the
    // end of a range.
    choice.choices = {{"1 min"}, {"5 min"}, {"30 min"}};
    choice.chosen = 1;
    choice.chose = [&](size_t picked) { changes.push_back("choice " + std::to_string(picked)); };
    SettingsRow slider{.kind = SettingsRow::Kind::slider, .title = "Level"};
    slider.range = {0, 100, 1};
    slider.number = 50;
    slider.moved = [&](int position) { changes.push_back("slider " + std::to_string(position)); };
    // Each insertion already counts the ones before it, so the controls end up at rows 10, 15 and
    // 20 of 33. There are lines above and below each, and the page can still scroll on after any
    // of them.
    rows.insert(rows.begin() + 10, choice);
    rows.insert(rows.begin() + 15, slider);
    rows.insert(rows.begin() + 20, {.kind = SettingsRow::Kind::embedded, .title = "block"});
    area.setWidgetResizable(true);
    // At 200 high the area shows only a part of the page. Without something to scroll, the check
    // that the page moves would mean nothing.
    area.resize(400, 200);
    area.setWidget(view);
    view->show({"Test Page", {{"", rows, ""}}});
    area.show();
    area.activateWindow();
    QCoreApplication::processEvents();
    auto* menu = view->findChild<QComboBox*>();
    auto* bar = view->findChild<QSlider*>();
    auto* box = view->findChild<QSpinBox*>();
    ASSERT_TRUE(menu && bar && box);
    struct Case {
        const char* name;
        QWidget* control;
        std::function<int()> value;
    };
    // A pick of the pop-up is handed on and the pop-up shows the model's choice again: its picks are counted.
    auto picks = [&changes] { return int(std::count_if(changes.begin(), changes.end(), [](const std::string& change) {
                                  return change.rfind("choice ", 0) == 0;
                              })); };
    const std::vector<Case> cases{{"pop-up", menu, picks},
                                  {"slider", bar, [bar] { return bar->value(); }},
                                  {"spin box", box, [box] { return box->value(); }}};
    // Nothing of the page has the focus to begin with.
    area.setFocusPolicy(Qt::StrongFocus);
    area.setFocus();
    QCoreApplication::processEvents();
    for (const Case& c : cases) {
        // Strong focus covers Tab and clicks but not the wheel. With Qt's wheel focus, turning the
        // wheel would give the control the focus, and it would then take the turn that was meant
        // for the page.
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus) << c.name;
        ASSERT_FALSE(c.control->hasFocus()) << c.name;
        // Brings the control into view before the scroll position is noted, so that the movement
        // measured below comes from the wheel alone.
        area.ensureWidgetVisible(c.control);
        QCoreApplication::processEvents();
        const int before = c.value(), scrolled = area.verticalScrollBar()->value();
        auto turn = [&] {
            const QPointF at(c.control->width() / 2.0, c.control->height() / 2.0);
            // An angle of -120 is one notch of an ordinary wheel turned towards the user, which
            // scrolls down and so raises the scroll bar's value.
            QWheelEvent wheel(at, c.control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // As the window system delivers it: only such a wheel event goes on to the parents when refused.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QApplication::instance()->notify(c.control, &wheel);  // sending it would make it the application's own
            QCoreApplication::processEvents();
        };
        turn();
        // First turn, without focus: the control keeps its value and the page scrolls. For the
        // pop-up the value is the number of picks handed on.
        EXPECT_EQ(c.value(), before) << c.name << ": the wheel changed it";
        EXPECT_GT(area.verticalScrollBar()->value(), scrolled) << c.name << ": the page did not scroll";
        EXPECT_FALSE(c.control->hasFocus()) << c.name << ": the wheel gave it the focus";

        c.control->setFocus();
        ASSERT_TRUE(c.control->hasFocus()) << c.name;
        // The position is read again, because the first turn has moved the page. This time the
        // control must change and the page must stay where it is.
        const int scrolledAgain = area.verticalScrollBar()->value();
        turn();
        EXPECT_NE(c.value(), before) << c.name << ": focused, it did not take the wheel";
        EXPECT_EQ(area.verticalScrollBar()->value(), scrolledAgain) << c.name;
        // Takes the focus back from this control, so that the next one also starts without it.
        area.setFocus();
    }
    // The spin box belongs to the embedded block and reports nothing here, so three controls leave
    // two entries. A third would mean that a turn without focus had been handed on as well.
    EXPECT_EQ(changes.size(), 2u) << "the focused pop-up's pick and the focused slider's move, no more";
}

}  // namespace
}  // namespace velkora::testing
