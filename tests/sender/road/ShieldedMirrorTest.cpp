// A mirrored screen never shows the privacy shield's windows: the receiver decodes what lies beneath a
// shield window, and once the shield goes away the same stream shows the whole picture again.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>

#include "LoopbackReceiverPeer.h"
#include "app/PrivacyShieldFilterFanOut.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
constexpr char kShieldedPeer[] = "receiver-1";

// A grey window standing in for the shield's cover, on top of the red square at (200, 100).
class ShieldWindow {
public:
    explicit ShieldWindow(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {0x808080, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 150, 50, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~ShieldWindow() { xcb_disconnect(connection_); }
    uint32_t id() const { return window_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST(ShieldedMirror, TheReceiverSeesBeneathTheShieldUntilItCloses) {
    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    XPainter painter(server.display(), 640, 480);
    ASSERT_TRUE(painter.ok());
    ShieldWindow shield(server.display());
    auto exclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    exclusions->publishWindows({shield.id()});
    PrivacyShieldFilterFanOut shieldFilters([] { return nullptr; });
    auto receiverIdentity = newIdentity();
    ProgramSender road(server.display(), kShieldedPeer, [&] { return keyOf(receiverIdentity); },
                       [&](SenderSessionFactory::Dependencies& parts) {
                           parts.captureExclusions = exclusions;
                           parts.shieldFilters = &shieldFilters;
                       });
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity),
                              {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                               {"id", kShieldedPeer}, {"pv", 23}, {"device", "Test tablet"}});
    LogWatch log;
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return log.since().find("stage=filterReady") != std::string::npos; }, 20s)) << log.since();
    EXPECT_NE(log.since().find("excluded=1"), std::string::npos) << log.since();
    // The start logs how long the shield's listing and then the stream's start took.
    ASSERT_TRUE(log.waitFor("startupStep: streamStart ms=")) << log.since();
    const std::string started = log.since();
    const size_t listing = started.find("startupStep: shieldContent ms=");
    EXPECT_NE(listing, std::string::npos) << started;
    EXPECT_LT(listing, started.find("startupStep: streamStart ms=")) << started;
    // Leaving windows out redirects them, which asks their clients to paint again; the painter paints
    // only when told, so it paints until the redirection has surely happened.
    auto paintedBeneath = [&] {
        if (anyRedAt(peer.pictures(), 232, 132)) return true;
        painter.fill(200, 100, 64, 64, 0xff0000);
        return false;
    };
    ASSERT_TRUE(road.pump(paintedBeneath, 20s)) << log.since();

    // The shield closes: the running stream shows the whole picture again.
    exclusions->publishWindows({});
    bool updated = false;
    shieldFilters.update([&] { updated = true; });
    ASSERT_TRUE(road.pump([&] { return updated; }, 20s));
    painter.fill(10, 10, 8, 8, 0x00ff00);  // a change, so a new frame follows
    ASSERT_TRUE(road.pump([&] {
        auto pictures = peer.pictures();
        return !pictures.empty() && !redAt(*pictures.back(), 232, 132);
    }, 20s));
    const std::string logged = log.since();
    size_t starts = 0;
    for (size_t at = logged.find("capture started:"); at != std::string::npos; at = logged.find("capture started:", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u) << "the same stream";
}

}  // namespace
}  // namespace velkora::testing
