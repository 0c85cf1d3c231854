// The receiver window's workspace accessory in the title row and the layers over the picture: which
// buttons the workspace offers and what they do, which layer a click lands on (the lock cover over the
// workspace layer over the picture, the statistics never), and what the cover and the statistics say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/FlatPicture.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "views/receiver/ReceiverVideoWindow.h"
#include "views/receiver/ReceiverVideoView.h"
#include "views/receiver/PerfOverlayViews.h"
#include "views/receiver/ReceiverWindowOverlays.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "views/receiver/SenderWorkspaceTitlebar.h"
#include "views/receiver/WorkspaceLeaveExtendConfirmation.h"
#include "views/receiver/WorkspaceStatusBanners.h"
#include "views/workspace/chrome/PaneAppMenuBar.h"
#include "views/workspace/chrome/WorkspaceChromeView.h"
#include "views/workspace/arrange/WorkspaceDividerGrip.h"
#include "views/workspace/drop/WorkspaceDropOverlay.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "views/workspace/labels/PaneLabelsLayer.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"
// Qt's keyword macros last.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

// Checks the receiver's workspace widgets against a real WorkspaceModel with no connection behind
// it. Events posted through ModelFixture play the sender's part, and the messages the model sends
// are kept by their type. The model is the state the title bar, the layers and the banners share,
// so a test changes it by an event, a setter or a click and then reads the widgets back. Tests
// about clicks stack the layers as children of one view and ask childAt which widget a press would
// reach. MenuBarOverlay extends the fixture with a saved layout of two panes and the events that
// bring it on screen.
struct ModelFixture {
    ManualScheduler main;
    // The scheduler is declared first because the model is built on a reference to it; members are
    // destroyed in reverse, so the fixture lets go of the model before the scheduler goes.
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<std::string> sent;
    ModelFixture() {
        // The callback holds this, so a fixture has to stay where it was built. A message without
        // a "type" is recorded as an empty string, and the answer is true for each message, so a
        // failed send is not played here.
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message.value("type", ""));
            return true;
        };
    }
    void post(WorkspaceEvent event) { model->handleWorkspaceEvent(event); }
};

TEST(SenderWorkspaceTitlebar, OffersWindowsWhileTheSenderDoesAndArrangeInWindowMode) {
    ModelFixture f;
    SenderWorkspaceTitlebar bar(f.model);
    EXPECT_EQ(bar.size(), QSize(190, 28));
    // isHidden() tells whether the button itself was hidden. isVisible() would be false whatever
    // the model says, because the bar is not shown in this test.
    EXPECT_TRUE(bar.windowsButton()->isHidden());
    EXPECT_TRUE(bar.arrangeButton()->isHidden());

    f.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_FALSE(bar.windowsButton()->isHidden());
    EXPECT_TRUE(bar.arrangeButton()->isHidden()) << "not in Window mode";
    f.post({WorkspaceEvent::Mode{true}});
    EXPECT_FALSE(bar.arrangeButton()->isHidden());

    // "Windows" opens the picker to add windows, forgetting a tile it was opened to fill, and asks for
    // the catalogs.
    f.model->setReplacingTile("w4");
    // Whatever the posts above sent is dropped, so the exact comparison below sees just the two
    // requests of the click, in their order.
    f.sent.clear();
    bar.windowsButton()->click();
    EXPECT_TRUE(f.model->overviewOpen());
    EXPECT_EQ(f.model->replacingTile(), std::nullopt);
    EXPECT_EQ(f.sent, (std::vector<std::string>{"windowCatalogRequest", "appCatalogRequest"}));

    bar.arrangeButton()->click();
    EXPECT_TRUE(f.model->arranging());
    // Switched off through the model and not by a second click, which is what proves that the
    // button listens to the model as well as driving it.
    f.model->setArranging(false);
    EXPECT_FALSE(bar.arrangeButton()->isChecked()) << "the toggle follows the model";

    // The disconnect takes back both the offered feature and Window mode, so neither button
    // outlives the session that justified it.
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_TRUE(bar.windowsButton()->isHidden());
    EXPECT_TRUE(bar.arrangeButton()->isHidden());
}

