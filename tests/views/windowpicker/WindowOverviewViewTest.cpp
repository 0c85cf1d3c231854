// The window picker: what it lists for a catalog and a search, its cards, the app confirmation, the
// progress box while an app opens, and the outcome dialogs, on the real model with a recording send.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/picker/DroppedAppOpening.h"
#include "views/workspace/picker/PickerTexts.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "views/workspace/picker/WorkspacePresetsView.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"
#include "workspace/layout/WorkspacePresetChoices.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Failure = WorkspaceAppOpening::Failure;

// The generation is 1 for every window made here, so a listing sent again describes the same
// windows and not new ones under old IDs.
CatalogWindowItem listed(uint32_t id, const std::string& app, const std::string& title, const std::string& bundle) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 1;
    item.app = app;
    item.title = title;
    item.bundleID = bundle;
    return item;
}

// Without a window the pane has no source. With one, the source names host "A" and the bundle
// com.notes whatever the window is, so in these tests the window ID is what tells panes apart.
WorkspaceTile paneShowing(const std::string& id, std::optional<uint32_t> window) {
    WorkspaceTile tile;
    tile.id = id;
    if (window) tile.source = WorkspaceSource{"A", *window, std::string("com.notes"), WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// The buttons' texts, sorted: the platform orders a message box's buttons by their roles.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (auto* button : box->buttons()) texts << button->text();
    texts.sort();
    return texts;
}

// Compares the whole text as the button stores it, so an ampersand written as "&&" has to be given
// that way. Gives null when no button matches; callers that click the result at once count on it
// being there.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (auto* button : box->buttons())
        if (button->text() == text) return button;
    return nullptr;
}

// Puts a real model and a real picker together and plays everything around them. Events handed to
// the model stand for the other computer, `sent` keeps what the model would send to it, and the
// manual scheduler is the clock. The picker follows the model by itself, so a test changes the
// model or clicks a widget and then reads the other side.
struct PickerFixture : ::testing::Test {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    // This and the two fields below are read through functions whenever the model or the picker
    // asks. Changing one tells nobody, so a test that changes them with the picker open has to
    // announce a change.
    bool connected = true;
    bool inputAllowed = true;
    SessionInputWireState control = SessionInputWireState::allowed;
    std::unique_ptr<QWidget> layer;
    std::unique_ptr<WindowOverviewView> view;

    void SetUp() override {
        testing::application();
        layer = std::make_unique<QWidget>();
        model->send = [this](const nlohmann::ordered_json& message) {
            // Records the message and reports it as sent, so the model carries on as with a live
            // connection.
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [this] { return inputAllowed; };
        model->controlState = [this] { return control; };
        model->useSettings(defaults);
        layer->resize(900, 700);
        view = std::make_unique<WindowOverviewView>(layer.get(), model, WindowOverviewView::Actions{}, "the other computer",
                                                    [this] { return connected; });
    }
    void TearDown() override {
        // The picker is a child of the layer and is also owned by its own pointer. It has to go
        // first: a layer destroyed before it would delete its child, and the pointer would delete
        // it a second time.
        view.reset();
        layer.reset();
    }

    // Connected to "A" in Window view with `layout` and these windows listed.
    void windowView(const WorkspaceLayout& layout, std::vector<CatalogWindowItem> windows,
                    std::vector<CatalogAppItem> running = {}) {
        // The layout is stored under the host's name before the model hears that it is connected
        // to "A", since the stored record is how the test's layout reaches the model. The feature,
        // Window view and a screen size follow, and then the listing.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        // Big enough for more than three panes, which the tests on adding and on presets depend
        // on.
        model->updateScreenGeometry(1600, 1000, std::nullopt);
        catalog(std::move(windows), std::move(running));
        // Runs what the model has put off for up to 100 ms, so a test starts from a settled state.
        main.advance(100ms);
    }
    // Plays a complete new listing, which takes the place of the last one. Tests call it again to
    // make windows appear or go while the picker is open.
    void catalog(std::vector<CatalogWindowItem> windows, std::vector<CatalogAppItem> running = {}) {
        WorkspaceCatalogMessage message;
        message.windows = std::move(windows);
        message.apps = std::move(running);
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{std::move(message)}});
    }
    // The apps that could be opened come in an event of their own, apart from the running ones in
    // the window listing. A second call replaces the first list.
    void apps(std::vector<SenderAppItem> list) {
        model->handleWorkspaceEvent({WorkspaceEvent::AppCatalog{1, std::move(list)}});
    }
    // Replaces the whole search text in one step. setText() sends textChanged but not textEdited,
    // so the picker has to follow the former.
    void type(const QString& text) { view->searchField()->setText(text); }
    // Keeps the order of the cards, so a comparison with it also checks how they are sorted.
    QStringList cardNames() const {
        QStringList names;
        for (auto* card : view->cards()) names << card->accessibleName();
        return names;
    }
    // Searches the current rows each time, since a change in the model may have the picker build
    // new ones. Gives null for an app without a row.
    PickerAppRow* row(const std::string& bundle) const {
        for (auto* r : view->appRows())
            if (r->app().bundleID == bundle) return r;
        return nullptr;
    }
};

// The second window has no title, which shows how the picker names such a window.
const std::vector<CatalogWindowItem> kTwoWindows{listed(11, "Notes", "Shopping", "com.notes"),
                                                 listed(12, "Clock", "", "com.clock")};

