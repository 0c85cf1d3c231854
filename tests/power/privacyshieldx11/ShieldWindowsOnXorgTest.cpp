// The privacy shield's windows on a private Xorg (dummy driver): two monitors and one virtual display of
// the program's own. The covers black out exactly the two monitors, a click the XTEST extension makes on
// the reveal button starts nothing, and the authentication agent's dialog stands above the covers while
// the owner check runs, for at most a minute. The owner check asks a stand-in polkit authority on a private
// system bus. In the settings, "Turn Off" counts only from this computer's own input.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "displays/x11/XrandrTool.h"
#include "displays/virtual/VirtualDisplay.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "pairing/protocol/ScriptedAuthenticator.h"
#include "platform/lock/ScreenLocker.h"
#include "platform/linux/dbus/LocalOwnerAuthenticator.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "support/ChildProcess.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PrivateBus.h"
#include "support/QtOnX.h"
#include "support/TabletDisplayParameters.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "views/shield/PrivacyShieldSettingsSectionView.h"
#include "views/panels/PanelInFront.h"
#include "views/shield/PrivacyShieldWindows.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

// One dummy Xorg for the binary: its first monitor and a second one beside it (each test adds a virtual
// display of the program's own). Qt runs on it at two device pixels per point, as on a high-density screen, so
// the windows must turn the server's pixels into the toolkit's points. A private system bus (set before
// any thread reads the environment) is where the owner check finds polkit.
class ShieldXorg final : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<TestXServer>(TestXServer::dummyXorg(1920, 1080));
        ASSERT_FALSE(server->display().empty()) << "the dummy Xorg did not start";
        xrandr(server->display(), {"--fb", "3840x1080"});
        xrandr(server->display(), {"--setmonitor", "SIDE", "1920/508x1080/286+1920+0", "none"});
        busFolder = std::filesystem::temp_directory_path() / ("velkora-shield-bus-" + std::to_string(getpid()));
        bus = std::make_unique<PrivateBus>(busFolder, PrivateBus::Type::system);
        ASSERT_TRUE(bus->up()) << "dbus-daemon is needed (package dbus-daemon)";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
        setenv("QT_SCALE_FACTOR", "2", 1);
        application = startQtOnX(server->display());
    }
    void TearDown() override {
        application.reset();
        server.reset();
        bus.reset();
        std::error_code ignored;
        std::filesystem::remove_all(busFolder, ignored);
    }
    std::filesystem::path busFolder;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<TestXServer> server;
    std::unique_ptr<QApplication> application;
};
ShieldXorg* const xorg = static_cast<ShieldXorg*>(::testing::AddGlobalTestEnvironment(new ShieldXorg));

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// A click at the middle of `widget` made through XTEST, as a device's pointer makes it; where that is,
// the server says.
void xtestClick(xcb_connection_t* c, QWidget& widget) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto window = xcb_window_t(widget.winId());
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    ASSERT_TRUE(geometry && place);
    const int x = place->dst_x + geometry->width / 2, y = place->dst_y + geometry->height / 2;
    std::free(geometry);
    std::free(place);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c);
}

class ShieldWindowsOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok());
        // The program's own virtual display, as a session makes it: a monitor right of the others, in the
        // registry the shield asks.
        auto small = tabletDisplayParameters(320, 240, 320);
        small.declaredSizeInMillimeters = virtualDisplayPhysicalSize(320, 240);
        virtualDisplay = VirtualDisplay::create(small, &registry, {&virtualMonitors, &displays, &registry, nullptr, {}});
        ASSERT_TRUE(virtualDisplay);
        const auto listed = monitors->monitors();
        ASSERT_TRUE(listed) << listed.error().message;
        for (const auto& monitor : *listed)
            if (monitor.displayID == virtualDisplay->displayID()) ours = monitor.pixels;
        ASSERT_GT(ours.width, 0);
        shield.setCaptureExclusions(exclusions);
        shield.attach({&windows, &defaults, monitors, [this] { return registry.allDisplayIDs(); }, ownerCheck()});
    }
    virtual std::shared_ptr<OwnerAuthenticating> ownerCheck() { return authenticator; }

    // Lets the server and the toolkit catch up.
    void settle() {
        roundTrip(desktop.connection());
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
        roundTrip(desktop.connection());
    }

    std::optional<Rgb> pixelAt(int x, int y) {
        return pixelOf(desktop.connection(), xcb_setup_roots_iterator(xcb_get_setup(desktop.connection())).data->root, x, y);
    }
    bool isBlack(int x, int y) {
        auto colour = pixelAt(x, y);
        return colour && near(*colour, Rgb{0, 0, 0}, 8);
    }

    // The covers the server shows, with their geometry.
    std::vector<PixelRect> viewableCovers() {
        std::vector<PixelRect> found;
        const auto ids = windows.windowIDs();
        xcb_connection_t* c = desktop.connection();
        for (uint32_t id : std::vector<uint32_t>(ids.begin() + 2, ids.end())) {  // after the two panels
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect;
            std::free(attributes);
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
            if (viewable && geometry) found.push_back({geometry->x, geometry->y, geometry->width, geometry->height});
            std::free(geometry);
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        return found;
    }

    XPainter desktop{xorg->server->display(), 7680, 4320, kWhite};
    std::shared_ptr<RandrMonitorList> monitors = std::make_shared<RandrMonitorList>(xorg->server->display());
    RandrDisplayConfiguration displays{xorg->server->display()};
    RandrVirtualMonitors virtualMonitors{xorg->server->display()};
    VirtualDisplayRegistry registry;
    std::shared_ptr<VirtualDisplay> virtualDisplay;
    PixelRect ours;  // where the virtual display is on the server's screen
    ManualScheduler main;
    MemoryDefaults defaults;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    PrivacyShield shield{main, [] { return nullptr; }};
    PrivacyShieldWindows windows{{[this](InputOrigin origin) { shield.revealClicked(origin); }, [this] { shield.physicalInput(); }}};
};

TEST_F(ShieldWindowsOnXorg, ARemoteSessionBlacksOutBothMonitorsButNotTheVirtualDisplay) {
    ASSERT_TRUE(desktop.ok());
    settle();
    EXPECT_FALSE(isBlack(100, 100));
    shield.handleDeviceConnected("tablet", true);
    settle();
    EXPECT_EQ(viewableCovers(), (std::vector<PixelRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));
    for (auto [x, y] : {std::pair{40, 1040}, {1960, 40}, {3800, 1040}}) EXPECT_TRUE(isBlack(x, y)) << x << "," << y;
    auto shown = pixelAt(ours.x + ours.width / 2, ours.y + ours.height / 2);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(near(*shown, Rgb{255, 255, 255}, 8)) << "the program's own virtual display is never covered";
    EXPECT_TRUE(windows.revealPanel().isVisible());

    // The device leaves with the covers up: they stay.
    shield.handleDeviceGone({});
    settle();
    EXPECT_EQ(viewableCovers().size(), 2u);
}