TEST(SenderWorkspaceTitlebar, WindowsSaysWhyTheSendersDesktopShowsNoWindowsUntilItCanOrTheSessionEnds) {
    ModelFixture f;
    SenderWorkspaceTitlebar bar(f.model);
    f.post({WorkspaceEvent::Features{{"window"}}});
    // Taken before a refusal arrives, so the later checks can ask for the ordinary tooltip without
    // spelling it out.
    const QString usual = bar.windowsButton()->toolTip();
    // The catalogs as the sender sends them: refused for good, failed this once, listed.
    const auto catalog = [&](const char* text) {
        // Going through parse and decode makes the test cover the message's JSON form too, not
        // just the event the model receives.
        f.post({WorkspaceEvent::Catalog{WorkspaceCatalogMessage::decode(nlohmann::json::parse(text))}});
    };
    // The first two texts carry the same "error"; what sets the lasting refusal apart is its
    // "reason". A catalog with the error alone must therefore not bring up the explanation, and
    // must clear one that is there.
    const char* refused = R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable","reason":"needsX11Session"})";
    const char* failedOnce = R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable"})";
    const char* listed = R"({"type":"windowCatalog","windows":[],"apps":[]})";
    const QString why = "Window mode needs an X11 session. The other computer is signed in to a Wayland session, where its "
                        "windows can\u2019t be shown one by one. Mirror and Extend still show its screen.";

    // The click opens the picker, which asks for the catalogs, so the refusal arrives as the
    // answer to a request.
    bar.windowsButton()->click();
    catalog(refused);
    EXPECT_FALSE(bar.windowsButton()->isHidden());
    EXPECT_TRUE(bar.windowsButton()->isEnabled()) << "it still opens the picker, which says so and offers Mirror and Extend";
    EXPECT_EQ(bar.windowsButton()->accessibleDescription(), why);
    EXPECT_EQ(bar.windowsButton()->toolTip(), why);
    for (const char* later : {failedOnce, listed}) {
        // Refused again at the start of each pass: otherwise the second pass would begin with the
        // explanation already cleared by the first and would prove nothing.
        catalog(refused);
        catalog(later);
        EXPECT_EQ(bar.windowsButton()->accessibleDescription(), "") << later;
        EXPECT_EQ(bar.windowsButton()->toolTip(), usual) << later;
    }
    // The refusal is in force when the session ends. Offering the feature again afterwards must
    // start with a clean description, as the model cannot carry a verdict about one desktop over
    // to the next.
    catalog(refused);
    f.post({WorkspaceEvent::Disconnected{}});
    f.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_EQ(bar.windowsButton()->accessibleDescription(), "") << "a new session's sender may be on another desktop";
}

TEST(ReceiverWindowOverlays, AClickLandsOnTheCoverThenTheWorkspaceThenThePicture) {
    ModelFixture f;
    ReceiverVideoView view;
    view.resize(400, 300);
    view.show();
    PerfStats stats;
    stats.fps = 60;
    // The view owns the three layers through Qt's parent link, hence the plain new. Siblings made
    // later lie higher, so this order puts the statistics lowest and the cover on top.
    auto* perf = new ReceiverPerfOverlay(&view, [] { return true; });
    perf->setStats(stats);
    auto* workspace = new SenderWorkspaceOverlay(&view, f.model);
    auto* cover = new ReceiverSenderLockedCover(&view);
    const QPoint middle(200, 150);

    // childAt passes over hidden widgets and those marked transparent for the mouse, so null means
    // that the press goes to the view itself.
    EXPECT_EQ(view.childAt(middle), nullptr) << "the picture (and so the other computer) gets the click";
    EXPECT_EQ(view.childAt(QPoint(200, 290)), nullptr) << "the statistics take no click";

    f.model->setArranging(true);
    EXPECT_EQ(view.childAt(middle), workspace);
    EXPECT_TRUE(workspace->interactive());

    cover->setLock(ScreenPrivacy::locked);
    EXPECT_EQ(view.childAt(middle), cover) << "nothing under the cover gets a click";
    // Uncovering is an explicit state here; further down a missing lock (nullopt) has to uncover
    // as well.
    cover->setLock(ScreenPrivacy::unlocked);
    EXPECT_FALSE(cover->isCovering());

    f.model->setArranging(false);
    EXPECT_EQ(view.childAt(middle), nullptr) << "the very next click goes to the other computer again";
    f.model->setOverviewOpen(true);
    ASSERT_NE(view.childAt(middle), nullptr);
    // The press may land on a widget inside the picker, so the check asks for an ancestor and does
    // not compare with the picker itself.
    EXPECT_TRUE(workspace->isAncestorOf(view.childAt(middle))) << "the picker over the layer takes the click";
    f.model->setOverviewOpen(false);
    EXPECT_EQ(view.childAt(middle), nullptr);
    // A press on the open picker stays on this computer and leaves it open; "Done" closes it.
    f.model->openWindowOverview();
    // Without a position QTest clicks the centre of the widget it is given, here whichever part of
    // the picker lies in the middle of the view.
    QTest::mouseClick(view.childAt(middle), Qt::LeftButton);
    EXPECT_TRUE(f.model->overviewOpen());
    workspace->picker()->doneButton()->click();
    EXPECT_FALSE(f.model->overviewOpen());
    EXPECT_EQ(view.childAt(middle), nullptr);
    // While arranging, a press belongs to the arranging and changes nothing else.
    f.model->setArranging(true);
    QTest::mouseClick(workspace, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(f.model->arranging());
    f.model->setArranging(false);

    // The layers follow the view's size.
    view.resize(640, 480);
    // The view is on screen, so its resize reaches the layers at once and no event loop turn is
    // needed before reading their geometry.
    for (QWidget* layer : std::initializer_list<QWidget*>{perf, workspace, cover})
        EXPECT_EQ(layer->geometry(), QRect(0, 0, 640, 480));
}

TEST(ReceiverWindowOverlays, TheCoverExplainsTheSendersStateAndTheStatisticsFollowTheSetting) {
    struct Case {
        ScreenPrivacy state;
        std::string title;
        std::string message;
    };
    const std::vector<Case> cases{
        {ScreenPrivacy::locked, "The other computer is locked", "Unlock it at the other computer to continue."},
        {ScreenPrivacy::switchedOut, "The other computer is in use by another user",
         "Switch back to your account on the other computer to continue."},
        {ScreenPrivacy::unknown, "The other computer is locked",
         "Velkora can\u2019t confirm the other computer is unlocked, so nothing is shown. Unlock it at the other "
         "computer to continue."},
    };
    for (const auto& c : cases) {
        // The texts come from a static function, so the wording for a state can be checked without
        // building a cover. The unknown state shares its title with the locked one and differs in
        // the message.
        const auto [title, message] = ReceiverSenderLockedCover::texts(c.state);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, c.message);
    }

    bool showAnalytics = false;
    // The overlay gets a function to ask and not a value, so a later change of the flag counts.
    // The flag is declared before the overlay because the function refers to it.
    ReceiverPerfOverlay perf(nullptr, [&] { return showAnalytics; });
    PerfStats stats;
    stats.fps = 59;
    stats.mbps = 12.34;
    stats.transportLabel = "USB";
    perf.setStats(stats);
    // Figures are already set at this point; it is the setting that keeps the list empty and the
    // panel hidden.
    EXPECT_TRUE(perf.metrics().empty());
    EXPECT_TRUE(perf.panel()->isHidden());
    showAnalytics = true;  // switched on in the settings: shown without a new window
    const auto shown = perf.metrics();
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"FPS", "59"}));
    // The rate is cut to one decimal, 12.34 to "12.3", while the frame rate is shown as a whole
    // number.
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"Mbit/s", "12.3"}));
    // Changing a plain bool tells the overlay nothing. metrics() asks for the setting when called,
    // but the panel is expected on screen after the next setStats, which in use comes with the
    // next figures.
    perf.setStats(stats);
    EXPECT_FALSE(perf.panel()->isHidden()) << "the next figures show";
}

