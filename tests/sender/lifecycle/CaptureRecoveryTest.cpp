// Capture recovery on virtual time: attempts every 3 s within a budget of five counted failures, held
// back while the screen is locked, and the two ways it gives up.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sender/recovery/CaptureRecovery.h"
#include "sender/video/EncoderSafetyNet.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// The tests steer recovery through the plain fields here and read its effects back from the
// vectors. A field changed between two clock steps is what recovery sees at its next question, so
// a lock or a pause can be placed at an exact moment.
struct RecordingCaptureHost final : CaptureRecoveryHost {
    bool wantsCapture() const override { return wanted; }
    bool stopped() const override { return isStopped; }
    bool hasStream() const override { return stream; }
    // Both stream questions answer from one field, so these tests do not tell a stream that exists
    // from one that is live.
    bool hasLiveStream() const override { return stream; }
    bool windowStartAwaitingDisplay() const override { return false; }
    Phase phase() const override { return current; }
    // Compare and set: a move whose `from` no longer matches changes nothing and is not reported.
    // `reported` therefore lists only moves that took effect here; a test that assigns `current`
    // directly leaves no entry.
    bool movePhase(Phase from, Phase to) override {
        if (current != from) return false;
        current = to;
        reported.push_back(to);
        return true;
    }
    bool consoleUsable() const override { return unlocked; }
    bool unlockedOnConsole() const override { return unlocked; }
    std::string modeName() const override { return "extend"; }
    // Only notes the number. The attempt stays open until the test calls settle(), and `stream` at
    // that moment tells whether it worked.
    void runAttempt(int attempt) override { attempts.push_back(attempt); }
    void log(std::string_view line) override { logs.emplace_back(line); }
    void postStatus(std::string text) override { statuses.push_back(std::move(text)); }
    void reportGone(std::string reason) override { gone.push_back(std::move(reason)); }

    // Counts whole-line matches, so a test can demand that a line appeared exactly once and not
    // merely that it appeared.
    int logged(std::string_view line) const {
        int n = 0;
        for (const auto& l : logs) n += l == line;
        return n;
    }

    bool wanted = true, isStopped = false, stream = false, unlocked = true;
    Phase current = Phase::recovering;
    std::vector<Phase> reported;
    std::vector<int> attempts;
    std::vector<std::string> logs, statuses, gone;
};

struct CaptureRecoveryTest : ::testing::Test {
    // Lets the planned attempt fall due and fails it; returns the attempt number that ran.
    std::optional<int> failNextAttempt() {
        // The count before and after tells whether the clock step ran an attempt. If it ran none,
        // settle() is not called and the empty result ends the callers' loops.
        const size_t before = host.attempts.size();
        queue.advance(3s);
        if (host.attempts.size() == before) return std::nullopt;
        // With `stream` still false this verdict is a failure, and it plans the next attempt, so
        // the next call's 3 s count from here.
        recovery->settle();
        return host.attempts.back();
    }

    testing::ManualScheduler queue;
    RecordingCaptureHost host;
    // Declared last because it is built from the queue and the host, which must already exist and
    // which are destroyed after this pointer.
    std::shared_ptr<CaptureRecovery> recovery = std::make_shared<CaptureRecovery>(queue, host);
};

TEST_F(CaptureRecoveryTest, FiveCountedFailuresEndARecoveringSession) {
    recovery->schedule();
    std::vector<int> ran;
    while (auto attempt = failNextAttempt()) ran.push_back(*attempt);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
    // Each number is planned once: a repeated plan would give a count of 2 and a skipped one 0.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(host.logged("capture recovery starting mode=extend attempt=" + std::to_string(n) + "/5 delay=3s"), 1);
    EXPECT_EQ(host.reported, std::vector<Phase>{Phase::stopped});
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Capture could not be restarted"});
    EXPECT_EQ(host.gone, std::vector<std::string>{"capture recovery failed 5x — ending session"});
    // Ten retry intervals go by, so an attempt still planned would have run and made the count 6.
    queue.advance(30s);
    EXPECT_EQ(host.attempts.size(), 5u) << "nothing is planned after giving up";
}

TEST_F(CaptureRecoveryTest, AResumeThatCannotRecoverGoesBackToPaused) {
    // The phase at the time of giving up picks the ending: from recovering the session ends, from
    // resuming it returns to paused and reportGone() is not called.
    host.current = Phase::resuming;
    recovery->schedule();
    while (failNextAttempt()) {
    }
    EXPECT_EQ(host.current, Phase::paused);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Resume failed — try again"});
    EXPECT_TRUE(host.gone.empty()) << "the session stays connected";
}

