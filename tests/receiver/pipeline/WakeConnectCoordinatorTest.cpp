// Wake & Connect against a receiver played by the test, on a manually advanced main scheduler: the three
// bursts (caught by a UDP socket on loopback), the promotions after authentication, the first picture,
// and each way the attempt ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discovery/WakeMetadata.h"
#include "receiver/wake/WakeConnectCoordinator.h"
#include "support/LoopbackUdpCatcher.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;
using Kind = WakeConnectStage::Kind;

// Stands in for the session: the getters give the state the coordinator reads, and the overrides
// that act only record what was asked. A notice carries no data, so the coordinator has to read
// the state again after each one.
class FakeReceiver final : public WakeConnectReceiver {
public:
    bool connected() const override { return connected_; }
    ReceiverSessionState session() const override { return session_; }
    std::optional<std::string> authenticatedPeerID() const override { return authenticated_; }
    VideoPixelSize videoSize() const override { return video_; }
    std::optional<std::string> promoteInteractiveWakeResult() const override { return promoteResult_; }
    std::optional<std::string> lastForgottenPeerID() const override { return forgotten_; }
    void requestManualConnect(const std::string& peer, std::optional<ReceiverDisplayMode> mode) override {
        requests.emplace_back(peer, mode);
    }
    void refreshManualConnect() override { ++refreshes; }
    void withdrawManualConnect(const std::string& peer) override { withdrawn.push_back(peer); }
    void sendPromoteInteractiveWake() override { ++promotes; }
    // Holds a single callback; a later coordinator's registration replaces the earlier one.
    void observe(std::function<void()> changed) override { changed_ = std::move(changed); }

    // The receiver's published state changes, as the session would change it.
    void setSession(ReceiverSessionPhase phase, int64_t generation = 0,
                    std::optional<ReceiverSessionLossReason> reason = std::nullopt) {
        // All three fields are written before the notice, so the coordinator never sees a new
        // phase with an old generation. Omitted arguments reset the generation to 0 and clear the
        // loss reason.
        session_.phase = phase;
        session_.generation = generation;
        session_.lossReason = reason;
        tell();
    }
    void setAuthenticated(std::optional<std::string> peer) { authenticated_ = std::move(peer), tell(); }
    void setVideo(int64_t w, int64_t h) { video_ = {w, h}, tell(); }
    void setPromoteResult(std::string result) { promoteResult_ = std::move(result), tell(); }
    void setForgotten(std::string peer) { forgotten_ = std::move(peer), tell(); }
    // A new session and the sender it proved to be, told in one notice.
    void setConnectedAs(std::string peer, int64_t generation) {
        session_.phase = ReceiverSessionPhase::connected;
        session_.generation = generation;
        authenticated_ = std::move(peer);
        tell();
    }

    // Independent of the session phase set above: only begin's refusal is tested with it. Writing
    // it directly sends no notice.
    bool connected_ = false;
    // A test writes this directly for a value that was there before the attempt, and uses
    // setForgotten for one that arrives during it.
    std::optional<std::string> forgotten_;
    std::vector<std::pair<std::string, std::optional<ReceiverDisplayMode>>> requests;
    std::vector<std::string> withdrawn;
    int refreshes = 0, promotes = 0;

private:
    void tell() {
        // Nothing is registered until a coordinator observes, and state may be set before that.
        if (changed_) changed_();
    }
    ReceiverSessionState session_;
    std::optional<std::string> authenticated_, promoteResult_;
    VideoPixelSize video_;
    std::function<void()> changed_;
};