// Everything is handed over before there is a window, so the test holds the class to keeping the
// workspace, the lock, the video size and the figures and applying them once it builds one.
TEST(ReceiverWindowOverlays, EachNewWindowCarriesTheLayersAndTheAccessoryWithTheCurrentState) {
    ModelFixture f;
    MemoryDefaults defaults;
    defaults.setBool("receiverFullscreen", false);
    ReceiverVideoWindow window(f.main, defaults);
    window.setWorkspace(f.model);
    window.setVideoSize(1920, 1080);
    f.post({WorkspaceEvent::Features{{"window"}}});
    window.setSenderLock(ScreenPrivacy::switchedOut);  // before the window exists
    PerfStats stats;
    stats.fps = 30;
    window.setPerfStats(stats);

    // Stream activity is what opens the window; until this call the setters above have no widget
    // to act on.
    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    ASSERT_NE(window.workspaceTitlebar(), nullptr);
    EXPECT_FALSE(window.workspaceTitlebar()->windowsButton()->isHidden());
    ASSERT_NE(window.lockCover(), nullptr);
    EXPECT_TRUE(window.lockCover()->isCovering());
    EXPECT_EQ(window.lockCover()->parentWidget(), window.view());
    // Compared with the view's own rectangle: a cover smaller than the view would leave part of
    // the picture open.
    EXPECT_EQ(window.lockCover()->geometry(), window.view()->rect());
    ASSERT_NE(window.perfOverlay(), nullptr);
    EXPECT_TRUE(window.perfOverlay()->metrics().empty()) << "\"showAnalytics\" is off when absent";
    // Set while the window is open, so the figures must follow the stored setting without the
    // window being built again.
    defaults.setBool("showAnalytics", true);
    const auto shown = window.perfOverlay()->metrics();
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"FPS", "30"}));
    // PerfStats was given no size, so this entry can come from setVideoSize alone.
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"res", "1920×1080"})) << "the window's video size";

    window.setSenderLock(std::nullopt);
    EXPECT_FALSE(window.lockCover()->isCovering());
    window.closeVideoWindow();
}

// The scale is the smaller of the two side ratios. For 1600 x 900 in 800 x 600 that is min(0.5,
// 0.67) = 0.5, giving 800 x 450 and bands of (600 - 450) / 2 = 75. For 600 x 900 it is min(1.33,
// 0.67), giving 400 x 600 with 200 left and right.
TEST(SenderWorkspaceOverlay, ThePictureIsTheStreamFittedIntoTheLayerAndCentred) {
    struct Case {
        const char* name;
        QSize video;
        QRectF picture;
    };
    const Case cases[] = {
        {"no frame yet: the whole layer", QSize(0, 0), QRectF(0, 0, 800, 600)},
        {"one side unknown: the whole layer", QSize(1920, 0), QRectF(0, 0, 800, 600)},
        {"wider stream: equal bands above and below", QSize(1600, 900), QRectF(0, 75, 800, 450)},
        {"taller stream: equal bands left and right", QSize(600, 900), QRectF(200, 0, 400, 600)},
        {"smaller stream: scaled up", QSize(400, 300), QRectF(0, 0, 800, 600)},
    };
    ModelFixture f;
    QWidget view;
    view.resize(800, 600);
    view.show();
    // A child on the stack has to be declared after its parent. It is then destroyed first and
    // leaves the parent's list; the other way round the parent would delete an object it does not
    // own.
    SenderWorkspaceOverlay layer(&view, f.model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer.setVideoSize(c.video);
        EXPECT_EQ(layer.pictureRect(), c.picture);
    }
    // The picture follows the layer's size.
    layer.setVideoSize(QSize(1600, 900));
    view.resize(400, 400);
    // At 400 x 400 the scale is 400 / 1600 = 0.25, so the picture is 400 x 225 and starts at (400
    // - 225) / 2 = 87.5. The half pixel is kept, as the rectangle is a QRectF.
    EXPECT_EQ(layer.pictureRect(), QRectF(0, 87.5, 400, 225));
}

