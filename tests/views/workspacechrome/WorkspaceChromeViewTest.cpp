// The chrome over a real workspace model, offscreen: its pane layers and when they exist, the geometry it
// reports, the divider places, each pane's status with its buttons, the emptied pane, the Mission Control
// notice, the focused pane's menu bar and what a screen reader hears of the panes.
#include <gtest/gtest.h>

#include <tuple>

#include <QAccessible>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ChromeFixture.h"
#include "views/workspace/chrome/WorkspacePaneLayer.h"

namespace velkora {
namespace {

using testing::ChromeFixture;
using testing::remoteEntry;
using testing::sideBySide;
using testing::tileShowing;
using testing::windowSource;

std::vector<std::string> layerIDs(const WorkspaceChromeView& chrome) {
    std::vector<std::string> ids;
    for (const QObject* child : chrome.children())
        if (auto* layer = dynamic_cast<const WorkspacePaneLayer*>(child)) ids.push_back(layer->tileID());
    return ids;
}

// Windows 11 in pane "a" and 12 in pane "b" side by side, both live, "b" with the sender's focus, each
// pane's labels laid out in its strip.
void twoLivePanesFocusedOnB(ChromeFixture& f) {
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    WorkspaceStateMessage state;
    state.active = "b";
    state.tiles = {remoteEntry("a", 11, RemoteTileStatus::live), remoteEntry("b", 12, RemoteTileStatus::live)};
    f.state(state);
    f.chrome->setLabelStripEnds({{"a", 100}, {"b", 560}});
}

// The other computer's answer `reply` to the latest request for pane b's top menu.
void answerTopMenu(ChromeFixture& f, nlohmann::json reply) {
    reply["tile"] = "b";
    reply["path"] = nlohmann::json::array();
    reply["req"] = f.model->appMenus().lastRequestNumber();
    f.model->handleWorkspaceEvent({WorkspaceEvent::Menu{AppMenuReply::decode(reply)}});
}

TEST(WorkspaceChromeView, PaneLayersFollowTheTilesInPlainIDOrderOnlyInWindowView) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("B", windowSource(12))}), false);
    EXPECT_FALSE(f.chrome->overlayShown());
    EXPECT_TRUE(layerIDs(*f.chrome).empty()) << "outside Window view only the geometry reporter is there";

    f.model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    ASSERT_TRUE(f.chrome->overlayShown());
    EXPECT_EQ(layerIDs(*f.chrome), (std::vector<std::string>{"B", "a"})) << "an upper-case B comes before a lower-case a";
    EXPECT_EQ(f.host.childAt(250, 300), nullptr) << "without a status to press the chrome takes no click";
    // Each layer lies over its pane: "a" is the left half.
    for (auto* layer : f.chrome->paneLayers())
        EXPECT_EQ(layer->geometry(), layer->tileID() == "a" ? QRect(0, 0, 500, 600) : QRect(500, 0, 500, 600));

    // A picture of no width carries no overlay.
    f.host.resize(0, 600);
    EXPECT_FALSE(f.chrome->overlayShown());
    EXPECT_TRUE(layerIDs(*f.chrome).empty());
    f.host.resize(1000, 600);
    EXPECT_EQ(layerIDs(*f.chrome).size(), 2u);

    f.model->handleWorkspaceEvent({WorkspaceEvent::Mode{false}});
    EXPECT_TRUE(layerIDs(*f.chrome).empty());
}

TEST(WorkspaceChromeView, TheScreensGeometryGoesToTheModelAgainWhenOnlyTheDivisionsChange) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11))}));
    EXPECT_EQ(f.model->size(), (WorkspaceSize{1000, 600}));
    EXPECT_FALSE(f.model->hinge());
    f.chrome->setDivisions({QRectF(490, 0, 20, 600)});
    ASSERT_TRUE(f.model->hinge());
    EXPECT_EQ(f.model->hinge()->orientation, WorkspaceAxis::vertical);
    EXPECT_NEAR(f.model->hinge()->rect.x, 0.49, 1e-9);
    f.chrome->setDivisions({});
    EXPECT_FALSE(f.model->hinge());
    // The layout's own rectangle, when given, is the size told.
    f.chrome->setLayoutPicture(QRectF(0, 0, 800, 500));
    EXPECT_EQ(f.model->size(), (WorkspaceSize{800, 500}));
}

