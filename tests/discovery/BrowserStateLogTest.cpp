/*
 * Checks the wording and the repeat rule of the browser state log. A role and a summary go into
 * report(), which gives back a line when that role's state has changed and nothing when it is the
 * same as before. One log object lives through the whole test, so each expectation depends on the
 * reports made before it.
 */
#include <gtest/gtest.h>

#include "discovery/BrowserStateLog.h"

namespace velkora::testing {
namespace {

using Phase = BrowserStateSummary::Phase;
using Kind = BrowserStateSummary::ErrorKind;

TEST(BrowserStateLog, LinesNameThePhaseAndTheErrorAndAreLoggedOncePerChangeAndRole) {
    // Code -65570 gets the word policyDenied as a dns error, while as a posix error the number
    // stands alone.
    struct Case {
        BrowserStateSummary summary;
        std::string line;
    } cases[] = {
        {{Phase::setup, std::nullopt}, "discovery: browser=receivers state=setup"},
        {{Phase::waiting, BrowserStateSummary::Error{Kind::dns, -65570}}, "discovery: browser=receivers state=waiting error=dns:-65570 policyDenied"},
        {{Phase::waiting, BrowserStateSummary::Error{Kind::posix, -65570}}, "discovery: browser=receivers state=waiting error=posix:-65570"},
        {{Phase::failed, BrowserStateSummary::Error{Kind::other, 12}}, "discovery: browser=receivers state=failed error=other:12"},
        {{Phase::cancelled, std::nullopt}, "discovery: browser=receivers state=cancelled"},
    };
    BrowserStateLog log;
    for (const auto& c : cases) {
        // The dns and posix cases share phase and code, so the kind of error alone must count as a
        // change.
        EXPECT_EQ(log.report("receivers", c.summary), std::optional<std::string>(c.line));
        EXPECT_EQ(log.report("receivers", c.summary), std::nullopt) << "the same state again is not logged";
    }
    // Each role keeps its own last state.
    EXPECT_EQ(log.report("quicHints", {Phase::cancelled, std::nullopt}),
              std::optional<std::string>("discovery: browser=quicHints state=cancelled"));
    EXPECT_EQ(log.report("receivers", {Phase::ready, std::nullopt}),
              std::optional<std::string>("discovery: browser=receivers state=ready"));
}

}  // namespace
}  // namespace velkora::testing
