// What a session's device asks of this computer's settings, and a refused invitation: applied, refused
// with the reason logged and the settings in force told again, or the session failed readably.
#include "ControllerFixture.h"

#include "pairing/protocol/LogCapture.h"

namespace velkora::testing {
namespace {

bool logged(const std::string& log, std::string_view line) { return log.find(line) != std::string::npos; }

class DeviceRequests : public ControllerFixture {
protected:
    // Plays a request arriving from P's device. The handlers are looked up on each call, so
    // "remote:P" must have been connected first.
    void ask(OwnerRequest::Kind kind, const std::string& value, std::optional<std::string> extra = std::nullopt) {
        OwnerRequest request{kind, value, std::move(extra)};
        reports_.at("remote:P").handlers.sink.onOwnerRequest(request);
    }
};

// The cases run against one controller and build on each other, so their order matters. The
// refused priority and profile must leave "auto" and "performance" in force, or the two later
// "unchanged" cases would be real changes.
TEST_F(DeviceRequests, StreamingRequestsApplyOnlyInCustomModeAndWhenTheyChangeSomething) {
    build();
    connectPeer("P");
    using K = OwnerRequest::Kind;
    struct Case {
        const char* name;
        StreamingMode mode;
        K kind;
        std::string value;
        // Passed as the request's extra value. Only the custom profile case carries one.
        std::optional<std::string> rate;
        std::string line;
        bool restarted;
    } cases[] = {
        {"automatic mode refuses a priority", StreamingMode::automatic, K::streamingPriority, "preferFPS", std::nullopt,
         "streamingSettings: priority request not applied outcome=rejectedAutomatic mode=automatic", false},
        {"automatic mode refuses a profile", StreamingMode::automatic, K::streamingProfile, "efficiency", std::nullopt,
         "streamingSettings: profile request not applied outcome=rejectedAutomatic mode=automatic", false},
        {"the priority in force", StreamingMode::custom, K::streamingPriority, "auto", std::nullopt,
         "streamingSettings: priority request not applied outcome=unchanged mode=custom", false},
        {"custom without a rate keeps the rate in force", StreamingMode::custom, K::streamingProfile, "performance",
         std::nullopt, "streamingSettings: profile request not applied outcome=unchanged mode=custom", false},
        {"another priority", StreamingMode::custom, K::streamingPriority, "preferLatency", std::nullopt,
         "streamingSettings: priority request applied priority=preferLatency", true},
        {"a custom profile with its rate", StreamingMode::custom, K::streamingProfile, "custom", "fps60",
         "streamingSettings: profile request applied profile=custom customFrameRate=fps60", true},
    };
    for (const Case& c : cases) {
        // Done before the senders are counted and the calls cleared, so that whatever the mode
        // change itself causes is not taken for an effect of the request.
        controller->setStreamingMode(c.mode);
        const size_t senders = sendersMadeFor("remote:P");
        // Clears the recorded list itself, which lets the check below compare the complete list of
        // calls.
        callsOf("remote:P").clear();
        const std::string log = loggedDuring([&] { ask(c.kind, c.value, c.rate); });
        EXPECT_TRUE(logged(log, c.line)) << c.name << "\n" << log;
        // A restart shows as a further sender made for the same session key.
        EXPECT_EQ(sendersMadeFor("remote:P") > senders, c.restarted) << c.name;
        // A request that changes nothing is still answered: the device gets the settings in force
        // again, exactly once, so that it doesn't keep showing its own choice.
        if (!c.restarted) EXPECT_EQ(callsOf("remote:P"), (std::vector<std::string>{"resendStreaming"})) << c.name;
    }
    // The last two cases were the only ones applied, so their values must be in force together;
    // the profile request must not have undone the priority.
    EXPECT_EQ(controller->settings().streamingPriority, StreamingPriority::preferLatency);
    EXPECT_EQ(controller->settings().streamingProfile, StreamingProfile::custom);
    EXPECT_EQ(controller->settings().customFrameRate, CustomFrameRateSelection::fps60);
    // Read as the raw stored string, so the applied priority is shown to be saved and not just
    // held by the controller.
    EXPECT_EQ(defaults.value("streamingPriority"), "preferLatency");
}

TEST_F(DeviceRequests, ADisplayModeRequestBecomesTheDevicesMode) {
    build();
    auto session = connectPeer("P");
    // Extend must be a real change for this test, so the starting mode is pinned down first.
    ASSERT_EQ(session->displayAssignment.mode, CaptureMode::mirror);
    ask(OwnerRequest::Kind::displayMode, "extend");
    // Runs the work queued for the main thread. The rebuilt sender is counted only after this.
    main.drain();
    // One sender from connecting and one from the rebuild.
    ASSERT_EQ(sendersMadeFor("remote:P"), 2u) << "rebuilt in Extend";
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::nullopt) << "stored once the capture runs in it";
    // This report is what makes the mode permanent. Until it arrives nothing is stored for P, so a
    // capture that never starts in Extend leaves no mode behind.
    reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::optional<CaptureMode>(CaptureMode::extend));
}

// Each result uses a peer of its own, so the stopped session and the suppressed reconnect of one
// case can't influence the next.
TEST_F(DeviceRequests, ARefusedInvitationFailsItsSessionReadably) {
    struct Case {
        std::string peer;
        SessionInvitationResult result;
        // Starts with a space because it is appended directly to the session's name to form the
        // status.
        std::string reason;
    } cases[] = {
        {"P", SessionInvitationResult::blocked, " isn't accepting connections from this computer."},
        {"Q", SessionInvitationResult::cancelled, " cancelled the request."},
        {"R", SessionInvitationResult::declined, " declined the connection."},
    };
    build();
    for (const Case& c : cases) {
        auto session = connectPeer(c.peer, false);
        // With an empty name the status check below would pass on a sentence that names no device.
        ASSERT_FALSE(session->name.empty());
        const std::string log = loggedDuring([&] {
            // Comes in through the same sink a live session reports to, so the controller's own
            // handling of the refusal is what runs.
            reports_.at("remote:" + c.peer).handlers.sink.onInvitationProgress({SessionInvitationProgress::Kind::refused, c.result});
        });
        EXPECT_TRUE(logged(log, "sessionInvite: session remote:" + c.peer + " refused result=" + std::string(rawValue(c.result))))
            << log;
        EXPECT_TRUE(session->failed);
        EXPECT_EQ(session->status, session->name + c.reason);
        // The sender must be stopped too; marking the session as failed is not enough.
        EXPECT_EQ(callsOf("remote:" + c.peer).back(), "stop");
        // Suppression is keyed by the device's install ID and not by the session key "remote:P",
        // so it also holds for other ways of reaching the same device.
        EXPECT_TRUE(controller->autoReconnectSuppressed("install:" + c.peer)) << "no automatic connect until a person connects";
    }
}

}  // namespace
}  // namespace velkora::testing
