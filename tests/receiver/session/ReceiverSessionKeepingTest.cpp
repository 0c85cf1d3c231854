/*
 * Dials one receiver again and again under the same sender identity, or lets its session fall
 * silent, and checks which connections it keeps. The tests start from a connected sender, whose
 * session is generation 1. A later dial that answers the hello with a welcome takes the session
 * over and raises the generation, while one that stays quiet is parked. Outcomes are read from the
 * pipeline's state, from what the sender's end still receives and from the captured log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "ListeningReceiver.h"
#include "transport/quicreceiver/LogCapture.h"
#include "transport/quicsender/SenderDialFakes.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICSenderDialer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// The framed bytes are copied into a string because that is what the connection's send takes.
std::string frameOf(const std::string& json) {
    auto frame = makeLengthPrefixedFrame(json);
    return std::string(frame->begin(), frame->end());
}

// Another dial of the pinned sender: it reads the receiver's hello and answers with its welcome.
std::unique_ptr<SenderSide> dialAgain(ListeningReceiver& r, bool prove) {
    auto side = std::make_unique<SenderSide>();
    // SenderSide makes an identity of its own, so this must be replaced before the dial; otherwise
    // the receiver would meet a different sender.
    side->identity = r.sender.identity;
    // EXPECT is used because ASSERT macros need a function returning void, and this one returns
    // the new side.
    EXPECT_EQ(side->dial(r.port(), r.receiverKey()), TlsConnection::State::ready);
    // When no frame came, the null JSON has a null "type", so the comparison fails instead of
    // throwing.
    EXPECT_EQ(r.readFrame(*side).value_or(nlohmann::json())["type"], "hello") << "greeted while it waits";
    if (prove) side->connection->send(frameOf(R"({"type":"welcome","pv":23})"), {});
    return side;
}

TEST(ReceiverSessionKeeping, TheSameSenderDiallingAgainReplacesItsAdmittedSession) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    r.receiver->mediaAdmission()->setAdmitted(true);

    // Capturing begins after the first connect, so the log read below starts with the second dial.
    LogCapture capture;
    auto again = dialAgain(r, true);
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->pipeline().sessionState().generation == 2; }));
    EXPECT_FALSE(r.readFrame(r.sender).has_value()) << "the replaced connection is closed";
    EXPECT_EQ(r.receiver->sendTargets()->target()->generation, 2);
    EXPECT_TRUE(r.h.runUntil([&] { return r.receiver->published().session.phase == ReceiverSessionPhase::connected; }));
    const std::string out = capture.take();
    EXPECT_NE(out.find("reconnectDebug: superseded oldGeneration=1 newGeneration=2"), std::string::npos) << out;
    again->connection->cancel();
}

// The walk itself opens a descriptor, which shows up in /proc/self/fd. It is in the count at dial
// 10 and in the final one alike, so comparing the two cancels it out.
size_t entriesOf(const char* folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// A hundred dials of the same sender, each replacing the admitted session as a sender's mode switch does:
// every replaced connection is let go, and the process holds no more threads and descriptors after the
// hundredth than after the tenth (what is left unreachable is the sanitizer build's leak report).
TEST(ReceiverSessionKeeping, AHundredReplacedSessionsLeaveNoConnectionThreadOrDescriptorBehind) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    r.receiver->mediaAdmission()->setAdmitted(true);
    std::vector<std::weak_ptr<ReceiverSessionLink>> replaced;
    std::unique_ptr<SenderSide> live;
    size_t threadsAtTen = 0, descriptorsAtTen = 0;
    // Weak pointers watch the replaced links without keeping them alive; a link counts as freed
    // once its last owner has let go.
    auto allFreed = [&] { return std::all_of(replaced.begin(), replaced.end(), [](const auto& link) { return link.expired(); }); };
    for (int dial = 1; dial <= 100; ++dial) {
        SCOPED_TRACE(dial);
        auto target = r.receiver->sendTargets()->target();
        ASSERT_TRUE(target);
        replaced.push_back(target->connection);
        // The target stays in scope until the end of the pass, and dial 10 waits for allFreed
        // inside that pass. A link still held through it would keep that wait from succeeding.
        target.reset();
        auto again = dialAgain(r, true);
        // The first session is generation 1, so dial 1 waits for 2 and dial 100 for 101.
        ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->pipeline().sessionState().generation == dial + 1; }));
        // The older sender's end is cancelled only after the new session has taken over, so it is
        // the replacement that ends the old session. On the first pass live is empty, because the
        // session replaced then belongs to r.sender.
        if (live) live->connection->cancel();
        live = std::move(again);
        if (dial == 10) {
            ASSERT_TRUE(r.h.runUntil(allFreed));
            threadsAtTen = entriesOf("/proc/self/task");
            descriptorsAtTen = entriesOf("/proc/self/fd");
        }
    }
    EXPECT_TRUE(r.h.runUntil(allFreed));
    // The result is ignored on purpose: the checks that follow read the counts again and print
    // them if they are too high.
    r.h.runUntil([&] { return entriesOf("/proc/self/task") <= threadsAtTen && entriesOf("/proc/self/fd") <= descriptorsAtTen; });
    EXPECT_LE(entriesOf("/proc/self/task"), threadsAtTen);
    EXPECT_LE(entriesOf("/proc/self/fd"), descriptorsAtTen);
    live->connection->cancel();
}

TEST(ReceiverSessionKeeping, ANinthWaitingConnectionDropsTheOldest) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());

    LogCapture capture;
    std::vector<std::unique_ptr<SenderSide>> waiting;
    // None of the nine proves itself, so they all wait. Eight fit; the ninth pushes out index 0
    // and the count stays at 8.
    for (int i = 0; i < 9; ++i) waiting.push_back(dialAgain(r, false));
    EXPECT_FALSE(r.readFrame(*waiting[0]).has_value()) << "the first one is closed";
    EXPECT_EQ(r.receiver->pipeline().parkedCount(), 8u);
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "reconnectDebug: too many connections waiting — dropping the oldest"), 1u);
    for (auto& side : waiting) side->connection->cancel();
}

TEST(ReceiverSessionKeeping, ASilentSessionIsDroppedAfterFiveSeconds) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    LogCapture capture;
    // Four seconds of silence is within the limit; two more make six, which is past five.
    r.h.queue->advance(4s);
    EXPECT_NE(r.receiver->pipeline().connection(), nullptr);
    r.h.queue->advance(2s);
    EXPECT_EQ(r.receiver->pipeline().connection(), nullptr);
    // What the sender reads: two pings, then the end of the connection.
    int pings = 0;
    for (auto frame = r.readFrame(r.sender); frame; frame = r.readFrame(r.sender)) pings += (*frame)["type"] == "ping";
    EXPECT_EQ(pings, 3);
    EXPECT_TRUE(r.h.runUntil([&] { return !r.receiver->published().connected; }));
    EXPECT_NE(capture.take().find("watchdog: nothing from the Mac for >5s — dropping connection"), std::string::npos);
}

}  // namespace
}  // namespace velkora::testing
