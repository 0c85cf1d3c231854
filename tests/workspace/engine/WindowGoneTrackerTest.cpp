/*
 * Checks how the tracker decides that a watched window has closed, from successive listings, the
 * server's full list of owners and a time in seconds. update answers whether the set of gone
 * windows changed, in either direction. The tracker remembers owners and first absences between
 * calls, so the calls of a test depend on their order.
 */
#include <gtest/gtest.h>

#include "workspace/engine/windows/WindowGoneTracker.h"

namespace velkora {
namespace {

using Watch = WindowGoneTracker::Watch;

TEST(WindowGoneTracker, AWindowIsGoneWhenAnotherProgramOwnsItsNumberOrTheServerLostItForASecond) {
    WindowGoneTracker tracker;
    const std::set<Watch> watched{{7, 4}, {9, 1}};
    // Maps each window number to its owner and generation. This listing ties 7 to process 70,
    // which is what makes owner 71 a different program later.
    const std::map<uint32_t, std::pair<int32_t, uint64_t>> listed{{7, {70, 4}}, {9, {90, 1}}};
    EXPECT_FALSE(tracker.update(watched, listed, std::map<uint32_t, int32_t>{{7, 70}, {9, 90}}, 10));
    EXPECT_FALSE(tracker.update(watched, {}, std::map<uint32_t, int32_t>{{7, 70}, {9, 90}}, 11))
        << "off the listing but still known to the server: minimised, not closed";
    EXPECT_FALSE(tracker.update(watched, {}, std::nullopt, 12)) << "no full list: nothing is decided";

    EXPECT_TRUE(tracker.update(watched, {}, std::map<uint32_t, int32_t>{{7, 71}, {1, 1}}, 13));
    EXPECT_EQ(tracker.gone, (std::set<Watch>{{7, 4}})) << "7 now belongs to another program; 9 is missing once";
    EXPECT_FALSE(tracker.update(watched, {}, std::map<uint32_t, int32_t>{{1, 1}}, 13.5)) << "missing for half a second";
    // Window 9 was first missing at 13, so 14 is exactly one second: the limit is inclusive.
    EXPECT_TRUE(tracker.update(watched, {}, std::map<uint32_t, int32_t>{{1, 1}}, 14));
    EXPECT_EQ(tracker.gone, (std::set<Watch>{{7, 4}, {9, 1}}));

    EXPECT_TRUE(tracker.update({{9, 1}}, {}, std::map<uint32_t, int32_t>{{1, 1}}, 15)) << "7 is watched no more";
    EXPECT_EQ(tracker.gone, (std::set<Watch>{{9, 1}}));
    EXPECT_FALSE(tracker.update({{9, 1}}, listed, std::map<uint32_t, int32_t>{{9, 90}}, 16)) << "gone stays gone";
}

TEST(WindowGoneTracker, AWindowOfNoNamedOwnerStaysWhileTheServerHasIt) {
    WindowGoneTracker tracker;
    const std::set<Watch> watched{{11, 1}};
    // The catalog names an unknown owner -1, the server's full list 0.
    const std::map<uint32_t, std::pair<int32_t, uint64_t>> listed{{11, {-1, 1}}};
    EXPECT_FALSE(tracker.update(watched, listed, std::map<uint32_t, int32_t>{{11, 0}}, 10));
    // Two seconds on, the differing names for an unknown owner, -1 and 0, still do not count as a
    // change of owner.
    EXPECT_FALSE(tracker.update(watched, listed, std::map<uint32_t, int32_t>{{11, 0}}, 12));
    EXPECT_TRUE(tracker.gone.empty());
    EXPECT_TRUE(tracker.update(watched, {}, std::map<uint32_t, int32_t>{{11, 70}}, 13)) << "now a named program owns it";
    EXPECT_EQ(tracker.gone, (std::set<Watch>{{11, 1}}));
}

}  // namespace
}  // namespace velkora