TEST_F(PickerFixture, ClosedPickerDrawsNothingEvenWithACatalog) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    EXPECT_FALSE(view->isVisible());
    model->openWindowOverview();
    // A child widget counts as visible only while its parent is shown, so the layer has to be up
    // before an open picker can be told from a closed one.
    layer->show();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(cardNames(), (QStringList{"Notes: Shopping", "Clock: untitled window"}));
    model->setOverviewOpen(false);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(PickerFixture, TitleAndAddFollowThePaneBeingFilledAndTheRoomLeft) {
    WorkspaceLayout three;
    // adding() returns a new layout and leaves the old one as it was, hence the assignment in each
    // round.
    for (auto id : {"w1", "w2", "w3"}) three = three.adding(paneShowing(id, 11), true);
    windowView(three, kTwoWindows);
    // With three panes taken there must be room for a fourth. Otherwise the Add buttons checked
    // next could be missing for lack of room.
    ASSERT_GT(model->capacity(), 3);
    model->openWindowOverview();
    EXPECT_EQ(view->title(), "Windows on the other computer");
    for (auto* card : view->cards()) EXPECT_NE(card->addButton(), nullptr);
    // Window 11 is in all three panes: one card, marked as shown.
    ASSERT_EQ(view->cards().size(), 2u);
    EXPECT_TRUE(view->cards()[0]->current());
    EXPECT_FALSE(view->cards()[1]->current());

    // From here a card means "put this window in w2", so the title changes and the Add buttons go,
    // even though there is still room for a pane.
    model->setReplacingTile("w2");
    EXPECT_EQ(view->title(), "Choose a window for this tile");
    for (auto* card : view->cards()) EXPECT_EQ(card->addButton(), nullptr);
    // Picking a card fills the pane and closes the picker.
    view->cards()[1]->click();
    EXPECT_FALSE(model->overviewOpen());
    EXPECT_EQ(model->arranged().tiles.at("w2").source->windowID, 12u);
}

TEST_F(PickerFixture, SearchStatusAndAppNotes) {
    std::vector<SenderAppItem> many;
    // One app more than the 40 rows the picker shows, so the 41st has to turn into the note that
    // more match. Counting from 100 gives all the names the same length.
    for (int k = 0; k < 41; ++k) {
        const std::string n = std::to_string(100 + k);
        many.push_back({"com.xyz" + n, "Xyz " + n, false, 0, std::nullopt});
    }
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    apps(many);
    model->openWindowOverview();

    // Blanks alone count as no search: all windows stay listed and there is no status line.
    type("   ");
    EXPECT_EQ(view->statusLine(), std::nullopt);
    EXPECT_EQ(view->cards().size(), 2u);

    // The leading blank is ignored for matching, as the 40 rows show, but the status line quotes
    // the text as it was typed.
    type(" xyz");
    EXPECT_EQ(view->statusLine(), QString("No open windows match \" xyz\"."));
    EXPECT_TRUE(view->cards().empty());
    EXPECT_EQ(view->appRows().size(), 40u);
    EXPECT_EQ(view->moreNote(), "More apps match. Type more of the name.");
    EXPECT_FALSE(view->windowsHeaderShown());

    // Exactly 40 matches fill the rows without leaving one out, so the note has to go.
    many.pop_back();
    apps(many);
    EXPECT_EQ(view->appRows().size(), 40u);
    EXPECT_EQ(view->moreNote(), "");

    // With neither a window nor an app matching, the status line speaks of the whole computer
    // instead of its open windows.
    type("qqqq");
    EXPECT_EQ(view->statusLine(), QString("Nothing on the other computer matches \"qqqq\"."));

    // "note" leaves the Notes window, and an app matching too brings the windows' header.
    apps({{"com.notebook", "Notebook", false, 0, std::nullopt}});
    type("note");
    EXPECT_EQ(cardNames(), QStringList{"Notes: Shopping"});
    EXPECT_TRUE(view->windowsHeaderShown());
}

// A search holds while the picker stays open, through a new listing; the picker opened again starts
// with an empty search and every window listed.
TEST_F(PickerFixture, APickerOpenedAgainListsEveryWindowWhateverTheLastSearchWas) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    layer->show();
    type("note");
    EXPECT_EQ(cardNames(), QStringList{"Notes: Shopping"});
    // The same windows again: the cards may be built anew, but they have to go through the search
    // that is still in the field.
    catalog(kTwoWindows);
    EXPECT_EQ(cardNames(), QStringList{"Notes: Shopping"}) << "a new listing lost the search";
    // The search is given up between closing and opening again, with no new listing in between.
    model->setOverviewOpen(false);
    model->openWindowOverview();
    EXPECT_EQ(view->searchField()->text(), "");
    EXPECT_EQ(cardNames(), (QStringList{"Notes: Shopping", "Clock: untitled window"}));
}

TEST_F(PickerFixture, AnUnavailableCatalogSaysWhetherTheSendersDesktopCanNeverListWindows) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    // The three messages go to one model in turn. The second shows that the reason from the first
    // is not kept, and the third that a reason without an error says nothing.
    const std::pair<const char*, QString> cases[] = {
        {R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable","reason":"needsX11Session"})",
         "Window mode needs an X11 session. The other computer is signed in to a Wayland session, where its windows "
         "can\u2019t be shown one by one. Mirror and Extend still show its screen."},
        {R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable"})",
         "The other computer can't list its windows right now. Check that Velkora may record the screen on the other "
         "computer."},
        // A reason is read only with the error it explains.
        {R"({"type":"windowCatalog","windows":[],"apps":[],"reason":"needsX11Session"})", QString()},
    };
    for (const auto& [text, status] : cases) {
        // Goes through the real decoder from JSON text, so the spelling of the fields is tested
        // along with the picker's wording.
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{WorkspaceCatalogMessage::decode(nlohmann::json::parse(text))}});
        // An absent status line and an empty one count as the same here; the last case expects
        // either.
        EXPECT_EQ(view->statusLine().value_or(QString()), status) << text;
        EXPECT_TRUE(view->cards().empty());
    }
}

