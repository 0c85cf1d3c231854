/*
 * Checks a device's hello in three stages: decoding the JSON, holding its sizes and scale to fixed
 * ranges, and acting on the result in a live session. Decoding settles types and presence alone,
 * so a negative width still decodes and is only turned away by the bounds check. The session
 * treats the two failures differently: an undecodable hello is logged and the session goes on,
 * while one out of range ends it. Session work runs on a queue and the owner's callbacks on a main
 * actor, and the tests drain both by hand, so each result must be read after the right drain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SessionHarness.h"
#include "sender/handshake/HelloValidation.h"

namespace velkora::testing {
namespace {

// One wrong type anywhere rejects the whole hello, even in an optional key: a pv sent as text
// fails although the sizes and scale are fine. Null is treated as a missing key, which is harmless
// for an optional key but fatal for a required one such as pixelsWide.
TEST(HelloDecoding, TypesAndPresenceDecideTheWholeHello) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    // Has no braces, so a case can append more keys before closing the object. Cases about a
    // required key spell out their own object instead, because appending would only repeat the
    // key.
    const std::string base = R"("type":"hello","pixelsWide":2048,"pixelsHigh":1536,"scale":2)";
    const std::vector<Case> cases = {
        {"only the required keys", "{" + base + "}", true},
        {"unknown keys are ignored", "{" + base + R"(,"adaptiveTelemetry":{"x":[1,2]},"qv":1})", true},
        {"null counts as absent", "{" + base + R"(,"pv":null,"codecs":null,"appGestureCommands":null})", true},
        {"integral float for an integer", R"({"pixelsWide":32768.0,"pixelsHigh":1,"scale":1})", true},
        {"integer for a double", R"({"pixelsWide":1,"pixelsHigh":1,"scale":3})", true},
        {"protocol version as text", "{" + base + R"(,"pv":"23"})", false},
        {"number for a Boolean", "{" + base + R"(,"trayEnabled":1})", false},
        {"Boolean for an integer", "{" + base + R"(,"ws":true})", false},
        {"fractional width", R"({"pixelsWide":1.5,"pixelsHigh":1,"scale":1})", false},
        {"width beyond 64 bits", R"({"pixelsWide":18446744073709551615,"pixelsHigh":1,"scale":1})", false},
        {"width of 2^63 as a float", R"({"pixelsWide":9223372036854775808.0,"pixelsHigh":1,"scale":1})", false},
        {"missing scale", R"({"pixelsWide":1,"pixelsHigh":1})", false},
        {"null width", R"({"pixelsWide":null,"pixelsHigh":1,"scale":1})", false},
        {"scale as text", R"({"pixelsWide":1,"pixelsHigh":1,"scale":"2"})", false},
        {"codec list with a number", "{" + base + R"(,"codecs":["hevc",1]})", false},
        {"addresses not a list", "{" + base + R"(,"addrs":"10.0.0.2"})", false},
        {"broken gesture commands", "{" + base + R"(,"appGestureCommands":{"zoomIn":1}})", false},
        {"an array", "[1,2]", false},
        {"not JSON", "{\"pixelsWide\":", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeDeviceHello(c.json).has_value(), c.decodes) << c.name;
}

// Decoding passes on odd values unchanged: the width of -3 and the scale of 0.5 arrive as sent,
// although checkHelloBounds would refuse that width.
TEST(HelloDecoding, ReadsMembersAndDefaults) {
    auto minimal = decodeDeviceHello(R"({"pixelsWide":-3,"pixelsHigh":7,"scale":0.5})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->pixelsWide, -3);
    EXPECT_EQ(minimal->pixelsHigh, 7);
    EXPECT_EQ(minimal->scale, 0.5);
    // A hello without pv counts as protocol 1, so code that compares versions needs no separate
    // case for a missing one.
    EXPECT_EQ(minimal->protocolVersion(), 1);
    EXPECT_FALSE(minimal->codecs);
    EXPECT_EQ(minimal->deviceLabel(), "device");
    EXPECT_FALSE(minimal->supportsHEVC());

    // The adjacent literals join into one JSON object. trackpadSensitivity is sent as the integer
    // 1 and must still be read as a double.
    auto full = decodeDeviceHello(
        R"({"pixelsWide":2732,"pixelsHigh":2048,"scale":2,"device":"Tablet","id":"peer-1","pv":23,"pp":13,)"
        R"("ws":2,"chunks":1,"codecs":[],"addrs":["10.0.0.2"],"maxFPS":120,"trackpadSensitivity":1,)"
        R"("snapRotation":false,"avSyncOffsetMs":-40})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->protocolVersion(), 23);
    EXPECT_EQ(full->pp, 13);
    ASSERT_TRUE(full->codecs);  // an empty list is present, unlike a missing one
    EXPECT_TRUE(full->codecs->empty());
    EXPECT_EQ(full->addrs, std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(full->trackpadSensitivity, 1.0);
    EXPECT_EQ(full->snapRotation, false);
    EXPECT_EQ(full->avSyncOffsetMs, -40);
    EXPECT_TRUE(full->supportsWorkspace());
    EXPECT_TRUE(full->takesChunks());
}

// Both ends of each range are accepted: 0 to 32768 for a side and 0.25 to 16 for the scale. The
// cases sit on the limits and just past them, so a comparison that turns from inclusive to
// exclusive fails here.
TEST(HelloBounds, SizesAndScale) {
    using Kind = HelloBoundsVerdict::Kind;
    // Every ordered comparison with NaN is false, so a check that only asks whether the scale is
    // below 0.25 or above 16 would let it pass. NaN has to end up refused like any other bad
    // scale.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int64_t wide, high;
        double scale;
        HelloBoundsVerdict expected;
    };
    // The verdict names the field at fault, and the session's log line repeats that name. Width is
    // checked before height and height before scale. A size of 0x0 is within bounds here.
    const std::vector<Case> cases = {
        {32768, 32768, 16.0, {Kind::accepted}},
        {0, 0, 1.0, {Kind::accepted}},
        {1, 1, 0.25, {Kind::accepted}},
        {32769, 100, 1.0, {Kind::refused, HelloField::pixelsWide}},
        {-1, 100, 1.0, {Kind::refused, HelloField::pixelsWide}},
        {INT64_MIN, 100, 1.0, {Kind::refused, HelloField::pixelsWide}},
        {100, 32769, 1.0, {Kind::refused, HelloField::pixelsHigh}},
        {100, -1, 1.0, {Kind::refused, HelloField::pixelsHigh}},
        {40000, 40000, nan, {Kind::refused, HelloField::pixelsWide}},  // the first field decides
        {100, 100, 0.2499, {Kind::refused, HelloField::scale}},
        {100, 100, 16.01, {Kind::refused, HelloField::scale}},
        {100, 100, 0.0, {Kind::refused, HelloField::scale}},
        {100, 100, -1.0, {Kind::refused, HelloField::scale}},
        {100, 100, nan, {Kind::refused, HelloField::scale}},
        {100, 100, inf, {Kind::refused, HelloField::scale}},
        {100, 100, -inf, {Kind::refused, HelloField::scale}},
    };
    for (const auto& c : cases) {
        DeviceHello hello;
        hello.pixelsWide = c.wide;
        hello.pixelsHigh = c.high;
        hello.scale = c.scale;
        EXPECT_EQ(checkHelloBounds(hello), c.expected) << c.wide << "x" << c.high << " @" << c.scale;
    }
    // A hello that did not decode gets a verdict of its own rather than a refusal, since only a
    // refusal ends the session.
    EXPECT_EQ(checkHelloBounds(std::nullopt).kind, Kind::undecodable);
}

using HelloSession = SessionHarness;

// Takes the numbers as text, so a test decides their exact JSON spelling, such as 16.0 for the
// scale. Each argument must be a valid JSON number, or the hello fails to decode instead of
// reaching the bounds check.
std::string helloJSON(const std::string& wide, const std::string& high, const std::string& scale) {
    return R"({"type":"hello","id":"device-1","pixelsWide":)" + wide + R"(,"pixelsHigh":)" + high + R"(,"scale":)" + scale + "}";
}

// One pixel too many in the width must end everything tied to the session: the recovery is
// invalidated, the connection closed, the parked hello wait cancelled and the owner told.
TEST_F(HelloSession, OutOfRangeHelloEndsTheSessionOnce) {
    auto sender = makeSender();
    std::vector<std::optional<Error>> helloWait;
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        helloWait.push_back(r ? std::nullopt : std::optional<Error>(r.error()));
    });
    // waitForHello only queues its work. Draining here parks the wait before the hello arrives, so
    // the cancellation below comes from the session ending and not from a wait that found it
    // already stopped.
    queue->drain();
    onQueue(*sender, [&](SenderSession& s) {
        s.handleControlMessage(helloJSON("32769", "100", "2"));
    });
    // The whole log is compared, so an extra line fails the test as well as a wrong one.
    EXPECT_EQ(logs, std::vector<std::string>{"SECURITY: hello refused — pixelsWide out of range; ending session"});
    EXPECT_EQ(recovery->events, std::vector<std::string>{"invalidate:malformedHello"});  // and no reconnect
    EXPECT_EQ(control->closes, 1);
    ASSERT_EQ(helloWait.size(), 1u);
    ASSERT_TRUE(helloWait[0]);
    // The waiter learns only that its wait was cancelled; the reason goes to the owner through
    // trustFailures.
    EXPECT_EQ(helloWait[0]->code, ECANCELED);
    EXPECT_TRUE(sender->isStopped());
    EXPECT_TRUE(trustFailures.empty()) << "the text reaches the owner on the main actor";
    mainActor.drain();
    EXPECT_TRUE(acceptedHellos.empty());
    ASSERT_EQ(trustFailures.size(), 1u);
    EXPECT_EQ(trustFailures[0], std::string(kDisplaySizeRefusedText));
    // Counts bytes, not characters, so any change in the text's length shows up here.
    EXPECT_EQ(trustFailures[0].size(), 129u);

    // A second refusal on the stopped sender does nothing at all.
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON("100", "100", "0.2")); });
    // Drained again so that a second text, had one been queued, would show in the counts below.
    mainActor.drain();
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_EQ(recovery->events.size(), 1u);
    EXPECT_EQ(control->closes, 1);
    EXPECT_EQ(trustFailures.size(), 1u);
}

// The refusal is logged on the session's queue straight away, but its text still has to cross to
// the main actor. If the sender is destroyed in between, the queued delivery must find it gone and
// do nothing.
TEST_F(HelloSession, TrustFailureTextIsDroppedWhenTheSenderIsGone) {
    auto sender = makeSender();
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON("100", "32769", "2")); });
    EXPECT_EQ(logs, std::vector<std::string>{"SECURITY: hello refused — pixelsHigh out of range; ending session"});
    sender.reset();
    mainActor.drain();
    EXPECT_TRUE(trustFailures.empty());
}

// Uses the largest accepted value of each field, so the bounds are also proven through the session
// and not just in checkHelloBounds.
TEST_F(HelloSession, AcceptedHelloIsKeptAndAnswered) {
    auto sender = makeSender();
    adoptConnection(*sender);
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON("32768", "32768", "16.0")); });
    mainActor.drain();
    ASSERT_EQ(acceptedHellos.size(), 1u);
    // The owner receives the width as the device sent it; a cut to this computer's displays
    // affects only the hello the session keeps.
    EXPECT_EQ(acceptedHellos[0].pixelsWide, 32768);
    EXPECT_FALSE(sender->isStopped());
    EXPECT_EQ(logs.front(), "sessionDebug: applicationReady generation=1");
    EXPECT_TRUE(recovery->events.empty());
    auto sent = sentPayloads();
    // Searched for among all payloads, so other answers may be sent before or after it.
    EXPECT_NE(std::find(sent.begin(), sent.end(), R"({"type":"displayModeState","mode":"extend"})"), sent.end());
}

// Three ways to fail decoding, by missing keys, by a wrong type and by not being JSON, share one
// throttle and one log text.
TEST_F(HelloSession, UndecodableHellosAreLoggedThrottledAndKeepTheSession) {
    auto sender = makeSender();
    const std::string first = R"({"type":"hello","pixelsWide":1})";
    const std::string second = R"({"type":"hello","pixelsWide":1,"pixelsHigh":1,"scale":1,"pv":"23"})";
    const std::string third = "not json at all";
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(first); });
    EXPECT_EQ(logs, std::vector<std::string>{"unparseable control message (" + std::to_string(first.size()) +
                                             " bytes, 1 since last report)"});
    // The first failure is logged at 0 ms and opens a one-second window. The others come at 200
    // and 400 ms and are held back. Advancing 599 ms reaches 999 ms, still silent; 2 ms more
    // reaches 1001 ms and the delayed line appears. It gives the size of the latest message and a
    // count of 2, for the second and third.
    queue->advance(std::chrono::milliseconds(200));
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(second); });
    queue->advance(std::chrono::milliseconds(200));
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(third); });
    EXPECT_EQ(logs.size(), 1u) << "folded into one delayed line";
    queue->advance(std::chrono::milliseconds(599));
    EXPECT_EQ(logs.size(), 1u);
    queue->advance(std::chrono::milliseconds(2));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], "unparseable control message (" + std::to_string(third.size()) + " bytes, 2 since last report)");
    EXPECT_FALSE(sender->isStopped());
    EXPECT_TRUE(recovery->events.empty());
    EXPECT_EQ(control->closes, 0);
    mainActor.drain();
    EXPECT_TRUE(acceptedHellos.empty());
}

}  // namespace
}  // namespace velkora::testing
