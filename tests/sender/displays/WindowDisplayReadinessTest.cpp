// The Window-mode start's wait for a display, on a manual clock: rounds of 16 polls half a second apart,
// the wake lit only for a connection the user asked for, further rounds only while nobody asked and the
// screen is dark, and the session guard before every listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sender/capture/SenderStartErrors.h"
#include "workspace/engine/session/WindowDisplayReadiness.h"
#include "support/FakeShareableContentSource.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::FakeShareableContentSource;
using testing::ManualScheduler;

// Runs the wait for a display against a fake host and a fake listing source on a manual clock, so
// that half a minute passes without real waiting. start() begins the wait and run() moves the time
// on, answering listings as they are asked for, while the host's flags decide whether the screen
// is lit and whether another round follows. The result lands in `outcome`: a display, success
// without one when the wait gives up, or a cancellation when the session was superseded.
constexpr uint64_t kGeneration = 7;
// Ends in a space because an automatic connection adds why the screen stays dark. For a requested
// one the line is exactly this text.
constexpr char kOpening[] = "displayDebug: windowReadiness no display listed yet — waiting up to 8s ";

struct FakeHost final : WindowDisplayReadinessHost {
    // The generation has to match as well, so a wait that passed on a wrong one would count as
    // superseded.
    bool isCurrent(uint64_t generation) const override { return current && generation == kGeneration; }
    bool isWakeRequestedByUser(uint64_t) const override { return requested; }
    bool displaysAsleep() override {
        ++asleepChecks;
        return asleep;
    }
    int32_t promoteInteractiveWake() override {
        ++promotes;
        return 0;
    }
    bool current = true;
    bool requested = false;
    bool asleep = false;
    int asleepChecks = 0;
    int promotes = 0;
};

struct WindowDisplayReadinessTest : ::testing::Test {
    // Starts the wait; listings are answered from `listed` (or fail while `listingsFail`).
    void start() {
        WindowDisplayReadiness::start(host, queue, content.fetch(), [this](std::string_view line) {
            lines.emplace_back(line);
        }, kGeneration, [this](Result<std::optional<MonitorDescription>> result) { outcome = std::move(result); });
        // One pass with the clock standing still answers the first listing, so a display that is
        // already there ends the wait here.
        run(0ms);
    }
    // Moves the clock on by `by` in 100 ms steps, answering each listing as it is asked for.
    void run(Duration by) {
        Duration moved{};
        do {
            queue->drain();
            // An answer may lead straight to another listing, so this goes on until none is
            // pending.
            while (!source->pending.empty()) {
                if (listingsFail) source->answer(unexpected(Error{"the display server did not answer", 5}));
                else source->answer(ShareableContentSnapshot{listed, {}});
                queue->drain();
            }
            // Checked after the answers, so a poll due at the very end still counts: run(8s)
            // includes the one at 8.0 s.
            if (moved >= by) break;
            queue->advance(100ms);
            moved += 100ms;
        } while (true);
    }
    // A display appears: the next listing shows it.
    void plug(MonitorDescription display) {
        listed.push_back(display);
        // Tells the source about the change. Adding to `listed` alone only alters what later
        // answers contain.
        source->reconfigure();
    }
    bool logged(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }

    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeShareableContentSource> source = std::make_shared<FakeShareableContentSource>();
    ShareableContent content{source, *queue, [](std::string_view) {}};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<MonitorDescription> listed;
    bool listingsFail = false;
    std::vector<std::string> lines;
    // Empty while the wait runs. Once set, the Result tells success from error, and the optional
    // inside it is empty when no display was found, hence the double dereference in the checks.
    std::optional<Result<std::optional<MonitorDescription>>> outcome;
};