// A sender that lists only the windows its owner shares: the picker says how many and how to have more;
// the button asks once, waits for the owner's answer (the next catalog), and asks again after it.
TEST_F(PickerFixture, TheWindowsSharedFromTheSenderAreSaidAndShareMoreAsksForMore) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    // The layer is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() asks whether the button would show if the picker did.
    EXPECT_FALSE(view->shareMoreButton()->isVisibleTo(view.get())) << "a sender that lists every window";
    // Like catalog(), but marked as a listing of shared windows. That mark is what brings up the
    // note and the button.
    const auto shared = [&](std::vector<CatalogWindowItem> windows) {
        WorkspaceCatalogMessage message;
        message.windows = std::move(windows);
        message.sharedWindows = true;
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{std::move(message)}});
    };
    shared(kTwoWindows);
    // Kept across the listings below, so it has to be the same button before and after the owner's
    // answer, not one built anew.
    QPushButton* more = view->shareMoreButton();
    ASSERT_TRUE(more->isVisibleTo(view.get()));
    EXPECT_EQ(view->sharedWindowsNote()->text(),
              "2 windows are shared from the other computer: only the windows its owner chooses there are listed. "
              "Share More Windows asks them on the other computer to choose more.");
    EXPECT_EQ(more->accessibleName(), "Share More Windows\u2026");
    // Counts the requests among all messages, since the model may send others in between.
    const auto asks = [&] {
        return std::count(sent.begin(), sent.end(), nlohmann::ordered_json::parse(R"({"type":"windowShareRequest"})"));
    };
    sent.clear();
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(asks(), 1);
    EXPECT_FALSE(more->isEnabled());
    EXPECT_EQ(more->text(), "Waiting for the other computer\u2019s choice\u2026");
    // The button is disabled while the owner chooses, so a second click must not reach the other
    // computer.
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(asks(), 1);

    // A new listing is the answer: it ends the waiting and the note counts again, from 2 windows
    // to 3.
    shared({kTwoWindows[0], kTwoWindows[1], listed(13, "Mail", "Inbox", "com.mail")});
    EXPECT_TRUE(more->isEnabled());
    EXPECT_EQ(view->cards().size(), 3u);
    EXPECT_TRUE(view->sharedWindowsNote()->text().startsWith("3 windows are shared"));
    // Asks through the model this time. It accepts the request, so the earlier one is really over
    // there too and not just on the button.
    EXPECT_TRUE(model->askForMoreWindows());
    EXPECT_EQ(asks(), 2);
}

TEST_F(PickerFixture, ConfirmationOffersWhatControlAllows) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    apps({{"com.mail", "Mail", false, 0, 1000.0}});
    model->openWindowOverview();
    struct Case {
        bool connected;
        bool inputAllowed;
        SessionInputWireState control;
        QStringList buttons;
        QString message;
    };
    // The model's input flag being off leaves nothing but Cancel. The function given to the picker
    // returning false leads to an offer to request control first, and a sender that takes no
    // requests again leaves just Cancel. The doubled ampersand is how Qt writes a plain one on a
    // button.
    const std::vector<Case> cases{
        {true, true, SessionInputWireState::allowed, {"Cancel", "Open Full Screen", "Open on the Other Computer"},
         "Its window shows here when it opens. It opens without coming to the front on the other computer."},
        {true, false, SessionInputWireState::allowed, {"Cancel"},
         "Opening apps needs a live connection with control of the other computer."},
        {false, true, SessionInputWireState::allowed, {"Cancel", "Request Control && Open"},
         "Opening apps needs control of the other computer. Once it allows it, Mail opens and its window shows here."},
        {true, true, SessionInputWireState::requestsDisabled, {"Cancel"},
         "The other computer doesn’t accept control requests from this computer, so apps can’t be opened from "
         "here. To allow it, change this computer’s input setting in Velkora on the other computer."},
    };
    for (const auto& c : cases) {
        connected = c.connected;
        inputAllowed = c.inputAllowed;
        control = c.control;
        // The three values are plain fields that nobody watches, so the picker has to be told
        // before the row is looked up and clicked.
        model->announceChange();
        ASSERT_NE(row("com.mail"), nullptr);
        row("com.mail")->click();
        ASSERT_TRUE(view->confirmation());
        EXPECT_EQ(view->confirmation()->text(), "Open Mail on the other computer?");
        EXPECT_EQ(buttonTexts(view->confirmation()), c.buttons);
        EXPECT_EQ(view->confirmation()->informativeText(), c.message);
        // Closes the box, so the next case gets a confirmation of its own and not the one left
        // open.
        view->confirmation()->done(QMessageBox::Cancel);
    }
}

TEST_F(PickerFixture, ProgressBoxTurnsSlowAfterFiveSecondsAndCancelLeavesThePickerOpen) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    apps({{"com.mail", "Mail", false, 0, 1000.0}});
    model->openWindowOverview();
    // With a tile to fill, the progress box can say where the window will go.
    model->setReplacingTile("w1");
    row("com.mail")->click();
    // Takes the button by its object name, since its label depends on what control allows.
    const auto buttons = view->confirmation()->buttons();
    auto open = std::find_if(buttons.begin(), buttons.end(),
                             [](QAbstractButton* b) { return b->objectName() == "pickerOpenAppConfirm"; });
    ASSERT_NE(open, buttons.end());
    (*open)->click();
    ASSERT_TRUE(view->progressLines());
    EXPECT_EQ(view->progressLines()->first, "Opening Mail on the other computer\u2026");
    EXPECT_EQ(view->progressLines()->second, "Its window goes in this tile.");
    // While the app is opening its row is disabled, so it can't be started twice.
    EXPECT_FALSE(row("com.mail")->isEnabled());
    // Four seconds keep the first text and the fifth changes it, so the limit counts from exactly
    // five seconds on.
    main.advance(4s);
    EXPECT_EQ(view->progressLines()->first, "Opening Mail on the other computer\u2026");
    main.advance(1s);
    EXPECT_EQ(view->progressLines()->first, "Mail is taking a while to open\u2026");
    // Cancel drops the opening in the model and takes the box away but keeps the picker, so
    // another window can be chosen.
    view->progressCancel()->click();
    EXPECT_FALSE(view->progressLines());
    EXPECT_FALSE(model->appOpening());
    EXPECT_TRUE(model->overviewOpen());
}

