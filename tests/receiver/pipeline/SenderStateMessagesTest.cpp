// Reading the sender's state messages that only the receiver takes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "receiver/control/SenderStateMessages.h"

namespace velkora::testing {
namespace {

// parse throws on malformed text, so a typing error in a test message cannot pass for a message
// the reader refused.
nlohmann::json parsed(const char* text) { return nlohmann::json::parse(text); }

// The profile decides whether there is a report at all. Mode and frame rate are judged one by one,
// and an unknown value just leaves its own field empty.
TEST(SenderStateMessages, StreamingProfileNeedsAKnownProfileAndIgnoresUnknownModeAndRate) {
    auto full = parseStreamingProfileState(
        parsed(R"({"type":"streamingProfileState","profile":"custom","mode":"custom","customFrameRate":"fps90"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (StreamingProfileReport{"custom", "custom", "fps90"}));
    // Neither turbo nor fps45 is known, so both fields are empty while the efficiency profile
    // still counts.
    auto loose = parseStreamingProfileState(
        parsed(R"({"type":"streamingProfileState","profile":"efficiency","mode":"turbo","customFrameRate":"fps45"})"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, (StreamingProfileReport{"efficiency", std::nullopt, std::nullopt}));
    // In turn: no profile, an unknown one, one that is not a string, and a message of another
    // type.
    for (const char* bad : {R"({"type":"streamingProfileState"})", R"({"type":"streamingProfileState","profile":"fast"})",
                            R"({"type":"streamingProfileState","profile":3})", R"({"type":"other","profile":"custom"})"})
        EXPECT_FALSE(parseStreamingProfileState(parsed(bad))) << bad;
}

TEST(SenderStateMessages, StreamingFooterFollowsTheReportedMode) {
    EXPECT_EQ(receiverStreamingFooterText("custom"),
              "These settings belong to the other computer and apply to every device connected to it.");
    EXPECT_EQ(receiverStreamingFooterText("automatic"),
              "Streaming Mode is Automatic on the other computer. To choose a profile or priority here, switch it to "
              "Custom in Velkora on the other computer.");
    EXPECT_FALSE(receiverStreamingFooterText(std::nullopt));
    // An unknown mode gives no text, just as a missing one does, rather than falling back to one
    // of the two known texts.
    EXPECT_FALSE(receiverStreamingFooterText("turbo"));
}

TEST(SenderStateMessages, LockNoticeReadsStateOfferAndViewAsTheSenderMeansThem) {
    using Kind = LockScreenOffer::Kind;
    // An offer of {} is the default one, and a view of {} means that none was read.
    struct Case {
        const char* message;
        ScreenPrivacy state;
        LockScreenOffer offer;
        std::optional<int64_t> view;
    };
    const std::vector<Case> cases = {
        {R"({"type":"macLockState","state":"unlocked","remoteUnlock":false})", ScreenPrivacy::unlocked, {}, {}},
        {R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"active","lockScreenView":7})",
         ScreenPrivacy::locked, {Kind::active, {}}, 7},
        // A view is read only for an active offer, and only above 0.
        {R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"available","lockScreenView":7})",
         ScreenPrivacy::locked, {Kind::available, {}}, {}},
        {R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"active","lockScreenView":0})",
         ScreenPrivacy::locked, {Kind::active, {}}, {}},
        // Without remote unlock only an unavailable offer with its reason stays.
        {R"({"type":"macLockState","state":"locked","lockScreen":"active","lockScreenView":7})", ScreenPrivacy::locked,
         {}, {}},
        {R"({"type":"macLockState","state":"switchedOut","lockScreen":"otherUser"})", ScreenPrivacy::switchedOut,
         {Kind::unavailable, "otherUser"}, {}},
        {R"({"type":"macLockState","state":"dozing","remoteUnlock":true,"lockScreen":"needsControl"})",
         ScreenPrivacy::unknown, {Kind::needsControl, {}}, {}},
    };
    // Every message in the table must give a notice. Even the unknown word dozing is kept, as
    // ScreenPrivacy::unknown, so a new state name does not lose the rest of the message.
    for (const auto& c : cases) {
        auto notice = decodeSenderLockNotice(parsed(c.message));
        ASSERT_TRUE(notice) << c.message;
        EXPECT_EQ(notice->state, c.state) << c.message;
        EXPECT_EQ(notice->lockScreen, c.offer) << c.message;
        EXPECT_EQ(notice->lockScreenView, c.view) << c.message;
    }
    // Unlike an unknown word, a state that is missing, empty or not a string refuses the whole
    // message, as does another message type.
    for (const char* bad : {R"({"type":"macLockState"})", R"({"type":"macLockState","state":""})",
                            R"({"type":"macLockState","state":true})", R"({"type":"lock","state":"locked"})"})
        EXPECT_FALSE(decodeSenderLockNotice(parsed(bad))) << bad;
}