TEST(WorkspaceChromeView, DividerGripsGoWhileAScreenReaderListensButNotWhileArranging) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    ASSERT_EQ(f.chrome->dividerRects().size(), 1u);
    EXPECT_NEAR(f.chrome->dividerRects()[0].center().x(), 500, 1);
    f.chrome->assistiveTechnologyActive = [] { return true; };
    f.chrome->refresh();
    EXPECT_TRUE(f.chrome->dividerRects().empty());
    f.model->setArranging(true);
    EXPECT_EQ(f.chrome->dividerRects().size(), 1u) << "the arranging handles stand there";
}

TEST(WorkspaceChromeView, APaneSaysWhatItsWindowIsDoingAndRetrySendsTheRetry) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    struct Case {
        RemoteTileStatus status;
        const char* message;
        const char* icon;
        bool retry;
    };
    const Case cases[] = {
        {RemoteTileStatus::waiting, "Waiting for Notes\u2026", "process-working", false},
        {RemoteTileStatus::failed, "The other computer stopped sending Notes. Click Retry.", "", true},
        {RemoteTileStatus::retrying, "Reconnecting to Notes\u2026 (try 3)", "process-working", true},
        {RemoteTileStatus::limit, "Paused: too many windows at once", "", false},
    };
    for (const auto& c : cases) {
        WorkspaceStateMessage state;
        state.tiles = {remoteEntry("a", 11, c.status), remoteEntry("b", 12, RemoteTileStatus::live)};
        state.tiles[0].attempt = 3;
        f.state(state);
        auto* notice = f.named<QPushButton>("paneStatusNotice");
        ASSERT_TRUE(notice) << c.message;
        EXPECT_EQ(notice->accessibleName().toStdString(), c.message);
        EXPECT_EQ(notice->property("iconName").toString().toStdString(), c.icon) << c.message;
        EXPECT_EQ(f.named<QPushButton>("paneRetry") != nullptr, c.retry) << c.message;
        EXPECT_EQ(f.chrome->findChildren<QPushButton*>("paneStatusNotice").size(), 1u) << "the live pane says nothing";
    }
    WorkspaceStateMessage failed;
    failed.tiles = {remoteEntry("a", 11, RemoteTileStatus::failed)};
    f.state(failed);
    f.sent.clear();
    f.named<QPushButton>("paneRetry")->click();
    ASSERT_EQ(f.count("workspaceRetry"), 1u);
    EXPECT_EQ(f.sent.back(), (nlohmann::ordered_json{{"type", "workspaceRetry"}, {"tile", "a"}}));

    // The spinner is an hourglass where the desktop asks for less motion.
    f.chrome->reduceMotion = [] { return true; };
    WorkspaceStateMessage waiting;
    waiting.tiles = {remoteEntry("a", 11, RemoteTileStatus::waiting)};
    f.state(waiting);
    EXPECT_EQ(f.named<QPushButton>("paneStatusNotice")->property("iconName").toString(), "appointment-soon");

    // The notice opens the window picker for its pane.
    f.named<QPushButton>("paneStatusNotice")->click();
    EXPECT_TRUE(f.model->overviewOpen());
    EXPECT_EQ(f.model->replacingTile(), "a");
}

// A pane whose window closed offers this device's own display while the sender can add it, and a press
// asks the sender for it; a pane showing a window offers it in its label menu only.
TEST(WorkspaceChromeView, AnEmptiedPaneOffersThisDevicesOwnDisplayWhileTheSenderCanAddIt) {
    ChromeFixture f;
    WorkspaceTile emptied = tileShowing("a", std::nullopt);
    emptied.emptied = true;
    f.connect(sideBySide({emptied, tileShowing("b", windowSource(12))}));
    f.model->updateScreenGeometry(1000, 600, std::nullopt);
    auto offers = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.chrome->findChildren<QPushButton*>("paneShowOwnDisplay").size();
    };
    EXPECT_EQ(offers(), 0u) << "a sender that cannot add displays";
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "workspaceExtendedDisplay"}}});
    ASSERT_EQ(offers(), 1u);
    auto* box = f.named("emptiedPane");
    ASSERT_TRUE(box);
    auto* own = box->findChild<QPushButton*>("paneShowOwnDisplay");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->accessibleName(), QString("Show This Device's Display Here"));
    f.sent.clear();
    own->click();
    ASSERT_EQ(f.count("workspaceExtendedDisplayRequest"), 1u);
    EXPECT_EQ(f.sent.back().value("action", ""), "create");
    EXPECT_EQ(offers(), 0u) << "one display at a time: none is offered while it is being added";
}