TEST_F(PickerFixture, FullScreenOpensTheAppAloneFromItsWindowsCardOrItsConfirmation) {
    WorkspaceLayout two = WorkspaceLayout{}.adding(paneShowing("w1", 11), true).adding(paneShowing("w2", 12), true);
    windowView(two, kTwoWindows);
    apps({{"com.mail", "Mail", false, 0, 1000.0}});
    model->openWindowOverview();
    // Every window card offers it; the clock's is the only window of its app, which goes alone at once.
    ASSERT_NE(view->fullScreenButton(11), nullptr);
    QPushButton* clock = view->fullScreenButton(12);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->accessibleName(), "Open Clock full screen");
    // Cleared so that the check for launches below sees just what the click sent. The clock
    // already has a window, so its app must not be launched.
    sent.clear();
    clock->click();
    ASSERT_TRUE(model->appFirst());
    EXPECT_EQ(model->appFirst()->bundleID, "com.clock");
    // While the app is shown alone the layout holds its tile and no other, and that tile is the
    // one in full screen.
    EXPECT_EQ(model->layout().tiles.size(), 1u);
    EXPECT_EQ(model->localFullscreen(), model->appFirst()->tile);
    EXPECT_FALSE(model->overviewOpen());
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& m) { return m["type"] == "appLaunch"; }));
    // Leaving full screen brings back the layout with two tiles from before.
    model->exitLocalFullscreen();
    EXPECT_EQ(model->layout().tiles.size(), 2u);

    // An app without a window is launched; several windows of it ask which one to show full screen.
    model->openWindowOverview();
    row("com.mail")->click();
    ASSERT_TRUE(view->confirmation());
    QAbstractButton* alone = buttonNamed(view->confirmation(), "Open Full Screen");
    ASSERT_NE(alone, nullptr);
    alone->click();
    ASSERT_TRUE(model->appOpening());
    EXPECT_TRUE(model->appOpening()->fullscreenOnPlace);
    EXPECT_EQ(sent.back(), (nlohmann::ordered_json{{"type", "appLaunch"}, {"bundle", "com.mail"}}));
    // Gives the opening up, so the next step starts without one and the Mail windows listed below
    // are not taken for its result.
    model->cancelAppOpening();
    auto listedTwice = kTwoWindows;
    listedTwice.push_back(listed(21, "Mail", "Inbox", "com.mail"));
    listedTwice.push_back(listed(22, "Mail", "Drafts", "com.mail"));
    catalog(listedTwice);
    // The click is on window 21's card, but the app has two windows, so the picker asks instead of
    // taking that one.
    view->fullScreenButton(21)->click();
    ASSERT_TRUE(view->windowChoice());
    EXPECT_EQ(view->windowChoice()->informativeText(), "Choose the window to show fullscreen.");
    // Chooses the other window by its title. That 22 ends up on screen shows that the answer
    // counts and not the card first clicked.
    buttonNamed(view->windowChoice(), "Drafts")->click();
    QApplication::processEvents();
    ASSERT_TRUE(model->appFirst());
    EXPECT_EQ(model->layout().tiles.at(model->appFirst()->tile).source->windowID, 22u);
}

