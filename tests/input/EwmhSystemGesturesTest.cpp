// Desktop gestures against a private Xvfb whose desktops a stand-in window manager keeps.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/x11/windows/EwmhSystemGestures.h"
#include "support/EwmhDesktops.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Requests = std::vector<std::string>;

// One X server serves the whole suite, while each test gets its own line list and gesture sender.
// A test that leaves state on the server therefore leaves it for the tests that follow.
struct EwmhGestures : ::testing::Test {
    static void SetUpTestSuite() { server = new testing::TestXServer(testing::TestXServer::xvfb(640, 480)); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure here makes gtest skip the test body, which dereferences the server without
    // checking. The fixture's members are already built by then, hence the null check in the
    // gestures initializer.
    void SetUp() override { ASSERT_FALSE(server->display().empty()) << "Xvfb did not start"; }

    static testing::TestXServer* server;
    std::vector<std::string> lines;
    // Declared after lines, so the list exists before the callback can be called and is destroyed
    // after the sender that writes to it.
    EwmhSystemGestures gestures{server ? server->display() : "", [this](std::string_view line) { lines.emplace_back(line); }};
};
testing::TestXServer* EwmhGestures::server = nullptr;

TEST_F(EwmhGestures, SpacesStepWithinTheDesktopsAndShowDesktopTurnsOver) {
    // Four desktops, numbered 0 to 3, with desktop 1 current at the start: the first nextSpace
    // must ask for 2.
    testing::EwmhDesktops desktops(server->display(), 4, 1);
    ASSERT_TRUE(desktops.owning());
    // Each as the window manager left the desktops after the one before (perform returns once its
    // request is on its way).
    auto served = [&](SystemGesture gesture) {
        gestures.perform(gesture);
        return desktops.serve(5s, 1);
    };
    EXPECT_EQ(served(SystemGesture::nextSpace), (Requests{"current 2"}));
    EXPECT_EQ(desktops.current(), 2u);
    EXPECT_EQ(served(SystemGesture::previousSpace), (Requests{"current 1"}));
    EXPECT_EQ(served(SystemGesture::previousSpace), (Requests{"current 0"}));
    // Never past the first or the last.
    gestures.perform(SystemGesture::previousSpace);
    desktops.setCurrent(3);
    gestures.perform(SystemGesture::nextSpace);
    // Had either step at an end been posted, it would have arrived ahead of this request and come
    // back as a "current" entry instead of "showing 1".
    EXPECT_EQ(served(SystemGesture::showDesktop), (Requests{"showing 1"}));  // the first request that came
    EXPECT_EQ(desktops.current(), 3u);

    gestures.perform(SystemGesture::showDesktop);
    EXPECT_EQ(desktops.serve(5s, 1), (Requests{"showing 0"}));
    // Steps dropped at the first and last desktop are silent too: they count as served, not as
    // skipped.
    EXPECT_TRUE(lines.empty());
}

TEST_F(EwmhGestures, GesturesWithoutACounterpartPostNothingAndSaySo) {
    testing::EwmhDesktops desktops(server->display(), 4, 1);
    // A focused window that would hear any shortcut typed in their place.
    xcb_connection_t* client = xcb_connect(server->display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
    const xcb_window_t window = xcb_generate_id(client);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, 0, 0, 640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(client, window);
    xcb_set_input_focus(client, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waiting for a reply forces the server to work through the create, map and focus requests
    // first. Without it the gestures could run before the window has the focus, and the key count
    // below would prove nothing.
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    for (auto gesture : {SystemGesture::missionControl, SystemGesture::appExpose, SystemGesture::launchpad,
                         SystemGesture::spotlight, SystemGesture::controlCenter, SystemGesture::menuBar})
        gestures.perform(gesture);
    // Absence can only be shown by waiting: a request posted by one of the six gestures has 300 ms
    // to turn up.
    EXPECT_TRUE(desktops.serve(300ms).empty());
    int keys = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
        // The top bit marks events that came through SendEvent. Masking it off counts such keys
        // together with ordinary ones.
        const uint8_t type = event->response_type & 0x7F;
        keys += type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE;
        free(event);
    }
    EXPECT_EQ(keys, 0);
    // One line for each of the six gestures; fatal, because the next check indexes into the list.
    ASSERT_EQ(lines.size(), 6u);
    // Launchpad is third in the list above, so index 2 also shows that lines come in the order of
    // the gestures.
    EXPECT_EQ(lines[2], "System gesture skipped: launchpad is not available on this desktop");
    xcb_disconnect(client);
}

TEST_F(EwmhGestures, WithoutNamedDesktopsNothingIsAsked) {
    // No stand-in: nobody set the desktops.
    gestures.perform(SystemGesture::nextSpace);
    EXPECT_EQ(lines, (std::vector<std::string>{"System gesture skipped: the window manager names no desktops"}));
}

TEST(SystemGestureNames, EveryNameRoundTripsAndOthersAreNone) {
    for (std::string_view name : {"missionControl", "appExpose", "nextSpace", "previousSpace", "showDesktop", "launchpad",
                                  "spotlight", "controlCenter", "menuBar"}) {
        auto gesture = systemGestureNamed(name);
        // Fatal, since the next line dereferences the optional.
        ASSERT_TRUE(gesture) << name;
        EXPECT_EQ(systemGestureName(*gesture), name);
    }
    // Lookup is by exact case: this differs from a known name in its first letter only.
    EXPECT_FALSE(systemGestureNamed("NextSpace"));
    EXPECT_FALSE(systemGestureNamed(""));
}

}  // namespace
}  // namespace velkora
