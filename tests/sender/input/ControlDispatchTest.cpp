// Control messages of the device through the session's dispatcher: gates, version gates, input reaching
// the injector, answers, and the unknown-type log.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <string_view>

#include "InputFixture.h"
#include "input/InputIntake.h"
#include "platform/desktop/SystemGestures.h"
#include "sender/control/SenderControlDispatcher.h"
#include "support/FakeScreenLocker.h"
#include "support/FakeTargetMapper.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using Events = std::vector<std::string>;

// Messages go in as JSON text on the session's queue. Their effects are read in three places:
// input events from the injector's sink, answers from the transport, and owner requests from the
// list below.
struct ControlDispatch : InputFixture {
    ControlDispatch() {
        // One monitor of 1280 by 800 at the origin: a position of 0.5,0.5 becomes 640,400 and
        // 0.25,0.5 becomes 320,400 in the expected events.
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{10, 10});
    }
    // A member initializer runs before the constructor's body, so this session exists when the
    // monitor is set. Tests that need another environment assign a new one.
    std::shared_ptr<SenderSession> sender = makeSender();

    // Admitted with a hello of `pv`, input granted, capture running; nothing sent or posted yet.
    void ready(int64_t pv = 23, bool granted = true) {
        // This may run again on the same session: it then admits connection 1 anew with another
        // version, which the version gate test relies on.
        onQueue(*sender, [&](SenderSession& s) {
            admit(s, 1, pv);
            if (granted) grant(s);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        // What the admission and the grant caused is thrown away here, so a test's expectations
        // cover only what it delivers itself.
        injector->sink->take();
        forgetSent();
        ownerRequests();  // the input request the grant answered
    }
    void deliver(const json& message) {
        onQueue(*sender, [text = message.dump()](SenderSession& s) { s.handleControlMessage(text); });
    }
    std::string logOfDelivering(const json& message) {
        return logOf(*sender, [text = message.dump()](SenderSession& s) { s.handleControlMessage(text); });
    }
    std::vector<OwnerRequest> ownerRequests() {
        // Owner requests arrive on the main actor, so it must run before the list is read. The
        // exchange empties the list, and the next call returns only newer requests. The list fills
        // only in tests that install onOwnerRequest on their session.
        mainActor.drain();
        return std::exchange(requests, {});
    }
    std::vector<OwnerRequest> requests;
};

TEST_F(ControlDispatch, APointerMoveToTheMiddlePutsThePointerAtTheMonitorsCentre) {
    ready();
    deliver({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}, {"y", 0.5}});
    deliver({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}});  // no "y": nothing
    // This press leaves no event either: the expected list holds the first move alone.
    deliver({{"type", "pointer"}, {"action", "down"}, {"button", "middle"}});
    EXPECT_EQ(injector->sink->take(), (Events{"move 640,400"}));
}

TEST_F(ControlDispatch, AWorkspaceMapperIsToldWhereAPressIsMeantAndWhetherMovesPan) {
    ready();
    auto mapper = std::make_shared<FakeTargetMapper>();
    injector->made->setTargetMapper(mapper);
    deliver({{"type", "pointer"}, {"action", "down"}, {"button", "left"}, {"x", 0.25}, {"y", 0.75}});
    deliver({{"type", "pointer"}, {"action", "up"}, {"button", "left"}});
    // An x of 1.5 lies outside the picture, so the mapper hears a plain "target 0" without a
    // position, unlike the press at 0.25,0.75.
    deliver({{"type", "pointer"}, {"action", "down"}, {"button", "left"}, {"x", 1.5}, {"y", 0.75}});  // off the picture
    deliver({{"type", "pointer"}, {"action", "up"}, {"button", "left"}});
    // The mapper is told the pan setting before each relative move. A message without "autoPan"
    // counts as off, so the setting does not carry over from the move before.
    deliver({{"type", "pointer"}, {"action", "moveRelative"}, {"dx", 4}, {"dy", 0}, {"autoPan", true}});
    deliver({{"type", "pointer"}, {"action", "moveRelative"}, {"dx", 4}, {"dy", 0}});
    EXPECT_EQ(mapper->calls, (Events{"target 0 at 0.25,0.75", "target 3", "target 0", "target 3", "autoPan on",
                                     "target 2 by 4,0", "autoPan off", "target 2 by 4,0"}));

    // No window takes keys: the key goes nowhere.
    mapper->deliverKeys = false;
    // The presses and moves above left events in the sink; they are discarded so that the empty
    // result speaks for the key alone.
    injector->sink->take();
    deliver({{"type", "keyboard"}, {"action", "press"}, {"usage", 4}});
    EXPECT_TRUE(injector->sink->take().empty());
}

