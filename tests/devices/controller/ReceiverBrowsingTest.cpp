// Receivers found through a real (private) avahi-daemon: the browse result set reaches the controller,
// each naming the interface it was found on, and a receiver that publishes a dial token is dialled only
// when it is pinned.
#include <sstream>

#include "ControllerFixture.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(ControllerFixture, PublishedDialTokensAreAnsweredByPin) {
    PrivateAvahi avahi(home.path() / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    browser = std::make_shared<AvahiBrowser>();
    pinned = {"Q"};
    ::testing::internal::CaptureStdout();
    build();
    avahi.startChild({"avahi-publish", "-s", "R1", "_brindlemoss._tcp", "9001", "id=P", "cr=T"}, "r1.log");
    avahi.startChild({"avahi-publish", "-s", "R2", "_brindlemoss._tcp", "9001", "id=Q", "cr=U"}, "r2.log");
    bool both = false;
    for (int i = 0; i < 2000 && !both; ++i) {
        main.drain();
        size_t withTxt = 0;
        for (const auto& r : controller->discovered()) withTxt += r.txt.has_value();
        both = withTxt == 2 && !made_.empty();
        if (!both) std::this_thread::sleep_for(10ms);
    }
    controller.reset();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(both) << out << PrivateAvahi::readFile(avahi.dir() / "r1.log");
    auto rejected = out.find("connectDebug: receiverConnectRequestRejected reason=untrustedPeer");
    ASSERT_NE(rejected, std::string::npos);
    EXPECT_EQ(out.find("receiverConnectRequestRejected", rejected + 20), std::string::npos) << "once per token";
    EXPECT_NE(out.find("connectDebug: receiverConnectRequestAccepted peer=Q"), std::string::npos);
    ASSERT_EQ(made_.size(), 1u);
    auto* wifi = std::get_if<WifiTarget>(&made_[0].target);
    ASSERT_NE(wifi, nullptr);
    ASSERT_TRUE(wifi->result.service);
    EXPECT_EQ(wifi->result.service->name, "R2");
    EXPECT_EQ(wifi->result.txtValue("id"), "Q");
    EXPECT_EQ(wifi->result.service->interfaceName, "lo") << "the daemon's one interface";
}

}  // namespace
}  // namespace velkora::testing