class WakeConnectCoordinatorTest : public ::testing::Test {
protected:
    // Stores wake data for peer "P" only. Passing nullopt gives data that lacks a broadcast
    // address, which is a different case from storing none at all.
    void storeHint(std::optional<std::string> broadcast) {
        WakeMetadata hint{1, "02:1a:2b:3c:4d:5e", "eth0", "127.0.0.2", "255.0.0.0", std::move(broadcast),
                          std::chrono::system_clock::now()};
        WakeMetadata::saveHints(defaults, {{"P", hint}}, true);
    }
    // The packets go to the catcher's port, and the log and the interface list come from the
    // fixture through callbacks. The coordinator must therefore not outlive the fixture; the tests
    // hold it in a local variable.
    std::unique_ptr<WakeConnectCoordinator> make() {
        auto made = std::make_unique<WakeConnectCoordinator>(WakeConnectCoordinator::Parts{
            receiver, main, defaults, true, catcher.port(), [this](std::string_view line) { lines.emplace_back(line); },
            [this] { return interfaces; }});
        made->onAttemptChange = [this] { ++attemptChanges; };
        return made;
    }
    // The 102-byte datagrams that reached the catcher so far.
    size_t packets() {
        const auto& all = catcher.caught(50);
        // A wake packet is 6 bytes of FF and the 6-byte hardware address 16 times: 6 + 16 * 6 =
        // 102. The count covers all datagrams since the fixture began, so a loop has to subtract
        // what was there before.
        return size_t(std::count_if(all.begin(), all.end(), [](const auto& d) { return d.size() == 102; }));
    }
    // Matches part of a line, so "wolSent" alone counts all bursts while "wolSent attempt=2"
    // counts just the second.
    size_t logged(const std::string& part) const {
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; }));
    }
    // Connected and authenticated as `peer` in `generation`.
    void authenticate(const std::string& peer, int64_t generation) {
        // The peer is set before the phase becomes connected, so the sender's identity is already
        // known when the coordinator hears of the connection.
        receiver->setSession(ReceiverSessionPhase::connecting);
        receiver->setAuthenticated(peer);
        receiver->setSession(ReceiverSessionPhase::connected, generation);
    }

    ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
    testing::LoopbackUdpCatcher catcher;
    // This computer's network as the coordinator sees it: one whose broadcast address, 127.0.0.1, is where
    // the catcher listens.
    std::vector<WakeInterfaceFacts> interfaces{
        {"eth0", true, false, std::array<uint8_t, 6>{2, 0x1a, 0x2b, 0x3c, 0x4d, 0x60}, 0x7F000002, 0xFF000000, 0x7F000001}};
    std::vector<std::string> lines;
    int attemptChanges = 0;
};

// The whole time line of an unanswered attempt: bursts at 0, 0.6 and 1.2 s, refreshes at 5 and 10
// s within the checked span, and the end at 40 s.
TEST_F(WakeConnectCoordinatorTest, ThreeBurstsWhenTheSenderDoesNotAnswerThenATimeoutThatWithdrawsTheRequest) {
    storeHint("127.0.0.1");
    auto wake = make();
    wake->begin("P", ReceiverDisplayMode::extend);
    // The request to the sender goes out together with the first burst, not after it is awake, so
    // a sender that is already up can connect at once.
    EXPECT_EQ(receiver->requests, (decltype(receiver->requests){{"P", ReceiverDisplayMode::extend}}));
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waitingForConnection);
    EXPECT_EQ(wake->attempt().attemptID, 1u);
    EXPECT_EQ(wake->statusText(), "Waking\u2026");
    EXPECT_EQ(logged("wakeConnect: wolSent attempt=1 result=success"), 1u);
    EXPECT_EQ(packets(), 1u);
    main.advance(599ms);
    EXPECT_EQ(packets(), 1u) << "the second burst goes out 0.6 s after the first";
    main.advance(1ms);
    EXPECT_EQ(logged("wakeConnect: wolSent attempt=2"), 1u);
    main.advance(600ms);
    EXPECT_EQ(logged("wakeConnect: wolSent attempt=3"), 1u);
    EXPECT_EQ(packets(), 3u);
    // The clock now stands at 11.2 s: past the refreshes at 5 s and 10 s, short of the one at 15
    // s.
    main.advance(10s);
    EXPECT_EQ(packets(), 3u) << "no fourth burst";
    EXPECT_EQ(logged("wakeConnect: wolSent"), 3u);
    EXPECT_EQ(receiver->refreshes, 2) << "the request is refreshed every 5 s while the sender is awaited";
    EXPECT_TRUE(receiver->withdrawn.empty());

    // 40 s less the 11.2 s already gone leaves 28.8 s; one millisecond is held back to show that
    // the limit is not reached early.
    main.advance(40s - 11'200ms - 1ms);
    EXPECT_EQ(logged("wakeConnect: timedOut"), 0u);
    main.advance(1ms);
    EXPECT_EQ(logged("wakeConnect: timedOut stage=waitingForConnection"), 1u);
    EXPECT_EQ(wake->attempt().stage, (WakeConnectStage{Kind::failed, "timedOut"}));
    EXPECT_EQ(receiver->withdrawn, std::vector<std::string>{"P"});
    EXPECT_EQ(wake->statusText(), "");
    const int refreshes = receiver->refreshes;
    main.advance(60s);
    EXPECT_EQ(receiver->refreshes, refreshes) << "every timer stopped with the attempt";
    // An empty scheduler is the stronger proof: a timer that survived the attempt could still act
    // on a later one.
    EXPECT_EQ(main.pending(), 0u);
    wake->cancel();
    EXPECT_EQ(logged("wakeConnect: cancelled"), 0u) << "cancel after the end does nothing";
    EXPECT_GT(attemptChanges, 0);
}

