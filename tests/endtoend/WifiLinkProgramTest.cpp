// Two real programs over a link like home Wi-Fi: a shaped link of two TAP devices between their network
// namespaces (15 ms with 5 ms of normal jitter each way, and loss as each test sets it), over TLS/TCP and
// over QUIC, Mirror of an echo window that takes the next colour on each key it gets. The receiver holds
// control and types; what it sees of its keys, and what its statistics tell the sender of the pictures it
// shows, are read back from its screen and from the sender's log of its "stats".
// Needs root (namespaces); fails, never skips, without it.
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EchoWindow.h"
#include "EndToEndFixture.h"
#include "HeardStats.h"
#include "ReceiverDesktop.h"

namespace velkora::testing {
namespace {

constexpr uint8_t kKeyA = 30 + 8;  // the X keycode of "a"
constexpr auto kEchoLimit = 3s;
const LinkConditions kSteady{15, 5, 0}, kWifi{15, 5, 0.01}, kLossy{15, 5, 0.05}, kDark{15, 5, 1.0};

int64_t number(const nlohmann::json& stats, const char* key) {
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<int64_t>() : -1;
}

class WifiLinkProgram : public EndToEnd, public ::testing::WithParamInterface<Road> {
protected:
    WifiLinkProgram() : EndToEnd(NetworkPair::Link::shaped, TestXServer::xvfb(1920, 1200)) {}

    // Mirror over the road under test, the sender's owner letting this receiver take control whenever it
    // asks and keeping no shield over its screen.
    void connectOverTheRoad() {
        std::string defaults = std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") + kReceiverID +
                               R"(": "alwaysAllow"})";
        if (!GetParam().senderDefaults.empty()) defaults += ", " + GetParam().senderDefaults;
        ASSERT_NO_FATAL_FAILURE(connect("mirror", defaults));
        ASSERT_TRUE(sender.waitForLog(std::string("connectDebug: protocol=") + GetParam().protocol, 10s)) << logs();
    }
    // The receiver's window, once the echo window's square shows in it.
    void findTheSquare(const EchoWindow& echo) {
        const auto shown = waitForEcho(receiverScreen.c, echo, 60s);
        ASSERT_TRUE(shown) << "the echo window never showed in the receiver's window\n" << logs();
        window = shown->window;
        square = shown->square;
    }
    // Control, and the sender's pointer and keyboard over the echo window.
    void takeControlOf(const EchoWindow& echo) {
        const auto failure = takeControlOfEcho(receiverScreen.c, *window, *square, echo, receiver);
        ASSERT_TRUE(failure.empty()) << failure << "\n" << logs();
    }
    // Waits until the sender heard `count` stats or more; what it heard.
    std::vector<nlohmann::json> waitForStats(size_t count, std::chrono::seconds limit = 60s) const {
        auto heard = statsHeard(sender.log());
        for (const auto until = std::chrono::steady_clock::now() + limit; heard.size() < count && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            heard = statsHeard(sender.log());
        }
        return heard;
    }
    std::string logs() const { return sender.log() + "\n---- receiver\n" + receiver.log(); }

    std::optional<Rect> window;
    std::optional<ShownSquare> square;
};

