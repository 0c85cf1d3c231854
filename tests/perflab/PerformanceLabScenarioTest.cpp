/*
 * Checks the scenario catalogue and the run plans built from it. Scenarios are looked up by id,
 * their steps are split by timing, and Plan::validated turns an id, a trial count and an optional
 * variant into either a plan or one error. A plan then goes to JSON and back. The trial limits and
 * the cleaning of the variant belong to validated; fromJSON takes what is stored, so a decoded
 * plan may lie outside those rules.
 */
#include <gtest/gtest.h>

#include "perflab/PerformanceLabScenario.h"

namespace velkora {
namespace {

using Plan = PerformanceLabRunPlan;
using T = PerformanceLabStepTiming;

TEST(PerformanceLabScenario, TheCatalogueHoldsFourteenScenariosAndTheSelfTestIsMadeWhenAskedFor) {
    const auto& catalog = PerformanceLabScenario::catalog();
    ASSERT_EQ(catalog.size(), 14u);
    EXPECT_EQ(catalog.front().id, "mirror.frame-counter");
    EXPECT_EQ(catalog.back().id, "extend.idle");
    for (const auto& scenario : catalog) {
        // The self-test can be found by its id but must stay out of the list, so code that walks
        // the catalogue does not meet it.
        EXPECT_NE(scenario.id, PerformanceLabScenario::kSyntheticID);
        EXPECT_EQ(PerformanceLabScenario::find(scenario.id), scenario);
        EXPECT_EQ(scenario.version, 1);
    }
    const auto synthetic = PerformanceLabScenario::find("synthetic.self-test");
    ASSERT_TRUE(synthetic);
    EXPECT_EQ(synthetic->caption, "SYNTHETIC self-test");
    EXPECT_EQ(synthetic->warmUpSeconds, 5);
    EXPECT_EQ(synthetic->trialWindows, 3);
    EXPECT_EQ(synthetic->steps.size(), 2u);
    // Lookup is an exact match: one capital, a leading or trailing space, or an empty id finds
    // nothing.
    for (const char* id : {"Mirror.frame-counter", " mirror.frame-counter", "mirror.frame-counter ", "", "nope"})
        EXPECT_FALSE(PerformanceLabScenario::find(id)) << '"' << id << '"';
}

TEST(PerformanceLabScenario, StepsFollowTheSetUpWithTheScenariosOwnAndTheHandsOffStep) {
    const auto mirror = *PerformanceLabScenario::find("mirror.frame-counter");
    ASSERT_EQ(mirror.steps.size(), 6u);
    // stepsAt filters by timing. Five set-up steps and one hands-off step make up the six, which
    // leaves none during the trial.
    EXPECT_EQ(mirror.stepsAt(T::beforeRun).size(), 5u);
    EXPECT_EQ(mirror.stepsAt(T::beforeRun).back().instruction, "Start a Mirror session to the receiving device.");
    const auto handsOff = mirror.stepsAt(T::beforeEachTrial);
    ASSERT_EQ(handsOff.size(), 1u);
    EXPECT_EQ(handsOff[0].instruction, "Keep hands off both devices while the trial measures.");
    const auto reconnection = *PerformanceLabScenario::find("extend.reconnection");
    EXPECT_TRUE(reconnection.stepsAt(T::beforeEachTrial).empty());
    const auto during = reconnection.stepsAt(T::duringTrial);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].atSecond, 10);
    EXPECT_EQ(during[1].atSecond, 15);
    EXPECT_TRUE(reconnection.expectsRestarts);
    const auto rapid = *PerformanceLabScenario::find("extend.rapid-interaction");
    ASSERT_EQ(rapid.stepsAt(T::duringTrial).size(), 1u);
    EXPECT_EQ(rapid.stepsAt(T::duringTrial)[0].atSecond, std::optional<double>(0));
    // Second 0 is a real time, distinct from no time at all, so the key must still be written. The
    // search text relies on dump() putting no space after the colon.
    EXPECT_NE(rapid.stepsAt(T::duringTrial)[0].toJSON().dump().find("\"atSecond\":0"), std::string::npos);
    EXPECT_EQ(mirror.primaryMetrics.size(), 15u);
    EXPECT_EQ(PerformanceLabScenario::find("window.floating-pane")->primaryMetrics.size(), 11u);
}