TEST_F(WakeConnectCoordinatorTest, WithoutABroadcastAddressNothingIsSentAndTheAttemptStillWaits) {
    // The first pass has no wake data, the second has data without a broadcast address. Each logs
    // its own reason, but both go on in the same way.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        lines.clear();
        if (stored) storeHint(std::nullopt);
        auto wake = make();
        wake->begin("P", std::nullopt);
        EXPECT_EQ(logged(stored ? "wakeConnect: noWakePacket reason=noBroadcastAddress"
                                : "wakeConnect: noWakePacket reason=noWakeMetadata"), 1u);
        // Without a packet the stage stays at waking and the text says connecting, since nothing
        // was sent that could wake the sender.
        EXPECT_EQ(wake->attempt().stage.kind, Kind::waking);
        EXPECT_EQ(wake->statusText(), "Connecting\u2026");
        // Long enough to pass 0.6 and 1.2 s, when the later bursts would have gone out.
        main.advance(2s);
        EXPECT_EQ(packets(), 0u);
        wake->cancel();
        EXPECT_EQ(wake->attempt().stage, (WakeConnectStage{Kind::failed, "cancelled"}));
    }
}

// The wake data's broadcast address is the sender's word: packets go only to the broadcast address of
// one of this computer's own subnets, and the attempt goes on without them otherwise.
TEST_F(WakeConnectCoordinatorTest, APacketGoesOnlyToTheBroadcastAddressOfAnOwnSubnet) {
    // The three refused cases share one log reason, the malformed address included: what matters
    // is only whether the address is the broadcast address of an interface that is up.
    const struct {
        const char* what;
        const char* broadcast;
        bool interfaceUp;
        bool sent;
    } cases[] = {
        {"this computer's subnet", "127.0.0.1", true, true},
        {"a host address, of no subnet's broadcast", "127.0.0.3", true, false},
        {"the subnet of an interface that is down", "127.0.0.1", false, false},
        {"not an address", "127.0.0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        // The catcher keeps its datagrams over the loop, so each case is judged by the difference.
        const size_t before = packets();
        interfaces.front().up = c.interfaceUp;
        storeHint(c.broadcast);
        auto wake = make();
        wake->begin("P", std::nullopt);
        main.advance(2s);
        EXPECT_EQ(logged("wakeConnect: wolSent"), c.sent ? 3u : 0u);
        EXPECT_EQ(logged("wakeConnect: noWakePacket reason=broadcastNotOnThisNetwork"), c.sent ? 0u : 1u);
        EXPECT_EQ(packets() - before, c.sent ? 3u : 0u);
        EXPECT_EQ(wake->attempt().stage.kind, c.sent ? Kind::waitingForConnection : Kind::waking) << "the attempt waits all the same";
        EXPECT_EQ(receiver->requests.size(), 1u) << "the sender is still asked to dial";
        wake->cancel();
        // The receiver is shared by all cases; without this the count of one request would fail
        // from the second case on.
        receiver->requests.clear();
    }
}

// No wake data is stored, so the stages start from waking. A promote goes out on authentication
// and again 3 s and 6 s later, three in all; after a success only the picture is missing.
TEST_F(WakeConnectCoordinatorTest, AFailedPromoteIsRetriedTwiceThreeSecondsApartAndVideoCompletesTheAttempt) {
    auto wake = make();
    wake->begin("P", std::nullopt);
    receiver->setSession(ReceiverSessionPhase::connecting);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::authenticating);
    EXPECT_EQ(logged("wakeConnect: transportReady"), 1u);
    receiver->setAuthenticated("P");
    receiver->setSession(ReceiverSessionPhase::connected, 7);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::promoting);
    EXPECT_EQ(wake->statusText(), "Waking display\u2026");
    EXPECT_EQ(logged("wakeConnect: applicationAuthenticated generation=7"), 1u);
    EXPECT_EQ(logged("wakeConnect: promoteSent generation=7 attempt=1"), 1u);
    EXPECT_EQ(receiver->promotes, 1);
    // The failure does not end the attempt or trigger a promote at once; the next one still waits
    // for the full 3 s.
    receiver->setPromoteResult("Failed: x");
    EXPECT_EQ(wake->attempt().stage.kind, Kind::promoting) << "only a success counts";
    main.advance(2999ms);
    EXPECT_EQ(receiver->promotes, 1);
    main.advance(1ms);
    EXPECT_EQ(receiver->promotes, 2);
    main.advance(3s);
    EXPECT_EQ(receiver->promotes, 3);
    // Time for three more retries, if the limit did not hold.
    main.advance(9s);
    EXPECT_EQ(receiver->promotes, 3) << "no fourth promote";
    EXPECT_EQ(logged("wakeConnect: promoteSent generation=7 attempt=3"), 1u);

    // The result is text: "Success" at its start is enough, with or without details after it.
    receiver->setPromoteResult("Success: display on");
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waitingForVideo);
    EXPECT_EQ(wake->attempt().promoteSucceededGeneration, 7);
    receiver->setVideo(0, 0);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waitingForVideo) << "0 x 0 is no picture";
    // Only a size of 0 x 0 means no picture, so one dimension above zero completes the attempt.
    receiver->setVideo(1, 0);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::connected);
    EXPECT_EQ(wake->statusText(), "Connected");
    EXPECT_EQ(logged("wakeConnect: connected"), 1u);
    EXPECT_EQ(main.pending(), 0u);
    // The log is compared by its length, so a line of whatever kind after the end would be
    // noticed.
    const size_t before = lines.size();
    wake->cancel();
    main.advance(60s);
    EXPECT_EQ(lines.size(), before) << "nothing after the end, no timeout either";
    EXPECT_TRUE(receiver->withdrawn.empty());
}

