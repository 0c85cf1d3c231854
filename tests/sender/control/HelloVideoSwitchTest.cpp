// Each hello applies the owner's video wish, but only to a device that can ask for video itself
// (protocol 9 on); an older device keeps its video.
#include <gtest/gtest.h>

#include "sender/control/DeviceSessionHarness.h"

namespace velkora::testing {
namespace {

TEST_F(HelloAdmission, EachHelloAppliesTheVideoWishOnlyFromProtocolNine) {
    struct Case {
        int64_t pv;
        bool wish;
        bool videoAfter;
    };
    const Case cases[] = {{8, false, true}, {9, false, false}, {23, false, false}, {8, true, true}, {23, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("pv " + std::to_string(c.pv) + (c.wish ? " video wished" : " video not wished"));
        SenderSettings settings;
        settings.desiredVideoEnabled = c.wish;
        auto sender = makeDeviceSession(settings);
        onQueue(*sender, [&](SenderSession& s) { s.setVideoEnabledState(c.wish); });
        hello(*sender, R"(,"id":"device-1","pv":)" + std::to_string(c.pv));
        EXPECT_EQ(sender->videoEnabled(), c.videoAfter);
        EXPECT_EQ(sender->desiredVideoEnabled(), c.wish) << "the wish outlives an older device";
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

}  // namespace
}  // namespace velkora::testing
