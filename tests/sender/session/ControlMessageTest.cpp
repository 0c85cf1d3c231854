/*
 * Sends control messages through a session on the fixture's queue and reads what reached the fake
 * transport, or what was logged when nothing did. A message passes the privacy gate, is
 * serialised, and then goes whole or in chunks, depending on its size and on what the device's
 * hello said it can take. The tests share one fixture whose session, gate and transport keep their
 * state between sends, so they clear the sent list before each new expectation. Work posted to the
 * queue shows up only once the queue has run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SenderFixture.h"
#include "sender/extend/SessionExtend.h"
#include "wire/ControlChunkAssembler.h"
#include "support/FakeVirtualMonitors.h"
#include "support/TabletDisplayParameters.h"

namespace velkora::testing {
namespace {

using nlohmann::ordered_json;

// A message whose compact JSON has exactly `size` bytes.
ordered_json messageOfSize(size_t size, const std::string& type = "bulk") {
    // The pad is measured empty first, and each 'x' then adds exactly one byte because it needs no
    // escaping. With type "bulk" the empty message is 24 bytes, so a size of 32,000 takes 31,976
    // of them. The size must not be below that base, or the unsigned subtraction wraps round.
    ordered_json message;
    message["type"] = type;
    message["pad"] = "";
    size_t base = message.dump().size();
    message["pad"] = std::string(size - base, 'x');
    EXPECT_EQ(message.dump().size(), size);
    return message;
}

// A device's hello that says `chunks`, `ws` and `pv` where given.
nlohmann::json helloWith(std::optional<int64_t> chunks, std::optional<int64_t> ws = std::nullopt,
                         std::optional<int64_t> pv = std::nullopt) {
    // A key that is not given is left out rather than written as 0, because the tests tell a
    // missing key from a zero one.
    nlohmann::json hello = {{"pixelsWide", 0}, {"pixelsHigh", 0}, {"scale", 1}};
    if (chunks) hello["chunks"] = *chunks;
    if (ws) hello["ws"] = *ws;
    if (pv) hello["pv"] = *pv;
    return hello;
}

struct ControlMessages : SenderFixture {
    // This initialiser runs after the SenderFixture base is built, so dialledSender can already
    // use the fixture's parts. Tests that need another mode or a session without a hello replace
    // the pointer.
    std::shared_ptr<SenderSession> sender = dialledSender();

    // A session of `mode` that dials the fixture's paired device.
    std::shared_ptr<SenderSession> dialledSender(CaptureMode mode = CaptureMode::extend) {
        // Set before makeSender, so that it is in force when the session is made.
        dialsPairedDevice = true;
        SenderSettings settings;
        settings.mode = mode;
        return makeSender(std::move(settings));
    }
    // The device says `hello` on connection 1 and is admitted; what that told the device is forgotten.
    void say(const nlohmann::json& hello) {
        // Admission may also leave work on the main actor. It is drained before the list is
        // cleared, so that nothing from the hello is counted as the test's own message.
        onQueue(*sender, [&](SenderSession& s) { admitDevice(s, 1, hello); });
        mainActor.drain();
        transport->sent.clear();
    }

    // Sends on the queue; returns what the log printed.
    std::string send(const ordered_json& message, TransportChannel channel = TransportChannel::control) {
        ::testing::internal::CaptureStdout();
        // The step has to finish while stdout is still captured, or its log line would be missing
        // from the returned text.
        onQueue(*sender, [&](SenderSession& s) { s.sendControlMessage(message, channel); });
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(ControlMessages, SmallMessagesGoWholeLargeOnesInChunksThatReassemble) {
    say(helloWith(1));
    // One byte below the threshold: 31,999 bytes go as a single payload identical to the dump,
    // while 32,000 are already split.
    const auto whole = messageOfSize(31'999);
    send(whole);
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].payload, whole.dump());

    transport->sent.clear();
    const auto large = messageOfSize(32'000);
    send(large, TransportChannel::video);
    ASSERT_EQ(transport->sent.size(), 2u);  // 22,000 + 10,000 bytes
    ControlChunkAssembler assembler;
    std::vector<uint8_t> reassembled;
    // The chunks travel on the channel the message was given, and the parts of one message share
    // one id. The assembler reports complete when the last part is in, and the bytes must then
    // equal the original dump.
    for (const auto& sent : transport->sent) {
        EXPECT_EQ(sent.channel, TransportChannel::video);
        auto chunk = nlohmann::json::parse(sent.payload);
        EXPECT_EQ(chunk["type"], "chunk");
        EXPECT_EQ(chunk["id"], 1);
        auto added = assembler.add(chunk, 0);
        if (added.kind == ControlChunkAssembler::AddResult::Kind::complete) reassembled = added.bytes;
    }
    EXPECT_EQ(std::string(reassembled.begin(), reassembled.end()), large.dump());
}

TEST_F(ControlMessages, LargeMessagesToReceiversWithoutChunksAreDroppedWithALogLine) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> hello;
    };
    // Only a positive chunks value counts as support: a missing hello, a missing key, 0 and -1 all
    // lead to the same refusal.
    for (const auto& c : {Case{"no hello", std::nullopt}, Case{"no chunks key", helloWith(std::nullopt)},
                          Case{"chunks 0", helloWith(0)}, Case{"chunks -1", helloWith(-1)}}) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that no earlier hello lingers.
        sender = dialledSender();
        if (c.hello) say(*c.hello);
        transport->sent.clear();
        auto logged = send(messageOfSize(32'000, "windowCatalog"));
        EXPECT_TRUE(transport->sent.empty());
        EXPECT_NE(logged.find("control: windowCatalog of 32000 bytes not sent (receiver can't take it in parts)"),
                  std::string::npos)
            << logged;
    }
    // Erasing the type takes off 14 bytes, which leaves 39,986 and so still too large to go whole.
    // The log puts "?" where the type would be.
    ordered_json untyped = messageOfSize(40'000);
    untyped.erase("type");
    auto logged = send(untyped);
    EXPECT_NE(logged.find("control: ? of "), std::string::npos) << logged;
}

TEST_F(ControlMessages, ChunkIdsStartAtOneWrapAndStayUsedByARefusedMessage) {
    say(helloWith(1));
    // Reads the last payload sent, so it needs a preceding send that really went out in chunks.
    auto idOfLastChunk = [&] { return nlohmann::json::parse(transport->sent.back().payload)["id"].get<int64_t>(); };

    send(messageOfSize(32'000));
    EXPECT_EQ(idOfLastChunk(), 1);

    // Over the chunk builder's limit: not sent, logged, and the id it took is not reused.
    transport->sent.clear();
    // This is 4 MiB plus one byte. The refused message uses up id 2, which is why the next one
    // that goes out carries 3.
    auto logged = send(messageOfSize(4'194'305));
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_NE(logged.find("of 4194305 bytes not sent"), std::string::npos);
    send(messageOfSize(32'000));
    EXPECT_EQ(idOfLastChunk(), 3);

    // Puts the counter at its top value, from which the next message wraps to 1 and not to
    // 1,000,000,001.
    onQueue(*sender, [](SenderSession& s) { s.setControlChunkID(1'000'000'000); });
    send(messageOfSize(32'000));
    EXPECT_EQ(idOfLastChunk(), 1);
}

TEST_F(ControlMessages, PrivateMessagesAreWithheldUnlessUnlocked) {
    // A message without a type can't be matched to a private one, so it goes out whatever the gate
    // says.
    ordered_json untyped = {{"x", 1}};
    struct Case {
        ScreenPrivacy privacy;
        bool privateSent;
    };
    for (auto c : {Case{ScreenPrivacy::unlocked, true}, Case{ScreenPrivacy::locked, false},
                   Case{ScreenPrivacy::switchedOut, false}, Case{ScreenPrivacy::unknown, false}}) {
        SCOPED_TRACE(std::string(rawValue(c.privacy)));
        // The gate is read at each send, so one session can be taken through all four states.
        // Unknown withholds just as locked does.
        gate.set(c.privacy);
        transport->sent.clear();
        auto logged = send({{"type", "windowCatalog"}, {"windows", ordered_json::array()}});
        send({{"type", "textCaret"}});
        send(untyped);
        onQueue(*sender, [](SenderSession& s) {
            s.sendDisplayState(DisplayState::paused);
            s.sendDisplayModeState();
        });
        // The expected list follows the order of the sends: the two private messages come first
        // when unlocked, and the other three follow in each state.
        std::vector<std::string> expected;
        if (c.privateSent) expected = {R"({"type":"windowCatalog","windows":[]})", R"({"type":"textCaret"})"};
        expected.insert(expected.end(), {R"({"x":1})", R"({"type":"displayState","state":"paused"})",
                                         R"({"type":"displayModeState","mode":"extend"})"});
        EXPECT_EQ(transport->payloads(), expected);
        EXPECT_EQ(logged, "");  // withheld silently
    }
}

TEST_F(ControlMessages, TextThatCannotBeSerialisedIsDropped) {
    // These two bytes are not valid UTF-8, which makes the JSON library throw when it dumps the
    // message. The second send shows that the session carries on afterwards.
    send({{"type", "menu"}, {"title", std::string("\xff\xfe")}});
    send({{"type", "displayModeState"}});
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].payload, R"({"type":"displayModeState"})");
}

TEST_F(ControlMessages, DisplayStateTexts) {
    onQueue(*sender, [](SenderSession& s) {
        s.sendDisplayState(DisplayState::running);
        s.sendDisplayState(DisplayState::paused);
    });
    EXPECT_EQ(transport->payloads(), (std::vector<std::string>{R"({"type":"displayState","state":"running"})",
                                                               R"({"type":"displayState","state":"paused"})"}));
    for (const auto& s : transport->sent) EXPECT_EQ(s.channel, TransportChannel::control);
}

TEST_F(ControlMessages, DisplayModeStateByModeAndWindowSupport) {
    struct Case {
        CaptureMode mode;
        std::optional<nlohmann::json> hello;
        const char* wire;
    };
    // Window mode is reported as such only to a device whose hello said ws 1; with ws 0, no ws or
    // no hello it becomes "mirror". Extend needs no hello at all.
    for (const auto& c : {Case{CaptureMode::extend, std::nullopt, "extend"}, Case{CaptureMode::mirror, helloWith(1, 1), "mirror"},
                          Case{CaptureMode::window, helloWith(1, 1), "window"}, Case{CaptureMode::window, helloWith(1, 0), "mirror"},
                          Case{CaptureMode::window, helloWith(1), "mirror"}, Case{CaptureMode::window, std::nullopt, "mirror"}}) {
        SCOPED_TRACE(c.wire);
        sender = dialledSender(c.mode);
        if (c.hello) say(*c.hello);
        transport->sent.clear();
        sender->resendDisplayModeState();  // from any thread: posted to the queue
        // Still empty because the call has only posted its step; the message appears when the
        // queue is drained.
        EXPECT_TRUE(transport->sent.empty());
        queue->drain();
        ASSERT_EQ(transport->sent.size(), 1u);
        EXPECT_EQ(transport->sent[0].payload, std::string(R"({"type":"displayModeState","mode":")") + c.wire + "\"}");
    }
    transport->sent.clear();
    sender->sendMirrorUnavailable();
    queue->drain();
    EXPECT_EQ(transport->payloads(),
              std::vector<std::string>{R"({"type":"mirrorUnavailable","reason":"noUsablePhysicalDisplay"})"});
}

TEST_F(ControlMessages, ExtendShapeStateNeedsProtocol14AndReportsTheReachedSize) {
    // The wanted size (largest) differs from the size in force (larger), so the payload shows
    // which of the two was reported.
    ExtendDisplayShapePreference preference{ExtendDisplayShape::r16x9, true, ExtendDesktopSize::largest};
    onQueue(*sender, [&](SenderSession& s) {
        s.extend().recordShapeInForce(preference, ExtendDesktopSize::larger);
    });
    // A hello without pv is treated like protocol 13: nothing is sent.
    for (auto pv : {std::optional<int64_t>(), std::optional<int64_t>(13)}) {
        say(helloWith(1, 0, pv));  // the device says hello (again) at this protocol
        onQueue(*sender, [&](SenderSession& s) { s.sendExtendShapeState(); });
    }
    EXPECT_TRUE(transport->sent.empty());

    const std::string stored = R"({"type":"extendShapeState","shape":"16:9","useFullDisplay":true,"desktopSize":"largest"})";
    const std::string reached = R"({"type":"extendShapeState","shape":"16:9","useFullDisplay":true,"desktopSize":"larger"})";
    // These locals end with the test body, while the fixture's session lives on. The session must
    // therefore let go of the display before the body returns.
    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    auto display = VirtualDisplay::create(tabletDisplayParameters(640, 400, 1024), std::nullopt,
                                          {&monitors, &displays, &registry, nullptr, {}});
    ASSERT_TRUE(display);
    say(helloWith(1, 0, 14));
    onQueue(*sender, [&](SenderSession& s) {
        s.sendExtendShapeState();                               // no virtual display yet
        s.setVirtualDisplay(display);
        s.sendExtendShapeState();                               // live display: the size it reached
        s.setMode(CaptureMode::mirror);
        s.sendExtendShapeState();                               // not Extend: the stored preference
        s.setVirtualDisplay(nullptr);                           // the display goes before its monitors
    });
    // The reached size appears only while the session is in Extend and has a display. Without a
    // display, or in mirror mode, the preference is sent as it was stored.
    EXPECT_EQ(transport->payloads(), (std::vector<std::string>{stored, reached, stored}));
}

TEST_F(ControlMessages, NothingIsSentWhenTheTransportTakesNothing) {
    // The fake's send now returns false and keeps nothing, and the session has to cope with that
    // refusal.
    transport->ready = false;
    send({{"type", "displayModeState"}});
    EXPECT_TRUE(transport->sent.empty());
}

}  // namespace
}  // namespace velkora::testing
