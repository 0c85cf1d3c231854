// Generations hold while an owner keeps a number and the number is seen at least every 5 s.
#include <gtest/gtest.h>

#include "workspace/catalog/WindowIdentity.h"

namespace velkora {
namespace {

TEST(WindowIdentityLedger, NewOwnerOfANumberGetsANewGeneration) {
    WindowIdentityLedger ledger;
    const uint64_t first = ledger.generation(500, 10, 100);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(ledger.generation(500, 10, 100.5), first);
    EXPECT_EQ(ledger.generation(501, 10, 100.5), 2u);
    const uint64_t taken = ledger.generation(500, 20, 101);
    EXPECT_GT(taken, 2u);
    EXPECT_EQ(ledger.identity(500), std::make_pair(int32_t(20), taken));
    // Back under its first owner it is another window again.
    EXPECT_GT(ledger.generation(500, 10, 102), taken);
    EXPECT_EQ(ledger.identity(77), std::nullopt);
}

TEST(WindowIdentityLedger, NumberAbsentFor5SecondsIsForgotten) {
    const struct {
        double absentFor;
        bool sameGeneration;
    } cases[] = {{4.9, true}, {5.0, true}, {5.1, false}};
    for (const auto& c : cases) {
        WindowIdentityLedger ledger;
        const uint64_t first = ledger.generation(500, 10, 100);
        ledger.forgetAbsent({500}, 100);
        // Listings without it meanwhile, the last one `absentFor` after it was seen.
        for (double at = 101; at < 100 + c.absentFor; at += 1) ledger.forgetAbsent({}, at);
        ledger.forgetAbsent({}, 100 + c.absentFor);
        EXPECT_EQ(ledger.generation(500, 10, 100 + c.absentFor) == first, c.sameGeneration) << c.absentFor;
    }
}

TEST(WindowIdentityLedger, NumberHandedOutButNeverListedAgesToo) {
    WindowIdentityLedger ledger;
    ledger.generation(600, 10, 100);
    ledger.forgetAbsent({}, 100);
    ledger.forgetAbsent({}, 104);
    EXPECT_EQ(ledger.size(), 1u);
    ledger.forgetAbsent({}, 105.5);
    EXPECT_EQ(ledger.size(), 0u);
    EXPECT_EQ(ledger.identity(600), std::nullopt);
}

}  // namespace
}  // namespace velkora