TEST_F(WakeConnectCoordinatorTest, APictureShownBeforeTheSessionAuthenticatedCompletesTheAttemptOnceItDoes) {
    auto wake = make();
    wake->begin("P", std::nullopt);
    receiver->setSession(ReceiverSessionPhase::connecting);
    // The size is already set when authentication comes and does not change again, so the
    // coordinator has to look at the current size then instead of waiting for a new notice.
    receiver->setVideo(1920, 1080);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::authenticating) << "not before the sender proved who it is";
    receiver->setAuthenticated("P");
    receiver->setSession(ReceiverSessionPhase::connected, 7);
    // The promote is still sent, although the picture completes the attempt in the same step; its
    // retry timer must not remain.
    EXPECT_EQ(receiver->promotes, 1);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::connected) << "the sender may never answer the promote";
    EXPECT_EQ(main.pending(), 0u);
    main.advance(60s);
    EXPECT_EQ(logged("wakeConnect: timedOut"), 0u);
    EXPECT_TRUE(receiver->withdrawn.empty());
}

TEST_F(WakeConnectCoordinatorTest, ASessionOfAnotherSenderLeavesTheStageAlone) {
    auto wake = make();
    wake->begin("P", std::nullopt);
    // The phase connecting moves the stage to authenticating before the sender is known. Once it
    // proves to be "Q", the stage goes no further and no promote is sent to the wrong computer.
    authenticate("Q", 3);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::authenticating);
    EXPECT_EQ(receiver->promotes, 0);
    EXPECT_EQ(wake->attempt().promoteGeneration, std::nullopt);

    // The last session was the awaited sender's; the next one, told with its sender in one notice, is not.
    wake.reset();
    auto again = make();
    // Sets up a leftover: the session is down, but the receiver still reports "P" as the last
    // authenticated sender when the attempt begins.
    receiver->setSession(ReceiverSessionPhase::disconnected);
    receiver->setAuthenticated("P");
    again->begin("P", std::nullopt);
    // Phase and sender change in one notice. A coordinator that relied on the sender it saw
    // earlier would take this session for that of "P".
    receiver->setConnectedAs("Q", 4);
    EXPECT_EQ(again->attempt().stage.kind, Kind::waking);
    EXPECT_EQ(receiver->promotes, 0) << "judged by the sender it proved to be";
}

