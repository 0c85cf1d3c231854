// The receiver role as the program builds it, streamed to by the program's own sender: its "stats" reach
// the sender (which logs each one) with the receiver's figures, and without an adaptive announcement in
// the sender's pings they carry no telemetry window.
#include <gtest/gtest.h>

#include <chrono>

#include "ReceiverRoleOnLoopback.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kStatsSenderID[] = "sender-1";

class ReceiverAdaptiveStats : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        ASSERT_TRUE(receiver.trust.setPin(kStatsSenderID, keyOf(sender.identity), "Ada's laptop", false));
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ProgramSender sender{server.display(), ReceiverRoleOnLoopback::kReceiverID, [this] { return receiver.key(); }};
    // After the sender: it stops while the main actor it runs on is there.
    ReceiverRoleOnLoopback receiver{sender.main};
};

TEST_F(ReceiverAdaptiveStats, StatsReachTheProgramsSenderWithoutAWindowWhenItDoesNotAdapt) {
    painter.fill(200, 100, 64, 64, 0xff0000);
    receiver.start();
    LogWatch log;
    sender.build();
    ASSERT_TRUE(sender.connect(receiver.port()));
    ASSERT_TRUE(receiver.pump([&] { return anyRedAt(receiver.video.pictures->pictures(), 232, 132); }, 30s));

    int turn = 0;
    const auto statsLine = [&]() -> std::string {
        const std::string text = log.since();
        const auto at = text.find("DEVICE-STATS ");
        if (at == std::string::npos) return {};
        return text.substr(at, text.find('\n', at) - at);
    };
    ASSERT_TRUE(receiver.pump([&] {
        painter.fill(0, 0, 16, 16, (++turn % 2) ? 0x00ff00 : 0x0000ff);
        return !statsLine().empty();
    }, 20s)) << log.since();
    const std::string line = statsLine();
    EXPECT_NE(line.find("\"fps\":"), std::string::npos) << line;
    EXPECT_NE(line.find("\"rtt\":"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"win\""), std::string::npos) << line;
    EXPECT_EQ(line.find("\"deliveredFps\""), std::string::npos) << line;
}

}  // namespace
}  // namespace velkora::testing