// A listing that changes while a person holds a button down (the catalog answers every few seconds) is
// drawn once the press is over: the click lands on the button pressed, and a press let go elsewhere still
// brings the new listing.
TEST_F(PickerFixture, AButtonHeldThroughANewListingStillClicksAndTheListingFollows) {
    WorkspaceLayout two = WorkspaceLayout{}.adding(paneShowing("w1", 11), true).adding(paneShowing("w2", 12), true);
    windowView(two, kTwoWindows);
    layer->show();
    // The presses below go to the layer's native window, which has to be on screen to take them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(layer.get()));
    auto withMail = kTwoWindows;
    withMail.push_back(listed(13, "Mail", "Inbox", "com.mail"));
    auto pressOn = [&](QWidget* target) {
        QApplication::processEvents();  // the picker's layouts placed
        const QPoint at = target->mapTo(layer.get(), target->rect().center());
        // Presses on the window at a point, not on the button itself, so Qt finds the widget under
        // the pointer as for a real mouse. That is what a listing redrawn in the middle of a press
        // could upset.
        QTest::mousePress(layer->windowHandle(), Qt::LeftButton, {}, at);
        return at;
    };

    model->openWindowOverview();
    QPushButton* clock = view->fullScreenButton(12);
    ASSERT_NE(clock, nullptr);
    const QPoint at = pressOn(clock);
    ASSERT_TRUE(clock->isDown());
    // A third window arrives while the button is down. Redrawing now would remove the pressed
    // button, and the release would click nothing.
    catalog(withMail);
    QTest::mouseRelease(layer->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(model->appFirst());
    EXPECT_EQ(model->appFirst()->bundleID, "com.clock");
    model->exitLocalFullscreen();

    // Back to two windows, so the arrival of the third can be seen again in the second half.
    catalog(kTwoWindows);
    model->openWindowOverview();
    ASSERT_EQ(view->cards().size(), 2u);
    pressOn(view->fullScreenButton(11));
    catalog(withMail);
    // The new listing has reached the model, but the cards still show the old one because the
    // press is not over.
    EXPECT_EQ(view->cards().size(), 2u) << "redrawn under the press";
    // Lets go in the layer's corner, away from the button: no click, so nothing opens full screen,
    // yet the held listing must now be drawn.
    QTest::mouseRelease(layer->windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_FALSE(model->appFirst());
    EXPECT_EQ(cardNames().size(), 3);
}

TEST_F(PickerFixture, ACardOrAppRowDraggedOutLandsWhereItIsDroppedAndThePickerReturnsOnlyWhenNothingLanded) {
    // The picture fills the layer, which is the window: a point of the layer is one of the picture.
    enum class Then { landed, cancelled, clicked };
    struct Case {
        const char* name;
        bool appRow;
        QPoint by;       // how far the pointer moves from the press before it lets go...
        QPoint releaseAt;  // ...and where it lets go, in the layer
        bool overCancel;
        Then then;
        // The panes left in the tree afterwards. A card dropped at the edge adds w2. An app row
        // leaves just w1, because the app is asked about before it opens and has no pane yet.
        std::vector<std::string> tree;
    } cases[] = {
        {"a card onto the pane's right edge", false, {30, 0}, {880, 350}, false, Then::landed, {"w1", "w2"}},
        {"a card let go over the cancel zone", false, {30, 0}, {450, 650}, true, Then::cancelled, {"w1"}},
        {"a card moved less than the drag distance clicks", false, {6, 0}, {}, false, Then::clicked, {"w1"}},
        {"an app row onto the pane", true, {0, -30}, {450, 350}, false, Then::landed, {"w1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a model and a picker of its own on the same layer. windowView() then
        // stores the one-pane layout again, so a pane added by an earlier case is not carried
        // over.
        model = std::make_shared<WorkspaceModel>(main);
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [] { return true; };
        model->useSettings(defaults);
        view = std::make_unique<WindowOverviewView>(layer.get(), model, WindowOverviewView::Actions{}, "the other computer",
                                                    [] { return true; });
        windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
        apps({{"com.mail", "Mail", false, 0, 1000.0}});
        layer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(layer.get()));
        // Gives the picture the layer's own size, 900 by 700, so the points in the table serve for
        // the mouse as well as for the model's drop targets.
        model->setPictureGlobal({0, 0, 900, 700});
        model->openWindowOverview();
        QApplication::processEvents();
        // The second card is the clock, window 12, which no pane shows yet. The cast gives both
        // branches one type.
        QWidget* source = c.appRow ? static_cast<QWidget*>(row("com.mail")) : view->cards()[1];
        ASSERT_NE(source, nullptr);
        const QPoint pressed = source->mapTo(layer.get(), source->rect().center());
        QTest::mousePress(layer->windowHandle(), Qt::LeftButton, {}, pressed);
        // One move decides it: 30 pixels start a drag, 6 stay below the drag distance and leave
        // the press an ordinary click.
        QTest::mouseMove(layer->windowHandle(), pressed + c.by);
        const bool dragging = c.then != Then::clicked;
        ASSERT_EQ(model->drag().has_value(), dragging);
        // During a drag the picker is hidden so that the panes can be reached, but the model still
        // holds it open. That is what lets it come back after a cancelled drop.
        EXPECT_EQ(view->steppedAside(), dragging);
        EXPECT_EQ(view->isVisible(), !dragging) << "the picker steps aside, still open";
        EXPECT_TRUE(model->overviewOpen());
        // A zone from (400, 630), 100 wide and 40 high, so the release at (450, 650) falls in its
        // middle. The model learns of zones through this call, so the test sets it itself.
        if (c.overCancel) model->setDropZones({400, 630, 100, 40}, {}, {});
        // A click lets go where the small move ended; the point in the table is for drags.
        const QPoint releaseAt = dragging ? c.releaseAt : pressed + c.by;
        // Moves to the target before letting go, so the model has followed the pointer there and
        // knows what is under it.
        if (dragging) QTest::mouseMove(layer->windowHandle(), releaseAt);
        QTest::mouseRelease(layer->windowHandle(), Qt::LeftButton, {}, releaseAt);
        QApplication::processEvents();
        EXPECT_FALSE(model->drag());
        EXPECT_FALSE(view->steppedAside());
        // Landing a drop and clicking a card both close the picker. Of the outcomes here, a
        // cancelled drag alone brings it back.
        EXPECT_EQ(model->overviewOpen(), c.then == Then::cancelled);
        EXPECT_EQ(model->arranged().root.tileIDs(), c.tree);
        if (c.then == Then::clicked) {
            // The click put window 12 into the one pane in place of window 11, without adding a
            // pane.
            EXPECT_EQ(model->arranged().tiles.at("w1").source->windowID, 12u);
        }
        if (c.appRow) {
            ASSERT_TRUE(model->appDrop());
            EXPECT_EQ(model->appDrop()->app.bundleID, "com.mail");
        }
        // The picker goes before the next model is made, and the hidden layer is shown afresh by
        // the next case.
        view.reset();
        layer->hide();
    }
}

TEST_F(PickerFixture, WithFloatAsTheDefaultAClickedCardFloatsAndClosesThePicker) {
    // Stored before the connection, like the layout. The steps of windowView() are written out
    // here because the sender also has to announce "windowFloat".
    defaults.setString("workspace.defaultPlacement", "float");
    defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(WorkspaceLayout{}.adding(paneShowing("w1", 11), true)));
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
    model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat"}}});
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    model->updateScreenGeometry(1600, 1000, std::nullopt);
    catalog(kTwoWindows);
    main.advance(100ms);
    model->openWindowOverview();
    view->cards()[1]->click();
    EXPECT_FALSE(model->overviewOpen());
    // A floating window has a tile like any other but is listed among the floats, so the tree
    // still holds w1 alone.
    ASSERT_EQ(model->layout().floats.size(), 1u);
    EXPECT_EQ(model->layout().tiles.at(model->layout().floats.front().tile).source->windowID, 12u);
    EXPECT_EQ(model->layout().root.tileIDs(), std::vector<std::string>{"w1"});
}

TEST_F(PickerFixture, ADroppedAppAsksBeforeItOpensWhereItWasDroppedAndSaysSoWhenThePanesChanged) {
    WorkspaceLayout two = WorkspaceLayout{}.adding(paneShowing("w1", 11), true).adding(paneShowing("w2", 12), true);
    windowView(two, kTwoWindows);
    model->setPictureGlobal({0, 0, 900, 700});
    int chosen = 0;
    // Works beside the picker on the same model and handles just the apps dropped on the panes.
    // Its last argument is called when the person wants to choose a window instead, and the test
    // counts those calls.
    DroppedAppOpening dropped(layer.get(), model, "the other computer", [this] { return connected; }, [&] { ++chosen; });
    const SenderAppItem mail{"com.mail", "Mail", false, 0, 1000.0};
    // Takes Mail from the middle of the picture to ten pixels from its right edge, at 890 of 900,
    // and lets go there.
    auto dropMail = [&] {
        model->beginDrag(WorkspaceDrag::App{mail}, WorkspacePlacement::pane, {450, 350});
        model->moveDrag({890, 350}, 1);
        model->finishDrag();
    };

    // Given up: nothing opens.
    dropMail();
    ASSERT_TRUE(dropped.confirmation());
    EXPECT_EQ(dropped.confirmation()->text(), "Open Mail on the other computer?");
    // Cancelling has to clear the drop as well as the box. A drop left in the model would stand in
    // the way of the next one.
    dropped.confirmation()->done(QMessageBox::Cancel);
    QApplication::processEvents();
    EXPECT_FALSE(model->appDrop());
    EXPECT_FALSE(model->appOpening());

    dropMail();
    ASSERT_TRUE(dropped.confirmation());
    buttonNamed(dropped.confirmation(), "Open on the Other Computer")->click();
    QApplication::processEvents();
    ASSERT_TRUE(model->appOpening());
    ASSERT_TRUE(model->appOpening()->drop);
    // The opening remembers the panes as they were at the drop, so a later change can be noticed
    // when the window comes.
    EXPECT_EQ(model->appOpening()->drop->panes, (std::vector<std::string>{"w1", "w2"}));
    // A pane goes before the window appears: the split it was meant for is gone.
    model->removeTile("w1");
    // The Mail window does appear, but with w1 gone the panes no longer match the remembered ones.
    // The opening fails rather than putting the window somewhere else.
    catalog({listed(11, "Notes", "Shopping", "com.notes"), listed(12, "Clock", "", "com.clock"),
             listed(40, "Mail", "Inbox", "com.mail")});
    main.advance(1100ms);
    QApplication::processEvents();
    ASSERT_TRUE(dropped.failureAlert());
    EXPECT_EQ(dropped.failureAlert()->text(), "The Tile Changed");
    EXPECT_EQ(dropped.failureAlert()->informativeText(),
              "The panes changed while Mail was opening, so nothing was put there. If Mail opened, you can choose its window.");
    // The picker watches the same model and sees the same failure, so it has to tell its own
    // openings from dropped ones, or two alerts would show.
    EXPECT_FALSE(view->failureAlert()) << "the picker asks only of its own openings";
    buttonNamed(dropped.failureAlert(), "Choose a Window")->click();
    QApplication::processEvents();
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(model->appOpening());
}

TEST_F(PickerFixture, SeveralNewWindowsAreOfferedAndAStalePickSaysSo) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    model->setReplacingTile("w1");
    // Starts the opening directly, without going through the confirmation box.
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
    auto two = kTwoWindows;
    two.push_back(listed(21, "Mail", "", "com.mail"));
    two.push_back(listed(22, "Mail", "Inbox", "com.mail"));
    // Windows 21 and 22 were not there when the opening began, so both may be the one wanted, and
    // the picker has to ask.
    catalog(two);
    main.advance(1s);
    ASSERT_TRUE(view->windowChoice());
    EXPECT_EQ(view->windowChoice()->text(), "Which Mail window?");
    // The window without a title gets a name of its own on the button, as it could not be chosen
    // otherwise.
    EXPECT_EQ(buttonTexts(view->windowChoice()), (QStringList{"Cancel", "Inbox", "Untitled Window"}));
    EXPECT_EQ(view->windowChoice()->informativeText(), "It opened more than one window. Choose the one to show.");
    // Window 21 closes on the other computer just before the pick; the choice comes back with the rest.
    model->handleWorkspaceEvent({WorkspaceEvent::CloseResult{21, WindowCloseResult::closed}});
    // The box is not rebuilt when window 21 closes, so its button is still there and can be picked
    // too late.
    ASSERT_NE(buttonNamed(view->windowChoice(), "Untitled Window"), nullptr);
    buttonNamed(view->windowChoice(), "Untitled Window")->click();
    QApplication::processEvents();
    // The late pick brings a new box with the remaining window and another explanation, and the
    // opening goes on.
    ASSERT_TRUE(view->windowChoice());
    EXPECT_EQ(view->windowChoice()->informativeText(), "That window closed. Choose another.");
    EXPECT_EQ(buttonTexts(view->windowChoice()), (QStringList{"Cancel", "Inbox"}));
    EXPECT_TRUE(model->appOpening());
}

TEST_F(PickerFixture, FailureAlertOffersRetryOnlyWhereItCanWork) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
    // The other computer has answered and there is no window to show, so the alert is up at once,
    // without the clock moving.
    model->handleWorkspaceEvent({WorkspaceEvent::LaunchResult{"com.mail", true, false}});
    ASSERT_TRUE(view->failureAlert());
    EXPECT_EQ(view->failureAlert()->text(), "No Mail Window to Show");
    EXPECT_EQ(buttonTexts(view->failureAlert()),
              (QStringList{"Cancel", "Choose a Window", "Show a Window on the Other Computer"}));
    // "Choose a Window" gives the opening up and searches for the app's windows.
    for (auto* button : view->failureAlert()->buttons())
        if (button->text() == "Choose a Window") button->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->appOpening());
    // The app's name is put in the search field, so the picker shows its windows straight away.
    EXPECT_EQ(view->searchField()->text(), "Mail");

    struct Case {
        Failure failure;
        SessionInputWireState control;
        std::optional<std::string> retry;
    };
    // A retry is offered where it could change something. Denied control can be requested again,
    // but not where the sender takes no requests, and neither changed tiles nor a lost connection
    // can be mended by trying again.
    for (const auto& c : std::vector<Case>{{Failure::tileChanged, SessionInputWireState::allowed, std::nullopt},
                                           {Failure::disconnected, SessionInputWireState::allowed, std::nullopt},
                                           {Failure::controlDenied, SessionInputWireState::notAllowed, "Request Control Again"},
                                           {Failure::controlDenied, SessionInputWireState::requestsDisabled, std::nullopt},
                                           {Failure::noWindow, SessionInputWireState::requestsDisabled, std::nullopt},
                                           {Failure::launchFailed, SessionInputWireState::allowed, "Try Again"}}) {
        WorkspaceAppOpening opening;
        opening.phase = WorkspaceAppOpening::Failed{c.failure};
        // The offer depends on nothing but the failure and the state of control, so it is checked
        // without a picker or a model.
        const auto offer = PickerTexts::retryOffer(opening, c.control);
        EXPECT_EQ(offer ? std::optional(offer->label) : std::nullopt, c.retry) << WorkspaceAppOpening::rawValue(c.failure);
    }
}

