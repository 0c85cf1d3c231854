// A granted device's pencil and desktop gestures through the sender road the program builds: the stroke
// reaches the captured X server as a press, drag and release of the first button where the pen went, and
// "nextSpace" has the window manager switch to the next desktop.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

#include "LoopbackReceiverPeer.h"
#include "devices/consent/PeerPolicyStore.h"
#include "support/EwmhDesktops.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// The same id goes into the stored input policy, the road and the hello. The grant in SetUp
// depends on all three naming the same device.
constexpr char kPenPeer[] = "receiver-pen";

// SetUp leaves a streaming session whose device has been told that input is allowed, so each test
// can send pencil or gesture messages straight away.
class PenAndGestures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        // Stored before the road is built and the device asks, so the request below is granted
        // with nobody there to answer it.
        peerpolicy::storeInputPolicy(road.defaults, kPenPeer, PeerInputRequestPolicy::alwaysAllow);
        road.build();
        peer = std::make_unique<LoopbackReceiverPeer>(
            receiverIdentity, keyOf(road.identity),
            nlohmann::json{{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                           {"id", kPenPeer}, {"pv", 23}, {"device", "Test tablet"}});
        session = road.connect(peer->port());
        ASSERT_TRUE(session);
        ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer->samples() > 0; })) << session->status;
        peer->sendControl({{"type", "allowInputRequest"}, {"allowed", true}});
        // Waits until the grant has come back to the device, so no test sends input ahead of it. A
        // state message without "allowed" counts as a refusal.
        ASSERT_TRUE(road.pump([&] {
            for (const auto& message : peer->controlMessages())
                if (message.value("type", "") == "allowInputState" && message.value("allowed", false)) return true;
            return false;
        }));
    }

    // Declaration order matters: road reads server.display() while it is constructed, and
    // destruction runs backwards, so the session and peer go before the road, and the road before
    // the X server.
    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road{server.display(), kPenPeer, [this] { return keyOf(receiverIdentity); }};
    std::unique_ptr<LoopbackReceiverPeer> peer;
    std::shared_ptr<DeviceSession> session;
};

TEST_F(PenAndGestures, APencilStrokeDrawsWithTheFirstButton) {
    // A client of the test's own, hearing the first button over the whole screen.
    xcb_connection_t* client = xcb_connect(server.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
    const xcb_window_t window = xcb_generate_id(client);
    // Button-1 motion is reported only while that button is held, so each "drag" entry also shows
    // that the press came first.
    const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_1_MOTION;
    xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, 0, 0, 640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(client, window);
    // Waiting for this reply is a round trip: the X server has handled the create and map requests
    // by the time it answers. Without it the stroke could arrive before the window is there to
    // hear it.
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    // Positions are fractions of the 640x480 screen: 0.25 gives 160,120, 0.375 gives 240,180 and
    // 0.5 gives 320,240.
    peer->sendControl({{"type", "pencil"}, {"phase", "down"}, {"x", 0.25}, {"y", 0.25}, {"pressure", 0.5}});
    peer->sendControl({{"type", "pencil"}, {"phase", "move"}, {"x", 0.375}, {"y", 0.375}, {"pressure", 0.5}});
    peer->sendControl({{"type", "pencil"}, {"phase", "up"}, {"x", 0.5}, {"y", 0.5}});
    std::vector<std::string> heard;
    road.pump([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                // XCB gives press and release events the same layout, so one cast serves both.
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(event);
                heard.push_back(std::string(type == XCB_BUTTON_PRESS ? "press " : "release ") + std::to_string(b->detail) +
                                " at " + std::to_string(b->root_x) + "," + std::to_string(b->root_y));
            } else if (type == XCB_MOTION_NOTIFY) {
                auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                heard.push_back("drag at " + std::to_string(m->root_x) + "," + std::to_string(m->root_y));
            }
            free(event);
        }
        return !heard.empty() && heard.back().starts_with("release");
    });
    // Three messages give four events, because the lift at a new position first drags there and
    // then releases.
    EXPECT_EQ(heard, (std::vector<std::string>{"press 1 at 160,120", "drag at 240,180", "drag at 320,240",
                                               "release 1 at 320,240"}));
    xcb_disconnect(client);
}

TEST_F(PenAndGestures, NextSpaceAsksTheWindowManagerForTheNextDesktop) {
    EwmhDesktops desktops(server.display(), 4, 1);
    ASSERT_TRUE(desktops.owning());
    // Sent ahead of "nextSpace", so a desktop request caused by "launchpad" would come first in
    // the list and fail the comparison below.
    peer->sendControl({{"type", "gesture"}, {"name", "launchpad"}});
    peer->sendControl({{"type", "gesture"}, {"name", "nextSpace"}});
    std::vector<std::string> taken;
    road.pump([&] {
        for (auto& request : desktops.serve(10ms, 1)) taken.push_back(request);
        return !taken.empty();
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"current 2"}));
    EXPECT_EQ(desktops.current(), 2u);
}

}  // namespace
}  // namespace velkora::testing