TEST(WorkspaceChromeView, AnEmptiedPaneOffersChooseWindowFirstAndRemovePane) {
    ChromeFixture f;
    WorkspaceTile emptied = tileShowing("a", std::nullopt);
    emptied.emptied = true;
    f.connect(sideBySide({emptied, tileShowing("b", windowSource(12))}));
    auto* box = f.named("emptiedPane");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->findChild<QLabel*>("emptiedPaneMessage")->text(), QString::fromUtf8("This pane\u2019s window was closed on the other computer."));
    auto* choose = box->findChild<QPushButton*>("emptiedPaneChooseWindow");
    auto* remove = box->findChild<QPushButton*>("emptiedPaneRemove");
    ASSERT_TRUE(choose && remove);
    box->layout()->activate();
    EXPECT_GE(choose->height(), 44);
    EXPECT_GE(remove->height(), 44);
    EXPECT_LT(choose->x(), remove->x()) << "side by side in a wide pane, Choose Window first";
    EXPECT_EQ(f.host.childAt(remove->mapTo(&f.host, remove->rect().center())), remove) << "its buttons take clicks";
    EXPECT_EQ(choose->y(), remove->y());
    // What the other computer says of the closed window's capture after it leaves the box, and a press
    // on it, as it is.
    const QPointer<QWidget> shown = box;
    for (auto status : {RemoteTileStatus::retrying, RemoteTileStatus::closed}) {
        WorkspaceStateMessage state;
        state.tiles = {remoteEntry("a", 11, status), remoteEntry("b", 12, RemoteTileStatus::live)};
        f.state(state);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(shown);
        EXPECT_EQ(f.named("emptiedPane"), shown.data());
        EXPECT_FALSE(shown->isHidden());
    }

    // A narrow pane stacks them, Choose Window on top.
    f.host.resize(300, 600);
    box = f.named("emptiedPane");
    choose = box->findChild<QPushButton*>("emptiedPaneChooseWindow");
    remove = box->findChild<QPushButton*>("emptiedPaneRemove");
    EXPECT_LT(choose->y(), remove->y());

    choose->click();
    EXPECT_TRUE(f.model->overviewOpen());
    EXPECT_EQ(f.model->replacingTile(), "a");
    f.model->setOverviewOpen(false);

    f.named<QPushButton>("emptiedPaneRemove")->click();
    EXPECT_EQ(f.model->layout().tiles.size(), 1u);
    EXPECT_FALSE(f.model->layout().tiles.contains("a"));
    EXPECT_EQ(layerIDs(*f.chrome), std::vector<std::string>{"b"});
    EXPECT_FALSE(f.named("emptiedPane"));
    // Removing a pane that already left changes nothing.
    const WorkspaceLayout before = f.model->layout();
    f.model->removeTile("a");
    EXPECT_EQ(f.model->layout(), before);
}

// A notice too long for its pane breaks between words and stays whole inside it; widened, it is one line.
TEST(WorkspaceChromeView, ALongNoticeBreaksIntoLinesThatFitItsPane) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    WorkspaceStateMessage state;
    state.tiles = {remoteEntry("a", 11, RemoteTileStatus::closed), remoteEntry("b", 12, RemoteTileStatus::live)};
    f.state(state);
    const auto fits = [&] {
        auto* notice = f.named<QPushButton>("paneStatusNotice");
        EXPECT_TRUE(notice);
        if (!notice) return std::pair(false, false);
        const QWidget* pane = notice->parentWidget()->parentWidget();
        const QRect inPane(notice->mapTo(pane, QPoint(0, 0)), notice->size());
        return std::pair(pane->rect().contains(inPane) && notice->width() >= notice->sizeHint().width(),
                         notice->text().contains('\n'));
    };
    f.host.resize(420, 600);
    EXPECT_EQ(fits(), std::pair(true, true)) << f.named<QPushButton>("paneStatusNotice")->text().toStdString();
    EXPECT_EQ(f.named<QPushButton>("paneStatusNotice")->accessibleName().toStdString(),
              "Closed on the Other Computer. Click to choose another window.");
    f.host.resize(2400, 600);
    EXPECT_EQ(fits(), std::pair(true, false));
}

