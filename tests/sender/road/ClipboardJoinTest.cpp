// A paired device asks to share the clipboard through the program's own sender road: its "clip" join
// travels the session's dispatcher and the controller to the clipboard hub, which asks the owner (no
// policy is stored) and tells the device "asking" on the connection it asked on.
#include <gtest/gtest.h>

#include <chrono>

#include "LoopbackReceiverPeer.h"
#include "clipboard/ClipboardHub.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kClipPeer[] = "receiver-clip";

class RoadPasteboard final : public ClipboardPasteboard {
public:
    int64_t changeCount() const override { return 0; }
};

class RoadConsentPanel final : public ClipboardConsentPresenter::Host {
public:
    void showConsentPanel(const std::string& name, const std::string&, bool alwaysAllowed,
                          ClipboardConsentPresenter::Decide answer) override {
        shown.push_back(name);
        this->answer = std::move(answer);
    }
    void closeConsentPanel() override { answer = nullptr; }
    std::vector<std::string> shown;
    ClipboardConsentPresenter::Decide answer;
};

class DeviceClipboard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(server.display().empty()); }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                {"id", kClipPeer}, {"pv", 23},         {"device", "Test tablet"}};
    }
    std::vector<nlohmann::json> clipStates(const LoopbackReceiverPeer& peer) const {
        std::vector<nlohmann::json> out;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "clip" && message.value("op", "") == "state") out.push_back(message);
        return out;
    }

    TempHome home;
    // These outlive the road: the sessions' last reports reach the hub while the road shuts down.
    RoadPasteboard pasteboard;
    RoadConsentPanel panel;
    std::unique_ptr<ClipboardConsentPresenter> consent;
    std::unique_ptr<ClipboardHub> hub;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road{server.display(), kClipPeer, [this] { return keyOf(receiverIdentity); }};
};

TEST_F(DeviceClipboard, AJoinWithoutAPolicyAsksTheOwnerAndTheDeviceWaits) {
    road.defaults.setBool("clipboard.enabled", true);
    consent = std::make_unique<ClipboardConsentPresenter>(panel, road.main);
    hub = std::make_unique<ClipboardHub>(
        ClipboardHub::Services{&road.defaults, &pasteboard, "this-computer", home / "clip-staging", consent.get(), {}});
    road.moreServices = [this](SenderController::Services& services) { services.clipboard = hub.get(); };
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    peer.sendControl({{"type", "clip"}, {"op", "join"}, {"on", true}, {"seen", nlohmann::json::object()}});
    ASSERT_TRUE(road.pump([&] { return !clipStates(peer).empty(); }, 10s));
    EXPECT_EQ(clipStates(peer)[0].dump(), R"({"op":"state","state":"asking","type":"clip"})");
    EXPECT_EQ(panel.shown, std::vector<std::string>{session->name});
    EXPECT_EQ(hub->connectedNames().count(session->id), 1u);

    // The owner allows this session: the device is told it may share, for this session only.
    ASSERT_TRUE(panel.answer);
    panel.answer(ClipboardConsentDecision::session);
    ASSERT_TRUE(road.pump([&] { return clipStates(peer).size() >= 2; }, 10s));
    const auto ready = clipStates(peer)[1];
    EXPECT_EQ(ready["state"], "ready");
    EXPECT_EQ(ready["duration"], "session");
}

}  // namespace
}  // namespace velkora::testing
