// The receiver's settings pages over a real session: the sender's protocol version, as its welcome
// announces it, unlocks the controls, and a choice on a page reaches the sender as its request.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"
#include "settings/receiver/ReceiverDisplaysPage.h"
#include "settings/receiver/RunningReceiverPages.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// Returns the first match in page order as a pointer into `page`, so the page must outlive the
// result. Callers keep the page in a variable for that reason.
const SettingsRow* rowTitled(const SettingsPage& page, const std::string& title) {
    for (const auto& section : page.sections)
        for (const auto& row : section.rows)
            if (row.title == title) return &row;
    // Null means that no section has such a row, which the tests also use to check that a row is
    // absent or present.
    return nullptr;
}
bool hasSection(const SettingsPage& page, const std::string& header) {
    for (const auto& section : page.sections)
        if (section.header == header) return true;
    return false;
}

// The page's requests, handed to the live receiver as the running program hands them.
struct LiveDisplaysHost final : ReceiverDisplaysHost {
    // Keeps a reference only. The tests declare the host after the ConnectedAt that owns the
    // receiver, so the host is destroyed first.
    explicit LiveDisplaysHost(StreamReceiver& receiver) : receiver(receiver) {}
    void sendVideoRequest(bool on) override { receiver.requests().sendVideoRequest(on, false, false); }
    void requestDisplayMode(ReceiverDisplayMode mode) override { receiver.requests().requestDisplayMode(mode); }
    void dismissModeRefusal() override { receiver.dismissModeRefusal(); }
    void requestMirrorDisplay(const std::optional<std::string>& uuid) override { receiver.requests().requestMirrorDisplay(uuid); }
    void requestExtendShape(const ExtendDisplayShapePreference& shape) override { receiver.requests().requestExtendShape(shape); }
    // Nothing in these tests depends on a window, so this request and the next are dropped.
    void showVideoWindow() override {}
    void openInFullScreenChanged(bool) override {}
    StreamReceiver& receiver;
};

// A sender too old to invite starts its session unasked, as the owner's automatic allow lets it here; a
// newer one is admitted as the owner allows it.
struct ConnectedAt {
    // The hook runs inside the RoleOnLoopback constructor, before the session starts, so the
    // receiver is built with the policy already in place.
    RoleOnLoopback r{[](StreamReceiverServices& services) {
        services.sessionPolicies.automaticallyAllowed = [] { return true; };
    }};
    MemoryDefaults defaults;
    // The order matters: connect, welcome with the version, invitation if the version has one,
    // then the confirmed mode. When the constructor returns, the receiver has handled them all and
    // a page can be built.
    explicit ConnectedAt(int version, const char* mode) {
        r.connect();
        r.send(nlohmann::json{{"type", "welcome"}, {"pv", version}});
        // Below this version the test sends no invitation and relies on the automatic allow alone.
        // From it on, the session has to be invited and accepted.
        if (version >= ReceiverSessionInvitations::kLegacyProtocolVersion) {
            r.send(nlohmann::json{{"type", "sessionInvite"}, {"id", "pages"}, {"initiator", "sender"}, {"intent", "manual"},
                                  {"mode", mode}});
            // If no answer arrives, the empty JSON stands in and its "result" is null, so the
            // check fails instead of reading an empty optional.
            EXPECT_EQ(r.readUntil("sessionInviteResponse").value_or(nlohmann::json())["result"], "accepted");
        }
        r.send(nlohmann::json{{"type", "displayModeState"}, {"mode", mode}});
        // The ping is sent last, so once its 7 shows up as the capture rate the display mode
        // before it has been handled. A later settle on the same connection needs another number,
        // or it would be satisfied at once by the old one; hence 8 and 9 below.
        r.sendAndSettle(7);
    }
    // The facts are read at the time of the call, so a page is a snapshot. After the sender
    // reports something new, call this again.
    SettingsPage displays(ReceiverDisplaysHost& host) {
        return receiverDisplaysPage(receiverDisplaysFacts(r.receiver(), false), defaults, host);
    }
};