TEST(WorkspaceChromeView, TheWindowOverviewNoticeFoldsComesBackAndItsButtonLeavesTheOverview) {
    ChromeFixture f;
    SessionInputWireState control = SessionInputWireState::allowed;
    f.model->controlState = [&] { return control; };
    bool requested = false;
    f.model->requestControl = [&] { requested = true; };
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    WorkspaceStateMessage state;
    state.missionControlOpen = true;
    state.tiles = {remoteEntry("a", 11, RemoteTileStatus::paused), remoteEntry("b", 12, RemoteTileStatus::live)};
    f.state(state);
    auto* notice = f.named("missionControlNotice");
    ASSERT_TRUE(notice) << "the notice takes the place of any other status";
    EXPECT_FALSE(f.named("paneStatusNotice"));
    EXPECT_EQ(notice->maximumWidth(), 380) << "a 500-point pane";
    EXPECT_EQ(notice->findChild<QLabel*>("missionControlNoticeTitle")->text(),
              "Paused while the other computer shows the overview of its windows");
    EXPECT_EQ(f.chrome->findChildren<QWidget*>("missionControlNotice").size(), 1u) << "the live pane b has none";
    EXPECT_EQ(notice->findChild<QPushButton*>("exitMissionControl")->text(), "Exit the Window Overview");

    notice->findChild<QPushButton*>("missionControlNoticeHide")->click();
    auto* folded = f.named<QPushButton>("missionControlStatus");
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->text(), QString::fromUtf8("Paused \u00b7 Window Overview"));
    EXPECT_EQ(folded->accessibleName(), "Paused while the other computer shows the overview of its windows");
    EXPECT_FALSE(f.named("missionControlNotice"));
    folded->click();
    ASSERT_TRUE(f.named("missionControlNotice"));
    // With control held the button asks the other computer to leave its overview.
    f.named<QPushButton>("exitMissionControl")->click();
    ASSERT_EQ(f.count("windowAction"), 1u);
    EXPECT_EQ(f.sent.back(), nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"missionControl","exit":true})"));
    EXPECT_FALSE(requested);
    // A screen reader hears the paused pane's state and finds the same way out on the pane itself.
    std::map<std::string, QAccessibleInterface*> panes;
    for (auto* layer : f.chrome->paneLayers()) panes[layer->tileID()] = QAccessible::queryAccessibleInterface(layer);
    ASSERT_TRUE(panes["a"] && panes["a"]->actionInterface() && panes["b"] && panes["b"]->actionInterface());
    EXPECT_EQ(panes["a"]->text(QAccessible::Value), "Paused while the other computer shows the overview of its windows");
    EXPECT_EQ(panes["b"]->text(QAccessible::Value), "") << "the live pane";
    EXPECT_FALSE(panes["b"]->actionInterface()->actionNames().contains("Exit the Window Overview"));
    ASSERT_TRUE(panes["a"]->actionInterface()->actionNames().contains("Exit the Window Overview"));
    panes["a"]->actionInterface()->doAction("Exit the Window Overview");
    EXPECT_EQ(f.count("windowAction"), 2u);

    // Waiting for the other computer's approval: the button says so and does nothing.
    control = SessionInputWireState::requesting;
    f.state(state);
    auto* action = f.named<QPushButton>("exitMissionControl");
    EXPECT_EQ(action->text(), QString::fromUtf8("Awaiting Approval on the other computer\u2026"));
    EXPECT_FALSE(action->isEnabled());
    control = SessionInputWireState::off;
    f.state(state);
    f.named<QPushButton>("exitMissionControl")->click();
    EXPECT_TRUE(requested);
    EXPECT_EQ(f.count("windowAction"), 2u) << "without control only control is asked for";
    EXPECT_TRUE(panes["a"]->actionInterface()->actionNames().contains("Request Control to Exit the Window Overview"));
    control = SessionInputWireState::requestsDisabled;
    f.state(state);
    EXPECT_FALSE(f.named("exitMissionControl"));
    EXPECT_TRUE(f.named("missionControlPressEsc"));
    EXPECT_FALSE(panes["a"]->actionInterface()->actionNames().contains("Request Control to Exit the Window Overview"))
        << "nothing to do from here";

    // Once the overview closes the pane is no longer paused, and hiding the notice is refused.
    state.missionControlOpen = false;
    f.state(state);
    EXPECT_FALSE(f.named("missionControlNotice"));
    f.model->foldMissionControlNotice("a");
    EXPECT_TRUE(f.model->missionControlFolded().empty());
}