TEST_F(CaptureRecoveryTest, ALockedScreenHoldsTheAttemptQuietlyUntilUnlocked) {
    host.unlocked = false;
    recovery->schedule();
    // Three due times pass while locked. Each finds the console unusable, yet the waiting line is
    // logged for the first alone.
    queue.advance(3s);
    queue.advance(3s);
    queue.advance(3s);
    EXPECT_TRUE(host.attempts.empty());
    EXPECT_EQ(host.logged("capture down while the display sleeps or the screen is locked — waiting for the user before "
                          "retrying"),
              1);
    EXPECT_EQ(host.logs.size(), 2u) << "only the first plan and the waiting line";

    host.unlocked = true;
    queue.advance(3s);
    EXPECT_EQ(host.logged("console is back — resuming capture recovery"), 1);
    // Attempt 1, not 4: the three held-back checks used up no attempt number.
    EXPECT_EQ(host.attempts, std::vector<int>{1});
}

TEST_F(CaptureRecoveryTest, AFailureWhileLockedDoesNotUseTheBudget) {
    recovery->schedule();
    queue.advance(3s);
    // The attempt started unlocked and the screen locks before its verdict, so the lock is judged
    // when settle() runs and not only when an attempt falls due.
    host.unlocked = false;
    recovery->settle();
    EXPECT_EQ(recovery->budget().failedAttempts, 0);
    EXPECT_TRUE(recovery->scheduled()) << "the next attempt is planned";
    // The screen is still locked here; only the argument differs from the call above, and it moves
    // the count from 0 to 1.
    recovery->settle(true);
    EXPECT_EQ(recovery->budget().failedAttempts, 1) << "an explicit verdict counts";
}

TEST_F(CaptureRecoveryTest, AStreamOrAChangedPhaseEndsRecovery) {
    recovery->schedule();
    failNextAttempt();
    ASSERT_EQ(recovery->budget().failedAttempts, 1);
    // Runs the second attempt, so the stream appears while an attempt is open and one failure is
    // already counted. Success then clears that count, 1 to 0.
    queue.advance(3s);
    host.stream = true;  // the restarted stream is installed
    recovery->settle();
    EXPECT_EQ(recovery->budget().failedAttempts, 0);
    EXPECT_FALSE(recovery->scheduled());

    // A pause won the race: the verdict changes nothing and nothing more is planned.
    host.stream = false;
    recovery->schedule();
    queue.advance(3s);
    // Set without movePhase(), as if something else had changed the phase during the attempt.
    // There is no stream either, yet the failure is not counted.
    host.current = Phase::paused;
    recovery->settle();
    EXPECT_FALSE(recovery->scheduled());
    EXPECT_EQ(recovery->budget().failedAttempts, 0);
}

// Two separate moments are covered: an unwanted capture is turned down when schedule() is called,
// while a stop that comes after planning is caught when the attempt falls due.
TEST_F(CaptureRecoveryTest, NothingIsPlannedWhenNothingIsWantedOrTheSessionStopped) {
    host.wanted = false;
    recovery->schedule();
    EXPECT_FALSE(recovery->scheduled());
    host.wanted = true;
    recovery->schedule();
    host.isStopped = true;
    queue.advance(3s);
    EXPECT_TRUE(host.attempts.empty());
}

// Each row is one decision after 30 fruitless attempts at 1920x1080. HEVC gives way to H.264 at
// the same rate first; once it has failed, or with H.264, the rate drops to the next tier below:
// 90 to 60, 60 to 30, 45 to 30, 5 to 1. At 1 nothing lower is left, so recovery starts.
TEST(EncoderSafetyNetSteps, HEVCFirstThenOneTierDownThenRecovery) {
    struct Row {
        StreamCodec codec;
        bool hevcFailed;
        int fps;
        EncoderSafetyNetStep::Kind kind;
        int newFPS;
        // Null where the row checks the decision but not its log wording.
        const char* line;
    };
    using K = EncoderSafetyNetStep::Kind;
    const std::vector<Row> rows = {
        {StreamCodec::hevc, false, 60, K::fallBackToH264, 60,
         "encoder failure safety net: HEVC produced no frames after 30 attempts at 1920x1080 — falling back to H.264 "
         "for this session"},
        {StreamCodec::h264, false, 60, K::stepDown, 30,
         "encoder failure safety net: no successful frames after 30 attempts at 1920x1080@60 — recovering once at 30 FPS"},
        {StreamCodec::hevc, true, 90, K::stepDown, 60, nullptr},
        {StreamCodec::h264, false, 45, K::stepDown, 30, nullptr},
        {StreamCodec::h264, false, 5, K::stepDown, 1, nullptr},
        {StreamCodec::h264, false, 1, K::enterRecovery, 1,
         "encoder failure safety net: no successful frames after 30 attempts at 1920x1080@1, already at the lowest FPS "
         "tier — entering capture recovery"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fps);
        auto step = decideEncoderSafetyNet(row.codec, row.hevcFailed, row.fps, 30, 1920, 1080);
        EXPECT_EQ(step.kind, row.kind);
        // The rate is compared for step-downs only; `newFPS` in the other rows is not checked.
        if (row.kind == K::stepDown) EXPECT_EQ(step.fps, row.newFPS);
        if (row.line) EXPECT_EQ(step.logLine, row.line);
    }
}

}  // namespace
}  // namespace velkora