TEST_F(PickerFixture, DismissingTheAlertGivesTheFailedOpeningUp) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    // Set before the opening starts: with requests refused, the opening fails at once and the
    // alert is there without any answer from the other computer.
    control = SessionInputWireState::requestsDisabled;
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
    ASSERT_TRUE(view->failureAlert());
    // What Escape or closing the box does. It has to end the failed opening in the model too, not
    // just hide the alert.
    view->failureAlert()->reject();
    QApplication::processEvents();
    EXPECT_FALSE(model->appOpening());
}

TEST_F(PickerFixture, PresetsOnlyInWindowViewMarkTheTileCountAndPickingOneReshapesTheLayout) {
    WorkspaceLayout two = WorkspaceLayout{}.adding(paneShowing("w1", 11), true).adding(paneShowing("w2", 12), true);
    // Three windows for two panes, so one, 13, is free for the pane that a bigger preset adds.
    windowView(two, {listed(11, "Notes", "Shopping", "com.notes"), listed(12, "Clock", "", "com.clock"),
                     listed(13, "Mail", "Inbox", "com.mail")});
    model->openWindowOverview();
    ASSERT_NE(view->presets(), nullptr);
    QStringList marked;
    WorkspacePresetButton* columns = nullptr;
    for (auto* button : view->presets()->buttons()) {
        // Presets with more panes than the screen has room for are not offered at all.
        EXPECT_LE(workspacePresetPaneCount(button->preset()), model->capacity());
        if (button->marked()) marked << button->accessibleName();
        if (button->preset() == WorkspacePreset::threeColumns) columns = button;
    }
    marked.sort();
    // The mark goes by the number of panes, not their arrangement, so both presets with two panes
    // carry it. They are sorted so that the order of the buttons doesn't matter.
    EXPECT_EQ(marked, (QStringList{"Layout: " + QString::fromStdString(workspacePresetTitle(WorkspacePreset::sideBySide)),
                                   "Layout: " + QString::fromStdString(workspacePresetTitle(WorkspacePreset::stacked))}));

    // Three columns: the third pane takes the window no pane showed, and the marks follow the three tiles.
    ASSERT_NE(columns, nullptr);
    columns->click();
    // Both are checked, places and tiles: the new place must hold a tile and not stay empty.
    EXPECT_EQ(model->layout().root.slotCount(), 3);
    EXPECT_EQ(model->layout().tiles.size(), 3u);
    // Asked for again after the click, since the change of layout may have the picker build its
    // presets anew.
    ASSERT_NE(view->presets(), nullptr);
    for (auto* button : view->presets()->buttons())
        EXPECT_EQ(button->marked(), workspacePresetPaneCount(button->preset()) == 3) << button->accessibleName().toStdString();

    // Outside Window view there are no panes to arrange, so the presets are gone and not merely
    // disabled.
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{false}});
    EXPECT_EQ(view->presets(), nullptr);
}