// The buttons that can bring a pane's window back: open its app again once it closed, and the stage strip's
// own actions for a window parked there, by what the sender reports and whether input is allowed.
TEST(WorkspaceChromeView, AClosedOrParkedWindowsPaneOffersWhatBringsItBack) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11, "org.example.notes")), tileShowing("b", windowSource(12))}));
    WorkspaceStateMessage closed;
    closed.tiles = {remoteEntry("a", 11, RemoteTileStatus::closed), remoteEntry("b", 12, RemoteTileStatus::live)};
    f.state(closed);
    auto* open = f.named<QPushButton>("paneOpenOnMac");
    ASSERT_TRUE(open);
    f.sent.clear();
    open->click();
    ASSERT_FALSE(f.sent.empty());
    EXPECT_EQ(f.sent.back()["type"], "appLaunch");
    EXPECT_EQ(f.sent.back()["bundle"], "org.example.notes");
    EXPECT_FALSE(f.named<QWidget>("paneStageActions"));

    // Parked in the stage strip: adding it to the stage, showing it, and turning the strip off, which asks
    // for control first while control is only being requested.
    SessionInputWireState control = SessionInputWireState::allowed;
    f.model->controlState = [&control] { return control; };
    WorkspaceStateMessage parked;
    parked.tiles = {remoteEntry("a", 11, RemoteTileStatus::paused), remoteEntry("b", 12, RemoteTileStatus::live)};
    parked.tiles[0].inStageStrip = true;
    parked.stageAddAvailable = true;
    parked.stageManagerControl = "ready";
    f.state(parked);
    ASSERT_TRUE(f.named<QWidget>("paneStageActions"));
    EXPECT_FALSE(f.named<QPushButton>("paneOpenOnMac"));
    auto* add = f.named<QPushButton>("addToCurrentStage");
    ASSERT_TRUE(add);
    ASSERT_TRUE(f.named<QPushButton>("paneStageManagerOff"));
    EXPECT_EQ(f.named<QPushButton>("paneStageManagerOff")->text(), "Turn Off Stage Manager");
    control = SessionInputWireState::requesting;
    f.state(parked);
    EXPECT_EQ(f.named<QPushButton>("paneStageManagerOff")->accessibleName(), QString::fromUtf8("Awaiting Approval on the Other Computer\u2026"));
    EXPECT_FALSE(f.named<QPushButton>("paneStageManagerOff")->isEnabled());

    // Without a stage to add to and without the strip's switch there is only the show.
    parked.stageAddAvailable = false;
    parked.stageManagerControl.reset();
    f.state(parked);
    EXPECT_FALSE(f.named<QPushButton>("addToCurrentStage"));
    EXPECT_FALSE(f.named<QPushButton>("paneStageManagerOff"));
    EXPECT_TRUE(f.named<QPushButton>("showOnMac"));

    // Nothing of it while input is not allowed.
    f.model->inputAllowed = [] { return false; };
    f.state(parked);
    EXPECT_FALSE(f.named<QWidget>("paneStageActions"));
}

// A window parked in the stage strip says what keeps Stage Manager on: with the switch still to be set up,
// a heading and where to set it up; after a switch that did not take, what to do; and why it could not
// join the stage, when it could not.
TEST(WorkspaceChromeView, AParkedWindowsPaneSaysWhyStageManagerCannotBeTurnedOff) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    WorkspaceStateMessage parked;
    parked.tiles = {remoteEntry("a", 11, RemoteTileStatus::paused), remoteEntry("b", 12, RemoteTileStatus::live)};
    parked.tiles[0].inStageStrip = true;
    const auto text = [&](const char* name) {
        auto* label = f.named<QLabel>(name);
        return label && label->isVisible() ? label->text().toStdString() : std::string();
    };
    struct Case {
        std::optional<std::string> control;
        bool setupHeading;
        std::string help;
    };
    for (const Case& c : {Case{"setup", true, "On the other computer, open Velkora Settings \u25B8 System \u25B8 Stage Manager and click Set Up Automatically."},
                          Case{"failed", false, "The other computer didn't turn Stage Manager off. Try again, or turn it off on the other computer."},
                          Case{"ready", false, ""}, Case{std::nullopt, false, ""}}) {
        SCOPED_TRACE(c.control.value_or("none"));
        parked.stageManagerControl = c.control;
        f.state(parked);
        ASSERT_TRUE(f.named<QWidget>("paneStageActions"));
        EXPECT_EQ(!text("paneStageManagerSetupLabel").empty(), c.setupHeading);
        if (c.setupHeading) {
            EXPECT_EQ(text("paneStageManagerSetupLabel"), "Turn Off Stage Manager: Setup Required");
        }
        EXPECT_EQ(text("paneStageManagerHelp"), c.help);
        EXPECT_EQ(text("paneStageAddFailure"), "");
    }
    // The other computer turned down adding the window to its stage: the pane says why.
    parked.stageAdd = StageAddReply{11, "notInStrip"};
    f.state(parked);
    EXPECT_EQ(text("paneStageAddFailure"), "That window isn\'t in the side strip any more.");
}