// Two panes of the other computer's windows side by side in Window view, "b" focused, as the layer over a
// 1000 by 600 picture shows them once the other computer said it cannot read the app's menus.
struct MenuBarOverlay {
    ModelFixture f;
    MemoryDefaults defaults;
    ReceiverVideoView view;
    SenderWorkspaceOverlay* layer = nullptr;

    // The features decide which parts of the layer appear, so each test names the ones it needs.
    // The view is sized and shown before the layer is made, and the layer belongs to the view.
    explicit MenuBarOverlay(std::set<std::string> features) {
        f.model->inputAllowed = [] { return true; };
        f.model->useSettings(defaults);
        std::vector<WorkspaceTile> tiles;
        // Pane "a" holds window 11 and pane "b" window 12. Tests that ask for a window's frame
        // have to use these numbers.
        for (const auto& [id, window] : {std::pair("a", 11u), std::pair("b", 12u)}) {
            WorkspaceTile tile;
            tile.id = id;
            tile.source = WorkspaceSource{};
            tile.source->host = "A";
            tile.source->windowID = window;
            tile.source->bundleID = "xterm.desktop";
            tiles.push_back(tile);
        }
        // The key ends in the host's name, the same "A" that the tiles, the Connected event and
        // the state message use. It is stored before the connect event, so the layout is there
        // when the model takes up that host.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(workspaceLayoutApplyingPreset(WorkspacePreset::sideBySide, tiles)));
        view.resize(1000, 600);
        view.show();
        layer = new SenderWorkspaceOverlay(&view, f.model);
        // The events follow a session's course: connected, features offered, Window mode on, then
        // the state that names the active pane.
        f.post({WorkspaceEvent::Connected{"A"}});
        f.post({WorkspaceEvent::Features{std::move(features)}});
        f.post({WorkspaceEvent::Mode{true}});
        WorkspaceStateMessage state;
        state.host = "A";
        state.active = "b";
        f.post({WorkspaceEvent::State{state}});
        // A request number exists once the model has asked for menus. Without the "menus" feature
        // there is none and no reply is posted; with it, the reply repeats the number so that it
        // counts as the answer to that request.
        if (const auto req = f.model->appMenus().lastRequestNumber())
            f.post({WorkspaceEvent::Menu{AppMenuReply::decode(nlohmann::json{{"tile", "b"}, {"path", nlohmann::json::array()},
                                                                              {"ok", false}, {"error", "unavailable"}, {"req", req}})}});
    }
    // The layer's widgets by their class (they carry no meta-object of their own).
    template <class W>
    W* child() const {
        // findChildren looks at all depths, so W may sit inside another widget of the layer. The
        // first match is returned, and null if there is none.
        for (QWidget* widget : layer->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<W*>(widget)) return found;
        return nullptr;
    }
    PaneAppMenuBar* bar() const {
        auto* bar = child<PaneAppMenuBar>();
        // A bar that exists but is hidden counts as no bar, so the tests can check one pointer for
        // both.
        return bar && bar->isVisible() ? bar : nullptr;
    }
    PaneTabRow* row(const std::string& tile) const {
        auto* labels = child<PaneLabelsLayer>();
        return labels ? labels->row(tile) : nullptr;
    }
};

TEST(SenderWorkspaceOverlay, TheFocusedPanesMenuBarSitsBesideItsFoldedLabelAboveTheWindow) {
    MenuBarOverlay o({"window", "menus"});
    PaneAppMenuBar* bar = o.bar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->note(), "This app's menus aren't available.");
    PaneTabRow* focused = o.row("b");
    ASSERT_TRUE(focused && focused->isVisible());
    ASSERT_EQ(focused->chips().size(), 1u);
    const PaneLabelChip* label = focused->chips().front();
    EXPECT_TRUE(label->look().folded);
    // The chip's position is relative to its parent; mapTo brings it into the view's coordinates,
    // where the pane edges are known.
    const QRect chip(label->mapTo(&o.view, QPoint(0, 0)), label->size());
    // The label at the pane's leading end and the bar after it, both in the labels' row along the pane's
    // top: the window under them is covered no lower than by the labels.
    EXPECT_LT(chip.left(), 500 + 20);
    // Side by side in a view 1000 wide, pane "b" runs from 500 to 1000. The chip begins within its
    // first 20 pixels, and the bar has to fit between the chip's right edge and the view's.
    EXPECT_GE(bar->geometry().left(), chip.right());
    EXPECT_LE(bar->geometry().right(), 1000);
    EXPECT_GE(bar->width(), 300);
    EXPECT_LE(bar->geometry().bottom(), focused->geometry().bottom());
    EXPECT_LE(bar->geometry().top(), chip.top());
    // The other pane's label stays unfolded.
    ASSERT_TRUE(o.row("a"));
    EXPECT_FALSE(o.row("a")->chips().front()->look().folded);
}