// These small messages have no useful partial form: a key that is missing or of the wrong kind
// refuses the message. The exception is the probe's target, which may stay open.
TEST(SenderStateMessages, RefusalSleepAndProbeAnswersNeedTheirKeysOfTheRightKind) {
    auto refusal = parseLockScreenInputRefused(
        parsed(R"({"type":"lockScreenInputRefused","count":3,"clicks":1,"reason":"needsControl"})"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (LockScreenInputRefusal{3, 1, "needsControl"}));
    // In turn: the reason is missing, the count is negative, and the count is not a whole number.
    for (const char* bad : {R"({"type":"lockScreenInputRefused","count":3,"clicks":1})",
                            R"({"type":"lockScreenInputRefused","count":-1,"clicks":1,"reason":"x"})",
                            R"({"type":"lockScreenInputRefused","count":1.5,"clicks":1,"reason":"x"})"})
        EXPECT_FALSE(parseLockScreenInputRefused(parsed(bad))) << bad;

    EXPECT_EQ(parseSenderDisplaySleep(parsed(R"({"type":"macDisplaySleep","asleep":true})")), true);
    // The number 1 is not taken for true.
    EXPECT_FALSE(parseSenderDisplaySleep(parsed(R"({"type":"macDisplaySleep","asleep":1})")));

    struct Probe {
        const char* message;
        // There are two levels of absence. No result means that the message was refused; a result
        // whose target is empty means that the probe was answered but nothing was found to act on.
        std::optional<SmartTouchProbeResult> result;
    };
    // With both flags set, as for id 4, scrolling wins over dragging the window. The string yes is
    // not a boolean, so id 6 comes back without a target. Without an id the answer cannot be
    // matched to a probe and is refused.
    const std::vector<Probe> probes = {
        {R"({"type":"smartTouchProbeResult","id":4,"scrollable":true,"windowDrag":true})", {{4, SmartTouchTarget::scroll}}},
        {R"({"type":"smartTouchProbeResult","id":5,"windowDrag":true})", {{5, SmartTouchTarget::windowDrag}}},
        {R"({"type":"smartTouchProbeResult","id":6,"scrollable":"yes"})", {{6, std::nullopt}}},
        {R"({"type":"smartTouchProbeResult","scrollable":true})", std::nullopt},
    };
    for (const auto& probe : probes) EXPECT_EQ(parseSmartTouchProbeResult(parsed(probe.message)), probe.result) << probe.message;
}

// A report has two independent parts, the sequence number and the rectangle, and either may be
// empty. A visible caret needs a numeric x and y, or the whole message is refused.
TEST(SenderStateMessages, TextCaretSequenceVisibilityAndSize) {
    struct Case {
        const char* message;
        std::optional<TextCaretReport> report;
    };
    // The width of 3 is cut to 1, and a missing width and height become 0. The sequence -1 is
    // dropped but its rectangle stays. Visibility must be the number 1: both 0 and true give a
    // report without a rectangle.
    const std::vector<Case> cases = {
        {R"({"type":"textCaret","s":4,"v":1,"x":0.25,"y":0.5,"w":3,"h":0.02})",
         TextCaretReport{4, TextCaretRect{0.25, 0.5, 1, 0.02}}},
        {R"({"type":"textCaret","s":-1,"v":1,"x":0.1,"y":0.2})", TextCaretReport{std::nullopt, TextCaretRect{0.1, 0.2, 0, 0}}},
        {R"({"type":"textCaret","s":2,"v":0})", TextCaretReport{2, std::nullopt}},
        {R"({"type":"textCaret","s":2,"v":true,"x":0.1,"y":0.2})", TextCaretReport{2, std::nullopt}},
        {R"({"type":"textCaret","s":3,"v":1,"x":0.1})", std::nullopt},
        {R"({"type":"textCaret","s":3,"v":1,"x":"0.1","y":0.2})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeTextCaret(parsed(c.message)), c.report) << c.message;
}

}  // namespace
}  // namespace velkora::testing