TEST_F(WakeConnectCoordinatorTest, ASessionThatDropsAfterAuthenticationRenewsTheRequestThreeTimesAtMost) {
    auto wake = make();
    wake->begin("P", ReceiverDisplayMode::mirror);
    // Four drops give the renewal counts 1, 2, 3 and 3. The fourth drop leaves the stage at waking
    // as well, but without another request.
    for (int drop = 1; drop <= 4; ++drop) {
        SCOPED_TRACE(drop);
        authenticate("P", drop);
        EXPECT_EQ(wake->attempt().stage.kind, Kind::promoting);
        EXPECT_EQ(wake->attempt().promoteAttemptsThisGeneration, 1) << "each generation promotes afresh";
        // A lost transport is taken as a passing fault, so the attempt goes back to waking instead
        // of failing.
        receiver->setSession(ReceiverSessionPhase::disconnected, drop, ReceiverSessionLossReason::transportLost);
        EXPECT_EQ(wake->attempt().stage.kind, Kind::waking);
        EXPECT_EQ(wake->attempt().connectRequestRenewals, std::min(drop, 3));
    }
    ASSERT_EQ(receiver->requests.size(), 4u) << "the first request and three renewals";
    // A renewal repeats the display mode given at the start, not only the peer.
    EXPECT_EQ(receiver->requests.back(), (std::pair<std::string, std::optional<ReceiverDisplayMode>>{"P", ReceiverDisplayMode::mirror}));
    EXPECT_EQ(logged("wakeConnect: connectRequestRenewed count=3"), 1u);

    // A deliberate disconnect, unlike a lost transport, ends the attempt, and the request is
    // withdrawn so that the sender does not dial again.
    receiver->setSession(ReceiverSessionPhase::disconnected, 5, ReceiverSessionLossReason::explicitDisconnect);
    EXPECT_EQ(wake->attempt().stage, (WakeConnectStage{Kind::failed, "disconnected"}));
    EXPECT_EQ(logged("wakeConnect: ended reason=disconnected"), 1u);
    EXPECT_EQ(receiver->withdrawn, std::vector<std::string>{"P"});
}