// Where a float's chrome reaches more than half a point into a pane's top strip (260 by 44 at most) both
// ways, the pane's status steps aside from under the float's controls; half a point leaves it.
TEST(WorkspaceChromeView, APanesStatusStepsAsideWhereAFloatsChromeMeetsItsTopStrip) {
    // The float's label chip, 206 wide and straddling its top edge, has its top-left corner 3 left of and
    // 15 above the float's: a float at (262, 58) puts the chip's corner 1 point into the strip both ways.
    for (const auto& [x, y, hidden] : {std::tuple(262.0, 58.0, true), std::tuple(262.5, 58.5, false), std::tuple(300.0, 100.0, false)}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        ChromeFixture f;
        // Sides of powers of two: the float's frame is exact in fractions of the canvas.
        f.host.resize(1024, 512);
        const WorkspaceLayout layout = sideBySide({tileShowing("a", windowSource(11))})
                                           .floatingTile(tileShowing("b", windowSource(12)), {x / 1024, y / 512, 200.0 / 1024, 0.25});
        f.connect(layout);
        f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat"}}});
        WorkspaceStateMessage waiting;
        waiting.tiles = {remoteEntry("a", 11, RemoteTileStatus::waiting), remoteEntry("b", 12, RemoteTileStatus::live)};
        f.state(waiting);
        ASSERT_EQ(f.chrome->floatChipRects().size(), 1u);
        WorkspacePaneLayer* pane = nullptr;
        for (auto* layer : f.chrome->paneLayers())
            if (layer->tileID() == "a") pane = layer;
        ASSERT_TRUE(pane && pane->status());
        EXPECT_EQ(pane->status()->isVisible(), !hidden);
        EXPECT_EQ(f.chrome->clickRegion().contains(pane->status()->mapTo(f.chrome, pane->status()->rect().center())), !hidden);
    }
}

TEST(WorkspaceChromeView, TheFocusedPaneOfSeveralCarriesTheMenuBar) {
    ChromeFixture f;
    twoLivePanesFocusedOnB(f);
    EXPECT_FALSE(f.chrome->menuBar()) << "no bar, and no notice over the window, while the other computer reads no menus";
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.chrome->menuBar()->note(), "") << "asked, not answered";
    EXPECT_GE(f.chrome->menuBar()->x(), 500) << "over the focused pane";
    f.model->setArranging(true);
    EXPECT_FALSE(f.chrome->menuBar()) << "none while arranging";
    f.model->setArranging(false);
    ASSERT_TRUE(f.chrome->menuBar());
    f.model->beginDrag(WorkspaceDrag::Pane{"a", std::nullopt}, std::nullopt, {250, 300});
    EXPECT_FALSE(f.chrome->menuBar()) << "none while a pane is dragged";
    f.model->finishDrag();
    ASSERT_FALSE(f.model->drag());
    ASSERT_TRUE(f.chrome->menuBar());
    // The bar sits in the strip of the pane's titles, above its window, whatever lies lower down.
    EXPECT_LE(f.chrome->menuBar()->geometry().bottom(), int(kPaneStripHeight)) << "over the window";
    f.chrome->setControls({QRectF(560, 48, 400, 30)});
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_LE(f.chrome->menuBar()->geometry().bottom(), int(kPaneStripHeight)) << "over the window";
    // Before the pane's titles are laid out there is no place beside them, and no bar.
    f.chrome->setLabelStripEnds({});
    EXPECT_FALSE(f.chrome->menuBar()) << "the bar lay over the window";
}