TEST(PerformanceLabRunPlan, ValidationLooksTheScenarioUpFirstThenTheTrials) {
    struct Case {
        const char* id;
        int64_t trials;
        std::optional<Plan::ValidationError> error;
    };
    // Both limits are inclusive: 3 and 20 pass, while 2 and 21 fail with an error that carries the
    // limit. The last case breaks two rules at once and must report the unknown scenario, not the
    // zero trials.
    for (const auto& c : std::vector<Case>{{"extend.idle", 3, std::nullopt},
                                           {"extend.idle", 20, std::nullopt},
                                           {"extend.idle", 2, Plan::TooFewTrials{3}},
                                           {"extend.idle", 21, Plan::TooManyTrials{20}},
                                           {"nope", 0, Plan::UnknownScenario{}}}) {
        const auto result = Plan::validated(c.id, c.trials, std::nullopt);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<Plan::ValidationError>(result)) << c.id << " " << c.trials;
            EXPECT_EQ(std::get<Plan::ValidationError>(result), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<Plan>(result)) << c.id << " " << c.trials;
            EXPECT_EQ(std::get<Plan>(result).trials, c.trials);
            EXPECT_FALSE(std::get<Plan>(result).synthetic);
        }
    }
    const auto sustained = std::get<Plan>(Plan::validated("extend.sustained", 3, std::nullopt));
    EXPECT_EQ(sustained.scenario.warmUpSeconds, 30);
    EXPECT_EQ(sustained.scenario.trialWindows, 120);
    EXPECT_TRUE(std::get<Plan>(Plan::validated("synthetic.self-test", 3, std::nullopt)).synthetic);
}

TEST(PerformanceLabRunPlan, VariantsKeepLowerCaseLettersDigitsAndHyphens) {
    struct Case {
        const char* text;
        std::optional<std::string> variant;
    };
    // Letters are lower-cased before the filter runs, and by Unicode rules: the Kelvin sign
    // becomes a plain k and is kept, while the accented E is still not a to z and is dropped. A
    // long text is cut to 24 characters, here ending at x. When nothing is left the variant is
    // absent rather than an empty string.
    for (const auto& c : std::vector<Case>{
             {"BUILD 42 #7 \u2014 Fast!", "build427fast"},
             {"\u00C9cole-A", "cole-a"},
             {"   ", std::nullopt},
             {"!?#\u2014.", std::nullopt},
             {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},
             {"\u212Aelvin", "kelvin"},
         })
        EXPECT_EQ(Plan::normalizedVariant(c.text), c.variant) << c.text;
    // A variant that normalises to nothing does not fail validation; the plan just has none.
    EXPECT_EQ(std::get<Plan>(Plan::validated("extend.idle", 3, std::string("  "))).variant, std::nullopt);
    EXPECT_EQ(std::get<Plan>(Plan::validated("extend.idle", 3, std::string("Run B"))).variant, "runb");
}

TEST(PerformanceLabRunPlan, JSONKeepsEveryFieldAndDecodingDoesNotValidate) {
    auto plan = std::get<Plan>(Plan::validated("extend.scrolling-text", 5, std::string("v2")));
    // Going through text rather than the in-memory value also checks that the fields survive being
    // written and parsed.
    const auto json = nlohmann::json::parse(plan.toJSON().dump());
    EXPECT_EQ(Plan::fromJSON(json), plan);
    EXPECT_EQ(json["scenario"]["workload"], "scrolling-text");
    EXPECT_EQ(json["scenario"]["primaryMetrics"][0], "source_unique_fps");
    // A step without a second omits the key rather than writing null.
    EXPECT_FALSE(json["scenario"]["steps"][0].contains("atSecond"));
    auto stored = json;
    // Neither value could come out of validated, where 20 trials is the limit and capitals and
    // spaces are removed.
    stored["trials"] = 50;
    stored["variant"] = "Not Normalised";
    const auto decoded = Plan::fromJSON(stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->trials, 50);
    EXPECT_EQ(decoded->variant, "Not Normalised");
    stored.erase("variant");
    EXPECT_FALSE(Plan::fromJSON(stored)->variant);
    EXPECT_FALSE(nlohmann::json::parse(std::get<Plan>(Plan::validated("extend.idle", 3, std::nullopt)).toJSON().dump()).contains("variant"));
    // Each key the scenario wrote is required when reading. The key is erased from a copy, since
    // erasing from json itself would disturb the running iteration.
    for (const auto& [key, value] : json["scenario"].items()) {
        auto missing = json;
        missing["scenario"].erase(key);
        EXPECT_FALSE(Plan::fromJSON(missing)) << key;
    }
}

}  // namespace
}  // namespace velkora