TEST_F(WakeConnectCoordinatorTest, AnAuthenticatedGenerationAlreadyPromotedWaitsForVideoWithoutAnotherPromote) {
    auto wake = make();
    wake->begin("P", std::nullopt);
    authenticate("P", 4);
    receiver->setPromoteResult("Success");
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waitingForVideo);
    // Reconnecting keeps generation 4, for which the promote already succeeded. Back in the
    // connected phase the attempt therefore skips promoting; a new generation would promote
    // afresh.
    receiver->setSession(ReceiverSessionPhase::reconnecting, 4);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waking);
    receiver->setSession(ReceiverSessionPhase::connected, 4);
    EXPECT_EQ(wake->attempt().stage.kind, Kind::waitingForVideo);
    EXPECT_EQ(receiver->promotes, 1);
    // The limit runs from begin, and the clock has not moved since, so the detour through
    // reconnecting neither restarted nor extended it.
    main.advance(40s);
    EXPECT_EQ(logged("wakeConnect: timedOut stage=waitingForVideo"), 1u);
}

TEST_F(WakeConnectCoordinatorTest, BeginIsRefusedWhileConnectedAndRepeatedForTheSamePeer) {
    receiver->connected_ = true;
    auto wake = make();
    wake->begin("P", std::nullopt);
    // The refusal leaves no trace: no stage, no log line, no timer and no attempt number used, as
    // the next begin still gets 1.
    EXPECT_EQ(wake->attempt().stage.kind, Kind::idle);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(main.pending(), 0u);

    receiver->connected_ = false;
    wake->begin("P", std::nullopt);
    // The same peer again while its attempt runs is ignored: no new number and no second request.
    wake->begin("P", std::nullopt);
    EXPECT_EQ(wake->attempt().attemptID, 1u);
    EXPECT_EQ(receiver->requests.size(), 1u);
    main.advance(20s);
    // Another peer replaces the attempt at 20 s, so its limit falls at 60 s. The old limit at 40 s
    // passes within the next 39 s and must stay silent.
    wake->begin("Q", std::nullopt);
    EXPECT_EQ(wake->attempt().attemptID, 2u);
    EXPECT_EQ(wake->activePeerID(), "Q");
    EXPECT_TRUE(receiver->withdrawn.empty()) << "the earlier peer's request is not withdrawn";
    main.advance(39s);
    EXPECT_EQ(logged("wakeConnect: timedOut"), 0u) << "the new attempt has its own 40 s";
    main.advance(1s);
    EXPECT_EQ(logged("wakeConnect: timedOut"), 1u);
    EXPECT_EQ(receiver->withdrawn, std::vector<std::string>{"Q"});
}

TEST_F(WakeConnectCoordinatorTest, OnlyALaterForgettingOfTheActivePeerEndsTheAttempt) {
    // Set before begin, without a notice: forgetting "P" in the past must not end an attempt to
    // reach it now.
    receiver->forgotten_ = "P";
    auto wake = make();
    wake->begin("P", std::nullopt);
    receiver->setSession(ReceiverSessionPhase::connecting);
    EXPECT_TRUE(wake->attempt().stage.active()) << "the value there at the start is old news";
    receiver->setForgotten("Q");
    EXPECT_TRUE(wake->attempt().stage.active());
    // The value has gone from "P" to "Q" and back to "P", so this is a new event although it
    // equals the value at the start.
    receiver->setForgotten("P");
    EXPECT_EQ(wake->attempt().stage, (WakeConnectStage{Kind::failed, "peerForgotten"}));
    EXPECT_EQ(logged("wakeConnect: failed reason=peerForgotten"), 1u);
    // Unlike a timeout, this ending does not withdraw the request itself.
    EXPECT_TRUE(receiver->withdrawn.empty());
}

TEST_F(WakeConnectCoordinatorTest, AnIncompatibleSenderEndsTheAttempt) {
    auto wake = make();
    wake->begin("P", std::nullopt);
    receiver->setSession(ReceiverSessionPhase::connecting);
    // The connecting phase before this one matters for the log, which names the stage the attempt
    // had reached when it failed.
    receiver->setSession(ReceiverSessionPhase::unrecoverable);
    EXPECT_EQ(wake->attempt().stage, (WakeConnectStage{Kind::failed, "protocolIncompatible"}));
    EXPECT_EQ(logged("wakeConnect: failed reason=protocolIncompatible stage=authenticating"), 1u);
}

}  // namespace
}  // namespace velkora