TEST_F(ControlDispatch, APencilDrawsWithItsDefaultsAndProximityNeedsItsFields) {
    ready();
    // The first contact brings the pen into range before it goes down. Without a pressure field
    // the event carries p0, and the rotation leaves no trace in it.
    deliver({{"type", "pencil"}, {"phase", "down"}, {"x", 0.5}, {"y", 0.5}, {"rotation", 3}});
    // Pressure 0.5 arrives as 32768. With altitude 0 and an azimuth of a quarter turn the tilt is
    // 1 and 6.12323e-17; the second is the cosine of the double nearest to half of pi, which is
    // not exactly 0.
    deliver({{"type", "pencil"}, {"phase", "move"}, {"x", 0.25}, {"y", 0.5}, {"pressure", 0.5}, {"altitude", 0},
             {"azimuth", 1.5707963267948966}});
    deliver({{"type", "pencil"}, {"phase", "hover"}, {"x", 0.25}});  // no "y"
    deliver({{"type", "pencil"}, {"x", 0.25}, {"y", 0.5}});          // no phase
    deliver({{"type", "pencil"}, {"phase", "up"}, {"x", "0.25"}, {"y", 0.5}});
    deliver({{"type", "pencil"}, {"phase", "hover"}, {"x", 0.25}, {"y", 0.5}});
    deliver({{"type", "proximity"}, {"entering", 0}, {"x", 0.25}, {"y", 0.5}});  // not a Boolean
    deliver({{"type", "proximity"}, {"entering", false}, {"x", 0.25}});
    // Only this one of the three proximity messages is complete, and the expected list ends with a
    // single "proximity out".
    deliver({{"type", "proximity"}, {"entering", false}, {"x", 0.25}, {"y", 0.5}});
    EXPECT_EQ(injector->sink->take(),
              (Events{"proximity in 640,400", "pen down 640,400 p0 tilt 0,0 click 1", "pen drag 320,400 p32768 tilt 1,6.12323e-17 click 0",
                      "pen up 320,400 p0 tilt 0,0 click 1", "pen hover 320,400 p0 tilt 0,0 click 0", "proximity out 320,400"}));

    // Taken back: the pen goes up and out of range, and draws no more.
    deliver({{"type", "pencil"}, {"phase", "down"}, {"x", 0.5}, {"y", 0.5}});
    // The revocation itself releases the pen, with no message from the device. It leaves range at
    // 640,400, where it went down.
    onQueue(*sender, [](SenderSession& s) { s.revokeInputGrant(std::nullopt); });
    deliver({{"type", "pencil"}, {"phase", "move"}, {"x", 0.25}, {"y", 0.5}});
    const Events events = injector->sink->take();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[1], "pen down 640,400 p0 tilt 0,0 click 1");
    EXPECT_EQ(events[2], "button left up");
    EXPECT_EQ(events[4], "proximity out 640,400");
    // A drag without a pressure field would be written exactly like this, so a count of zero shows
    // that the move after the revocation was dropped.
    EXPECT_EQ(std::count(events.begin(), events.end(), "pen drag 320,400 p0 tilt 0,0 click 0"), 0);
}

TEST_F(ControlDispatch, KeysCarryOnlyTheModifiersTheyName) {
    ready();
    // Usage 4 comes out as key 30 and "command" as key 125, pressed before the key and released
    // after it. The unknown modifier is skipped without losing the key.
    deliver({{"type", "keyboard"}, {"action", "press"}, {"usage", 4}, {"modifiers", {"command", "bogus"}}});
    EXPECT_EQ(injector->sink->take(), (Events{"key 125 down", "key 30 down", "key 30 up", "key 125 up"}));
}

