// A security panel on a private Xorg (dummy driver) with two monitors side by side, each on an output of
// its own, so the pointer can reach both. With the pointer on the right one, the panel goes there unless a
// session streams that display: then it goes to the left one, which the device cannot see. A session's
// virtual display, made through the program's own X platform, is never where a panel goes.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/SenderSessionFactory.h"
#include "app/X11SenderPlatform.h"
#include "displays/virtual/VirtualDisplay.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "displays/x11/XrandrTool.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "support/ManualScheduler.h"
#include "support/QtOnX.h"
#include "support/TestXServer.h"
#include "views/panels/SecurityPresentationCoordinator.h"

namespace velkora::testing {
namespace {

constexpr int kMonitorWidth = 1920, kMonitorHeight = 1080;

// One dummy Xorg for the binary with a second monitor right of the first, and one application on it.
class PlacementXorg final : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<TestXServer>(TestXServer::dummyXorg(kMonitorWidth, kMonitorHeight));
        ASSERT_FALSE(server->display().empty()) << "the dummy Xorg did not start";
        const std::string mode = std::to_string(kMonitorWidth) + "x" + std::to_string(kMonitorHeight);
        xrandr(server->display(), {"--addmode", "DUMMY1", mode});
        xrandr(server->display(), {"--output", "DUMMY1", "--mode", mode, "--right-of", "DUMMY0"});
        application = startQtOnX(server->display());
    }
    void TearDown() override {
        application.reset();
        server.reset();
    }
    std::unique_ptr<TestXServer> server;
    std::unique_ptr<QApplication> application;
};
PlacementXorg* const placementXorg = static_cast<PlacementXorg*>(::testing::AddGlobalTestEnvironment(new PlacementXorg));

void serverRoundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

class PanelPlacementOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xcb_connection_has_error(x_));
        ASSERT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 2; })) << "the toolkit never saw two screens";
        const auto listed = monitors_->monitors();
        ASSERT_TRUE(listed) << listed.error().message;
        for (const auto& monitor : *listed)
            if (monitor.pixels.x >= kMonitorWidth) {
                streamed_ = monitor.pixels;
                streamedID_ = monitor.displayID;
            }
        ASSERT_GT(streamed_.width, 0) << "no monitor right of the first";
    }
    void TearDown() override {
        delete coordinator_.pairingPanel();
        xcb_disconnect(x_);
    }

    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
        return done();
    }
    void movePointerTo(int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
        serverRoundTrip(x_);
    }
    // Where the server shows `window`, once it is mapped.
    std::optional<QRect> shownOnServer(xcb_window_t window) {
        auto* attributes = xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        auto* geometry = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, window, root, 0, 0), nullptr);
        std::optional<QRect> shown;
        if (geometry && at) shown = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(at);
        return shown;
    }
    // Asks a pairing and waits until the server shows its panel where the toolkit put it.
    std::optional<QRect> askAndPlace() {
        prompt_->request(PendingPairing{"P1", "Tablet", PairingBytes(91, 0x42), "482 913", PairingClassification::newPeer, false},
                         std::string("5A1E0000-1111-4222-8333-444455556666"), [](bool) {});
        coordinator_.showPairingPanel(prompt_);
        QWidget* panel = coordinator_.pairingPanel();
        if (!panel) return std::nullopt;
        std::optional<QRect> shown;
        waitFor([&] {
            shown = panel->isVisible() ? shownOnServer(xcb_window_t(panel->winId())) : std::nullopt;
            return shown && shown->topLeft() == panel->geometry().topLeft();
        });
        return shown;
    }

    xcb_connection_t* x_ = xcb_connect(placementXorg->server->display().c_str(), nullptr);
    std::shared_ptr<RandrMonitorList> monitors_ = std::make_shared<RandrMonitorList>(placementXorg->server->display());
    PixelRect streamed_;  // the right monitor, which a session may stream
    DisplayID streamedID_ = 0;
    ManualScheduler main_;
    SecurityPresentationCoordinator coordinator_{main_, monitorScreenResolver(monitors_)};
    std::shared_ptr<PairingPromptModel> prompt_ = PairingPromptModel::make(main_);
};