// A fill asked from pane a's menu shows on pane a alone, over the foot of its window: the spinner while it
// runs, then the result, which a click there puts away (the click reaches the banner through the layer).
TEST(SenderWorkspaceOverlay, EachPaneShowsItsWindowFrameRequestAndAClickPutsTheResultAway) {
    MenuBarOverlay o({"window", "windowFrame"});
    auto* chrome = o.child<WorkspaceChromeView>();
    ASSERT_TRUE(chrome);
    auto* a = dynamic_cast<WorkspaceWindowFrameStatus*>(chrome->frameStatus("a"));
    auto* b = dynamic_cast<WorkspaceWindowFrameStatus*>(chrome->frameStatus("b"));
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isVisible());
    // x 250 is the middle of pane "a", which spans 0 to 500, and y 560 is near its foot, where the
    // banner will come. Before a request that spot must still let clicks through.
    EXPECT_FALSE(chrome->clickRegion().contains(QPoint(250, 560)));

    o.f.model->requestWindowFrame("a", 11, WindowFrameOp::fill);
    // The request alone brings up the spinner, with no answer from the other computer yet.
    ASSERT_TRUE(a->isVisible());
    EXPECT_EQ(a->shows(), WorkspaceWindowFrameStatus::Shows::resizing);
    EXPECT_FALSE(b->isVisible()) << "the other pane's window is not being resized";
    const QRect banner(a->mapTo(&o.view, QPoint(0, 0)), a->size());
    EXPECT_LT(std::abs(banner.center().x() - 250), 2) << "centred on its pane";
    // The banner's last row must fall within the lowest 40 of the view's 600 pixels.
    EXPECT_GE(banner.bottom(), 600 - 40);
    EXPECT_LE(banner.bottom(), 600);

    // The reply names window 11 and request 1, the first one this model has made.
    o.f.post({WorkspaceEvent::FrameResult{WindowFrameReply{WindowFrameOp::fill, 11, 1, WindowFrameResult::filled, false}}});
    ASSERT_EQ(a->shows(), WorkspaceWindowFrameStatus::Shows::succeeded);
    EXPECT_EQ(a->text().toStdString(), WorkspaceModel::windowActionResultText(WindowFrameOp::fill, WindowFrameResult::filled));
    // Measured again, since the result's text may need a different size than the spinner did.
    const QRect result(a->mapTo(&o.view, QPoint(0, 0)), a->size());
    // Asking the view and not the banner shows that the press finds its way through the layers
    // above and around it.
    ASSERT_EQ(o.view.childAt(result.center()), a) << "the result takes the click, not the picture";
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    EXPECT_EQ(o.f.model->windowFrameNotice(), std::nullopt);
    EXPECT_FALSE(a->isVisible());
    // Once the notice is gone the same point must lead elsewhere; which widget or picture gets it
    // is left open.
    EXPECT_NE(o.view.childAt(result.center()), a);
}

// Pictures painted under the chrome of two panes leave its outlines as they were drawn; a change of them,
// the pointer over a pane, draws them again once.
TEST(SenderWorkspaceOverlay, PicturesPaintedUnderTheChromeDoNotDrawItAgain) {
    MenuBarOverlay o({"window"});
    auto* chrome = o.child<WorkspaceChromeView>();
    ASSERT_TRUE(chrome);
    // Painting is counted from here on, so the window has to be on screen first; otherwise the
    // first exposure could add a drawing in the middle of the count.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.view));
    int painted = 0;
    o.view.onPainted = [&painted] { ++painted; };
    o.view.setVideoSize(QSize(1000, 600));
    o.view.setPicture(flatPicture(1000, 600, {{40, 80, 160}}));
    o.view.repaint();
    // The count after the first full paint is the baseline. repaint() paints before it returns, so
    // the figure is settled when it is read.
    const uint64_t drawn = chrome->drawings();
    ASSERT_GE(drawn, 1u) << "the outlines were drawn";
    for (int i = 0; i < 30; ++i) {
        // The red value moves from 0 to 232 in steps of 8, so all thirty pictures differ and none
        // can be skipped as unchanged.
        o.view.setPicture(flatPicture(1000, 600, {{i * 8, 80, 160}}));
        o.view.repaint();
    }
    EXPECT_EQ(chrome->drawings(), drawn) << "a picture changes nothing of the chrome";
    // The point is given in fractions of the picture: 0.25 of 1000 is x 250, the middle of pane
    // "a", which is not the focused one.
    o.f.model->updateHoveredTile(WorkspacePoint{0.25, 0.5});
    o.view.repaint();
    EXPECT_EQ(chrome->drawings(), drawn + 1) << "the hovered pane's outline is drawn";
    o.view.setPicture(flatPicture(1000, 600, {{200, 80, 160}}));
    o.view.repaint();
    EXPECT_EQ(chrome->drawings(), drawn + 1);
    // Shown over the picture all the same: the hovered and the focused pane each outlined.
    const QImage shown = o.view.grab().toImage();
    // The region's coordinates are used directly on the grabbed image, which holds as long as one
    // widget unit is one image pixel.
    const QRegion outlines = chrome->paintedRegion();
    const QRgb picture = shown.pixel(250, 300);  // the middle of a pane
    int outlined = 0, area = 0;
    for (const QRect& strip : outlines)
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                if (shown.rect().contains(x, y)) {
                    ++area;
                    // A pixel counts as outlined if it differs from the bare picture in the middle
                    // of a pane. One in four is enough, which leaves room for pixels of the region
                    // that keep the picture's colour.
                    outlined += shown.pixel(x, y) != picture;
                }
    EXPECT_GT(outlined, area / 4) << "the outlines are not over the picture";
}