TEST_F(ControlDispatch, TextLongerThan4096UTF16UnitsTypesNothing) {
    ready();
    // Each of these letters is one UTF-16 unit, so the text is a single unit over the limit. The
    // empty text after it types nothing either.
    deliver({{"type", "keyboard"}, {"action", "text"}, {"text", std::string(4097, 'x')}});
    deliver({{"type", "keyboard"}, {"action", "text"}, {"text", ""}});
    // 2048 emoji are 4096 units.
    std::string emoji;
    // Each emoji is one code point but two UTF-16 units. 2049 of them make 4098 units, over the
    // limit, though a count of code points would let them pass.
    for (int i = 0; i < 2049; ++i) emoji += "\xF0\x9F\x98\x80";
    deliver({{"type", "keyboard"}, {"action", "text"}, {"text", emoji}});
    EXPECT_TRUE(injector->sink->take().empty());
    // Exactly 4096 units are still accepted, with one event for each letter.
    deliver({{"type", "keyboard"}, {"action", "text"}, {"text", std::string(4096, 'x')}});
    EXPECT_EQ(injector->sink->take().size(), 4096u);
}

TEST_F(ControlDispatch, TextThatIsNotWellFormedUTF8TypesNothing) {
    ready();
    // An overlong NUL, a surrogate, a value past U+10FFFF and a cut sequence, each between two letters.
    for (const std::string bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        // The text is put together by hand because dump() throws on a string that is not valid
        // UTF-8. The letters on both sides show that the whole text is refused, not just the bad
        // bytes.
        onQueue(*sender, [text = R"({"type":"keyboard","action":"text","text":"a)" + bad + R"(b"})"](SenderSession& s) {
            s.handleControlMessage(text);
        });
        EXPECT_TRUE(injector->sink->take().empty());
    }
    // The accented letter is two bytes in UTF-8, so the text has three bytes but gives two events:
    // one per character.
    deliver({{"type", "keyboard"}, {"action", "text"}, {"text", "a\u00E9"}});
    EXPECT_EQ(injector->sink->take().size(), 2u);
}

TEST_F(ControlDispatch, InputWaitsForAdmissionAndTheGrant) {
    deliver({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}, {"y", 0.5}});
    // The move above came before any admission. From here the session is admitted but has no
    // grant, so the next two messages meet the second condition.
    ready(23, false);
    deliver({{"type", "keyboard"}, {"action", "press"}, {"usage", 4}});
    deliver({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}, {"y", 0.5}});
    // Any number of releaseAll events passes, including none; a key or a move fails the test.
    for (const auto& event : injector->sink->take()) EXPECT_EQ(event, "releaseAll");
}

TEST_F(ControlDispatch, LockScreenGateRefusesTaggedTypesEvenUnlocked) {
    ready();
    deliver({{"type", "scroll"}, {"dx", 0}, {"dy", 40}, {"scrollAtCursor", true}, {"lockScreenView", 1}});
    EXPECT_TRUE(injector->sink->take().empty());
    // The same scroll without the tag goes through, so the tag alone caused the refusal above.
    deliver({{"type", "scroll"}, {"dx", 0}, {"dy", 40}, {"scrollAtCursor", true}});
    EXPECT_EQ(injector->sink->take(), (Events{"scroll 0,40"}));
}

TEST_F(ControlDispatch, SmartTouchProbesAreAlwaysAnswered) {
    onQueue(*sender, [this](SenderSession& s) { liveView(s); });
    forgetSent();
    deliver({{"type", "smartTouchProbe"}, {"id", 7}, {"x", 0.5}, {"y", 0.5}});
    deliver({{"type", "smartTouchProbe"}, {"id", "7"}});  // no integer id: no answer
    // The answer repeats the id of the probe. A single payload is expected, so the probe whose id
    // is a string brought none.
    EXPECT_EQ(transport->payloads(),
              (std::vector<std::string>{R"({"type":"smartTouchProbeResult","id":7,"scrollable":false,"windowDrag":false})"}));
}

