/*
 * Checks how a start request is read from one line of key=value fields separated by semicolons.
 * parse yields a plan with an optional commit, or nothing when a rule is broken. Scenario ids,
 * trial limits and variants follow the same rules as in a run plan.
 */
#include <gtest/gtest.h>

#include "perflab/PerformanceLabStartRequest.h"

namespace velkora {
namespace {

using Request = PerformanceLabStartRequest;

TEST(PerformanceLabStartRequest, ReadsItsFieldsWithDefaultsAndSpacing) {
    const auto plain = Request::parse("scenario=extend.idle");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->plan.scenario.id, "extend.idle");
    EXPECT_EQ(plain->plan.trials, 3);
    EXPECT_FALSE(plain->plan.variant);
    EXPECT_FALSE(plain->commit);
    EXPECT_FALSE(plain->plan.synthetic);
    // Empty fields between semicolons are skipped, spaces and tabs around keys and values are
    // trimmed, a plus sign is allowed on the number, and the commit is lower-cased.
    const auto full = Request::parse(" scenario =\textend.idle ;; trials= +5;variant = Run B;commit= ABCDEF0123 ;");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->plan.trials, 5);
    EXPECT_EQ(full->plan.variant, "runb");
    EXPECT_EQ(full->commit, "abcdef0123");
    EXPECT_TRUE(Request::parse("scenario=synthetic.self-test")->plan.synthetic);
    // The field is split at its first equals sign, giving a=b, and normalising then drops the sign
    // that is left.
    EXPECT_EQ(Request::parse("scenario=extend.idle;variant=a=b")->plan.variant, "ab");  // a value may hold "="
}

TEST(PerformanceLabStartRequest, RefusesTextThatBreaksARule) {
    // The fixed part has 29 characters, so 228 letters make 257, one over the limit.
    const std::string longVariant(256 - std::string("scenario=extend.idle;variant=").size() + 1, 'v');
    // One bad field refuses the whole request; no default takes its place. A repeated key fails
    // even when both values agree, and the twenty-digit count does not fit 64 bits, so it must be
    // refused rather than wrapped.
    for (const std::string& text : std::vector<std::string>{
             "trials=5",                               // no scenario
             "scenario=extend.idle;trials=2",          // too few
             "scenario=extend.idle;trials=21",         // too many
             "scenario=extend.idle;trials=abc",        // not a number
             "scenario=extend.idle;trials=99999999999999999999",
             "Scenario=extend.idle",                   // keys are case-sensitive
             "scenario=extend.idle;scenario=extend.idle",
             "scenario=extend.idle;trials",            // a field without "="
             "scenario=extend.idle;trials=",           // nor a value
             "=extend.idle",
             "scenario=extend.idle;commit=abc12",      // an unusable commit
             "scenario=extend.idle;colour=red",
             "scenario=nope",
             "scenario=extend.idle;variant=" + longVariant,
         })
        EXPECT_FALSE(Request::parse(text)) << text;
    // 256 characters are fine; the count is of characters, not bytes.
    EXPECT_TRUE(Request::parse("scenario=extend.idle;variant=" + longVariant.substr(1)));
    std::string accented = "scenario=extend.idle;variant=";
    for (int i = 0; i < 200; ++i) accented += "\u00e9";  // 229 characters in 429 bytes
    EXPECT_TRUE(Request::parse(accented));
}

}  // namespace
}  // namespace velkora