// A run of the program killed under the covers leaves its guard's black cover up; the run started again
// records its covers at once but shows them a moment later (a loaded machine takes seconds). The guard
// stays until the new run's covers are on the screen, never leaving it shown between the two. The new
// record here comes right after the kill, before the guard has covered the screen, locked the session
// and begun to watch the record: the guard still takes it for the hand-over.
TEST_F(ShieldWindowsOnXorg, AKilledRunsGuardStaysUntilTheNextRunsCoversShow) {
    ASSERT_TRUE(desktop.ok());
    settle();
    ASSERT_FALSE(isBlack(100, 100));
    char folder[] = "/tmp/velkora-guard-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string record = std::string(folder) + "/covers";
    // The killed run: a stand-in that records its covers and starts the guard as the program does (its
    // own pidfd as descriptor 3, a socket as the guard's standard input), then waits to be killed.
    const std::string run = R"(
import os, socket, subprocess, sys, time
program, record = sys.argv[1], sys.argv[2]
with open(record, "w") as f:
    f.write("%d\n" % os.getpid())
os.dup2(os.pidfd_open(os.getpid()), 3)
ours, theirs = socket.socketpair()
guard = subprocess.Popen([program, "--privacy-shield-guard", record], stdin=theirs, pass_fds=(3,), start_new_session=True)
print("guard %d" % guard.pid, flush=True)
time.sleep(600)
)";
    ChildProcess killed({"/usr/bin/python3", "-c", run, VELKORA_PROGRAM, record}, {{"DISPLAY", xorg->server->display()}});
    ASSERT_TRUE(killed.waitForOutput("guard ", 10s)) << killed.output();
    const pid_t guard = pid_t(std::stol(killed.output().substr(killed.output().find("guard ") + 6)));
    const auto standing = [guard] {
        std::ifstream stat("/proc/" + std::to_string(guard) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    ASSERT_TRUE(standing());
    ASSERT_TRUE(killed.signal(SIGKILL));
    // This process is the run started again: it records its covers before they show.
    { std::ofstream(record, std::ios::trunc) << ::getpid() << '\n'; }
    const auto within = [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit; !done();) {
            if (std::chrono::steady_clock::now() > until) return false;
            settle();
        }
        return true;
    };
    ASSERT_TRUE(within([&] { return isBlack(100, 100); }, 10s)) << "the guard did not cover the screen";
    const auto recorded = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < recorded + 2s) {
        ASSERT_TRUE(isBlack(100, 100)) << "the screen showed before the next run's covers";
        settle();
    }
    EXPECT_TRUE(standing()) << "the guard left before the next run's covers showed";
    shield.handleDeviceConnected("tablet", true);
    settle();
    ASSERT_EQ(viewableCovers().size(), 2u);
    EXPECT_TRUE(within([&] { return !standing(); }, 10s)) << "the guard stayed over the next run's covers";
    EXPECT_TRUE(isBlack(100, 100));
    std::filesystem::remove_all(folder);
}

// A window the toolkit maps shows what was on the screen beneath it until the toolkit first draws it, which
// a loaded machine does late. The shield's windows never do: a bright window standing above the covers (as
// the program's settings window may until their next raise) leaves no picture of itself on the covers raised
// over it, nor in the notice that shows there, while the toolkit has drawn none of them.
TEST_F(ShieldWindowsOnXorg, TheShieldsWindowsShowNothingOfWhatStoodThereBeforeTheyDraw) {
    shield.handleDeviceConnected("tablet", true);
    settle();
    main.advance(std::chrono::seconds(3));  // the notice goes
    settle();
    ASSERT_GE(windows.windowIDs().size(), 2u);
    const xcb_window_t notice = windows.windowIDs()[1];
    XPainter above(xorg->server->display(), 1920, 300, kWhite);
    ASSERT_TRUE(above.ok());
    ASSERT_FALSE(isBlack(100, 250));

    // A second device: the covers are raised again and the notice shows. The toolkit's events do not run
    // until the end, so it draws none of them meanwhile.
    shield.handleDeviceConnected("phone", true);
    xcb_connection_t* toolkit = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    roundTrip(toolkit);
    auto* place = xcb_get_geometry_reply(desktop.connection(), xcb_get_geometry(desktop.connection(), notice), nullptr);
    ASSERT_TRUE(place);
    // Inside the notice's capsule, left of its words.
    const int noticeX = place->x + place->height, noticeY = place->y + place->height / 2;
    std::free(place);
    auto dark = [this](int x, int y) {
        auto colour = pixelAt(x, y);
        return colour && colour->r < 100 && colour->g < 100 && colour->b < 100;
    };
    for (const auto until = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < until;) {
        ASSERT_TRUE(isBlack(100, 250)) << "a cover showed the window it was raised over";
        ASSERT_TRUE(dark(noticeX, noticeY)) << "the notice showed the window that stood there";
        QThread::msleep(10);
    }
    settle();
    EXPECT_TRUE(isBlack(100, 250));
    EXPECT_TRUE(dark(noticeX, noticeY));
}