TEST_F(ControlDispatch, VersionGatesReadTheLatestHello) {
    // The callback belongs to this one session, which stays in use while ready() admits it with
    // one version after another.
    sender->statusSink().onOwnerRequest = [this](const OwnerRequest& r) { requests.push_back(r); };
    ready(15);
    deliver({{"type", "streamingPriorityRequest"}, {"priority", "preferFPS"}});
    EXPECT_TRUE(ownerRequests().empty());
    // Version 15 had its request ignored and 16 is let through. The unknown priority is still
    // dropped, so just one request is raised.
    ready(16);
    deliver({{"type", "streamingPriorityRequest"}, {"priority", "bogus"}});
    deliver({{"type", "streamingPriorityRequest"}, {"priority", "preferFPS"}});
    auto raised = ownerRequests();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, OwnerRequest::Kind::streamingPriority);
    EXPECT_EQ(raised[0].value, "preferFPS");

    // The version goes down again on the same session: the audio request needs 12, and having seen
    // 16 before does not open the gate for 11.
    ready(11);
    deliver({{"type", "audioRequest"}, {"enabled", false}});
    EXPECT_TRUE(transport->sent.empty());
    ready(12);
    deliver({{"type", "audioRequest"}, {"enabled", false}});
    EXPECT_EQ(transport->payloads(), (std::vector<std::string>{R"({"type":"audioState","enabled":false})"}));
}

// "videoRequest": a request that only confirms the device's video wish switches video at once; one that
// changes the wish goes to the owner.
TEST_F(ControlDispatch, VideoRequestsMatchingTheWishSwitchAtOnceAndOthersGoToTheOwner) {
    // The wish and the current video state are separate: the wish decides whether the owner is
    // asked, and videoBefore is what the request finds.
    struct Case {
        const char* name;
        bool wish;
        bool videoBefore;
        json request;
        bool videoAfter;
        std::optional<bool> ownerAsked;  // the switch the owner is asked for, if any
    };
    const Case cases[] = {
        {"off, wished off", false, true, {{"enabled", false}}, false, std::nullopt},
        {"on, wished on", true, false, {{"enabled", true}}, true, std::nullopt},
        {"off, wished on", true, true, {{"enabled", false}, {"preserveCaptureMode", true}}, true, false},
        {"on, wished off", false, false, {{"enabled", true}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row keeps the wish of the row before out of this one. The owner
        // callback must then be installed again.
        sender = makeSender();
        sender->statusSink().onOwnerRequest = [this](const OwnerRequest& r) { requests.push_back(r); };
        ready();
        // Nothing is done for a wish of true, so the rows with it rely on a new session wishing
        // for video.
        if (!c.wish) sender->requestVideo(false);
        // Setting the state after the wish lets the two differ, as in the row that is on but
        // wished off.
        onQueue(*sender, [&](SenderSession& s) { s.setVideoEnabledState(c.videoBefore); });
        forgetSent();
        json message = c.request;
        message["type"] = "videoRequest";
        deliver(message);
        // Where the owner is asked, the video stays as it was: the request alone switches nothing.
        EXPECT_EQ(sender->videoEnabled(), c.videoAfter);
        const auto asked = ownerRequests();
        if (c.ownerAsked) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].kind, OwnerRequest::Kind::videoEnabled);
            EXPECT_EQ(asked[0].enabled, *c.ownerAsked);
            // The two owner rows make this hold: the request to switch off carries
            // preserveCaptureMode and expects the flag true, the one to switch on lacks it and
            // expects false.
            EXPECT_EQ(asked[0].flag, !*c.ownerAsked) << "the capture mode is kept";
            EXPECT_TRUE(messagesOfType("videoState").empty());
        } else {
            EXPECT_TRUE(asked.empty());
            const auto states = messagesOfType("videoState");
            ASSERT_EQ(states.size(), 1u);
            // The default is the opposite of the expected value, so a videoState without "enabled"
            // fails instead of passing by chance.
            EXPECT_EQ(states[0].value("enabled", !c.videoAfter), c.videoAfter);
        }
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

// Requests raised to the owner reach it only while they are still current on the main actor: a withdrawn
// input request, or a video request from a connection that has since been replaced, is dropped.
TEST_F(ControlDispatch, OwnerRequestsSupersededBeforeTheMainActorRunsAreDropped) {
    sender->statusSink().onOwnerRequest = [this](const OwnerRequest& r) { requests.push_back(r); };
    ready(23, false);
    // The main actor runs only inside ownerRequests(), so the session has handled both messages
    // before the owner could hear of the first.
    deliver({{"type", "allowInputRequest"}, {"allowed", true}});
    deliver({{"type", "allowInputRequest"}, {"allowed", false}});
    auto asked = ownerRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, OwnerRequest::Kind::inputRequest);
    EXPECT_FALSE(asked[0].enabled) << "only the withdrawal is current";
    EXPECT_EQ(asked[0].revision, 1u);

    deliver({{"type", "videoRequest"}, {"enabled", false}});
    // The request above was raised by connection 1. By the time the main actor runs, connection 2
    // has replaced it, and the request is dropped. The same message sent again below belongs to
    // connection 2 and arrives.
    onQueue(*sender, [this](SenderSession& s) { admit(s, 2, 23); });  // a new connection before the owner runs
    EXPECT_TRUE(ownerRequests().empty());
    deliver({{"type", "videoRequest"}, {"enabled", false}});
    asked = ownerRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].generation, 2u);
}