TEST_F(WindowDisplayReadinessTest, ADisplayListedAtOnceIsReturnedWithoutLightingTheScreen) {
    host->requested = true;
    listed = {{11, "side", false, {}, {}}, {12, "main", true, {}, {}}};
    start();
    ASSERT_TRUE(outcome && outcome->ok() && **outcome);
    EXPECT_EQ((**outcome)->displayID, 12u) << "the main display, though listed second";
    EXPECT_EQ(host->promotes, 0);
    EXPECT_EQ(lines.back(), "displayDebug: windowReadiness display ready after 0 seconds");
}

TEST_F(WindowDisplayReadinessTest, AConnectionTheUserAskedForLightsTheScreenOnceAndGivesUpAfterOneRound) {
    host->requested = true;
    host->asleep = true;  // the user asked: a dark screen does not prolong the wait
    start();
    EXPECT_EQ(lines, (std::vector<std::string>{kOpening, "displayDebug: windowReadiness promoteResult=0"}));
    EXPECT_EQ(host->promotes, 1);

    // Polls come at 0.5 s, 1.0 s and so on, so 7.9 s ends after the one at 7.5 s and just before
    // the last at 8.0 s.
    run(7900ms);  // fifteen polls
    EXPECT_FALSE(outcome);
    run(100ms);  // the sixteenth
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_FALSE(**outcome);
    EXPECT_EQ(lines.back(), "displayDebug: windowReadiness no display after 8s");
    EXPECT_EQ(host->promotes, 1);
    // The opening, the wake and the end: the polls between them log nothing.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(WindowDisplayReadinessTest, AnAutomaticConnectionWaitsInRoundsWhileTheScreenIsDarkWithoutWakingIt) {
    host->asleep = true;
    start();
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(kOpening) +
                                               "without waking this computer (not requested by the user)"}));
    run(30s);
    EXPECT_FALSE(outcome);
    // Rounds end at 8, 16 and 24 s, and each end asks whether the screen is still dark.
    EXPECT_GE(host->asleepChecks, 3);
    plug({21, "late", true, {}, {}});
    // Half a second is one poll interval, so exactly one poll falls due in it.
    run(500ms);
    ASSERT_TRUE(outcome && outcome->ok() && **outcome);
    EXPECT_EQ((**outcome)->displayID, 21u);
    EXPECT_EQ(host->promotes, 0);
    EXPECT_TRUE(logged("displayDebug: windowReadiness display ready after 30."));
}

TEST_F(WindowDisplayReadinessTest, AnAwakeScreenOrFailingListingsEndTheWaitAfterOneRound) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "every listing fails" : "nothing listed");
        lines.clear();
        outcome.reset();
        listingsFail = fail;
        // The display is there in the second pass, but no listing succeeds, so a failure has to
        // count as seeing nothing.
        listed = fail ? std::vector<MonitorDescription>{{31, "unseen", true, {}, {}}} : std::vector<MonitorDescription>{};
        start();
        run(8s);
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_FALSE(**outcome);
        // The host is shared by both passes, so its count runs on: one question per round gives 1,
        // then 2.
        EXPECT_EQ(host->asleepChecks, fail ? 2 : 1);
    }
}

TEST_F(WindowDisplayReadinessTest, TheLastPollOfARoundReturnsItsDisplayBeforeTheScreenIsAsked) {
    start();
    // After the poll at 7.5 s and before the one at 8.0 s, so only the last poll of the round can
    // find it.
    queue->schedule(7950ms, [this] { plug({41, "main", true, {}, {}}); });
    run(8s);
    ASSERT_TRUE(outcome && outcome->ok() && **outcome);
    EXPECT_EQ(host->asleepChecks, 0);
}

TEST_F(WindowDisplayReadinessTest, ASupersededSessionEndsTheWaitAtTheNextPoll) {
    // A dark screen keeps the wait going past its first round, so it is in the third when the
    // session changes at 20 s.
    host->asleep = true;
    start();
    run(20s);
    host->current = false;
    run(500ms);
    // An error rather than success without a display, so the caller can tell a superseded session
    // from a wait that gave up.
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(isCancellation(outcome->error()));
}

}  // namespace
}  // namespace velkora
