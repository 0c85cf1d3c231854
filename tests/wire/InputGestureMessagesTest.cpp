/*
 * Checks the parsers for gesture, keyboard and window frame messages, and the state that decides
 * whether a gesture phase may follow the one before. Parsers return an empty optional for a
 * message they cannot use, except parseExactModifiers, which falls back to false. For window
 * frames the test goes the whole way: a request is parsed, answered, written out and read back as
 * a reply.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/InputGestureMessages.h"

namespace velkora {
namespace {

using Json = nlohmann::json;
using GestureKind = NativeAppGestureKind;
using Phase = NativeAppGesturePhase;

TEST(NativeAppGesture, Parse) {
    EXPECT_EQ(parseNativeAppGesture(Json::parse(R"({"type":"nativeAppGesture","kind":"rotate","phase":"changed","delta":-0.25})")),
              (NativeAppGesture{GestureKind::rotate, Phase::changed, -0.25}));
    EXPECT_EQ(parseNativeAppGesture(Json::parse(R"({"type":"nativeAppGesture","kind":"magnify","phase":"began","delta":0})")),
              (NativeAppGesture{GestureKind::magnify, Phase::began, 0}));
    // The refused messages have a delta that is text or infinite, an unknown kind, a phase in the
    // wrong case, or another type.
    for (const char* bad : {R"({"type":"nativeAppGesture","kind":"magnify","phase":"began","delta":"1"})",
                            R"({"type":"nativeAppGesture","kind":"magnify","phase":"began","delta":1e400})",
                            R"({"type":"nativeAppGesture","kind":"pan","phase":"began","delta":1})",
                            R"({"type":"nativeAppGesture","kind":"magnify","phase":"Began","delta":1})",
                            R"({"type":"gesture","kind":"magnify","phase":"began","delta":1})"}) {
        // With false as the last argument, a failed parse returns a discarded value instead of
        // throwing, so the loop can skip that text.
        auto message = Json::parse(bad, nullptr, false);
        if (message.is_discarded()) continue;  // the JSON reader itself refuses an infinite number
        EXPECT_FALSE(parseNativeAppGesture(message)) << bad;
    }
}

TEST(NativeAppGesture, SessionState) {
    // One state runs through all the steps, so each result depends on those before it. A second
    // began is refused while magnify is active, and changed or ended is refused when its kind is
    // not.
    NativeAppGestureSessionState state;
    const std::vector<std::tuple<GestureKind, Phase, bool>> steps = {
        {GestureKind::magnify, Phase::began, true},   {GestureKind::magnify, Phase::began, false},
        {GestureKind::magnify, Phase::changed, true}, {GestureKind::magnify, Phase::ended, true},
        {GestureKind::magnify, Phase::ended, false},  {GestureKind::rotate, Phase::changed, false},
        {GestureKind::rotate, Phase::began, true},    {GestureKind::rotate, Phase::cancelled, true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        auto [kind, phase, expected] = steps[i];
        EXPECT_EQ(state.apply(kind, phase), expected) << "step " << i;
    }
    // Both ended and cancelled must take the kind out; one left behind would block its next began.
    EXPECT_TRUE(state.active.empty());
}

TEST(ExactModifiers, OnlyTrueReadsAsTrue) {
    EXPECT_TRUE(parseExactModifiers({{"type", "keyboard"}, {"exactModifiers", true}}));
    // The number 1 counts as true as well, but the text "true" does not.
    EXPECT_TRUE(parseExactModifiers({{"type", "keyboard"}, {"exactModifiers", 1}}));
    EXPECT_FALSE(parseExactModifiers({{"type", "keyboard"}, {"exactModifiers", "true"}}));
    EXPECT_FALSE(parseExactModifiers({{"type", "keyboard"}, {"exactModifiers", false}}));
    EXPECT_FALSE(parseExactModifiers({{"type", "keyboard"}}));
}

TEST(WindowFrame, RequestAndReply) {
    // 4294967295 is the largest 32-bit window number and must survive unchanged.
    EXPECT_EQ(parseWindowFrameRequest(Json::parse(R"({"op":"fill","window":4294967295,"gen":0,"req":12})")),
              (WindowFrameRequest{WindowFrameOp::fill, 4294967295u, 0, 12}));
    EXPECT_EQ(parseWindowFrameRequest(Json::parse(R"({"op":"restore","window":7,"gen":3})")),
              (WindowFrameRequest{WindowFrameOp::restore, 7, 3, std::nullopt}));
    // 4294967296 is one too large for 32 bits and is refused, where a plain narrowing would turn
    // it into window 0. Negative numbers, an unknown op and a missing window are refused too.
    for (const char* bad : {R"({"op":"fill","window":4294967296,"gen":0})", R"({"op":"fill","window":-1,"gen":0})",
                            R"({"op":"fill","window":1,"gen":-1})", R"({"op":"maximize","window":1,"gen":0})",
                            R"({"op":"fill","gen":0})"})
        EXPECT_FALSE(parseWindowFrameRequest(Json::parse(bad))) << bad;

    auto request = *parseWindowFrameRequest(Json::parse(R"({"op":"fill","window":7,"gen":3,"req":4})"));
    // The reply takes op, window and req from the request; gen is not sent back.
    auto reply = WindowFrameReply::answering(request, WindowFrameResult::privacyShield, false);
    EXPECT_EQ(reply.message().dump(),
              R"({"type":"windowFrameResult","op":"fill","window":7,"result":"privacyShield","restorable":false,"req":4})");
    EXPECT_EQ(parseWindowFrameResult(Json::parse(reply.message().dump())), reply);

    // A reply without "restorable" reads as false, and one without "req" has none. The result has
    // no such fallback: unknown or missing, it refuses the reply.
    EXPECT_EQ(parseWindowFrameResult(Json::parse(R"({"op":"restore","window":7,"result":"restored"})")),
              (WindowFrameReply{WindowFrameOp::restore, 7, std::nullopt, WindowFrameResult::restored, false}));
    EXPECT_FALSE(parseWindowFrameResult(Json::parse(R"({"op":"restore","window":7,"result":"done"})")));
    EXPECT_FALSE(parseWindowFrameResult(Json::parse(R"({"op":"restore","window":7})")));
}

}  // namespace
}  // namespace velkora
