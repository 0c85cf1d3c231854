// The window picker: what it lists for a catalog and a search, its cards, the app confirmation, the
// progress box while an app opens, and the outcome dialogs, on the real model with a recording send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/picker/PickerTexts.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Failure = WorkspaceAppOpening::Failure;

CatalogWindowItem listed(uint32_t id, const std::string& app, const std::string& title, const std::string& bundle) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 1;
    item.app = app;
    item.title = title;
    item.bundleID = bundle;
    return item;
}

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

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (auto* button : box->buttons())
        if (button->text() == text) return button;
    return nullptr;
}

struct PickerFixture : ::testing::Test {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    bool connected = true;
    bool inputAllowed = true;
    SessionInputWireState control = SessionInputWireState::allowed;
    std::unique_ptr<QWidget> layer;
    std::unique_ptr<WindowOverviewView> view;

    void SetUp() override {
        testing::application();
        layer = std::make_unique<QWidget>();
        model->send = [this](const nlohmann::ordered_json& message) {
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
        view.reset();
        layer.reset();
    }

    // Connected to "A" in Window view with `layout` and these windows listed.
    void windowView(const WorkspaceLayout& layout, std::vector<CatalogWindowItem> windows,
                    std::vector<CatalogAppItem> running = {}) {
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        model->updateScreenGeometry(1600, 1000, std::nullopt);
        catalog(std::move(windows), std::move(running));
        main.advance(100ms);
    }
    void catalog(std::vector<CatalogWindowItem> windows, std::vector<CatalogAppItem> running = {}) {
        WorkspaceCatalogMessage message;
        message.windows = std::move(windows);
        message.apps = std::move(running);
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{std::move(message)}});
    }
    void apps(std::vector<SenderAppItem> list) {
        model->handleWorkspaceEvent({WorkspaceEvent::AppCatalog{1, std::move(list)}});
    }
    void type(const QString& text) { view->searchField()->setText(text); }
    QStringList cardNames() const {
        QStringList names;
        for (auto* card : view->cards()) names << card->accessibleName();
        return names;
    }
    PickerAppRow* row(const std::string& bundle) const {
        for (auto* r : view->appRows())
            if (r->app().bundleID == bundle) return r;
        return nullptr;
    }
};

const std::vector<CatalogWindowItem> kTwoWindows{listed(11, "Notes", "Shopping", "com.notes"),
                                                 listed(12, "Clock", "", "com.clock")};

TEST_F(PickerFixture, ClosedPickerDrawsNothingEvenWithACatalog) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    EXPECT_FALSE(view->isVisible());
    model->openWindowOverview();
    layer->show();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(cardNames(), (QStringList{"Notes: Shopping", "Clock: untitled window"}));
    model->setOverviewOpen(false);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(PickerFixture, TitleAndAddFollowThePaneBeingFilledAndTheRoomLeft) {
    WorkspaceLayout three;
    for (auto id : {"w1", "w2", "w3"}) three = three.adding(paneShowing(id, 11), true);
    windowView(three, kTwoWindows);
    ASSERT_GT(model->capacity(), 3);
    model->openWindowOverview();
    EXPECT_EQ(view->title(), "Windows on the other computer");
    for (auto* card : view->cards()) EXPECT_NE(card->addButton(), nullptr);
    // Window 11 is in all three panes: one card, marked as shown.
    ASSERT_EQ(view->cards().size(), 2u);
    EXPECT_TRUE(view->cards()[0]->current());
    EXPECT_FALSE(view->cards()[1]->current());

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
    for (int k = 0; k < 41; ++k) {
        const std::string n = std::to_string(100 + k);
        many.push_back({"com.xyz" + n, "Xyz " + n, false, 0, std::nullopt});
    }
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    apps(many);
    model->openWindowOverview();

    type("   ");
    EXPECT_EQ(view->statusLine(), std::nullopt);
    EXPECT_EQ(view->cards().size(), 2u);

    type(" xyz");
    EXPECT_EQ(view->statusLine(), QString("No open windows match \" xyz\"."));
    EXPECT_TRUE(view->cards().empty());
    EXPECT_EQ(view->appRows().size(), 40u);
    EXPECT_EQ(view->moreNote(), "More apps match. Type more of the name.");
    EXPECT_FALSE(view->windowsHeaderShown());

    many.pop_back();
    apps(many);
    EXPECT_EQ(view->appRows().size(), 40u);
    EXPECT_EQ(view->moreNote(), "");

    type("qqqq");
    EXPECT_EQ(view->statusLine(), QString("Nothing on the other computer matches \"qqqq\"."));

    // "note" leaves the Notes window, and an app matching too brings the windows' header.
    apps({{"com.notebook", "Notebook", false, 0, std::nullopt}});
    type("note");
    EXPECT_EQ(cardNames(), QStringList{"Notes: Shopping"});
    EXPECT_TRUE(view->windowsHeaderShown());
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
    const std::vector<Case> cases{
        {true, true, SessionInputWireState::allowed, {"Cancel", "Open on the Other Computer"},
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
        model->announceChange();
        ASSERT_NE(row("com.mail"), nullptr);
        row("com.mail")->click();
        ASSERT_TRUE(view->confirmation());
        EXPECT_EQ(view->confirmation()->text(), "Open Mail on the other computer?");
        EXPECT_EQ(buttonTexts(view->confirmation()), c.buttons);
        EXPECT_EQ(view->confirmation()->informativeText(), c.message);
        view->confirmation()->done(QMessageBox::Cancel);
    }
}

TEST_F(PickerFixture, ProgressBoxTurnsSlowAfterFiveSecondsAndCancelLeavesThePickerOpen) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    apps({{"com.mail", "Mail", false, 0, 1000.0}});
    model->openWindowOverview();
    model->setReplacingTile("w1");
    row("com.mail")->click();
    const auto buttons = view->confirmation()->buttons();
    auto open = std::find_if(buttons.begin(), buttons.end(),
                             [](QAbstractButton* b) { return b->objectName() == "pickerOpenAppConfirm"; });
    ASSERT_NE(open, buttons.end());
    (*open)->click();
    ASSERT_TRUE(view->progressLines());
    EXPECT_EQ(view->progressLines()->first, "Opening Mail on the other computer\u2026");
    EXPECT_EQ(view->progressLines()->second, "Its window goes in this tile.");
    EXPECT_FALSE(row("com.mail")->isEnabled());
    main.advance(4s);
    EXPECT_EQ(view->progressLines()->first, "Opening Mail on the other computer\u2026");
    main.advance(1s);
    EXPECT_EQ(view->progressLines()->first, "Mail is taking a while to open\u2026");
    view->progressCancel()->click();
    EXPECT_FALSE(view->progressLines());
    EXPECT_FALSE(model->appOpening());
    EXPECT_TRUE(model->overviewOpen());
}