// Each pane takes its share of the canvas and is then drawn in by 2 on every side. On 52 by 34 a
// half is 26 wide, giving 22 at x 2 and 22 at x 28; half the height is 17, giving 13 at y 2 and 13
// at y 19. Two neighbours are therefore 4 apart.
TEST(WorkspacePresetButtonTest, PanesAreOutlinedInsetOnTheCanvas) {
    struct Case {
        WorkspacePreset preset;
        std::vector<QRectF> outlines;
    };
    const std::vector<Case> cases{
        {WorkspacePreset::single, {QRectF(2, 2, 48, 30)}},
        {WorkspacePreset::sideBySide, {QRectF(2, 2, 22, 30), QRectF(28, 2, 22, 30)}},
        {WorkspacePreset::stacked, {QRectF(2, 2, 48, 13), QRectF(2, 19, 48, 13)}},
        {WorkspacePreset::grid2x2, {QRectF(2, 2, 22, 13), QRectF(28, 2, 22, 13), QRectF(2, 19, 22, 13), QRectF(28, 19, 22, 13)}},
    };
    for (const auto& c : cases) {
        const auto got = WorkspacePresetButton::paneOutlines(c.preset, QSizeF(52, 34));
        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.outlines.size()) << workspacePresetTitle(c.preset);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.outlines[i].x(), 1e-6) << workspacePresetTitle(c.preset) << " pane " << i;
            EXPECT_NEAR(got[i].y(), c.outlines[i].y(), 1e-6) << workspacePresetTitle(c.preset) << " pane " << i;
            EXPECT_NEAR(got[i].width(), c.outlines[i].width(), 1e-6) << workspacePresetTitle(c.preset) << " pane " << i;
            EXPECT_NEAR(got[i].height(), c.outlines[i].height(), 1e-6) << workspacePresetTitle(c.preset) << " pane " << i;
        }
    }
}

TEST_F(PickerFixture, HiddenTilesAreNamedByTheirAppAndABringsItBack) {
    WorkspaceLayout three;
    for (auto [id, window] : {std::pair{"w1", 11u}, {"w2", 12u}, {"w3", 13u}}) three = three.adding(paneShowing(id, window), true);
    windowView(three, {listed(11, "Notes", "Shopping", "com.notes"), listed(12, "Clock", "", "com.clock"),
                       listed(13, "Mail", "Inbox", "com.mail")});
    model->openWindowOverview();
    EXPECT_TRUE(view->hiddenTileButtons().empty());

    // A screen with room for one pane hides the other two.
    model->updateScreenGeometry(200, 150, std::nullopt);
    main.advance(100ms);
    ASSERT_EQ(model->capacity(), 1);
    const std::vector<std::string> hidden = model->stacked();
    ASSERT_EQ(hidden.size(), 2u);
    // The names on those buttons come from the state the other computer reports for its tiles,
    // matched by tile ID.
    WorkspaceStateMessage state;
    state.host = "A";
    RemoteTileItem record;
    record.id = hidden[0];
    record.windowID = 12;
    record.generation = 1;
    record.app = "Clock";
    state.tiles.push_back(record);
    // The same record again with another ID and no app name. Such a tile must still get a button,
    // and "Window" is the name used for it.
    record.id = hidden[1];
    record.app = "";
    state.tiles.push_back(record);
    model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    QStringList names;
    for (auto* button : view->hiddenTileButtons()) names << button->text();
    EXPECT_EQ(names, (QStringList{"Clock", "Window"}));

    view->hiddenTileButtons()[1]->click();
    EXPECT_FALSE(model->overviewOpen());
    // With room for one pane, the tile brought back takes it, and the tree then holds that tile
    // alone.
    EXPECT_EQ(model->layout().root.tileIDs(), std::vector<std::string>{hidden[1]});
}

