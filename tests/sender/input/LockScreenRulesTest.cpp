/*
 * Checks the lock-screen rules that need no session: which events are taken, how characters are
 * counted, how views are numbered and how often they may be shown, what is offered to the device,
 * and how the lock notice and the input tags look as JSON. Each rule is called directly with plain
 * values, and times are passed in, so no clock or queue is involved. The session tests for input
 * gates rely on the same rules when they expect a refusal, an offer or a view number.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/lock/LockScreenAdmission.h"
#include "sender/lockscreen/HostLockNotice.h"

namespace velkora {
namespace {

using nlohmann::json;
using E = LockScreenInputEvent;

// Keys are judged by code and modifiers together: 0x04 passes with shift, but adding command
// refuses it. Text must hold 1 to 128 characters and no newline or tab, so it cannot carry the
// effect of keys that are judged separately.
TEST(LockScreenRules, SingleEventsTheLockScreenTakes) {
    struct Row {
        const char* name;
        LockScreenInputEvent event;
        bool allowed;
    };
    // Exactly the longest text taken; the row that appends one more character has to fail.
    const std::string longest(128, 'x');
    const std::vector<Row> rows = {
        {"letter with shift", {E::Key{0x04, {"shift"}}}, true},
        {"letter with command", {E::Key{0x04, {"shift", "command"}}}, false},
        {"return", {E::Key{0x28, {}}}, true},
        {"delete", {E::Key{0x2A, {}}}, true},
        {"tab", {E::Key{0x2B, {}}}, false},
        {"escape", {E::Key{0x29, {}}}, false},
        {"arrow", {E::Key{0x50, {}}}, false},
        {"keypad enter", {E::Key{0x58, {"capsLock"}}}, true},
        {"keypad equal", {E::Key{0x67, {}}}, true},
        {"num lock", {E::Key{0x53, {}}}, false},
        {"option alone", {E::Modifier{"option"}}, true},
        {"control alone", {E::Modifier{"control"}}, false},
        {"primary button", {E::Button{0}}, true},
        {"secondary button", {E::Button{1}}, false},
        {"text of 128", {E::Text{longest}}, true},
        {"text of 129", {E::Text{longest + "y"}}, false},
        {"empty text", {E::Text{""}}, false},
        {"text with a newline", {E::Text{"pass\nword"}}, false},
        {"text with a tab", {E::Text{"pass\tword"}}, false},
        {"touch", {E::Motion{0}}, true},
        {"modifier release", {E::Motion{2}}, true},
        {"scroll", {E::Motion{3}}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(lockScreenInputAllowed(row.event), row.allowed) << row.name;
}

// Counts what is seen as one character, not bytes or code points: "a\xCC\x88" has three bytes and
// two code points but counts 1. Regional indicators pair up from the left, so three of them make
// one flag and one left over, which is 2.
TEST(LockScreenRules, CharactersAreWhatAReaderCounts) {
    struct Row {
        const char* text;
        int64_t count;
    };
    const std::vector<Row> rows = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA4", 1},                                  // a-umlaut, precomposed
        {"a\xCC\x88", 1},                                 // a and a combining diaeresis
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},          // thumbs up with a skin tone
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},  // woman, joiner, laptop
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 2},  // a flag and a lone regional indicator
        {"\xFF\xFE", 2},                                  // bytes that are not UTF-8 count one each
    };
    for (const auto& row : rows) EXPECT_EQ(characterCount(row.text), row.count) << row.text;
    // 127 letters and one joined emoji make 128 characters, though they take 138 bytes. The text
    // passes, so the limit has to be applied to characters.
    EXPECT_TRUE(lockScreenInputAllowed({E::Text{std::string(127, 'x') + "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}}));
}

TEST(LockScreenRules, ViewNumbersWrapToOneThousand) {
    // The argument is the number before the first one handed out, so next() starts at
    // 2,147,483,647, the largest signed 32-bit value. The next step goes back to 1000 instead of
    // leaving that range.
    LockScreenViewNumbers numbers(2'147'483'646);
    EXPECT_EQ(numbers.next(), 2'147'483'647);
    EXPECT_EQ(numbers.next(), 1000);
    EXPECT_EQ(numbers.next(), 1001);

    const int64_t first = LockScreenViewNumbers::shared().next();
    // The shared counter's start is not fixed, so only the range of its first number is checked
    // here.
    EXPECT_GE(first, 1001);
    EXPECT_LE(first, 1'000'001);
    // Holds only while nothing else in the process takes a number between the two calls. The wrap
    // cannot interfere, as `first` is at most 1,000,001.
    EXPECT_EQ(LockScreenViewNumbers::shared().next(), first + 1);
}

TEST(LockScreenRules, ShowRateLimit) {
    using namespace std::chrono_literals;
    const Instant t0{std::chrono::seconds(1000)};
    LockScreenShowRateLimit limit;
    EXPECT_TRUE(limit.admit(t0));
    EXPECT_FALSE(limit.admit(t0 + 4900ms));
    // The refused try at 4.9 seconds must not restart the wait. If it did, this one would come
    // only 0.1 seconds later and be refused.
    EXPECT_TRUE(limit.admit(t0 + 5s));
    // A last show in the future (the clock went back) does not block.
    EXPECT_TRUE(limit.admit(t0));
}

TEST(LockScreenRules, NoticeAndOffer) {
    // The base case is an admitted device at a locked computer, with the policy to ask and no
    // grant. Each row changes only what it is about.
    LockScreenFacts facts;
    facts.admitted = true;
    facts.privacy = ScreenPrivacy::locked;
    facts.policy = PeerInputRequestPolicy::ask;
    facts.lockScreenControl = true;
    using K = LockScreenOffer::Kind;
    struct Row {
        const char* name;
        std::function<void(LockScreenFacts&)> change;
        bool live;
        LockScreenOffer offer;
    };
    // Several obstacles can apply at once, and the rows fix which one is named. A missing grant
    // comes before window mode, and another user in front comes before a policy that never allows
    // control.
    const std::vector<Row> rows = {
        {"ask without grant", [](LockScreenFacts&) {}, false, {K::unavailable, "controlBeforeLock"}},
        {"always allow without grant", [](LockScreenFacts& f) { f.policy = PeerInputRequestPolicy::alwaysAllow; }, false,
         {K::needsControl, {}}},
        {"granted in extend", [](LockScreenFacts& f) { f.inputGranted = f.extendMode = true; }, false,
         {K::needsFullDesktop, {}}},
        {"window without grant", [](LockScreenFacts& f) { f.windowMode = true; }, false,
         {K::unavailable, "controlBeforeLock"}},
        {"granted in mirror", [](LockScreenFacts& f) { f.inputGranted = true; }, false, {K::available, {}}},
        {"live", [](LockScreenFacts& f) { f.inputGranted = true; }, true, {K::active, {}}},
        {"switched out, never allow",
         [](LockScreenFacts& f) {
             f.privacy = ScreenPrivacy::switchedOut;
             f.policy = PeerInputRequestPolicy::neverAllow;
         },
         false, {K::unavailable, "otherUser"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, so that one row's changes do not reach the next.
        LockScreenFacts f = facts;
        row.change(f);
        EXPECT_EQ(makeLockScreenOffer(f, row.live), row.offer);
    }

    // Comparing the dumped text also fixes the order of the fields. The view number goes out only
    // with an active offer: the next call passes 1234 too, but its notice leaves it out.
    EXPECT_EQ(encodeHostLockNotice(ScreenPrivacy::locked, {K::active, {}}, 1234).dump(),
              R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"active","lockScreenView":1234})");
    EXPECT_EQ(encodeHostLockNotice(ScreenPrivacy::locked, {K::available, {}}, 1234).dump(),
              R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"available"})");
    EXPECT_EQ(encodeHostLockNotice(ScreenPrivacy::unlocked, {K::available, {}}, std::nullopt).dump(),
              R"({"type":"macLockState","state":"unlocked","remoteUnlock":true})");
    // A reason is cut to 32 characters, so 40 go in and 32 come out.
    const std::string longReason = std::string(40, 'r');
    EXPECT_EQ(encodeHostLockNotice(ScreenPrivacy::switchedOut, {K::unavailable, longReason}, std::nullopt)["lockScreen"],
              std::string(32, 'r'));
}

// Either field marks a message as tagged, even lockScreen set to false. A view counts only as a
// positive whole number: 1500.0 is read as 1500, while 1500.5, 0 and "1500" give none. Such a
// message stays tagged, so the session can refuse it for naming no view instead of judging it as
// untagged input.
TEST(LockScreenRules, InputTags) {
    struct Row {
        json message;
        bool tagged;
        std::optional<int64_t> view;
    };
    const std::vector<Row> rows = {
        {json{{"action", "down"}}, false, std::nullopt},
        {json{{"lockScreen", true}}, true, std::nullopt},
        {json{{"lockScreen", false}}, true, std::nullopt},
        {json{{"lockScreenView", 1500}}, true, 1500},
        {json{{"lockScreenView", 1500.0}}, true, 1500},
        {json{{"lockScreenView", 1500.5}}, true, std::nullopt},
        {json{{"lockScreenView", 0}}, true, std::nullopt},
        {json{{"lockScreenView", -2}}, true, std::nullopt},
        {json{{"lockScreenView", true}}, true, std::nullopt},
        {json{{"lockScreenView", "1500"}}, true, std::nullopt},
        {json::array(), false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message.dump());
        // The last row is an array rather than an object; it has to read as untagged, not throw.
        const auto tag = readLockScreenTag(row.message);
        EXPECT_EQ(tag.tagged, row.tagged);
        EXPECT_EQ(tag.view, row.view);
    }
}

}  // namespace
}  // namespace velkora