// The bar lies over the window's top as the labels do: once the labels have faded it goes with them,
// unless one of its menus is open, and it comes back with them.
TEST(WorkspaceChromeView, TheMenuBarStepsAsideWithTheRestingLabelsUnlessOneOfItsMenusIsOpen) {
    ChromeFixture f;
    SessionInputWireState control = SessionInputWireState::allowed;
    f.model->controlState = [&] { return control; };
    twoLivePanesFocusedOnB(f);
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    answerTopMenu(f, {{"ok", true}, {"app", "Notes"}, {"items", {{{"i", 1}, {"t", "File"}, {"sub", true}}}}});
    ASSERT_TRUE(f.chrome->menuBar());
    ASSERT_EQ(f.chrome->menuBar()->titles().size(), 1u);

    f.chrome->setLabelStripsResting(true);
    EXPECT_FALSE(f.chrome->menuBar()) << "the bar stayed over the window after the labels went";
    f.chrome->setLabelStripsResting(false);
    ASSERT_TRUE(f.chrome->menuBar());

    f.model->appMenus().openTopMenu(f.model->appMenus().top().front());
    ASSERT_FALSE(f.model->appMenus().open().empty());
    f.chrome->setLabelStripsResting(true);
    EXPECT_TRUE(f.chrome->menuBar()) << "an open menu went from under the pointer";
    f.model->appMenus().closeLevel();
    f.model->announceChange();
    EXPECT_FALSE(f.chrome->menuBar());
}

// The labels fold beside the bar a moment after it shows: a menu opened meanwhile keeps its place (a person
// reaching for its row finds it there), and the bar takes its new place once the menu is closed.
TEST(WorkspaceChromeView, AnOpenMenuKeepsItsPlaceWhileTheLabelsBesideItsBarFold) {
    ChromeFixture f;
    twoLivePanesFocusedOnB(f);
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    answerTopMenu(f, {{"ok", true}, {"app", "Notes"}, {"items", {{{"i", 1}, {"t", "File"}, {"sub", true}}}}});
    f.chrome->setLabelStripEnds({{"b", 882}});
    ASSERT_TRUE(f.chrome->menuBar());
    const QRect open = f.chrome->menuBar()->geometry();
    ASSERT_EQ(open, QRect(886, 5, 108, 28));

    f.model->appMenus().openTopMenu(f.model->appMenus().top().front());
    ASSERT_FALSE(f.model->appMenus().open().empty());
    f.chrome->setLabelStripEnds({{"b", 560}});
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.chrome->menuBar()->geometry(), open) << "the open menu moved from under the pointer";

    f.model->appMenus().closeLevel();
    f.model->announceChange();
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.chrome->menuBar()->geometry(), QRect(564, 5, 430, 28)) << "closed, the bar stayed beside labels no longer there";
}

// The bar takes the rest of the labels' strip, above the window, and shows nowhere else: without room
// there, nothing of it (its menus, or the note that they cannot be read) lies over the window.
TEST(WorkspaceChromeView, TheMenuBarTakesTheRestOfTheFocusedPanesLabelStripOrShowsNot) {
    ChromeFixture f;
    twoLivePanesFocusedOnB(f);
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    struct Case {
        const char* name;
        std::map<std::string, double> ends;
        std::optional<QRect> expected;
    } cases[] = {
        {"after the labels, in their strip", {{"b", 560}}, QRect(564, 5, 430, 28)},
        {"118 points left: still there", {{"b", 882}}, QRect(886, 5, 108, 28)},
        {"116 points left: none", {{"b", 884}}, std::nullopt},
        {"only the other pane's labels known", {{"a", 100}}, std::nullopt},
        {"labels that end where the strip begins", {{"b", 500}}, std::nullopt},
    };
    for (const Case& c : cases) {
        f.chrome->setLabelStripEnds(c.ends);
        ASSERT_EQ(f.chrome->menuBar() != nullptr, c.expected.has_value()) << c.name;
        if (c.expected) EXPECT_EQ(f.chrome->menuBar()->geometry(), *c.expected) << c.name;
    }
}