TEST_F(PickerFixture, SeveralNewWindowsAreOfferedAndAStalePickSaysSo) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    model->setReplacingTile("w1");
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
    auto two = kTwoWindows;
    two.push_back(listed(21, "Mail", "", "com.mail"));
    two.push_back(listed(22, "Mail", "Inbox", "com.mail"));
    catalog(two);
    main.advance(1s);
    ASSERT_TRUE(view->windowChoice());
    EXPECT_EQ(view->windowChoice()->text(), "Which Mail window?");
    EXPECT_EQ(buttonTexts(view->windowChoice()), (QStringList{"Cancel", "Inbox", "Untitled Window"}));
    EXPECT_EQ(view->windowChoice()->informativeText(), "It opened more than one window. Choose the one to show.");
    // Window 21 closes on the other computer just before the pick; the choice comes back with the rest.
    model->handleWorkspaceEvent({WorkspaceEvent::CloseResult{21, WindowCloseResult::closed}});
    ASSERT_NE(buttonNamed(view->windowChoice(), "Untitled Window"), nullptr);
    buttonNamed(view->windowChoice(), "Untitled Window")->click();
    QApplication::processEvents();
    ASSERT_TRUE(view->windowChoice());
    EXPECT_EQ(view->windowChoice()->informativeText(), "That window closed. Choose another.");
    EXPECT_EQ(buttonTexts(view->windowChoice()), (QStringList{"Cancel", "Inbox"}));
    EXPECT_TRUE(model->appOpening());
}

TEST_F(PickerFixture, FailureAlertOffersRetryOnlyWhereItCanWork) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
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
    EXPECT_EQ(view->searchField()->text(), "Mail");

    struct Case {
        Failure failure;
        SessionInputWireState control;
        std::optional<std::string> retry;
    };
    for (const auto& c : std::vector<Case>{{Failure::tileChanged, SessionInputWireState::allowed, std::nullopt},
                                           {Failure::disconnected, SessionInputWireState::allowed, std::nullopt},
                                           {Failure::controlDenied, SessionInputWireState::notAllowed, "Request Control Again"},
                                           {Failure::controlDenied, SessionInputWireState::requestsDisabled, std::nullopt},
                                           {Failure::noWindow, SessionInputWireState::requestsDisabled, std::nullopt},
                                           {Failure::launchFailed, SessionInputWireState::allowed, "Try Again"}}) {
        WorkspaceAppOpening opening;
        opening.phase = WorkspaceAppOpening::Failed{c.failure};
        const auto offer = PickerTexts::retryOffer(opening, c.control);
        EXPECT_EQ(offer ? std::optional(offer->label) : std::nullopt, c.retry) << WorkspaceAppOpening::rawValue(c.failure);
    }
}

TEST_F(PickerFixture, DismissingTheAlertGivesTheFailedOpeningUp) {
    windowView(WorkspaceLayout{}.adding(paneShowing("w1", 11), true), kTwoWindows);
    model->openWindowOverview();
    control = SessionInputWireState::requestsDisabled;
    model->confirmAppFromPicker({"com.mail", "Mail", false, 0, std::nullopt}, false);
    ASSERT_TRUE(view->failureAlert());
    view->failureAlert()->reject();
    QApplication::processEvents();
    EXPECT_FALSE(model->appOpening());
}

TEST(WorkspaceAppIconTest, LetterFallback) {
    EXPECT_EQ(WorkspaceAppIcon::letter("Mail"), QString("M"));
    EXPECT_EQ(WorkspaceAppIcon::letter("3D Viewer"), QString("3"));
    EXPECT_EQ(WorkspaceAppIcon::letter("  ++ "), std::nullopt);
    EXPECT_DOUBLE_EQ(WorkspaceAppIcon::letterPointSize(23), 13.8);
    EXPECT_DOUBLE_EQ(WorkspaceAppIcon::letterPointSize(24), 10.8);
}

}  // namespace
}  // namespace velkora
