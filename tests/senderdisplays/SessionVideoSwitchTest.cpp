// The video switch on a session: older devices keep their video, video off reaches the device and the
// owner, and leaving Extend for video off lets the display go before video ends.
#include <gtest/gtest.h>

#include "displays/VirtualDisplay.h"
#include "sender/SessionVideoSwitch.h"
#include "sendermedia/MediaFixture.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/TabletDisplayParameters.h"

namespace velkora::testing {
namespace {

struct SessionVideoSwitchTest : MediaFixture {
    std::vector<std::string> videoStates() const {
        std::vector<std::string> states;
        for (const auto& p : sentOn(TransportChannel::video))
            if (p.find("\"videoState\"") != std::string::npos) states.push_back(p);
        return states;
    }
    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
};

TEST_F(SessionVideoSwitchTest, AnOlderDeviceKeepsItsVideo) {
    auto sender = makeStreamingSender({}, 8);
    SessionVideoSwitch::request(sender, false, {});
    queue->drain();
    EXPECT_TRUE(sender->videoEnabled());
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(SessionVideoSwitchTest, VideoOffReachesTheDeviceAndTheOwner) {
    auto sender = makeStreamingSender();
    std::vector<std::string> statuses;
    sender->statusSink().onStatus = [&](const std::string& text) { statuses.push_back(text); };
    SessionVideoSwitch::request(sender, false, {});
    queue->drain();
    mainActor.drain();
    EXPECT_FALSE(sender->videoEnabled());
    ASSERT_EQ(videoStates().size(), 1u);
    EXPECT_NE(videoStates()[0].find("\"enabled\":false"), std::string::npos) << videoStates()[0];
    EXPECT_EQ(statuses, std::vector<std::string>{"Video off — controls remain connected"});
    // Again: only the state is repeated.
    SessionVideoSwitch::request(sender, false, {});
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(videoStates().size(), 2u);
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(SessionVideoSwitchTest, LeavingExtendLetsTheDisplayGoBeforeVideoEnds) {
    displays.add(1, {0, 0, 1920, 1080}, true);
    auto sender = makeStreamingSender();
    auto display = VirtualDisplay::create(tabletDisplayParameters(1366, 768, 1366), sender.get(),
                                          {&monitors, &displays, &registry, nullptr, {}});
    ASSERT_TRUE(display);
    onQueue(*sender, [&](SenderSession& s) { s.setVirtualDisplay(display); });
    display.reset();

    bool displayGoneWhenChoosing = false;
    SessionVideoSwitch::Hooks hooks;
    hooks.chooseMirrorDisplay = [&](SenderSession& s, std::function<void(Status)> done) {
        displayGoneWhenChoosing = !s.currentVirtualDisplay() && registry.allDisplayIDs().empty() && s.videoEnabled();
        done(Unexpected<Error>{Error{"No display available to mirror — connect a display, or use Extend instead.", 1}});
    };
    int completions = 0;
    SessionVideoSwitch::switchToMirrorForVideoOff(sender, hooks, [&] { ++completions; });
    queue->drain();
    mainActor.drain();
    EXPECT_TRUE(displayGoneWhenChoosing);
    EXPECT_EQ(sender->mode(), CaptureMode::mirror);
    EXPECT_FALSE(sender->videoEnabled());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(videoStates().size(), 1u);
}

}  // namespace
}  // namespace velkora::testing