// The covers hide, they do not block: a click on a covered spot reaches the window below.
TEST_F(ShieldWindowsOnXorg, ClicksPassThroughTheCoversToTheWindowsBelow) {
    xcb_connection_t* below = xcb_connect(xorg->server->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(below));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(below)).data->root;
    const xcb_window_t window = xcb_generate_id(below);
    const uint32_t values[] = {kWhite, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(below, XCB_COPY_FROM_PARENT, window, root, 200, 900, 300, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(below, window);
    roundTrip(below);
    shield.handleDeviceConnected("tablet", true);
    settle();
    ASSERT_TRUE(isBlack(350, 950)) << "the window is covered";

    xcb_connection_t* c = desktop.connection();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 350, 950, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c);
    bool pressed = false;
    for (int i = 0; i < 200 && !pressed; ++i) {
        roundTrip(below);
        while (xcb_generic_event_t* event = xcb_poll_for_event(below)) {
            pressed = pressed || ((event->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                                  reinterpret_cast<xcb_button_press_event_t*>(event)->event == window);
            std::free(event);
        }
        if (!pressed) QThread::msleep(10);
    }
    EXPECT_TRUE(pressed);
    xcb_disconnect(below);
}

// Every minute the message glides to its next spot; the tick that shows the covers again meanwhile lets it.
TEST_F(ShieldWindowsOnXorg, TheMessageGlidesToItsNextSpot) {
    shield.handleDeviceConnected("tablet", true);
    settle();
    QWidget* message = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "privacyShieldCover" && top->isVisible() && top->geometry().topLeft() == QPoint(0, 0))
            message = top->findChild<QWidget*>("privacyShieldMessage");
    ASSERT_TRUE(message);
    const QPoint first = message->pos();
    main.advance(std::chrono::seconds(60));  // the tick: the message sets off, and the covers are shown again
    EXPECT_EQ(message->pos(), first) << "it glides rather than jumps";
    // It comes to rest at the spot of the next step, the message's centre 50 points above the spot's.
    const QWidget* cover = message->parentWidget();
    const auto spot = PrivacyShieldPolicy::spot(1, cover->width(), cover->height());
    const QPoint next(int(std::lround(spot.x - message->width() / 2.0)), int(std::lround(spot.y - 50 - message->height() / 2.0)));
    ASSERT_NE(next, first);
    EXPECT_TRUE(spinUntil([&] { return message->pos() == next; }, [] {}, 10)) << message->pos().x() << "," << message->pos().y();
}

