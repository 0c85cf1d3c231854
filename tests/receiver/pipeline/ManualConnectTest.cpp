#include <gtest/gtest.h>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/reconnect/ReceiverManualConnect.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct ManualConnect {
    ManualScheduler queue;
    std::shared_ptr<ReconnectContext> reconnect = std::make_shared<ReconnectContext>();
    ReceiverSessionPhase phase = ReceiverSessionPhase::disconnected;
    std::vector<std::string> begun, ended, calls;
    std::vector<std::optional<std::string>> tokens;  // every advertised state of "cr"
    int ids = 0;
    ReceiverManualConnect manual{queue, reconnect,
                                 {[this](const std::string& id) { begun.push_back(id); },
                                  [this](const std::string& id) { ended.push_back(id); },
                                  [this](std::optional<std::string> token) { tokens.push_back(token); },
                                  [this] { calls.push_back("finish"); }, [this] { calls.push_back("rearm"); },
                                  [this] { return phase; }, [this] { return "ID-" + std::to_string(++ids); }}};
};

TEST(ManualConnectTest, ARequestStartsARunAndPublishesATokenForEightSecondsUnlessRefreshed) {
    ManualConnect m;
    m.reconnect->with([](ReconnectSnapshot& s) { s.peerIsIncompatible = true; });
    m.manual.request("sender-P");
    const auto snapshot = m.reconnect->get();
    ASSERT_TRUE(snapshot.manualConnectRequest);
    EXPECT_EQ(snapshot.manualConnectRequest->peerID, "sender-P");
    EXPECT_EQ(snapshot.manualConnectPeerID, "sender-P");
    EXPECT_FALSE(snapshot.peerIsIncompatible);
    EXPECT_EQ(m.begun, std::vector<std::string>{snapshot.manualConnectRequest->id});
    EXPECT_EQ(m.calls, std::vector<std::string>{"finish"}) << "a pending disconnect finishes first";
    ASSERT_EQ(m.tokens.size(), 1u);
    EXPECT_TRUE(m.tokens[0].has_value());

    m.queue.advance(5s);
    m.manual.refresh();
    ASSERT_EQ(m.tokens.size(), 2u);
    EXPECT_NE(m.tokens[1], m.tokens[0]) << "a fresh token";
    m.queue.advance(7s);  // 12 s: the first token's expiry never runs
    EXPECT_EQ(m.tokens.size(), 2u);
    m.queue.advance(1s);
    ASSERT_EQ(m.tokens.size(), 3u);
    EXPECT_FALSE(m.tokens[2].has_value()) << "gone 8 s after the refresh";
}

TEST(ManualConnectTest, WithdrawingTheSendersRequestEndsItsRunAndTakesTheTokenBack) {
    ManualConnect m;
    m.manual.request("sender-P");
    const auto id = m.reconnect->get().manualConnectRequest->id;
    LogCapture capture;
    m.manual.withdraw("sender-Q");
    EXPECT_TRUE(m.ended.empty()) << "another sender's withdrawal leaves it";
    m.manual.withdraw("sender-P");
    EXPECT_EQ(m.ended, std::vector<std::string>{id});
    EXPECT_FALSE(m.reconnect->get().manualConnectRequest);
    EXPECT_FALSE(m.reconnect->get().manualConnectPeerID);
    EXPECT_FALSE(m.tokens.back().has_value());
    EXPECT_NE(capture.take().find("connectDebug: connect request withdrawn peer=sender-P"), std::string::npos);
    m.manual.refresh();
    EXPECT_EQ(m.tokens.size(), 2u) << "nothing stands any more";
}

TEST(ManualConnectTest, ReconnectStartsOverFromARestingPhaseOnly) {
    struct Case {
        ReceiverSessionPhase phase;
        size_t begun;
        bool token;
        const char* line;
    };
    for (const auto& c : std::vector<Case>{{ReceiverSessionPhase::disconnected, 1, false, "manual reconnect requested"},
                                           {ReceiverSessionPhase::reconnectFailed, 1, false, "manual reconnect requested"},
                                           {ReceiverSessionPhase::peerDisconnected, 1, true,
                                            "connectDebug: peerDisconnected reconnect -> requestConnect"},
                                           {ReceiverSessionPhase::connected, 0, false, nullptr},
                                           {ReceiverSessionPhase::reconnecting, 0, false, nullptr}}) {
        ManualConnect m;
        m.phase = c.phase;
        LogCapture capture;
        m.manual.reconnectNow();
        const std::string out = capture.take();
        EXPECT_EQ(m.begun.size(), c.begun) << phaseName(c.phase);
        EXPECT_EQ(!m.tokens.empty(), c.token) << phaseName(c.phase);
        if (c.line) EXPECT_NE(out.find(c.line), std::string::npos) << phaseName(c.phase);
        if (c.begun) EXPECT_FALSE(m.reconnect->get().manualConnectRequest->peerID.has_value());
    }
}

}  // namespace
}  // namespace velkora::testing
