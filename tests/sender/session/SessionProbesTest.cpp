#include <gtest/gtest.h>

#include "sender/connection/SessionProbes.h"

namespace velkora {
namespace {

struct FixedPrivacy final : ScreenPrivacyReader {
    explicit FixedPrivacy(ScreenPrivacy value) : value(value) {}
    ScreenPrivacy current() override { return value; }
    ScreenPrivacy value;
};

TEST(SessionProbes, ConsoleUnlockedUnlessLockedOrSwitchedOut) {
    struct Case {
        ScreenPrivacy privacy;
        bool unlocked;
    };
    const Case cases[] = {{ScreenPrivacy::unlocked, true}, {ScreenPrivacy::unknown, true},
                          {ScreenPrivacy::locked, false}, {ScreenPrivacy::switchedOut, false}};
    for (const auto& c : cases) {
        FixedPrivacy reader(c.privacy);
        EXPECT_EQ(isSessionUnlockedOnConsole(reader), c.unlocked) << rawValue(c.privacy);
    }
}

TEST(SessionProbes, RouteKinds) {
    auto tcp = [](ConnectionEndpoint endpoint) { return SenderTransport{SenderTransport::Tcp{std::move(endpoint), {}}}; };
    EXPECT_EQ(routeKind(tcp(ConnectionEndpoint::service("Tablet", "_brindlemoss._tcp", "local."))), 0);
    EXPECT_EQ(routeKind(tcp(ConnectionEndpoint::hostPort("127.0.0.1", 9001))), 1);
    EXPECT_EQ(routeKind(SenderTransport{SenderTransport::Usb{std::string("udid"), {}}}), 2);
    EXPECT_EQ(routeKind(SenderTransport{SenderTransport::Usb{std::nullopt, {}}}), 2);
}

}  // namespace
}  // namespace velkora