// A question the owner answers, shown when the covers come, stays above everything the shield raises:
// the covers, and the reveal button wherever it goes, which would otherwise take the click meant for the
// question's button below it. Once it is answered, the covers are there again.
TEST_F(ShieldWindowsOnXorg, AnOwnersQuestionStaysAboveTheCoversAndTheRevealButton) {
    QWidget question(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    QPalette red = question.palette();
    red.setColor(QPalette::Window, QColor(kRed));
    question.setPalette(red);
    question.setAutoFillBackground(true);
    question.setGeometry(0, 0, 960, 540);  // the whole first monitor, where the reveal button goes
    keepShieldUnder(question);
    question.show();
    settle();
    shield.handleDeviceConnected("tablet", true);
    settle();
    const QWidget& reveal = windows.revealPanel();
    ASSERT_TRUE(reveal.isVisible());
    // In the server's pixels, at two per point.
    const auto redAt = [&](QPoint point) {
        const auto colour = pixelAt(point.x() * 2, point.y() * 2);
        return colour && near(*colour, Rgb{255, 0, 0}, 8);
    };
    EXPECT_TRUE(redAt(reveal.geometry().center())) << "over the reveal button";
    EXPECT_TRUE(redAt({20, 20})) << "over the cover";
    EXPECT_TRUE(isBlack(1960, 40)) << "the other monitor stays covered";

    // A minute on, the covers are shown again and the button glides to its next spot.
    main.advance(std::chrono::seconds(60));
    const auto spot = PrivacyShieldPolicy::spot(1, 960, 540);
    const QPoint next(int(std::lround(spot.x)), int(std::lround(spot.y + 48)));
    ASSERT_TRUE(spinUntil([&] { return reveal.geometry().center() == next; }, [] {}, 10));
    settle();
    EXPECT_TRUE(redAt(next)) << "over the reveal button at its next spot";
    EXPECT_TRUE(redAt({20, 20})) << "over the cover shown again";

    question.hide();
    settle();
    EXPECT_TRUE(isBlack(40, 40)) << "covered once the question is gone";
}

TEST_F(ShieldWindowsOnXorg, AnXTestClickOnTheRevealButtonStartsNoOwnerCheck) {
    shield.handleDeviceConnected("tablet", true);
    settle();
    QWidget& panel = windows.revealPanel();
    ASSERT_TRUE(panel.isVisible());
    LogWatch log;
    xtestClick(desktop.connection(), panel);
    ASSERT_TRUE(spinUntil([&] { return log.since().find("privacy shield:") != std::string::npos; }, [] {}, 10));
    settle();
    EXPECT_EQ(log.count("privacy shield: ignored a reveal click that didn't come from this computer's own input"), 1u);
    EXPECT_EQ(log.count("privacy shield:"), 1u) << log.since();
    EXPECT_TRUE(authenticator->reasons.empty());
    EXPECT_FALSE(exclusions->read().ownerCheckActive);
}

TEST_F(ShieldWindowsOnXorg, TheAuthenticationDialogStandsAboveTheCoversForAMinuteAtMost) {
    // An agent's dialog in a frame, as a window manager shows it, made before the covers go up and so
    // below them.
    xcb_connection_t* c = desktop.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t dialog = xcb_generate_id(c);
    const xcb_window_t client = xcb_generate_id(c);
    const uint32_t values[] = {kRed};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, dialog, root, 100, 700, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, client, dialog, 10, 10, 280, 180, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    const char wmClass[] = "lxpolkit\0Lxpolkit";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    xcb_map_window(c, client);
    xcb_map_window(c, dialog);
    settle();
    shield.handleDeviceConnected("tablet", true);
    settle();
    EXPECT_TRUE(isBlack(150, 750)) << "covered";

    shield.revealClicked(InputOrigin::thisComputer);
    settle();
    ASSERT_EQ(authenticator->reasons.size(), 1u);
    auto seen = pixelAt(150, 750);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(near(*seen, Rgb{255, 0, 0}, 8)) << "the dialog is above the covers while the check runs";
    EXPECT_TRUE(isBlack(40, 1040)) << "everything else stays covered";

    main.advance(std::chrono::seconds(60));
    settle();
    EXPECT_TRUE(isBlack(150, 750)) << "after a minute the covers are on top again";
    authenticator->answer(OwnerAuthenticationResult::failed);
    main.drain();
    xcb_destroy_window(c, dialog);
    roundTrip(c);
}

// The owner check through polkit, as the program makes it: the shield's own action, answered by the
// stand-in authority on the private system bus.
class ShieldOwnerCheckOverPolkit : public ShieldWindowsOnXorg {
protected:
    std::shared_ptr<OwnerAuthenticating> ownerCheck() override {
        return LocalOwnerAuthenticator::make(LocalOwnerAuthenticator::kPrivacyShieldActionID);
    }
};

TEST_F(ShieldOwnerCheckOverPolkit, TheOwnersAnswerDecidesWhetherTheCoversGo) {
    struct Case {
        const char* mode;
        bool removed;
    };
    for (const Case& c : {Case{"deny", false}, Case{"dismiss", false}, Case{"grant", true}}) {
        SCOPED_TRACE(c.mode);
        ChildProcess authority({FAKE_POLKIT_AUTHORITY, c.mode, LocalOwnerAuthenticator::kPrivacyShieldActionID}, {});
        ASSERT_TRUE(authority.waitForOutput("ready\n", std::chrono::seconds(10))) << authority.output();
        shield.handleDeviceConnected("tablet", true);
        settle();
        ASSERT_EQ(viewableCovers().size(), 2u);
        LogWatch log;
        // A press of this computer's own pointer, as the button reports it.
        shield.revealClicked(InputOrigin::thisComputer);
        EXPECT_TRUE(exclusions->read().ownerCheckActive);
        const std::string outcome = std::string("privacy shield: owner check by login password: ") +
                                    (c.removed ? "confirmed" : "not confirmed");
        ASSERT_TRUE(drainUntil(main, [&] { return log.count(outcome) == 1; }, std::chrono::seconds(20))) << log.since();
        settle();
        EXPECT_FALSE(exclusions->read().ownerCheckActive);
        EXPECT_EQ(viewableCovers().size(), c.removed ? 0u : 2u);
        EXPECT_EQ(log.count("privacy shield: removed at this computer (owner confirmed)"), c.removed ? 1u : 0u);
        EXPECT_EQ(isBlack(40, 1040), !c.removed);
    }
}

// With the covers down a device with control could reach the settings: its click on "Turn Off" is refused.
TEST_F(ShieldWindowsOnXorg, AnXTestClickOnTurnOffLeavesTheShieldOn) {
    PrivacyShieldSettingsSectionView section(defaults, shield);
    section.setGeometry(100, 100, 600, 400);
    section.show();
    ASSERT_TRUE(spinUntil([&] { return section.windowHandle() && section.windowHandle()->isExposed(); }, [] {}, 10));
    QCheckBox* remote = nullptr;
    for (auto* box : section.findChildren<QCheckBox*>())
        if (box->text() == "Remote Connections") remote = box;
    ASSERT_TRUE(remote);
    ASSERT_TRUE(remote->isChecked());
    remote->click();
    auto* turnOff = section.findChild<QPushButton*>("turnOffButton");
    ASSERT_TRUE(turnOff);
    ASSERT_TRUE(spinUntil([&] { return turnOff->isVisible(); }, [] {}, 5));
    settle();

    LogWatch log;
    xtestClick(desktop.connection(), *turnOff);
    const std::string refused = "privacy shield: ignored a Turn Off click that didn't come from this computer's own input";
    ASSERT_TRUE(spinUntil([&] { return log.count(refused) == 1; }, [] {}, 10)) << log.since();
    // A click made in code is no one's at this computer either.
    turnOff->click();
    EXPECT_EQ(log.count(refused), 2u);
    EXPECT_TRUE(remote->isChecked());
    EXPECT_EQ(defaults.value("privacyShield.remote"), std::nullopt) << "nothing stored";
    EXPECT_TRUE(authenticator->reasons.empty());
}

// The section shows what its settings hold: the confirmation while a kind is being turned off, and the
// relock picker only while some kind is covered.
TEST_F(ShieldWindowsOnXorg, TheSectionShowsTheConfirmationAndThePickerAsTheSettingsStand) {
    defaults.setBool("privacyShield.remote", false);
    defaults.setInteger("privacyShield.relockMinutes", 15);
    PrivacyShieldSettingsSectionView section(defaults, shield);
    section.show();
    auto* picker = section.findChild<QComboBox*>("relockPicker");
    auto* confirmation = section.findChild<QWidget*>("turnOffConfirmation");
    ASSERT_TRUE(picker && confirmation);
    EXPECT_FALSE(picker->isEnabled()) << "both kinds off";
    EXPECT_EQ(picker->currentData().toInt(), 15);
    EXPECT_FALSE(confirmation->isVisible());

    QCheckBox* local = nullptr;
    for (auto* box : section.findChildren<QCheckBox*>())
        if (box->text() == "Local Connections") local = box;
    ASSERT_TRUE(local);
    local->click();
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(defaults.value("privacyShield.local"), nlohmann::json(true));
    local->click();
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_TRUE(local->isChecked()) << "still on while the confirmation asks";
    QLabel* title = nullptr;
    for (auto* label : confirmation->findChildren<QLabel*>())
        if (label->text() == "Turn off the Privacy Shield for local connections?") title = label;
    EXPECT_TRUE(title);
    for (auto* button : confirmation->findChildren<QPushButton*>())
        if (button->text() == "Cancel") button->click();
    EXPECT_FALSE(confirmation->isVisible());
    EXPECT_TRUE(local->isChecked());
}

}  // namespace
}  // namespace velkora::testing