TEST(ReceiverPagesOnLoopback, TheSendersAnnouncedVersionUnlocksDisplayModeAndTheMirrorSection) {
    // The versions sit on both sides of each step: 6 and 7 for the display mode, 12 and 13 for the
    // mirror section.
    const struct {
        int version;
        bool modeEnabled;
        bool mirrorSection;
    } cases[] = {{6, false, false}, {7, true, false}, {12, true, false}, {13, true, true}};
    for (const auto& c : cases) {
        // A fresh session for each version, so nothing learned from one welcome carries over to
        // the next case.
        ConnectedAt at(c.version, "mirror");
        LiveDisplaysHost host(at.r.receiver());
        const SettingsPage page = at.displays(host);
        ASSERT_NE(rowTitled(page, "Display Mode"), nullptr) << c.version;
        EXPECT_EQ(rowTitled(page, "Display Mode")->kind, SettingsRow::Kind::choice) << c.version << ": a confirmed mode";
        // Read again just for the failure message, to show which fact kept the row disabled.
        const auto facts = receiverDisplaysFacts(at.r.receiver(), false);
        EXPECT_EQ(rowTitled(page, "Display Mode")->enabled, c.modeEnabled)
            << c.version << " connected " << facts.connected << " version " << facts.senderProtocolVersion << " pending "
            << facts.pendingDisplayMode.has_value();
        EXPECT_EQ(hasSection(page, "Mirror"), c.mirrorSection) << c.version;
    }
}

TEST(ReceiverPagesOnLoopback, ManualAsksTheSenderForItsFirstDisplayAndAnUnknownSelectionIsFlagged) {
    // Version 23 is above the 13 that the mirror section needs, as the test before this one shows.
    ConnectedAt at(23, "mirror");
    LiveDisplaysHost host(at.r.receiver());
    // No "selectedUUID" here: the sender lists its displays without naming a chosen one.
    at.r.send(nlohmann::json{{"type", "mirrorDisplayState"},
                             {"displays", nlohmann::json::array({{{"uuid", "D-1"}, {"name", "Left"}, {"isMain", true}},
                                                                 {{"uuid", "D-2"}, {"name", "Right"}}})}});
    at.r.sendAndSettle(8);
    SettingsPage page = at.displays(host);
    ASSERT_NE(rowTitled(page, "Mirror Display"), nullptr);
    ASSERT_TRUE(rowTitled(page, "Mirror Display")->enabled);
    // Index 1 is the first display listed: D-1 is requested, not D-2, which counting the displays
    // from 0 would give.
    rowTitled(page, "Mirror Display")->chose(1);
    const auto request = at.r.readUntil("mirrorDisplayRequest");
    ASSERT_TRUE(request);
    // The whole object is compared, so an extra field in the request fails the test as well as a
    // wrong UUID.
    EXPECT_EQ(*request, (nlohmann::json{{"type", "mirrorDisplayRequest"}, {"selectedUUID", "D-1"}}));

    // D-9 is not in the list sent with it, which is what makes the selection unknown. The one
    // display that remains must still be offered.
    at.r.send(nlohmann::json{{"type", "mirrorDisplayState"},
                             {"selectedUUID", "D-9"},
                             {"displays", nlohmann::json::array({{{"uuid", "D-1"}, {"name", "Left"}, {"isMain", true}}})}});
    at.r.sendAndSettle(9);
    // The page built earlier still shows the first state, so it is built anew from the current
    // facts.
    page = at.displays(host);
    EXPECT_NE(rowTitled(page, "Selected display unavailable"), nullptr);
    // The row's title joins the display's name with a mark for "isMain".
    EXPECT_NE(rowTitled(page, "Left (Main)"), nullptr);
}

TEST(ReceiverPagesOnLoopback, TheCapAndAudioFollowTheSendersVersion) {
    // Audio starts at version 12 and the frame rate cap at 15. The cases take the last version
    // without each and the first with it, so an off-by-one in either limit shows.
    const struct {
        int version;
        bool capSection;
        bool audioEnabled;
    } cases[] = {{11, false, false}, {12, false, true}, {14, false, true}, {15, true, true}};
    for (const auto& c : cases) {
        ConnectedAt at(c.version, "extend");
        MemoryDefaults defaults;
        ReceiverAdaptiveState adaptive;
        // This test reads the page and makes no choice on it, so the requests can do nothing.
        struct : ReceiverStreamingHost {
            void requestStreamingProfile(const std::string&, const std::string&) override {}
            void sendStreamingPriority(const std::string&) override {}
            void requestMaxFPS(bool, int64_t) override {}
            void resyncAudio() override {}
            void setAudioPreferred(bool) override {}
            void setAVSyncOffset(int64_t) override {}
        } host;
        const SettingsPage page =
            receiverStreamingPage(receiverStreamingFacts(at.r.receiver(), std::nullopt, 0), defaults, adaptive, host);
        EXPECT_EQ(hasSection(page, "Maximum FPS"), c.capSection) << c.version;
        EXPECT_EQ(rowTitled(page, "Audio")->enabled, c.audioEnabled) << c.version;
        // Compares presence with the expected state in both directions: the explanation must
        // appear when audio is disabled and must be gone when it is enabled.
        EXPECT_EQ(rowTitled(page, "The other computer's version of Velkora doesn't support audio.") != nullptr, !c.audioEnabled)
            << c.version;
    }
}

}  // namespace
}  // namespace velkora::testing