TEST_F(PickerFixture, AMinimizedWindowsCardOffersToShowItThere) {
    CatalogWindowItem minimized = listed(12, "Clock", "", "com.clock");
    minimized.minimized = true;
    struct Case {
        SessionInputWireState control;
        bool offscreenRestore;
        std::optional<QString> title;
    };
    // With control allowed the button needs no extra feature. With control off it has to ask for
    // control first, and is there only if the sender can restore an offscreen window. While a
    // request is already under way there is no button, even with that feature.
    const std::vector<Case> cases{
        {SessionInputWireState::allowed, false, QString("Show on the Other Computer")},
        {SessionInputWireState::off, true, QString("Request Control & Show")},
        {SessionInputWireState::off, false, std::nullopt},
        {SessionInputWireState::requesting, true, std::nullopt},
    };
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), {listed(11, "Notes", "Shopping", "com.notes"), minimized});
    for (const auto& c : cases) {
        control = c.control;
        std::set<std::string> features{"window"};
        if (c.offscreenRestore) features.insert("restoreOffscreenWindow");
        model->handleWorkspaceEvent({WorkspaceEvent::Features{features}});
        // Closes and reopens the picker and sends the listing again, so the cards are built with
        // this case's control state and features.
        model->setOverviewOpen(false);
        model->openWindowOverview();
        catalog({listed(11, "Notes", "Shopping", "com.notes"), minimized});
        // Window 11 is not minimized and gets no such button in any of the cases.
        EXPECT_EQ(view->showOnSenderButton(11), nullptr);
        QPushButton* show = view->showOnSenderButton(12);
        EXPECT_EQ(show ? std::optional(show->text()) : std::nullopt, c.title) << int(c.control);
    }

    control = SessionInputWireState::allowed;
    model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
    model->setOverviewOpen(false);
    model->openWindowOverview();
    catalog({listed(11, "Notes", "Shopping", "com.notes"), minimized});
    ASSERT_NE(view->showOnSenderButton(12), nullptr);
    sent.clear();
    view->showOnSenderButton(12)->click();
    // The checks below read the last message, which must not be done on an empty list.
    ASSERT_FALSE(sent.empty());
    // Showing the window there goes out as an ordinary window action, "activate", with the ID from
    // the card.
    EXPECT_EQ(sent.back()["type"], "windowAction");
    EXPECT_EQ(sent.back()["action"], "activate");
    EXPECT_EQ(sent.back()["window"], 12);
}

// The other computer's file manager without an icon of its own is drawn: a white folder in the middle of a
// square shading from light blue at the top to deep blue at the bottom. Its own icon, when it has one, is
// shown instead, and any other app without one shows its letter on the tinted square.
TEST(WorkspaceAppIconTest, TheFileManagerWithoutAnIconIsAWhiteFolderOnBlue) {
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(QColor(220, 30, 30));
    // Draws the icon into a transparent picture. With DrawChildren alone the widget's own
    // background is left out, so whatever the icon doesn't paint stays transparent and the corners
    // can be checked.
    auto drawn = [](QImage icon, const char* name, bool fileManager) {
        WorkspaceAppIcon view(nullptr, std::move(icon), name, 48, Qt::white, fileManager);
        QImage out(48, 48, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        view.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
        return out;
    };
    // Allows 24 steps in each colour, since a point near the top or bottom of a shaded square is
    // not quite the end colour.
    auto near = [](QColor shown, int r, int g, int b) {
        return std::abs(shown.red() - r) <= 24 && std::abs(shown.green() - g) <= 24 && std::abs(shown.blue() - b) <= 24;
    };
    // The three points lie on the middle column of the 48 pixel square: y 2 near the top, y 45
    // near the bottom and y 28 inside the folder.
    const QImage files = drawn({}, "Files", true);
    EXPECT_TRUE(near(files.pixelColor(24, 2), 92, 184, 255)) << files.pixelColor(24, 2).name().toStdString();
    EXPECT_TRUE(near(files.pixelColor(24, 45), 33, 115, 242)) << files.pixelColor(24, 45).name().toStdString();
    EXPECT_TRUE(near(files.pixelColor(24, 28), 255, 255, 255)) << files.pixelColor(24, 28).name().toStdString();
    EXPECT_EQ(files.pixelColor(0, 0).alpha(), 0) << "rounded corners";

    // At (24, 28), where the folder would be white, the icon's own red must show.
    const QImage own = drawn(red, "Files", true);
    EXPECT_TRUE(near(own.pixelColor(24, 28), 220, 30, 30));
    // The name is "Files" here too, so it is the flag that decides and not what the app is called.
    const QImage other = drawn({}, "Files", false);
    EXPECT_FALSE(near(other.pixelColor(24, 2), 92, 184, 255)) << "no blue for an app that is not the file manager";
}

TEST(WorkspaceAppIconTest, LetterFallback) {
    // The first letter or digit stands for the app. A name of just blanks and signs has none and
    // gives no value, not an empty text.
    EXPECT_EQ(WorkspaceAppIcon::letter("Mail"), QString("M"));
    EXPECT_EQ(WorkspaceAppIcon::letter("3D Viewer"), QString("3"));
    EXPECT_EQ(WorkspaceAppIcon::letter("  ++ "), std::nullopt);
    // Small icons get a larger share for the letter: 23 times 0.6 is 13.8, while 24 times 0.45 is
    // 10.8. Size 24 already belongs to the larger icons.
    EXPECT_DOUBLE_EQ(WorkspaceAppIcon::letterPointSize(23), 13.8);
    EXPECT_DOUBLE_EQ(WorkspaceAppIcon::letterPointSize(24), 10.8);
}

}  // namespace
}  // namespace velkora
