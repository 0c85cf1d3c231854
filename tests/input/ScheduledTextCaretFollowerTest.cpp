// The caret follower on manual queues: its reading pace, what it sends, and reads that land too late.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "input/ScheduledTextCaretFollower.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

// A reader that answers the caret a test sets, counting its reads.
struct ScriptedCaret final : FocusedCaretReader {
    std::optional<ScreenRect> focusedCaret() override {
        ++reads;
        return caret;
    }
    std::optional<ScreenRect> caret;
    int reads = 0;
};

struct CaretFollowing : ::testing::Test {
    CaretFollowing() {
        TextCaretFollowerHooks hooks;
        hooks.readQueue = reads;
        hooks.ownerQueue = owner;
        hooks.clock = [this] { return owner->uptimeSeconds(); };
        hooks.tickInterval = 0.04;
        hooks.isPermitted = [this] { return permitted; };
        // A 1000 x 1000 display at the origin.
        hooks.normalize = [](ScreenRect r) -> std::optional<ScreenRect> {
            return normalizeCaretToDisplay(r, ScreenRect{0, 0, 1000, 1000});
        };
        hooks.send = [this](std::optional<ScreenRect> caret) { sent.push_back(encodeTextCaret(caret, sent.size() + 1)); };
        follower = ScheduledTextCaretFollower::make(reader, hooks);
    }
    // Moves time on, reading on the reader queue as soon as asked.
    void run(std::chrono::milliseconds by) {
        for (auto step = 0ms; step < by; step += 10ms) {
            owner->advance(10ms);
            reads->drain();
            owner->drain();
        }
    }
    // The reads made during `by`.
    int readsDuring(std::chrono::milliseconds by) {
        const int before = reader->reads;
        run(by);
        return reader->reads - before;
    }

    std::shared_ptr<ManualScheduler> owner = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualScheduler> reads = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedCaret> reader = std::make_shared<ScriptedCaret>();
    bool permitted = true;
    std::vector<nlohmann::ordered_json> sent;
    std::shared_ptr<ScheduledTextCaretFollower> follower;
};

TEST_F(CaretFollowing, NoCaretAtTheStartIsNotNewsAndACaretIsSentWhenItMovesEnough) {
    follower->setKeyboardOpen(true);
    run(500ms);
    follower->setKeyboardOpen(false);
    follower->setKeyboardOpen(true);
    run(500ms);
    EXPECT_TRUE(sent.empty());
    EXPECT_GT(reader->reads, 2);

    reader->caret = ScreenRect{100, 200, 2, 20};
    run(400ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"type":"textCaret","s":1,"v":1,"x":0.1,"y":0.2,"w":0.002,"h":0.02})");

    reader->caret->x += 0.4;  // 0.0004 of the width
    run(400ms);
    EXPECT_EQ(sent.size(), 1u);
    reader->caret->x += 1;  // 0.0014 from what was sent
    run(400ms);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["x"], 0.10140);

    reader->caret = ScreenRect{100, 200, 2, 500};  // too tall to be a caret
    run(400ms);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].dump(), R"({"type":"textCaret","s":3,"v":0})");
}

TEST_F(CaretFollowing, LosingPermissionSaysNoCaretOnceAndReadsNoMore) {
    reader->caret = ScreenRect{100, 200, 2, 20};
    follower->setKeyboardOpen(true);
    run(100ms);
    ASSERT_EQ(sent.size(), 1u);
    permitted = false;
    const int reads = reader->reads;
    run(2000ms);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["v"], 0);
    EXPECT_EQ(reader->reads, reads);
}

TEST_F(CaretFollowing, AReadLandingAfterAStopIsDropped) {
    reader->caret = ScreenRect{100, 200, 2, 20};
    follower->setKeyboardOpen(true);
    owner->advance(40ms);  // the first tick asks for a read
    ASSERT_EQ(reads->pending(), 1u);
    follower->stop();
    follower->setKeyboardOpen(true);  // a new generation
    reads->drain();
    owner->drain();
    EXPECT_TRUE(sent.empty());
    // The new generation reads for itself.
    run(100ms);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CaretFollowing, KeysQuickenTheReadsForASecond) {
    follower->setKeyboardOpen(true);
    run(1000ms);
    // Reads come on the 0.04 s ticks: every 0.3 s is every 0.32 s, every 0.1 s every 0.12 s.
    EXPECT_EQ(readsDuring(960ms), 3) << "idle";
    // Typing: quicker, for as long as keys come and a second after.
    for (int key = 0; key < 10; ++key) {
        follower->noteInput();
        run(100ms);
    }
    EXPECT_GE(reader->reads, 3 + 3 + 7);
    run(1000ms);
    EXPECT_EQ(readsDuring(1280ms), 4) << "idle again";
}

TEST(CaretSchedule, AKeyIsReadNoSoonerThan50msAfterItAnd100msAfterTheLastRead) {
    TextCaretSchedule schedule;
    EXPECT_TRUE(schedule.shouldRead(10.0));
    schedule.noteInput(10.02);
    EXPECT_EQ(schedule.inputDueAt, 10.1);  // the read gap rules
    EXPECT_FALSE(schedule.shouldRead(10.08));
    EXPECT_TRUE(schedule.shouldRead(10.1001));
    EXPECT_FALSE(schedule.inputDueAt);
    schedule.noteInput(10.5);
    EXPECT_DOUBLE_EQ(*schedule.inputDueAt, 10.55);  // 50 ms after the key
    schedule.noteInput(10.52);                       // one still pending keeps its time
    EXPECT_DOUBLE_EQ(*schedule.inputDueAt, 10.55);
}

TEST(CaretFollowerLifetime, AFollowerGoneStopsItsTimer) {
    auto owner = std::make_shared<ManualScheduler>();
    auto reader = std::make_shared<ScriptedCaret>();
    TextCaretFollowerHooks hooks;
    hooks.readQueue = owner;
    hooks.ownerQueue = owner;
    hooks.clock = [owner = owner.get()] { return owner->uptimeSeconds(); };
    hooks.isPermitted = [] { return true; };
    auto follower = ScheduledTextCaretFollower::make(reader, hooks);
    follower->setKeyboardOpen(true);
    follower.reset();
    owner->advance(1s);
    EXPECT_EQ(reader->reads, 0);
}

}  // namespace
}  // namespace velkora
