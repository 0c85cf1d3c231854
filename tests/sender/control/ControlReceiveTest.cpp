/*
 * Drives the session's control receive loop with a scripted byte source and checks what it logs,
 * which recovery events it raises and whether it asks for more bytes. A test starts a sender,
 * feeds frames, an end or an error into the source, then drains the session queue, and also the
 * main actor where it looks at accepted hellos. Bytes take effect only once the queue is drained,
 * so checks come after that.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "SessionHarness.h"

namespace velkora::testing {
namespace {

// Builds the length prefix with the highest byte first: header(0x100000) gives the bytes 00 10 00
// 00.
std::string header(uint32_t length) {
    return {char(length >> 24), char((length >> 16) & 0xFF), char((length >> 8) & 0xFF), char(length & 0xFF)};
}

std::string frame(const std::string& payload) { return header(uint32_t(payload.size())) + payload; }

// Only the width varies, so a test can tell by pixelsWide which hello was accepted.
std::string hello(int wide) {
    return R"({"type":"hello","id":"device-1","pixelsWide":)" + std::to_string(wide) + R"(,"pixelsHigh":100,"scale":1})";
}

struct ControlReceive : SessionHarness {
    // source is null until start() has run.
    ~ControlReceive() override {
        if (source) source->close();
    }
    // May be called again within a test: it replaces both the sender and the source.
    // control->current takes the source's address as the identity of the connection in use, so a
    // test that points it elsewhere makes this source stale.
    void start() {
        sender = makeSender();
        adoptConnection(*sender);
        source = std::make_shared<ScriptedFrameSource>(*queue);
        control->current = source.get();
        onQueue(*sender, [&](SenderSession& s) { s.startControlReceive(source); });
    }
    std::shared_ptr<SenderSession> sender;
    std::shared_ptr<ScriptedFrameSource> source;
};

// An end is orderly only between frames; inside a header or a payload it counts as a loss. A
// cancelled read is logged but raises no recovery event.
TEST_F(ControlReceive, HowTheStreamEnds) {
    const NetworkError reset{NetworkError::Domain::posix, ECONNRESET, "Connection reset by peer"};
    const NetworkError cancelled{NetworkError::Domain::posix, ECANCELED, "Operation canceled"};
    struct Case {
        const char* name;
        std::function<void(ScriptedFrameSource&)> script;
        std::vector<std::string> logs;
        std::vector<std::string> events;
    };
    // The two bad lengths are pushed without any payload, so they have to be refused from the
    // header alone.
    const std::vector<Case> cases = {
        {"zero length",
         [](auto& s) { s.push(header(0)); },
         {"ERROR: control frame length 0 outside 1-1048575 — ending the connection", "control receive ended: EOF"},
         {"invalidate:controlEOF", "loss:control EOF"}},
        {"one byte over the bound",
         [](auto& s) { s.push(header(0x100000)); },
         {"ERROR: control frame length 1048576 outside 1-1048575 — ending the connection", "control receive ended: EOF"},
         {"invalidate:controlEOF", "loss:control EOF"}},
        {"clean end between frames",
         [](auto& s) { s.end(); },
         {"control receive ended: EOF"},
         {"invalidate:controlEOF", "orderlyEnd"}},
        {"end inside the header",
         [](auto& s) {
             // Two of the four header bytes. The count constructor keeps the zero bytes, at which
             // a C string literal would end.
             s.push(std::string(2, '\0'));
             s.end();
         },
         {"control receive ended: EOF"},
         {"invalidate:controlEOF", "loss:control EOF"}},
        {"payload shorter than announced",
         [](auto& s) {
             // Ten bytes announced and nine delivered, so the end falls in the payload read.
             s.push(header(10) + "123456789");
             s.end();
         },
         {"control payload receive ended: EOF"},
         {"invalidate:controlEOF", "loss:control receive ended"}},
        {"error while reading a header",
         [&](auto& s) { s.fail(reset); },
         {"control receive ended: Connection reset by peer"},
         {"loss:receive failed: Connection reset by peer"}},
        {"cancelled while reading a header", [&](auto& s) { s.fail(cancelled); },
         {"control receive ended: Operation canceled"}, {}},
        {"error while reading a payload",
         [&](auto& s) {
             // The complete header moves the loop on to the payload read, where the same error
             // leads to other events than in a header read.
             s.push(header(10));
             s.fail(reset);
         },
         {"control payload receive ended: Connection reset by peer"},
         {"invalidate:controlReceiveFailed", "loss:control receive ended"}},
    };
    for (const auto& c : cases) {
        // Cleared before start(), so the exact comparisons also cover what starting a session
        // logs.
        logs.clear();
        recovery->events.clear();
        start();
        c.script(*source);
        queue->drain();
        EXPECT_EQ(logs, c.logs) << c.name;
        EXPECT_EQ(recovery->events, c.events) << c.name;
        EXPECT_FALSE(source->readPending()) << c.name << ": the loop ended";
    }
}

TEST_F(ControlReceive, LargestFrameIsReadAndTheLoopGoesOn) {
    start();
    std::string payload = hello(640);
    // The upper bound itself: 1048575 passes, while the table above refuses 1048576.
    payload.resize(1'048'575, ' ');  // JSON allows trailing white space
    source->push(frame(payload));
    queue->drain();
    mainActor.drain();
    ASSERT_EQ(acceptedHellos.size(), 1u) << "the payload reached the dispatcher";
    EXPECT_EQ(acceptedHellos.back().pixelsWide, 640);
    EXPECT_TRUE(source->readPending()) << "the next header is asked for";
    EXPECT_EQ(logs.front(), "sessionDebug: applicationReady generation=1");
    EXPECT_TRUE(recovery->events.empty());
}

TEST_F(ControlReceive, MessagesOfOneSegmentAreHandledInOrder) {
    start();
    // One push carries three frames, which the loop can tell apart only by their length prefixes.
    source->push(frame(hello(100)) + frame(hello(200)) + frame(R"({"type":"ping"})"));
    queue->drain();
    mainActor.drain();
    ASSERT_FALSE(acceptedHellos.empty());
    EXPECT_EQ(acceptedHellos.back().pixelsWide, 200);
    size_t welcomes = 0;
    for (const auto& sent : link->sent) welcomes += sent.payload.starts_with(R"({"type":"welcome")");
    EXPECT_EQ(welcomes, 2u) << "each hello answered once";
    EXPECT_TRUE(source->readPending());
    EXPECT_TRUE(recovery->events.empty());
}

TEST_F(ControlReceive, ReplacedConnectionChangesNothing) {
    start();
    int other = 0;
    // Only the address matters: it differs from the source's.
    control->current = &other;  // the controller moved on while a header read is pending
    source->fail({NetworkError::Domain::posix, ECONNRESET, "Connection reset by peer"});
    queue->drain();
    EXPECT_EQ(logs, std::vector<std::string>{"control receive ended: Connection reset by peer"});
    EXPECT_TRUE(recovery->events.empty());

    logs.clear();
    // start() makes the new source current again, so the pointer has to be redirected once more.
    start();
    control->current = &other;
    source->push(frame(hello(300)));
    queue->drain();
    mainActor.drain();
    EXPECT_TRUE(acceptedHellos.empty()) << "a stale connection's payload is not dispatched";
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(recovery->events.empty());
}

TEST_F(ControlReceive, LoopEndsWithItsSender) {
    start();
    // The source stays alive through its own pointer and can still deliver a frame.
    sender.reset();
    source->push(frame(hello(100)));
    queue->drain();
    EXPECT_FALSE(source->readPending());
    EXPECT_TRUE(recovery->events.empty());
}

}  // namespace
}  // namespace velkora::testing