TEST_F(ControlDispatch, TheStatisticsLineCarriesTheDropsSinceTheLastLine) {
    ready();
    onQueue(*sender, [](SenderSession& s) {
        // The counters are changed under the pipeline state's own lock.
        std::lock_guard lock(s.pipelineState().lock);
        s.pipelineState().dropsEncThisWindowValue = 2;
        s.pipelineState().dropsNetThisWindowValue = 1;
        s.pipelineState().pendingSends = 3;
    });
    EXPECT_NE(logOfDelivering({{"type", "stats"}, {"fps", 30}})
                  .find("PHONE-STATS {\"fps\":30,\"type\":\"stats\"} | mac enc\u2193=2 net\u2193=1 pending=3"),
              std::string::npos);
    // The line before took the two drop counts, so they start again at 0. The pending sends are a
    // present level, not a count since the last line, and stay at 3.
    EXPECT_NE(logOfDelivering({{"type", "stats"}}).find("| mac enc\u2193=0 net\u2193=0 pending=3"), std::string::npos);
}

// What the log folder holds now: the previous log, then the current one.
std::string wholeLog() {
    // Without the flush, lines not yet written out would be missing from the files.
    logging::flush();
    std::string text;
    for (const char* name : {"ferrowinkle-previous.log", "ferrowinkle.log"}) {
        std::ifstream in(logging::logDirectory() / name, std::ios::binary);
        // The string stream is new for each file, so a file that cannot be opened adds nothing and
        // does not disturb the reading of the next.
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

TEST_F(ControlDispatch, AFloodOfStatisticsLeavesTheLogsEarlierLinesAndLogsABoundedNumberOfLines) {
    ready();
    const std::string earlier = "pairing: an earlier line the statistics must leave in place";
    log(earlier);
    // The watch starts after the earlier line was logged, so since() covers the flood alone, while
    // wholeLog() is needed to look for that line.
    LogWatch watch;
    // Logged in full, 20,000 of these would fill the log and its previous file twice over.
    const std::string flood = json{{"type", "stats"}, {"fps", 30}, {"pad", std::string(1000, 'x')}}.dump();
    ::testing::internal::CaptureStdout();
    // The manual clock stands still through all 20,000 messages, so they share one budget. Only
    // the ten seconds after them let the next statistics line be written with the count of those
    // held back.
    onQueue(*sender, [&](SenderSession& s) {
        for (int i = 0; i < 20'000; ++i) s.handleControlMessage(flood);
    });
    queue->advance(10s);
    deliver({{"type", "stats"}, {"fps", 31}});
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_NE(wholeLog().find(earlier), std::string::npos);
    const std::string since = watch.since();
    const size_t lines = watch.count("PHONE-STATS ");
    // Two lines are the least possible: the first of the flood and the one with 31 frames a
    // second.
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 10u);
    // That allows 42,000 bytes, whereas the flood itself carries more than 20 million.
    EXPECT_LE(since.size(), 10u * 4200u);
    // The first line of the flood is as it always was; the line after the held-back ones counts them.
    EXPECT_NE(since.find("PHONE-STATS {\"fps\":30,\"pad\":\"xxxx"), std::string::npos);
    const size_t next = since.find("PHONE-STATS {\"fps\":31,\"type\":\"stats\"}");
    ASSERT_NE(next, std::string::npos) << since.substr(0, 500);
    const std::string last = since.substr(next, since.find('\n', next) - next);
    // The count of lines includes this last one, so lines - 1 messages of the flood were written.
    // With 9 lines, 8 were written and 20,000 - 9 + 1 = 19,992 are reported as held back.
    EXPECT_NE(last.find(" (" + std::to_string(20'000 - lines + 1) + " more since the last report)"), std::string::npos) << last;
    size_t printedLines = 0;
    for (size_t at = printed.find("PHONE-STATS "); at != std::string::npos; at = printed.find("PHONE-STATS ", at + 1)) ++printedLines;
    EXPECT_EQ(printedLines, lines) << "standard output has the same lines";
}

TEST_F(ControlDispatch, PingsAreAnsweredBeforeAdmission) {
    // There is no ready() here, so the session is not admitted. The answer returns "t" as it was
    // sent, with its fraction; a ping without "t" gets no answer.
    deliver({{"type", "ping"}, {"t", 1700000000123.0}});
    deliver({{"type", "ping"}});
    ASSERT_EQ(transport->payloads().size(), 1u);
    EXPECT_TRUE(std::regex_match(transport->payloads()[0],
                                 std::regex(R"(\{"type":"pong","t":1700000000123\.0,"mt":[0-9]+\.[0-9]+\})")))
        << transport->payloads()[0];
}

TEST_F(ControlDispatch, UnknownTypesAreLoggedOnceUpToSixteen) {
    ready();
    std::string logs;
    // Each of the sixteen distinct types may be logged once. The seventeenth brings the notice
    // that further types are suppressed, and after it a new type is silent.
    for (int i = 1; i <= 16; ++i) logs += logOfDelivering({{"type", "mystery" + std::to_string(i)}});
    EXPECT_NE(logs.find("unknown control message type: mystery16 — ignoring (logged once)"), std::string::npos);
    EXPECT_EQ(logOfDelivering({{"type", "mystery1"}}), "");
    EXPECT_NE(logOfDelivering({{"type", "mystery17"}})
                  .find("additional unknown control message types suppressed after 16 distinct types"),
              std::string::npos);
    EXPECT_EQ(logOfDelivering({{"type", "mystery18"}}), "");
}

TEST_F(ControlDispatch, NativeGesturesAreNotedOnceAndNotInjected) {
    ready();
    const auto first = logOfDelivering({{"type", "nativeAppGesture"}, {"kind", "magnify"}, {"phase", "began"}, {"delta", 0.1}});
    // The second message has another phase but the same kind, and must not repeat the note.
    const auto second = logOfDelivering({{"type", "nativeAppGesture"}, {"kind", "magnify"}, {"phase", "changed"}, {"delta", 0.1}});
    EXPECT_NE(first.find("native app magnify/rotate unavailable"), std::string::npos);
    EXPECT_EQ(second.find("native app magnify/rotate unavailable"), std::string::npos);
    EXPECT_TRUE(injector->sink->take().empty());
}

// Records the gestures the desktop was asked to perform.
struct RecordingGestures final : SystemGestures {
    void perform(SystemGesture gesture) override { performed.emplace_back(systemGestureName(gesture)); }
    std::vector<std::string> performed;
};

TEST_F(ControlDispatch, GesturesLetGoOfHeldInputAndReachTheDesktopWhileInputIsGranted) {
    auto gestures = std::make_shared<RecordingGestures>();
    sender = makeSender(CaptureMode::mirror, [&](SenderSessionEnvironment&) { platform->services.systemGestures = gestures; });
    ready();
    deliver({{"type", "pointer"}, {"action", "down"}, {"button", "left"}});
    // The press is discarded here, so the first event after the gestures can be checked as the
    // release of the button they interrupted.
    injector->sink->take();
    deliver({{"type", "gesture"}, {"name", "nextSpace"}});
    // An unknown name, a missing one and one that is not a string perform nothing; only nextSpace
    // is recorded.
    deliver({{"type", "gesture"}, {"name", "bogus"}});
    deliver({{"type", "gesture"}});
    deliver({{"type", "gesture"}, {"name", 7}});
    mainActor.drain();
    EXPECT_EQ(gestures->performed, (Events{"nextSpace"}));
    EXPECT_EQ(injector->sink->take().front(), "button left up");

    // Asked while granted, but the grant went before the main actor ran: nothing.
    deliver({{"type", "gesture"}, {"name", "showDesktop"}});
    // The gesture was taken while input was granted but waits for the main actor. Its absence from
    // the list shows that the grant must still hold when it would be performed, not just when the
    // message arrives.
    onQueue(*sender, [](SenderSession& s) { s.revokeInputGrant(std::nullopt); });
    mainActor.drain();
    deliver({{"type", "gesture"}, {"name", "previousSpace"}});
    mainActor.drain();
    EXPECT_EQ(gestures->performed, (Events{"nextSpace"}));
}

TEST_F(ControlDispatch, TheOwnerCheckDropsInputWithALogLine) {
    sender = makeSender(CaptureMode::mirror, [](SenderSessionEnvironment& e) { e.ownerCheckInProgress = [] { return true; }; });
    ready();
    EXPECT_NE(logOfDelivering({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}, {"y", 0.5}})
                  .find("privacy shield: pointer from a device dropped while the Mac asks for its password"),
              std::string::npos);
    // The check holds back input, not the whole connection: a ping is still answered.
    deliver({{"type", "ping"}, {"t", 1.0}});
    EXPECT_EQ(transport->payloads().size(), 1u);
}

// A message of any type the dispatcher takes that nests 100,000 arrays deep is refused with one log line
// (each here well apart from the one before) before any part of the session sees it, and the session goes
// on: the next ping is answered and input still reaches the injector.
TEST_F(ControlDispatch, AMessageNestedTooDeepIsRefusedWithOneLineWhateverItsType) {
    ready();
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    for (const auto& route : SenderControlDispatcher::routes()) {
        // Ten seconds between the types give each refusal a line of its own, instead of a place in
        // the count of held-back ones.
        queue->advance(10s);
        // The text is valid JSON with a known type, so the nesting is the only ground for refusing
        // it.
        const std::string text = R"({"type":")" + std::string(route.type) + R"(","op":"state","req":7,"x":)" + deep + "}";
        const std::string logs = logOf(*sender, [&](SenderSession& s) { s.handleControlMessage(text); });
        const std::string refusal = "control message refused: nested deeper than 64 levels (" + std::to_string(text.size()) + " bytes)";
        EXPECT_NE(logs.find(refusal), std::string::npos) << route.type << ": " << logs;
        EXPECT_EQ(std::count(logs.begin(), logs.end(), '\n'), 1) << "one line only\n" << route.type << ": " << logs;
    }
    mainActor.drain();
    EXPECT_TRUE(ownerRequests().empty());
    EXPECT_TRUE(transport->payloads().empty());
    EXPECT_TRUE(injector->sink->take().empty());

    // The refusals have not ended the session or its grant: both an answer and an input event
    // still come out.
    deliver({{"type", "ping"}, {"t", 1.0}});
    EXPECT_EQ(types(), (std::vector<std::string>{"pong"}));
    deliver({{"type", "pointer"}, {"action", "move"}, {"x", 0.5}, {"y", 0.5}});
    EXPECT_EQ(injector->sink->take(), (Events{"move 640,400"}));
}

// A device that sends the same message over and over cannot fill the log, before its admission as after:
// 20,000 messages nested 65 deep give the budget's eight refusals in ten seconds, and the next refusal
// after them counts the rest.
TEST_F(ControlDispatch, AFloodOfMessagesNestedTooDeepStaysWithinItsBudget) {
    // Sixty-five arrays are over the limit of 64 even without counting the object around them.
    const std::string nested = R"({"type":"hello","x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    // The round before admission has to come first, since ready() admits the session for the round
    // after it.
    for (const bool admitted : {false, true}) {
        SCOPED_TRACE(admitted ? "admitted" : "before its admission");
        if (admitted) ready();
        // In the second round this frees the budget again after the refusal that closed the first.
        queue->advance(10s);
        const std::string flood = logOf(*sender, [&](SenderSession& s) {
            for (int i = 0; i < 20'000; ++i) s.handleControlMessage(nested);
        });
        EXPECT_EQ(std::count(flood.begin(), flood.end(), '\n'), 8) << flood.substr(0, 2000);
        queue->advance(10s);
        // Eight of the 20,000 were written, so this refusal reports 20,000 - 8 = 19,992 more.
        const std::string next = logOf(*sender, [&](SenderSession& s) { s.handleControlMessage(nested); });
        EXPECT_NE(next.find("control message refused: nested deeper than 64 levels (" + std::to_string(nested.size()) +
                            " bytes) (19992 more since the last report)\n"),
                  std::string::npos)
            << next;
    }
}

// The routing table: a type listed twice would leave its second row dead, and a type the input intake
// reads must be handed to the input side or it would be logged as unknown.
TEST(ControlRoutes, EachTypeHasOneRowAndTheIntakesTypesGoToInput) {
    const auto routes = SenderControlDispatcher::routes();
    std::set<std::string_view> seen;
    for (const auto& route : routes) {
        SCOPED_TRACE(std::string(route.type));
        // The insertion reports false for a type already in the set, which is how a second row
        // shows up.
        EXPECT_TRUE(seen.insert(route.type).second);
        if (InputIntake::handles(route.type)) EXPECT_EQ(route.handler, SenderControlDispatcher::Handler::input);
    }
    // The loop above sees only types that have a row. A type with no row at all would slip through
    // it, so the input types are also looked up by name.
    for (std::string_view type : {"touch", "scroll", "pointer", "pencil", "smartTouchProbe", "proximity", "keyboard"})
        EXPECT_TRUE(seen.count(type)) << type;
}

struct LockHost : ControlDispatch {
    // The locker shares this state with the test, so a row can set how the lock behaves through
    // the pointer.
    std::shared_ptr<FakeLocker::State> lock = std::make_shared<FakeLocker::State>();
    void withLocker() {
        sender = makeSender(CaptureMode::mirror,
                            [this](SenderSessionEnvironment&) { platform->services.screenLocker = std::make_shared<FakeLocker>(lock); });
    }
    std::vector<std::string> answers() {
        // Draining the main actor and advancing the queue take turns, so work that passes between
        // the two can go on. The rounds cover 50 times 100 ms, so each answer, including the one
        // for a lock that does not happen, has to come within five seconds of manual time.
        for (int i = 0; i < 50; ++i) {
            mainActor.drain();
            queue->advance(std::chrono::milliseconds(100));
        }
        return transport->payloads();
    }
};

TEST_F(LockHost, AnswersFollowTheLockStateAndTheGrant) {
    struct Row {
        const char* name;
        ScreenPrivacy privacy;
        bool granted;
        json request;
        FakeLocker::State lock;
        std::string answer;
    };
    const Row rows[] = {
        {"already locked", ScreenPrivacy::locked, true, {{"type", "lockMac"}, {"req", 5}}, {}, R"({"type":"lockMacResult","result":"locked","req":5})"},
        {"no input grant", ScreenPrivacy::unlocked, false, {{"type", "lockMac"}}, {}, R"({"type":"lockMacResult","result":"control"})"},
        {"locks", ScreenPrivacy::unlocked, true, {{"type", "lockMac"}, {"req", 2}}, {false, false, 3, 0}, R"({"type":"lockMacResult","result":"locked","req":2})"},
        {"lock refused", ScreenPrivacy::unlocked, true, {{"type", "lockMac"}}, {false, true, -1, 0}, R"({"type":"lockMacResult","result":"accessibility"})"},
        {"never locks", ScreenPrivacy::unlocked, true, {{"type", "lockMac"}}, {false, false, -1, 0}, R"({"type":"lockMacResult","result":"failed"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        *lock = row.lock;
        // The lock's state was overwritten as a whole just before, so nothing of the previous row
        // remains, and this row gets a session of its own.
        withLocker();
        // The screen is unlocked while the session is admitted and granted; the row's own state is
        // set only afterwards, as if the lock came during a running session.
        gate.set(ScreenPrivacy::unlocked);
        ready(23, row.granted);
        gate.set(row.privacy);
        deliver(row.request);
        // The whole list is compared, so a second answer fails too. "req" comes back only where
        // the request carried one.
        EXPECT_EQ(answers(), (std::vector<std::string>{row.answer}));
    }
}

}  // namespace
}  // namespace velkora::testing
