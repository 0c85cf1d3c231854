// The list of displays a Mirror session offers the device once it is admitted: only displays with a UUID,
// sizes in whole units, the chosen one named when there is one, and nothing at all outside Mirror.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sender/control/DeviceSessionHarness.h"

namespace velkora::testing {
namespace {

using MirrorDisplayState = HelloAdmission;

// The device names its choice by UUID, so a display without one could not be selected and is left
// out, even though its other values are complete.
TEST_F(MirrorDisplayState, AnAdmittedMirrorSessionListsTheDisplaysThatHaveAUUID) {
    // The fractional logical sizes show how whole units are made: 1512.9 is sent as 1512 and 982.5
    // as 982, cut off rather than rounded.
    MirrorDisplayCandidate main{69, "6A1F0C2B-0000-4000-8000-00000000AB01", "DP-1", 1512.9, 982.5, 3024, 1964, true, false};
    MirrorDisplayCandidate unnamed{70, std::nullopt, "HDMI-1", 1920, 1080, 1920, 1080, false, false};
    mirrorCandidates = std::vector<MirrorDisplayCandidate>{main, unnamed};
    struct Case {
        const char* what;
        CaptureMode mode;
        std::optional<std::string> chosen;
        nlohmann::json expected;  // null: nothing sent
    };
    const auto listed = nlohmann::json::parse(R"([{"uuid":"6A1F0C2B-0000-4000-8000-00000000AB01","name":"DP-1","isMain":true,
        "displayID":69,"logicalWidth":1512,"logicalHeight":982,"pixelWidth":3024,"pixelHeight":1964,"likelyVirtual":false}])");
    // With nothing chosen, the selectedUUID key is missing altogether rather than null, and the
    // comparison with the whole message would catch the difference.
    const std::vector<Case> cases = {
        {"nothing chosen", CaptureMode::mirror, std::nullopt, {{"type", "mirrorDisplayState"}, {"displays", listed}}},
        {"a display chosen", CaptureMode::mirror, "6A1F0C2B-0000-4000-8000-00000000AB01",
         {{"type", "mirrorDisplayState"}, {"displays", listed}, {"selectedUUID", "6A1F0C2B-0000-4000-8000-00000000AB01"}}},
        {"Extend", CaptureMode::extend, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The link is shared by all cases, so messages from the previous one are cleared;
        // otherwise the Extend case would find an older list.
        link->sent.clear();
        SenderSettings settings;
        settings.mirrorDisplayUUID = c.chosen;
        auto sender = makeDeviceSession(std::move(settings), c.mode);
        hello(*sender, R"(,"id":"device-1","pv":20)");  // admitted by itself
        ASSERT_NE(std::find(logs.begin(), logs.end(), "sessionInvite: admitted generation=1 first=true"), logs.end());
        queue->drain();
        // sent gives null when no message of that type went out, which is what the Extend case
        // expects.
        EXPECT_EQ(sent("mirrorDisplayState"), c.expected);
    }
}

// A change of screens must send a fresh list and not repeat the one from admission, so a second
// display is added in between.
TEST_F(MirrorDisplayState, AChangedScreenSetUpIsListedAgainInMirrorOnly) {
    mirrorCandidates = std::vector<MirrorDisplayCandidate>{{69, "A", "DP-1", 1920, 1080, 1920, 1080, true, false}};
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":20)");
    // Admission has already sent a list. Clearing it ensures that the message found below comes
    // from the screen change.
    link->sent.clear();
    mirrorCandidates->push_back({70, "B", "HDMI-1", 1280, 720, 1280, 720, false, false});
    onQueue(*sender, [](SenderSession& s) { s.handleScreenParametersChange(); });
    EXPECT_EQ(sent("mirrorDisplayState")["displays"].size(), 2u);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "displayDebug: topologyChanged reason=didChangeScreenParameters generation=1"),
              logs.end());

    link->sent.clear();
    onQueue(*sender, [](SenderSession& s) {
        // The mode is switched before the change is reported, in the same turn on the queue, so
        // the session already counts as Extend when it handles the change.
        s.setMode(CaptureMode::extend);
        s.handleScreenParametersChange();
    });
    EXPECT_TRUE(sent("mirrorDisplayState").is_null());
}

// Two separate conditions hold the list back: a session still waiting for approval, and a device
// whose protocol is too old. Protocol 20 gets the list, protocol 12 does not.
TEST_F(MirrorDisplayState, NothingIsListedBeforeAdmissionOrForAnOldDevice) {
    mirrorCandidates = std::vector<MirrorDisplayCandidate>{{69, "A", "DP-1", 1, 1, 1, 1, true, false}};
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto waiting = makeDeviceSession(std::move(settings));
    hello(*waiting, R"(,"id":"device-1","pv":20)");
    EXPECT_TRUE(sent("mirrorDisplayState").is_null()) << "not admitted yet";
    // The device sends no second hello; the approval alone completes the admission and triggers
    // the list.
    waiting->resolveSenderApproval(true);
    queue->drain();
    EXPECT_FALSE(sent("mirrorDisplayState").is_null()) << "sent on admission";

    // Removes the list sent to the first session, which would otherwise be taken for one sent to
    // the old device.
    link->sent.clear();
    auto old = makeDeviceSession();
    hello(*old, R"(,"id":"device-1","pv":12)");
    queue->drain();
    EXPECT_TRUE(sent("mirrorDisplayState").is_null()) << "protocol 12 does not read it";
}

}  // namespace
}  // namespace velkora::testing