// The labels lie under the drop overlay and the divider grips; their menu, once open, over them.
TEST(SenderWorkspaceOverlay, AnOpenLabelMenuLiesOverTheDividersAndTheDropOverlay) {
    MenuBarOverlay o({"window"});
    auto* labels = o.child<PaneLabelsLayer>();
    auto* drop = o.child<WorkspaceDropOverlay>();
    ASSERT_TRUE(labels && drop);
    // Qt keeps sibling widgets in stacking order in children(), the topmost last, and raise()
    // moves a widget to the end. A higher index therefore means lying above.
    const auto place = [&](QWidget* widget) { return o.layer->children().indexOf(widget); };
    const auto grips = [&] {
        std::vector<QWidget*> found;
        // The loop looks at the layer's direct children alone, as place() can compare nothing
        // deeper: indexOf gives -1 for a widget that is not in the list.
        for (QObject* child : o.layer->children())
            if (auto* grip = dynamic_cast<WorkspaceDividerGrip*>(child)) found.push_back(grip);
        return found;
    };
    ASSERT_FALSE(grips().empty()) << "two panes side by side have a divider";
    EXPECT_LT(place(labels), place(drop));
    for (QWidget* grip : grips()) EXPECT_LT(place(labels), place(grip));

    labels->openMenu({"a", std::nullopt});
    ASSERT_TRUE(labels->menu()->isOpen());
    EXPECT_GT(place(labels), place(drop));
    // The grips are collected anew for this check, so it does not lean on pointers taken before
    // the menu opened.
    for (QWidget* grip : grips()) EXPECT_GT(place(labels), place(grip));
    if (auto* picker = o.layer->picker()) {
        EXPECT_LT(place(labels), place(picker)) << "the window picker stays on top";
    }

    labels->menu()->dismiss();
    // Raising the labels lasts as long as the menu; if they stayed up, they would cover the drop
    // overlay during the next drag.
    EXPECT_LT(place(labels), place(drop));
}

TEST(SenderWorkspaceOverlay, NoMenuBarWhereTheOtherComputerReadsNoMenus) {
    MenuBarOverlay o({"window"});
    EXPECT_FALSE(o.bar()) << "no notice over a pane whose app's menus are never asked for";
    ASSERT_TRUE(o.row("b"));
    // Pane "b" is focused here too, yet its label stays unfolded: a label folds to make room for a
    // menu bar, not because of the focus.
    EXPECT_FALSE(o.row("b")->chips().front()->look().folded);
}

TEST(SenderWorkspaceOverlay, NamesTheOtherComputerByItsPinnedLabel) {
    ModelFixture f;
    SenderWorkspaceOverlay unnamed(nullptr, f.model);
    SenderWorkspaceOverlay named(nullptr, f.model, [](const std::string& peer) -> std::optional<std::string> {
        // The label contains markup characters on purpose. senderName() has to return it
        // unchanged, so whoever shows it must treat it as plain text.
        if (peer == "sender-1") return "Studio <b>Desk</b>";
        return std::nullopt;
    });
    EXPECT_EQ(named.senderName(), "the other computer") << "no sender yet";
    f.post({WorkspaceEvent::Connected{"sender-1"}});
    EXPECT_EQ(named.senderName(), "Studio <b>Desk</b>");
    EXPECT_EQ(unnamed.senderName(), "the other computer");
    // A second sender connects with no disconnect in between, and the first one's label must not
    // stay behind.
    f.post({WorkspaceEvent::Connected{"sender-2"}});
    EXPECT_EQ(named.senderName(), "the other computer") << "a sender that is not pinned";
}