TEST_F(PanelPlacementOnXorg, APanelAvoidsTheStreamedDisplayUnderThePointer) {
    const QRect left(0, 0, kMonitorWidth, kMonitorHeight);
    const QRect right(streamed_.x, streamed_.y, streamed_.width, streamed_.height);
    const DisplayID id = streamedID_;
    const struct {
        const char* name;
        std::set<DisplayID> excluded;
        QRect expectedScreen;
    } cases[] = {
        {"a session streams the display under the pointer", {id}, left},
        {"no session streams it", {}, right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator_.excludedDisplayIDs = [&c] { return c.excluded; };
        delete coordinator_.pairingPanel();  // each case places a new panel
        movePointerTo(right.center().x(), right.center().y());
        ASSERT_TRUE(right.contains(QCursor::pos())) << "the pointer never reached the right monitor";
        const auto shown = askAndPlace();
        ASSERT_TRUE(shown) << "the panel was not shown";
        EXPECT_TRUE(c.expectedScreen.contains(*shown)) << shown->x() << "," << shown->y() << " " << shown->width() << "x"
                                                       << shown->height();
        prompt_->answer(false);
    }
}

// A session's Extend display, made on this desktop the way a session makes it, through the platform the
// program's sessions share. X keeps the pointer off it (no CRTC shows it), so what keeps a panel off it
// is the factory's list of the program's virtual displays, which the program gives the panels. With both
// monitors of this computer streamed by other sessions, the virtual display is the one screen left: the
// panel still does not go there, but to the first screen.
TEST_F(PanelPlacementOnXorg, APanelStaysOffASessionsVirtualDisplay) {
    std::set<DisplayID> monitorIDs;
    const auto listed = monitors_->monitors();
    ASSERT_TRUE(listed) << listed.error().message;
    for (const auto& monitor : *listed) monitorIDs.insert(monitor.displayID);
    ASSERT_EQ(monitorIDs.size(), 2u);

    const std::shared_ptr<X11SenderPlatform> x11 = X11SenderPlatform::open(placementXorg->server->display(), {});
    SenderSessionFactory::Dependencies parts;
    parts.makePlatform = [x11] { return x11; };
    SenderSessionFactory factory(std::move(parts));
    coordinator_.excludedDisplayIDs = [&factory, monitorIDs] {
        std::set<DisplayID> excluded = factory.virtualDisplayIDs();
        excluded.insert(monitorIDs.begin(), monitorIDs.end());
        return excluded;
    };
    // The factory builds the shared platform when it is first asked about this computer's displays.
    EXPECT_TRUE(factory.hasUsablePhysicalDisplay());
    EXPECT_TRUE(factory.virtualDisplayIDs().empty());

    // The Extend display of a 2732 x 2048 device at 16:9.
    auto display = VirtualDisplay::create({.name = "Velkora \u2014 Tablet", .pointsWide = 1366, .pointsHigh = 768,
                                           .maxPointsPerAxis = 1366, .declaredSizeInMillimeters = virtualDisplayPhysicalSize(1366, 768),
                                           .identity = {42, 20307}},
                                          std::nullopt, x11->virtualDisplays());
    ASSERT_TRUE(display) << "the desktop refused the virtual display";
    EXPECT_EQ(factory.virtualDisplayIDs(), std::set<uint32_t>{display->displayID()});
    ASSERT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 3; })) << "the toolkit never saw the virtual display";
    QScreen* virtualScreen = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().x() >= 2 * kMonitorWidth) virtualScreen = screen;
    ASSERT_TRUE(virtualScreen) << "no screen right of both monitors";
    EXPECT_EQ(monitorScreenResolver(monitors_)(*virtualScreen), display->displayID()) << "its screen is told as the display";

    const QRect right(streamed_.x, streamed_.y, streamed_.width, streamed_.height);
    movePointerTo(right.center().x(), right.center().y());
    ASSERT_TRUE(right.contains(QCursor::pos())) << "the pointer never reached the right monitor";
    const auto shown = askAndPlace();
    ASSERT_TRUE(shown) << "the panel was not shown";
    EXPECT_FALSE(virtualScreen->geometry().intersects(*shown)) << "on the virtual display at " << shown->x() << "," << shown->y();
    EXPECT_TRUE(QGuiApplication::screens().front()->geometry().contains(*shown)) << shown->x() << "," << shown->y();
    prompt_->answer(false);
    delete coordinator_.pairingPanel();

    // Its upkeep lets go of it on the platform's display queue.
    display.reset();
    EXPECT_TRUE(waitFor([&factory] { return factory.virtualDisplayIDs().empty(); })) << "the display stayed listed";
    EXPECT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 2; })) << "the virtual display's screen stayed";
}

}  // namespace
}  // namespace velkora::testing
