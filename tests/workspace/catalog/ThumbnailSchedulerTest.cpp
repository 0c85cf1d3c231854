// Which window stills are fresh and which wait, and when an application's icon may be tried again.
#include <gtest/gtest.h>

#include "workspace/catalog/ThumbnailScheduler.h"

namespace velkora {
namespace {

TEST(ThumbnailScheduler, AStillIsFreshWhileYoungWideEnoughAndOfTheSameGeneration) {
    struct Case {
        const char* name;
        double age;
        int width;
        uint64_t generation;
        bool fresh;
    };
    // Each case is held against one record: window 7, generation 1, 320 wide, made at 100.0. Width
    // 320 still fits and 400 does not; an age of 3.9 passes and exactly 4.0 fails, so the age
    // limit itself is already too old.
    const Case cases[] = {
        {"young and narrower", 3.9, 240, 1, true},
        {"young and as wide", 3.9, 320, 1, true},
        {"young and wider", 3.9, 400, 1, false},
        {"four seconds old", 4.0, 240, 1, false},
        {"another generation", 1.0, 240, 2, false},
    };
    for (const Case& c : cases) {
        ThumbnailScheduler scheduler;
        scheduler.record(7, 1, 320, 100.0);
        const auto fresh = scheduler.plan({7}, {{7, c.generation}}, c.width, 100.0 + c.age);
        // A window ends up in one place or the other: returned by `plan` when its still is fresh,
        // put in `pending` when it is due.
        EXPECT_EQ(fresh == std::vector<uint32_t>{7}, c.fresh) << c.name;
        EXPECT_EQ(scheduler.pending().empty(), c.fresh) << c.name;
    }
}

TEST(ThumbnailScheduler, DueWindowsGoBeforeTheWaitingOnesEachOnceAndAtMostSixtyFourWait) {
    ThumbnailScheduler scheduler;
    scheduler.plan({6, 7, 8}, {}, 240, 0);
    // The second plan names 5 twice and 6 again. 5 is queued once, 6 moves up with it instead of
    // waiting twice, and 7 and 8 keep their order behind them.
    scheduler.plan({5, 6, 5}, {}, 240, 0);
    EXPECT_EQ(scheduler.pending(), (std::vector<uint32_t>{5, 6, 7, 8}));

    ThumbnailScheduler full;
    std::vector<uint32_t> older, newer;
    for (uint32_t id = 1000; id < 1030; ++id) older.push_back(id);
    for (uint32_t id = 1; id <= 48; ++id) newer.push_back(id);
    // 30 older and 48 newer windows make 78, 14 too many. The newer 48 take places 0 to 47, and
    // the older fill the remaining 16, from 1000 to 1015; the tail of the older ones is dropped.
    full.plan(older, {}, 240, 0);
    full.plan(newer, {}, 240, 0);
    ASSERT_EQ(full.pending().size(), 64u);
    EXPECT_EQ(full.pending()[47], 48u);
    EXPECT_EQ(full.pending()[48], 1000u);
    EXPECT_EQ(full.pending()[63], 1015u);

    uint32_t next = 0;
    ASSERT_TRUE(full.takeNext(next));
    EXPECT_EQ(next, 1u);
    // Forgetting a window also takes it out of the queue, so after 1 comes 3.
    full.forget(2);
    ASSERT_TRUE(full.takeNext(next));
    EXPECT_EQ(next, 3u);
}

TEST(ThumbnailScheduler, TheOldestRecordGoesWhenMoreThan160AreKept) {
    ThumbnailScheduler scheduler;
    scheduler.record(1, 1, 240, 50.0);  // the oldest, though not the first by number
    // These 160 records and the one above make 161, one over the limit. The record with the
    // earliest time, 50.0, goes.
    for (uint32_t id = 2; id <= 161; ++id) scheduler.record(id, 1, 240, 100.0 + id);
    EXPECT_EQ(scheduler.cache().size(), 160u);
    EXPECT_FALSE(scheduler.hasCached(1));
    EXPECT_TRUE(scheduler.hasCached(2));
    EXPECT_TRUE(scheduler.hasCached(161));
}

TEST(AppIconSendLedger, AnIconIsTriedOncePerRequestAndAgainOnlyAfterItsWait) {
    AppIconSendLedger ledger;
    // The empty ID is skipped and the repeated one planned once. Being planned already counts as a
    // try, which starts the wait at 100.0.
    EXPECT_EQ(ledger.plan({"", "org.example.Edit", "org.example.Edit", "org.example.Mail"}, 100.0),
              (std::vector<std::string>{"org.example.Edit", "org.example.Mail"}));
    ledger.markUnavailable("org.example.Mail");
    // After 9 seconds neither is due; after 11 only Edit is. Mail, marked unavailable, waits
    // longer and is due by 161.0.
    EXPECT_TRUE(ledger.plan({"org.example.Edit", "org.example.Mail"}, 109.0).empty());
    EXPECT_EQ(ledger.plan({"org.example.Edit", "org.example.Mail"}, 111.0), (std::vector<std::string>{"org.example.Edit"}));
    EXPECT_EQ(ledger.plan({"org.example.Mail"}, 161.0), (std::vector<std::string>{"org.example.Mail"}));
    ledger.clear();
    // Edit was last planned at 111.0, so one second later only the cleared ledger lets it through.
    EXPECT_EQ(ledger.plan({"org.example.Edit"}, 112.0), (std::vector<std::string>{"org.example.Edit"}));

    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("app" + std::to_string(i));
    // One plan holds at most 48 icons, so 12 of the 60 are left out.
    EXPECT_EQ(AppIconSendLedger().plan(many, 0).size(), 48u);
}

}  // namespace
}  // namespace velkora
