/*
 * Checks two small helpers on their own: a log throttle driven by times passed in as seconds, and
 * the hex text of a digest.
 */
#include <gtest/gtest.h>

#include "foundation/text/HexText.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/loglines/LogThrottle.h"

namespace velkora::testing {
namespace {

TEST(ThrottledLogPolicyRecord, OneReportPerInterval) {
    ThrottledLogPolicy<int> policy(1.0);
    using P = ThrottledLogPolicy<int>;
    EXPECT_EQ(policy.record(400, 0.0), P::Decision(P::ReportNow{{400, 1}}));
    // The last report was at 0.0, so 1.0 - 0.2 leaves 0.8 seconds to wait. The next record is
    // suppressed because a report is already due.
    EXPECT_EQ(policy.record(401, 0.2), P::Decision(P::ScheduleAfter{0.8}));
    EXPECT_EQ(policy.record(402, 0.5), P::Decision(P::Suppress{}));
    EXPECT_EQ(policy.takePending(1.0), (P::Report{402, 2}));  // the latest detail with the count
    auto next = policy.record(403, 1.3);
    ASSERT_TRUE(std::holds_alternative<P::ScheduleAfter>(next));
    // The pending report went out at 1.0, so the interval now ends at 2.0.
    EXPECT_NEAR(std::get<P::ScheduleAfter>(next).seconds, 0.7, 1e-9);
    EXPECT_EQ(policy.takePending(2.0), (P::Report{403, 1}));
    EXPECT_EQ(policy.record(404, 3.5), P::Decision(P::ReportNow{{404, 1}}));
}

TEST(DigestText, TwoLowercaseDigitsPerByte) {
    std::string digest(32, '\0');
    // A byte below 16 must keep its leading zero.
    digest[0] = '\x0a';
    digest[31] = '\xff';
    auto text = hexEncode(digest);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 2), "0a");
    EXPECT_EQ(text.substr(62), "ff");
}

}  // namespace
}  // namespace velkora::testing
