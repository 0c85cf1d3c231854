// Grant hand-off tickets: one matches only its own device key and lock episode, while the screen stays
// locked on the console, from issue to 10 s after it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/lock/LockScreenGrantHandoffs.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// A row changes at most one field of a check that would otherwise match, so a false result points
// to that field alone.
TEST(LockScreenGrantHandoffs, ATicketMatchesOnlyItsDeviceEpisodeAndTime) {
    const Instant issued = Instant{} + 100s;
    const std::vector<uint8_t> key{4, 1, 2, 3};
    struct Case {
        const char* name;
        std::function<void(LockScreenGrantHandoffs::Check&)> change;
        bool matches;
    };
    // The 10 s limit is inclusive: a check at exactly 10 s still matches and one at 10.01 s does
    // not. Time is bounded below as well, so a check 1 ms before the issue fails.
    const std::vector<Case> cases = {
        {"at issue", [](auto&) {}, true},
        {"10.0 s after issue", [&](auto& c) { c.now = issued + 10s; }, true},
        {"10.01 s after issue", [&](auto& c) { c.now = issued + 10010ms; }, false},
        {"before issue", [&](auto& c) { c.now = issued - 1ms; }, false},
        {"another lock episode", [](auto& c) { c.lockEpisode = 8; }, false},
        {"another device key", [](auto& c) { c.pinnedKey = std::vector<uint8_t>{4, 9}; }, false},
        {"no pinned key", [](auto& c) { c.pinnedKey.reset(); }, false},
        {"another peer", [](auto& c) { c.peerID = "peer-b"; }, false},
        {"unlocked meanwhile", [](auto& c) { c.privacy = ScreenPrivacy::unlocked; }, false},
        {"switched out", [](auto& c) { c.privacy = ScreenPrivacy::switchedOut; }, false},
        {"not on the console", [](auto& c) { c.onConsole = false; }, false},
    };
    for (const auto& c : cases) {
        // A new store for each row keeps a result from depending on what an earlier row issued or
        // checked.
        LockScreenGrantHandoffs handoffs;
        handoffs.issue({"peer-a", key, 7, issued});
        LockScreenGrantHandoffs::Check check{"peer-a", key, 7, ScreenPrivacy::locked, true, issued + 2s};
        c.change(check);
        EXPECT_EQ(handoffs.matches(check), c.matches) << c.name;
    }
}

TEST(LockScreenGrantHandoffs, IssuingReplacesThePeersTicketAndRemovingEndsIt) {
    const std::vector<uint8_t> key{4, 1};
    const Instant first = Instant{} + 10s;
    LockScreenGrantHandoffs handoffs;
    handoffs.issue({"peer-a", key, 1, first});
    // Both peers share the key and the episode, so the peer ID alone tells their tickets apart
    // when one is replaced or removed.
    handoffs.issue({"peer-b", key, 1, first});
    handoffs.issue({"peer-a", key, 2, first + 30s});
    // At this moment the newer ticket is 5 s old, within its 10 s.
    LockScreenGrantHandoffs::Check check{"peer-a", key, 2, ScreenPrivacy::locked, true, first + 35s};
    EXPECT_TRUE(handoffs.matches(check)) << "the newer ticket stands";
    check.lockEpisode = 1;
    EXPECT_FALSE(handoffs.matches(check)) << "the older one is gone";

    // Removing hands back the ticket it ended, here the second one with episode 2; removing the
    // same peer again gives nothing.
    auto removed = handoffs.remove("peer-a");
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (LockScreenGrantHandoffs::Ticket{"peer-a", key, 2, first + 30s}));
    EXPECT_FALSE(handoffs.remove("peer-a"));
    // Episode 2 is the value that matched earlier, so this failure comes from the removal.
    check.lockEpisode = 2;
    EXPECT_FALSE(handoffs.matches(check));
    EXPECT_TRUE(handoffs.remove("peer-b")) << "other peers keep theirs";
}

}  // namespace
}  // namespace velkora::testing
