// The receiver window's workspace accessory in the title row and the layers over the picture: which
// buttons the workspace offers and what they do, which layer a click lands on (the lock cover over the
// workspace layer over the picture, the statistics never), and what the cover and the statistics say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "views/receiver/ReceiverVideoWindow.h"
#include "views/receiver/ReceiverVideoView.h"
#include "views/receiver/PerfOverlayViews.h"
#include "views/receiver/ReceiverWindowOverlays.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "views/receiver/SenderWorkspaceTitlebar.h"
#include "workspace/client/WorkspaceModel.h"
// Qt's keyword macros last.
#include <QPushButton>
#include <QTest>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

struct ModelFixture {
    ManualScheduler main;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<std::string> sent;
    ModelFixture() {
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
    f.sent.clear();
    bar.windowsButton()->click();
    EXPECT_TRUE(f.model->overviewOpen());
    EXPECT_EQ(f.model->replacingTile(), std::nullopt);
    EXPECT_EQ(f.sent, (std::vector<std::string>{"windowCatalogRequest", "appCatalogRequest"}));

    bar.arrangeButton()->click();
    EXPECT_TRUE(f.model->arranging());
    f.model->setArranging(false);
    EXPECT_FALSE(bar.arrangeButton()->isChecked()) << "the toggle follows the model";

    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_TRUE(bar.windowsButton()->isHidden());
    EXPECT_TRUE(bar.arrangeButton()->isHidden());
}

TEST(ReceiverWindowOverlays, AClickLandsOnTheCoverThenTheWorkspaceThenThePicture) {
    ModelFixture f;
    ReceiverVideoView view;
    view.resize(400, 300);
    view.show();
    PerfStats stats;
    stats.fps = 60;
    auto* perf = new ReceiverPerfOverlay(&view, [] { return true; });
    perf->setStats(stats);
    auto* workspace = new SenderWorkspaceOverlay(&view, f.model);
    auto* cover = new ReceiverSenderLockedCover(&view);
    const QPoint middle(200, 150);

    EXPECT_EQ(view.childAt(middle), nullptr) << "the picture (and so the other computer) gets the click";
    EXPECT_EQ(view.childAt(QPoint(200, 290)), nullptr) << "the statistics take no click";

    f.model->setArranging(true);
    EXPECT_EQ(view.childAt(middle), workspace);
    EXPECT_TRUE(workspace->interactive());

    cover->setLock(ScreenPrivacy::locked);
    EXPECT_EQ(view.childAt(middle), cover) << "nothing under the cover gets a click";
    cover->setLock(ScreenPrivacy::unlocked);
    EXPECT_FALSE(cover->isCovering());

    f.model->setArranging(false);
    EXPECT_EQ(view.childAt(middle), nullptr) << "the very next click goes to the other computer again";
    f.model->setOverviewOpen(true);
    ASSERT_NE(view.childAt(middle), nullptr);
    EXPECT_TRUE(workspace->isAncestorOf(view.childAt(middle))) << "the picker over the layer takes the click";
    f.model->setOverviewOpen(false);
    EXPECT_EQ(view.childAt(middle), nullptr);
    // A press on the open picker stays on this computer and leaves it open; "Done" closes it.
    f.model->openWindowOverview();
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
        const auto [title, message] = ReceiverSenderLockedCover::texts(c.state);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, c.message);
    }

    bool showAnalytics = false;
    ReceiverPerfOverlay perf(nullptr, [&] { return showAnalytics; });
    PerfStats stats;
    stats.fps = 59;
    stats.mbps = 12.34;
    stats.transportLabel = "USB";
    perf.setStats(stats);
    EXPECT_TRUE(perf.metrics().empty());
    EXPECT_TRUE(perf.panel()->isHidden());
    showAnalytics = true;  // switched on in the settings: shown without a new window
    const auto shown = perf.metrics();
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"FPS", "59"}));
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"Mbit/s", "12.3"}));
    perf.setStats(stats);
    EXPECT_FALSE(perf.panel()->isHidden()) << "the next figures show";
}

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

    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    ASSERT_NE(window.workspaceTitlebar(), nullptr);
    EXPECT_FALSE(window.workspaceTitlebar()->windowsButton()->isHidden());
    ASSERT_NE(window.lockCover(), nullptr);
    EXPECT_TRUE(window.lockCover()->isCovering());
    EXPECT_EQ(window.lockCover()->parentWidget(), window.view());
    EXPECT_EQ(window.lockCover()->geometry(), window.view()->rect());
    ASSERT_NE(window.perfOverlay(), nullptr);
    EXPECT_TRUE(window.perfOverlay()->metrics().empty()) << "\"showAnalytics\" is off when absent";
    defaults.setBool("showAnalytics", true);
    const auto shown = window.perfOverlay()->metrics();
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"FPS", "30"}));
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), PerfMetric{"res", "1920×1080"})) << "the window's video size";

    window.setSenderLock(std::nullopt);
    EXPECT_FALSE(window.lockCover()->isCovering());
    window.closeVideoWindow();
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
    EXPECT_LE(bubble.width(), 600 - 2 * 14);

    // A hint longer than the picture is wide wraps inside it.
    hint.setHint(QString("Control paused. ").repeated(20));
    EXPECT_LE(hint.bubbleRect().width(), 600 - 2 * 14);
    EXPECT_GT(hint.bubbleRect().height(), bubble.height());
    view.resize(300, 200);
    EXPECT_NEAR(hint.bubbleRect().center().x(), 150, 1) << "the layer follows the picture's size";
}

}  // namespace
}  // namespace velkora::testing