TEST(WorkspaceChromeView, AScreenReaderHearsEachPaneByItsTitleAndWhichHasTheFocus) {
    ChromeFixture f;
    WorkspaceTile emptied = tileShowing("b", std::nullopt);
    emptied.emptied = true;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), emptied}));
    WorkspaceStateMessage state;
    state.active = "a";
    state.tiles = {remoteEntry("a", 11, RemoteTileStatus::live, "Notes & Co")};
    f.state(state);
    f.host.show();
    std::map<std::string, std::pair<QString, bool>> heard;
    for (auto* layer : f.chrome->paneLayers()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(layer);
        ASSERT_TRUE(element);
        heard[layer->tileID()] = {element->text(QAccessible::Name), element->state().selected};
    }
    EXPECT_EQ(heard["a"], std::make_pair(QString("Notes & Co pane"), true));
    EXPECT_EQ(heard["b"], std::make_pair(QString("Empty pane"), false));
}


TEST(WorkspaceChromeView, TheFocusedPaneOfSeveralIsOutlinedInTheAccentAlongItsInside) {
    ChromeFixture f;
    twoLivePanesFocusedOnB(f);
    QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        f.chrome->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    const QColor focused = image.pixelColor(501, 300), other = image.pixelColor(499, 300);
    EXPECT_EQ(focused.rgb(), workspaceAccent().rgb()) << "2 points wide inside the focused pane";
    EXPECT_GT(focused.alpha(), 200);
    EXPECT_GT(other.alpha(), 0) << "the other pane's faint outline";
    EXPECT_LT(other.alpha(), 60);
    EXPECT_EQ(image.pixelColor(250, 300).alpha(), 0) << "nothing over the picture inside a pane";
}


TEST(WorkspaceChromeView, MenusTurnedDownForWantOfControlAreAskedForAgainOnceControlComes) {
    ChromeFixture f;
    SessionInputWireState control = SessionInputWireState::requesting;
    f.model->controlState = [&] { return control; };
    twoLivePanesFocusedOnB(f);
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    const auto answer = [&](nlohmann::json reply) { answerTopMenu(f, std::move(reply)); };
    answer({{"ok", false}, {"error", "control"}});
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.chrome->menuBar()->note(), "Menus need control of the other computer.");
    const size_t asked = f.count("menuRequest");
    f.model->announceChange();
    EXPECT_EQ(f.count("menuRequest"), asked) << "nothing changed, nothing asked";

    control = SessionInputWireState::allowed;
    f.model->announceChange();
    ASSERT_EQ(f.count("menuRequest"), asked + 1);
    answer({{"ok", true}, {"app", "Notes"}, {"items", {{{"i", 1}, {"t", "File"}, {"sub", true}}}}});
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.chrome->menuBar()->note(), "");
    ASSERT_EQ(f.chrome->menuBar()->titles().size(), 1u);

    // Control going and coming again asks nothing more of menus that were read.
    control = SessionInputWireState::off;
    f.model->announceChange();
    control = SessionInputWireState::allowed;
    f.model->announceChange();
    EXPECT_EQ(f.count("menuRequest"), asked + 1);
}

TEST(WorkspaceChromeView, TheFocusedPanesAppMenusAreAskedForAgainWhenTheFocusMoves) {
    ChromeFixture f;
    std::vector<FocusedPaneMenuRequest> asked;
    f.chrome->onAppMenuRequest = [&](const FocusedPaneMenuRequest& request) { asked.push_back(request); };
    f.connect(workspaceLayoutApplyingPreset(WorkspacePreset::threeColumns, {tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12)),
                                                                            tileShowing("d", windowSource(0x80000003u))}));
    WorkspaceStateMessage state;
    state.active = "a";
    f.state(state);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), (FocusedPaneMenuRequest{"a", "org.example.app", std::nullopt, true}));
    const size_t before = asked.size();
    f.state(state);
    EXPECT_EQ(asked.size(), before) << "nothing changed, nothing asked";
    // Another pane of the same app is asked for by its own tile.
    state.active = "b";
    f.state(state);
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().tile, "b");
    // A display pane has no app: the request names no bundle, which clears the menus shown.
    state.active = "d";
    f.state(state);
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_EQ(asked.back(), (FocusedPaneMenuRequest{"d", std::nullopt, std::nullopt, true}));
    // Input withdrawn: asked again, not allowed.
    f.model->inputAllowed = [] { return false; };
    f.chrome->refresh();
    ASSERT_EQ(asked.size(), before + 3);
    EXPECT_FALSE(asked.back().allowed);
}

}  // namespace
}  // namespace velkora