// Keys typed a few hundred milliseconds apart through 30 s of a link that loses 5 % of its frames each
// way: each one reaches the sender once, and its echo shows on the receiver's screen within 3 s.
TEST_P(WifiLinkProgram, EveryKeyTypedThroughFivePercentLossIsEchoedWithinThreeSeconds) {
    EchoWindow echo(senderX.display(), Rect{0, 0, kSenderWidth, kSenderHeight});
    ASSERT_TRUE(echo.ok());
    net.shaper()->set(kWifi);
    ASSERT_NO_FATAL_FAILURE(connectOverTheRoad());
    ASSERT_NO_FATAL_FAILURE(findTheSquare(echo));
    ASSERT_NO_FATAL_FAILURE(takeControlOf(echo));
    net.shaper()->set(kLossy);
    const auto lostBefore = net.shaper()->aToB().lost + net.shaper()->bToA().lost;

    // Up and left of the square's middle, where the click left the pointer's cursor.
    const int x = square->x - square->side / 4, y = square->y - square->side / 4;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(150, 350);
    std::vector<std::string> missed;
    int typedKeys = 0;
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        const int n = ++typedKeys;
        const size_t next = echo.marks() + 1;
        const auto typed = std::chrono::steady_clock::now();
        typeKey(receiverScreen.c, kKeyA);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() - typed < kEchoLimit) {
            auto pixel = grab(receiverScreen.c, receiverScreen.root(), x, y, 1, 1);
            seen = pixel && looksLike(pixel->at(0, 0), EchoWindow::colourOf(next));
            if (!seen) std::this_thread::sleep_for(2ms);
        }
        if (!seen) {
            const auto drawn = echo.drawnAt(next);
            missed.push_back("key " + std::to_string(n) + ": " +
                             (drawn ? "reached the sender after " +
                                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*drawn - typed).count()) +
                                          " ms, its echo did not show within 3 s"
                                    : std::string("did not reach the sender within 3 s")));
            // It may still come: the next key waits for it, so that it is not taken for its own.
            for (int i = 0; i < 500 && echo.marks() < next; ++i) std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    std::string missedText;
    for (const auto& line : missed) missedText += line + "\n";
    EXPECT_TRUE(missed.empty()) << missedText << logs();
    EXPECT_EQ(echo.marks(), size_t(typedKeys)) << "every key reaches the sender once";
    EXPECT_GT(net.shaper()->aToB().lost + net.shaper()->bToA().lost, lostBefore) << "the link lost frames meanwhile";
    EXPECT_EQ(sender.count("connection ready to "), 1u) << "the session rode through without a reconnect\n" << logs();
}

// The receiver tells the sender how old the pictures it shows are (older than the link's one-way delay),
// and counts a freeze as a person sees one: the link dark for most of a second while the window moves is
// one; the window standing still for three seconds is none.
TEST_P(WifiLinkProgram, TheReceiversStatsTellTheShownPicturesAgeAndAFreezeButNotAStillScreen) {
    EchoWindow echo(senderX.display(), Rect{0, 0, kSenderWidth, kSenderHeight}, true, kSceneRate);
    ASSERT_TRUE(echo.ok());
    echo.setMoving(true);
    net.shaper()->set(kSteady);
    ASSERT_NO_FATAL_FAILURE(connectOverTheRoad());

    // Once the pings measured the clock offset, the stats carry the shown pictures' age.
    std::optional<nlohmann::json> aged;
    for (const auto until = std::chrono::steady_clock::now() + 60s; !aged && std::chrono::steady_clock::now() < until;) {
        for (const auto& stats : statsHeard(sender.log()))
            if (stats.value("offsetKnown", false) && number(stats, "age95") > 0 && number(stats, "fps") > 0) aged = stats;
        if (!aged) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(aged) << logs();
    EXPECT_GE(number(*aged, "age95"), 15) << aged->dump() << " (the link's one-way delay alone is 15 ms)";
    EXPECT_LT(number(*aged, "age95"), 1500) << aged->dump();
    EXPECT_EQ(number(*aged, "freezes"), 0) << aged->dump();

    const size_t beforeDark = statsHeard(sender.log()).size();
    net.shaper()->set(kDark);
    std::this_thread::sleep_for(800ms);
    net.shaper()->set(kSteady);
    std::optional<size_t> frozeIn;
    for (const auto until = std::chrono::steady_clock::now() + 30s; !frozeIn && std::chrono::steady_clock::now() < until;) {
        const auto heard = statsHeard(sender.log());
        for (size_t i = beforeDark; i < heard.size() && !frozeIn; ++i)
            if (number(heard[i], "freezes") >= 1) frozeIn = i;
        if (!frozeIn) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(frozeIn) << "no freeze told after the link was dark for 0.8 s\n" << logs();

    // The stats after the one that told the freeze start afresh; the window then stands still a while.
    const size_t afterFreeze = waitForStats(*frozeIn + 2).size();
    ASSERT_GE(afterFreeze, *frozeIn + 2) << logs();
    echo.setMoving(false);
    std::this_thread::sleep_for(3s);
    echo.setMoving(true);
    const auto heard = waitForStats(afterFreeze + 2);
    ASSERT_GE(heard.size(), afterFreeze + 2) << logs();
    for (size_t i = afterFreeze; i < heard.size(); ++i) EXPECT_EQ(number(heard[i], "freezes"), 0) << heard[i].dump();
}

INSTANTIATE_TEST_SUITE_P(BothRoads, WifiLinkProgram, ::testing::ValuesIn(bothRoads()), roadName);

}  // namespace
}  // namespace velkora::testing
