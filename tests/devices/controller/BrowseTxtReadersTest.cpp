// The pairing-protocol version a receiver publishes under TXT "pp": only a base-10 number with at most
// one sign counts, and only one below the lowest this computer pairs with is too old.
#include <gtest/gtest.h>

#include "devices/paired/SenderPairing.h"

namespace velkora::testing {
namespace {

TEST(BrowseTxtReaders, OnlyAWellFormedOldPairingVersionIsTooOld) {
    struct Case {
        const char* pp;
        bool tooOld;
    } cases[] = {
        {"12", true}, {"+12", true}, {"-9", true},  {"13", false}, {"+13", false}, {"", false},
        {"+-9", false}, {"++9", false}, {"--9", false}, {"-", false}, {"+", false}, {"9x", false}, {" 9", false},
    };
    for (const auto& c : cases) {
        BrowseResult result{std::nullopt, TxtRecord{{"id", "P"}, {"pp", c.pp}}};
        EXPECT_EQ(pairingProtocolTooOld(result), c.tooOld) << '"' << c.pp << '"';
    }
}

}  // namespace
}  // namespace velkora::testing