TEST(ReceiverWindowOverlays, TheWorkspacesControlsTakeClicksOnlyWhileTheLayerDoes) {
    ModelFixture f;
    ReceiverVideoView view;
    view.resize(400, 300);
    view.show();
    auto* perf = new ReceiverPerfOverlay(&view, [] { return true; });
    PerfStats stats;
    stats.fps = 60;
    perf->setStats(stats);
    auto* workspace = new SenderWorkspaceOverlay(&view, f.model);
    auto* cover = new ReceiverSenderLockedCover(&view);
    // A control the workspace draws over the picture, as the chrome's are.
    auto* control = new QPushButton("Tile", workspace);
    // The button covers x 150 to 250 and y 120 to 180, so the tested point (200, 150) is its
    // centre.
    control->setGeometry(150, 120, 100, 60);
    control->show();
    const QPoint onControl(200, 150);
    const QPoint onStatistics = perf->panel()->geometry().center();

    struct Case {
        const char* name;
        bool locked, arranging, pickerOpen;
        QWidget* onControlGoesTo;  // none: the picture, and so the other computer
    };
    const Case cases[] = {
        {"controlling the other computer", false, false, false, nullptr},
        {"arranging", false, true, false, control},
        {"picker open", false, false, true, workspace->picker()},
        {"locked while arranging", true, true, false, cover},
        {"locked with the picker open", true, false, true, cover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three states are set on each pass, so a case does not depend on what the one before
        // it left behind.
        cover->setLock(c.locked ? std::optional(ScreenPrivacy::locked) : std::nullopt);
        f.model->setArranging(c.arranging);
        f.model->setOverviewOpen(c.pickerOpen);
        // The open picker lies over everything else of the layer and takes its clicks.
        QWidget* target = view.childAt(onControl);
        // childAt returns the innermost widget, which may be a part of the picker. It is replaced
        // by the picker so that one comparison serves all cases.
        if (c.onControlGoesTo == workspace->picker() && target && workspace->picker()->isAncestorOf(target)) target = workspace->picker();
        EXPECT_EQ(target, c.onControlGoesTo);
        // What lies under the statistics depends on the case, so whatever may rightly get the
        // press is accepted; the statistics themselves are not on the list.
        QWidget* underStatistics = view.childAt(onStatistics);
        EXPECT_TRUE(underStatistics == nullptr || underStatistics == workspace || workspace->isAncestorOf(underStatistics) ||
                    underStatistics == cover)
            << "the statistics never take a click";
    }
    // A press on the layer's control while controlling reaches the picture's input, not the control.
    cover->setLock(std::nullopt);
    f.model->setArranging(false);
    f.model->setOverviewOpen(false);
    int pressed = 0;
    QObject::connect(control, &QPushButton::clicked, [&] { ++pressed; });
    QWidget* target = view.childAt(onControl);
    // QTest delivers to the widget it is given without looking for the one under the pointer. The
    // test therefore picks the target by childAt and converts the point to that widget's
    // coordinates, or uses the view if there is none.
    QTest::mouseClick(target ? target : &view, Qt::LeftButton, {}, target ? target->mapFrom(&view, onControl) : onControl);
    EXPECT_EQ(pressed, 0);
}

TEST(WorkspaceWindowShowStatus, WaitsWithCancelThenTellsTheOutcomeUntilDismissed) {
    ModelFixture f;
    int withdrawn = 0;
    f.model->inputAllowed = [] { return true; };
    // Counts how often the model gives back the control it asked for, so the cancel below can be
    // held to exactly one.
    f.model->withdrawControlForWindowShow = [&] { ++withdrawn; };
    ReceiverVideoView view;
    view.resize(600, 400);
    view.show();
    auto* workspace = new SenderWorkspaceOverlay(&view, f.model);
    auto* cover = new ReceiverSenderLockedCover(&view);
    WorkspaceWindowShowStatus* banner = workspace->showStatus();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), "windowShowStatus");
    EXPECT_TRUE(banner->isHidden()) << "nothing waits, nothing to tell";

    // The time lies 30 seconds ahead on the fixture's manual clock. The test does not move that
    // clock, so the wait can end by the button but not by running out.
    f.model->beginWindowShow({"sender-1", 42, std::string("w1"), f.main.uptimeSeconds() + 30, false});
    ASSERT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text()->text(), "Waiting for approval on the other computer\u2026");
    EXPECT_EQ(banner->button()->text(), "Cancel");
    const QRect shown = banner->geometry();
    // The view is 600 x 400, so the centre is x 300 and the banner must lie in the lowest quarter,
    // between y 300 and 400.
    EXPECT_NEAR(shown.center().x(), 300, 1) << "at the bottom centre";
    EXPECT_GT(shown.top(), 300);
    EXPECT_LE(shown.bottom(), 400);
    // Its button takes the press although the layer lets clicks through to the other computer.
    ASSERT_FALSE(workspace->interactive());
    const QPoint onButton = banner->button()->mapTo(&view, banner->button()->rect().center());
    EXPECT_EQ(view.childAt(onButton), banner->button());

    // One button serves both steps: the first press cancels the wait and turns it into "Dismiss",
    // the second puts the notice away.
    banner->button()->click();
    EXPECT_FALSE(f.model->windowShowPending());
    EXPECT_EQ(withdrawn, 1) << "the control asked for the show is withdrawn";
    EXPECT_EQ(banner->text()->text(), "Showing the window was cancelled.");
    EXPECT_EQ(banner->button()->text(), "Dismiss");
    banner->button()->click();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(f.model->windowShowNotice(), std::nullopt);

    // Under the lock cover, the cover takes the press.
    f.model->beginWindowShow({"sender-1", 42, std::string("w1"), f.main.uptimeSeconds() + 30, false});
    cover->setLock(ScreenPrivacy::locked);
    // The point was measured for the first banner. The second wait shows the same banner again, so
    // the press that reached its button before must now stop at the cover.
    EXPECT_EQ(view.childAt(onButton), cover);
}

