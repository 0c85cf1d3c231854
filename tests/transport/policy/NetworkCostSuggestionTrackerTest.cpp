/*
 * Exercises the decision whether to ask the user about a metered connection. Each test passes
 * evaluate() an endpoint report, the data preference, a live flag and a time in seconds, then
 * reads both the returned outcome and the tracker's own fields. The tracker keeps state between
 * calls, so the order of the calls and their times matter within a test. A stored answer and a
 * dismissal count come in either by direct assignment or through mirrorSettings().
 */
#include <gtest/gtest.h>

#include "transport/policy/NetworkCostSuggestionTracker.h"

namespace velkora {
namespace {

using namespace NetworkCost;
using K = NetworkCostSuggestionTracker::Outcome::Kind;
using Outcome = NetworkCostSuggestionTracker::Outcome;

// Strong evidence takes both an expensive cost and high confidence. The next two reports each miss
// one part and yield noStrongEvidence.
const EndpointReport strong{Reachability::local, Interface::cellular, {Cost::expensive, Confidence::high}};
const EndpointReport weak{Reachability::local, Interface::cellular, {Cost::expensive, Confidence::medium}};
const EndpointReport lowData{Reachability::local, Interface::wifi, {Cost::constrained, Confidence::high}};

TEST(NetworkCostSuggestionTracker, AsksOncePerMeteredEpisode) {
    NetworkCostSuggestionTracker t;
    EXPECT_EQ(t.evaluate(strong, DataPreference::automatic, true, 1000), (Outcome{K::ask, 1}));
    EXPECT_TRUE(t.inEpisode);
    EXPECT_EQ(t.askedEpisode, 1u);
    EXPECT_EQ(t.evaluate(strong, DataPreference::automatic, true, 1010), (Outcome{K::alreadyAsked}));
    // The time moves forward although nothing was asked, so the quiet period runs from the latest
    // strong report and not from the start of the episode.
    EXPECT_EQ(t.lastEvidenceAt, 1010);

    // 119 s without strong evidence keeps the episode.
    EXPECT_EQ(t.evaluate(weak, DataPreference::automatic, true, 1129).kind, K::noStrongEvidence);
    // This renews the evidence at 1129, which is why the weak report at 1249 lies exactly 120 s
    // after it.
    EXPECT_EQ(t.evaluate(strong, DataPreference::automatic, true, 1129), (Outcome{K::alreadyAsked}));
    // 120 s without strong evidence ends it at the next evaluation without it; new evidence starts episode 2.
    EXPECT_EQ(t.evaluate(weak, DataPreference::automatic, true, 1249).kind, K::noStrongEvidence);
    EXPECT_FALSE(t.inEpisode);
    EXPECT_EQ(t.evaluate(strong, DataPreference::automatic, true, 1250), (Outcome{K::ask, 2}));
}

TEST(NetworkCostSuggestionTracker, OutcomesBeforeAsking) {
    struct Row {
        std::string name;
        EndpointReport report;
        DataPreference preference;
        bool live;
        MeteredAnswer answer;
        int64_t dismissals;
        K expected;
        // An episode can start without a question: a live stream with strong evidence opens one
        // even if the preference or two dismissals then block asking.
        bool episodeStarts;
    };
    // The "answered keep, off" row also fails the live, preference and dismissal checks, yet
    // expects answered, so a stored answer must be tested before those.
    const Row rows[] = {
        {"medium confidence", weak, DataPreference::automatic, true, MeteredAnswer::unanswered, 0,
         K::noStrongEvidence, false},
        {"low data mode", lowData, DataPreference::automatic, true, MeteredAnswer::unanswered, 0,
         K::noStrongEvidence, false},
        {"not live", strong, DataPreference::automatic, false, MeteredAnswer::unanswered, 0, K::notStreaming, false},
        {"preference on", strong, DataPreference::on, true, MeteredAnswer::unanswered, 0, K::preferenceNotAuto, true},
        {"preference off", strong, DataPreference::off, true, MeteredAnswer::unanswered, 0, K::preferenceNotAuto, true},
        {"answered save", strong, DataPreference::automatic, true, MeteredAnswer::saveData, 0, K::answered, true},
        {"answered keep, off", strong, DataPreference::off, false, MeteredAnswer::keepQuality, 5, K::answered, false},
        {"dismissed twice", strong, DataPreference::automatic, true, MeteredAnswer::unanswered, 2,
         K::dismissedTooOften, true},
        {"dismissed once", strong, DataPreference::automatic, true, MeteredAnswer::unanswered, 1, K::ask, true},
    };
    for (const auto& r : rows) {
        NetworkCostSuggestionTracker t;
        t.answer = r.answer;
        t.dismissals = r.dismissals;
        EXPECT_EQ(t.evaluate(r.report, r.preference, r.live, 50).kind, r.expected) << r.name;
        EXPECT_EQ(t.inEpisode, r.episodeStarts) << r.name;
        EXPECT_EQ(t.episode, r.episodeStarts ? 1u : 0u) << r.name;
    }
}

TEST(NetworkCostSuggestionTracker, MirrorsStoredSettingsWithoutLoweringDismissals) {
    NetworkCostSuggestionTracker t;
    t.mirrorSettings(MeteredAnswer::unanswered, 5);
    // The mirrored count is capped, so a stored 5 becomes 2, already enough to stop asking.
    EXPECT_EQ(t.dismissals, 2);
    t.dismissals = 1;
    t.mirrorSettings(MeteredAnswer::keepQuality, 0);
    EXPECT_EQ(t.dismissals, 1);
    EXPECT_EQ(t.answer, MeteredAnswer::keepQuality);
    // A negative stored count must leave the 1 in place, just as the 0 did above.
    t.mirrorSettings(MeteredAnswer::unanswered, -3);
    EXPECT_EQ(t.dismissals, 1);
}

}  // namespace
}  // namespace velkora