TEST(WorkspaceWindowFrameStatus, ShowsThisPanesRequestAndResultAndAPressPutsTheResultAway) {
    ModelFixture f;
    // The wording is passed in, so the test supplies a plain one that returns the result's raw
    // value and can compare the text without the real sentences.
    auto words = [](WindowFrameOp, std::optional<WindowFrameResult> result) {
        return result ? std::string(rawValue(*result)) : std::string("no answer");
    };
    WorkspaceWindowFrameStatus pane(nullptr, f.model, "w1", words);
    WorkspaceWindowFrameStatus other(nullptr, f.model, "w2", words);
    using Shows = WorkspaceWindowFrameStatus::Shows;
    EXPECT_EQ(pane.shows(), Shows::nothing);
    EXPECT_TRUE(pane.isHidden());

    // The answer names the window and the request number, as a reply from the other computer
    // would.
    auto answer = [&](uint32_t window, int64_t req, WindowFrameOp op, WindowFrameResult result) {
        f.post({WorkspaceEvent::FrameResult{WindowFrameReply{op, window, req, result, false}}});
    };
    struct Case {
        WindowFrameOp op;
        WindowFrameResult result;
        Shows shows;
    };
    // Counts along with the model, which numbers its requests from 1. It has to go up once per
    // request, or the answer would not match the one that is waiting.
    int64_t req = 0;
    // A fill that was limited still counts as a success, while having nothing to restore counts as
    // trouble although nothing broke.
    for (const Case& c : {Case{WindowFrameOp::restore, WindowFrameResult::restored, Shows::succeeded},
                          Case{WindowFrameOp::fill, WindowFrameResult::limited, Shows::succeeded},
                          Case{WindowFrameOp::restore, WindowFrameResult::nothingToRestore, Shows::troubled},
                          Case{WindowFrameOp::fill, WindowFrameResult::failed, Shows::troubled}}) {
        SCOPED_TRACE(std::string(rawValue(c.result)));
        f.model->requestWindowFrame("w1", 7, c.op);
        ++req;
        EXPECT_EQ(pane.shows(), Shows::resizing) << "the request hides the older result";
        EXPECT_EQ(pane.text(), "Resizing the window on the other computer\u2026");
        EXPECT_FALSE(pane.isEnabled()) << "the spinner takes no press";
        answer(7, req, c.op, c.result);
        EXPECT_EQ(pane.shows(), c.shows);
        EXPECT_EQ(pane.text().toStdString(), rawValue(c.result));
        EXPECT_EQ(pane.objectName(), "windowFrameNotice");
        EXPECT_EQ(other.shows(), Shows::nothing) << "another pane's result is not shown here";
    }
    // The result of the last case is still showing, and the press must clear it in the model, not
    // just hide the widget.
    pane.click();
    EXPECT_EQ(f.model->windowFrameNotice(), std::nullopt);
    EXPECT_EQ(pane.shows(), Shows::nothing);
}

TEST(WorkspaceLeaveExtendConfirmation, AsksBeforeLeavingExtendAndRunsTheActionOnlyOnSwitch) {
    ModelFixture f;
    f.model->extending = [] { return true; };
    QWidget window;
    window.resize(600, 400);
    window.show();
    SenderWorkspaceOverlay layer(&window, f.model);
    const WorkspaceLeaveExtendConfirmation& question = layer.leaveExtend();
    EXPECT_EQ(question.alert(), nullptr) << "no request, no question";

    // Finds a button by its exact text and gives null if there is none. The loop below asserts
    // that both buttons exist before an answer clicks one.
    auto buttonNamed = [](QMessageBox* box, const char* text) -> QAbstractButton* {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) return button;
        return nullptr;
    };
    int ran = 0;
    // The action hands itself to the model. While a question is put, askToLeaveExtend returns true
    // and nothing is counted; after "Switch" the action is run again, gets false and reaches the
    // counter. It is a std::function because a lambda cannot name itself.
    std::function<void()> act = [&] {
        if (f.model->askToLeaveExtend(act)) return;
        ++ran;
    };
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        int ran;
    };
    const Case cases[] = {
        {"Switch to Window View", [&](QMessageBox* box) { buttonNamed(box, "Switch to Window View")->click(); }, 1},
        {"Stay in Extend", [&](QMessageBox* box) { buttonNamed(box, "Stay in Extend")->click(); }, 0},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
        {"the sender's mode withdraws it", [&](QMessageBox*) { f.post({WorkspaceEvent::Mode{false}}); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran = 0;
        act();
        // The box is there as soon as act() returns, so the question does not block its caller.
        QMessageBox* box = question.alert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Switch to Window View?");
        ASSERT_NE(buttonNamed(box, "Switch to Window View"), nullptr);
        ASSERT_NE(buttonNamed(box, "Stay in Extend"), nullptr);
        c.answer(box);
        // Lets queued work finish, such as the closing of the box, before the outcome is read. The
        // box pointer is not used after this, as the box may be gone.
        QApplication::processEvents();
        EXPECT_EQ(ran, c.ran);
        // Whichever way it was answered, the request must be cleared, or the next case would find
        // an old question still open.
        EXPECT_FALSE(f.model->leaveExtendRequest());
        EXPECT_EQ(question.alert(), nullptr);
    }
}

TEST(ReceiverControlHintOverlay, TheHintShowsInABubbleAtTheTopThatTakesNoClicks) {
    QWidget view;
    view.resize(600, 400);
    ReceiverControlHintOverlay hint(&view);
    view.show();  // a hidden widget hears of its resizes only once shown
    EXPECT_TRUE(hint.bubbleRect().isEmpty()) << "no hint, no bubble";
    EXPECT_TRUE(hint.testAttribute(Qt::WA_TransparentForMouseEvents));
    hint.setHint("The other computer didn't allow control.");
    const QRect bubble = hint.bubbleRect();
    ASSERT_FALSE(bubble.isEmpty());
    EXPECT_EQ(bubble.top(), 14);
    EXPECT_NEAR(bubble.center().x(), 300, 1);
    // The bubble keeps 14 pixels free on either side, so in a view 600 wide it may be at most 572.
    EXPECT_LE(bubble.width(), 600 - 2 * 14);

    // A hint longer than the picture is wide wraps inside it.
    hint.setHint(QString("Control paused. ").repeated(20));
    EXPECT_LE(hint.bubbleRect().width(), 600 - 2 * 14);
    // Twenty repeats do not fit in 572 pixels, so the text must grow downwards: the bubble gets
    // taller than the one for the short hint.
    EXPECT_GT(hint.bubbleRect().height(), bubble.height());
    view.resize(300, 200);
    EXPECT_NEAR(hint.bubbleRect().center().x(), 150, 1) << "the layer follows the picture's size";
}

}  // namespace
}  // namespace velkora::testing
