/*
 * Feeds JSON text to ReceiverControlDispatcher::handle and checks which handlers run, in what
 * order and with which decoded values. The handlers are lambdas that append a short string or an
 * event to a list, and comparing the whole list also catches calls that were not expected. Time
 * comes from two injected functions, one in seconds and one in wall-clock milliseconds, so log
 * budgets, round trips and ping times are exact numbers without waiting. A LogCapture is set up
 * before the calls whose log text matters and read with take() after them. Each test that handles
 * messages builds its own dispatcher, and a handler that a test leaves unset records nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/ControlChunking.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/ReceiverControlDispatcher.h"
#include "shell/UpdateRequired.h"

namespace velkora::testing {
namespace {

// Wires recording handlers to a dispatcher. The lambdas hold `this`, so an instance must stay
// where it was built: those in a copy would still use the fields of the first object. Tests change
// admitted, seconds and wallMs between messages, and the dispatcher reads the new values through
// the same lambdas.
struct Dispatcher {
    bool admitted = false;
    double seconds = 100;  // monotonic
    double wallMs = 1'000'000;
    std::vector<std::string> calls;
    // Has to come last: members are initialised in declaration order, and this initialiser calls
    // handlers() and hands out lambdas over the fields above. Ping times and log budgets follow
    // the first clock, round trips the second.
    ReceiverControlDispatcher dispatcher{handlers(), {[this] { return seconds; }, [this] { return wallMs; }}};

    // The handlers for requests, senderReports and workspaceEvent stay unset, so calls shows
    // nothing of those parts even when a message is routed there too, as a welcome is.
    ReceiverControlDispatcher::Handlers handlers() {
        ReceiverControlDispatcher::Handlers h;
        h.sessionAdmitted = [this] { return admitted; };
        h.media.displayPaused = [this](bool paused) { calls.push_back(paused ? "paused" : "running"); };
        h.admission.senderClosed = [this] { calls.push_back("closed"); };
        h.admission.senderIncompatible = [this] { calls.push_back("incompatible"); };
        // value() gives "?" when the key is missing, but throws when the id is there and is not a
        // string.
        h.admission.sessionInvite = [this](const nlohmann::json& message) {
            calls.push_back("invite " + message.value("id", "?"));
        };
        h.admission.sessionInviteCancel = [this](const std::string& id) { calls.push_back("cancel " + id); };
        h.admission.legacySender = [this] { calls.push_back("legacy"); };
        h.adaptive.roundTrip = [this](double rtt) { calls.push_back("rtt " + std::to_string(int(rtt))); };
        // The presence of the "adaptive" key decides the label, whatever its value. The time is
        // cut to whole seconds to keep the recorded string short.
        h.adaptive.senderPing = [this](const nlohmann::json& ping, double now) {
            calls.push_back(std::string(ping.contains("adaptive") ? "adaptive ping" : "ping") + " at " +
                            std::to_string(int(now)));
        };
        return h;
    }
};

TEST(ControlDispatcher, TheTableNamesThePartsEachTypeGoesTo) {
    // As unsigned values the parts can be joined with | and compared with the mask that partsOf
    // returns.
    constexpr auto part = [](ReceiverControlPart p) { return unsigned(p); };
    const unsigned dispatcher = part(ReceiverControlPart::dispatcher), admission = part(ReceiverControlPart::admission),
                   media = part(ReceiverControlPart::media), requests = part(ReceiverControlPart::requests),
                   reports = part(ReceiverControlPart::senderReports), workspace = part(ReceiverControlPart::workspace),
                   pointer = part(ReceiverControlPart::pointer);
    // A type that goes to several parts has their bits joined, four of them for "welcome". An
    // unknown type has the mask 0, and so has "Welcome", because the case of a name matters.
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"chunk", dispatcher},
        {"ping", dispatcher},
        {"pong", dispatcher},
        {"closing", admission},
        {"sessionInvite", admission},
        {"sessionInviteCancel", admission},
        {"welcome", admission | requests | reports | workspace},
        {"updateRequired", admission | reports},
        {"displayState", media | reports},
        {"maxFPSState", requests},
        {"extendShapeState", requests},
        {"mirrorDisplayState", requests},
        {"remoteEndpoints", requests},
        {"wakeInfo", requests},
        {"displayModeState", reports | workspace},
        {"macLockState", reports | workspace},
        {"macDisplaySleep", reports},
        {"videoState", reports},
        {"textCaret", reports},
        {"trackpadLayoutState", reports},
        {"cursor", pointer},
        {"cursorImg", pointer},
        {"files", workspace},
        {"noSuchThing", 0},
        {"", 0},
        {"Welcome", 0},
    };
    for (const auto& [type, parts] : cases) EXPECT_EQ(ReceiverControlDispatcher::partsOf(type), parts) << type;
}

TEST(ControlDispatcher, ADisplayStateReachesThePipelineBeforeTheSendersReports) {
    // Both handlers write to this one list, which makes their order visible: if the sender's
    // reports were called first, "shown paused" would stand before "media paused" and the
    // comparison would fail. It is declared before the dispatcher because the handlers keep a
    // reference to it.
    std::vector<std::string> calls;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.media.displayPaused = [&](bool paused) { calls.push_back(paused ? "media paused" : "media running"); };
    handlers.senderReports.displayPaused = [&](bool paused) { calls.push_back(paused ? "shown paused" : "shown running"); };
    ReceiverControlDispatcher dispatcher(std::move(handlers), {[] { return 0.0; }, [] { return 0.0; }});
    dispatcher.handle(R"({"type":"displayState","state":"paused"})");
    dispatcher.handle(R"({"type":"displayState","state":"running"})");
    EXPECT_EQ(calls, (std::vector<std::string>{"media paused", "shown paused", "media running", "shown running"}));
}

TEST(ControlDispatcher, WhatIsNotAnObjectWithAKnownStringTypeIsDroppedSilently) {
    Dispatcher d;
    LogCapture capture;
    // In order: an array, an object without a type, a numeric type, an unknown type, cut-off JSON,
    // empty input, and a displayState whose state is unknown or missing. An exception that left
    // handle would fail the test as well.
    for (const char* payload : {"[1,2]", "{}", R"({"type":5})", R"({"type":"noSuchThing"})", "{\"type\":", "",
                                R"({"type":"displayState","state":"sleeping"})", R"({"type":"displayState"})"})
        d.dispatcher.handle(payload);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(capture.take(), "");
}

TEST(ControlDispatcher, SessionMessagesReachTheirHandlers) {
    Dispatcher d;
    LogCapture capture;
    for (const char* payload : {R"({"type":"displayState","state":"paused"})", R"({"type":"displayState","state":"running"})",
                                R"({"type":"closing"})", R"({"type":"updateRequired"})", R"({"type":"welcome","pv":0})",
                                R"({"type":"welcome","pv":-3})", R"({"type":"welcome","pv":23})", R"({"type":"welcome"})"})
        d.dispatcher.handle(payload);
    // One welcome can give two calls: a pv of 0 or -3 gives "legacy" and then "incompatible",
    // while 23 gives neither and a missing pv gives just "legacy". updateRequired reaches the same
    // senderIncompatible handler, but with no "legacy" before it.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"paused", "running", "closed", "incompatible", "legacy", "incompatible",
                                                 "legacy", "incompatible", "legacy"}));
    EXPECT_NE(capture.take().find("Mac explicitly closed the session"), std::string::npos);
}

TEST(ControlDispatcher, InvitationMessagesAndTheWelcomesOfOldSendersReachAdmission) {
    Dispatcher d;
    for (const char* payload : {R"({"type":"sessionInvite","id":"X"})", R"({"type":"sessionInviteCancel","id":"X"})",
                                R"({"type":"sessionInviteCancel","id":7})", R"({"type":"sessionInviteCancel"})",
                                R"({"type":"welcome","pv":20})", R"({"type":"welcome","pv":21})",
                                R"({"type":"welcome","pv":"23"})", R"({"type":"welcome","pv":18446744073709551615})"})
        d.dispatcher.handle(payload);
    // A cancel needs a string id: neither the number 7 nor the missing id leaves an entry, not
    // even one with an empty name.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"invite X", "cancel X", "legacy", "legacy"}))
        << "a version that is not an integer counts as 1";
}

TEST(ControlDispatcher, TheSendersVersionFeaturesAndStateReachTheSession) {
    std::vector<std::string> seen;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.senderReports.welcome = [&](int64_t version, bool preserves) {
        seen.push_back("pv " + std::to_string(version) + (preserves ? " preserves" : ""));
    };
    handlers.senderReports.displayModeState = [&](const std::string& mode) { seen.push_back("mode " + mode); };
    handlers.senderReports.windowMode = [&](bool window) { seen.push_back(window ? "window on" : "window off"); };
    handlers.senderReports.videoState = [&](const VideoState& state) { seen.push_back(state.enabled ? "video on" : "video off"); };
    handlers.requests.maxFPSState = [&](const MaxFPSStateUpdate& state) { seen.push_back("fps " + std::to_string(state.preference.maxFPS)); };
    handlers.requests.extendShapeState = [&](const ExtendDisplayShapePreference& shape, bool desktopSize) {
        seen.push_back("shape " + std::string(rawValue(shape.shape)) + (desktopSize ? " sized" : ""));
    };
    // Kept apart from seen because a welcome calls this handler as well as the one above. It is
    // called even when none of the names it reports was listed, so there is one entry for each
    // welcome.
    std::vector<SenderWelcomeFeatures> features;
    handlers.senderReports.welcomeFeatures = [&](const SenderWelcomeFeatures& listed) { features.push_back(listed); };
    ReceiverControlDispatcher dispatcher(handlers, {[] { return 100.0; }, [] { return 0.0; }});
    // Puts the name that matters in 21st place: f0 to f19 fill the first twenty, so this welcome
    // is expected as "pv 23" without "preserves".
    nlohmann::json late{{"type", "welcome"}, {"pv", 23}, {"features", nlohmann::json::array()}};
    for (int i = 0; i < 20; ++i) late["features"].push_back("f" + std::to_string(i));
    late["features"].push_back("preserveCaptureMode");
    for (const std::string& payload :
         {std::string(R"({"type":"welcome","pv":23,"features":["window","preserveCaptureMode"]})"),
          std::string(R"({"type":"welcome","pv":9,"features":["preserveCaptureMode",3]})"), late.dump(),
          std::string(R"({"type":"welcome","features":["preserveCaptureMode"]})"),
          std::string(R"({"type":"displayModeState","mode":"window"})"), std::string(R"({"type":"displayModeState","mode":1})"),
          std::string(R"({"type":"displayModeState","mode":"mirror"})"),
          std::string(R"({"type":"videoState","enabled":false})"),
          std::string(R"({"type":"maxFPSState","enabled":true,"maxFPS":30,"encoderSafeFPS":60,"requestedFPS":30,)"
                      R"("effectiveFPS":30,"reason":"userCeiling"})"),
          std::string(R"({"type":"extendShapeState","shape":"16:9","useFullDisplay":false,"desktopSize":"larger"})"),
          std::string(R"({"type":"extendShapeState","shape":"4:3","useFullDisplay":true,"desktopSize":"huge"})"),
          std::string(R"({"type":"extendShapeState","shape":"7:3","useFullDisplay":true})")})
        dispatcher.handle(payload);
    // A welcome without pv is reported as version 1. A mode message gives the window flag first
    // and then the mode, and a numeric mode gives neither. "larger" counts as a desktop size and
    // "huge" does not, yet the 4:3 shape is still passed on; the unknown shape 7:3 drops its whole
    // message.
    EXPECT_EQ(seen, (std::vector<std::string>{"pv 23 preserves", "pv 9", "pv 23", "pv 1 preserves", "window on",
                                              "mode window", "window off", "mode mirror", "video off", "fps 30",
                                              "shape 16:9 sized", "shape 4:3"}))
        << "a list with a non-string counts as empty; only the first 20 count";
    // The first field follows "window". The other three values are empty for different reasons:
    // the number 3 voids the second list, the third names nothing known among its first twenty,
    // and preserveCaptureMode in the fourth is reported through the welcome handler instead.
    EXPECT_EQ(features, (std::vector<SenderWelcomeFeatures>{{true, false, false, false}, {}, {}, {}}));

    // Starts afresh for the three remaining names, which set the other three fields. In the second
    // message the false voids the whole list, so exactKeyModifiers is lost although it stands
    // before it.
    features.clear();
    dispatcher.handle(R"({"type":"welcome","pv":23,"features":["scrollAtCursor","exactKeyModifiers","textCaret"]})");
    dispatcher.handle(R"({"type":"welcome","pv":23,"features":["exactKeyModifiers",false]})");
    EXPECT_EQ(features, (std::vector<SenderWelcomeFeatures>{{false, true, true, true}, {}}));
}

TEST(ControlDispatcher, TheWorkspaceHearsTheWelcomesFeaturesAndShieldEveryModeAndEveryLock) {
    // Events are compared whole and in order, so a wrong kind, a wrong value, a missing or extra
    // event and a swapped pair all make a case fail.
    std::vector<WorkspaceEvent> events;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.workspaceEvent = [&](WorkspaceEvent event) { events.push_back(std::move(event)); };
    ReceiverControlDispatcher dispatcher(std::move(handlers), {[] { return 0.0; }, [] { return 0.0; }});
    using Names = std::set<std::string>;
    // Eight characters more than the 32 that a name is cut to.
    const std::string longName(40, 'x');
    nlohmann::json many = nlohmann::json::array();
    // Five names more than are read: f20 to f24 must not turn up in the expected set.
    for (int i = 0; i < 25; ++i) many.push_back("f" + std::to_string(i));
    // The loop turns each message into text before handing it over. In nlohmann's brace syntax a
    // list made of pairs that start with a string becomes an object, and other lists become
    // arrays: {{"w1", 2}} is {"w1":2}, while {"window", 3} is ["window",3].
    struct Case {
        const char* name;
        nlohmann::json message;
        std::vector<WorkspaceEvent> expected;
    };
    // In the last column the outer braces are the list of events. {} therefore means that no event
    // comes, while {{WorkspaceEvent::Features{}}} means one event with an empty set: a welcome
    // without a usable list still reports its features, so the workspace hears of the empty set.
    const std::vector<Case> cases{
        {"no list", {{"type", "welcome"}}, {{WorkspaceEvent::Features{}}}},
        {"names cut to 32, workspace features only with \"window\"",
         {{"type", "welcome"}, {"features", {"window", longName}}, {"workspaceFeatures", {"overviewPane"}}},
         {{WorkspaceEvent::Features{Names{"window", std::string(32, 'x'), "overviewPane"}}}}},
        {"no \"window\": no workspace features",
         {{"type", "welcome"}, {"features", {"files"}}, {"workspaceFeatures", {"overviewPane"}}},
         {{WorkspaceEvent::Features{Names{"files"}}}}},
        {"a list with a number is empty", {{"type", "welcome"}, {"features", {"window", 3}}},
         {{WorkspaceEvent::Features{}}}},
        {"the first 20 only", {{"type", "welcome"}, {"features", many}}, {{WorkspaceEvent::Features{[&] {
             // The names end up in a std::set, so the order in which they are inserted has no
             // effect on the comparison.
             Names first;
             for (int i = 0; i < 20; ++i) first.insert("f" + std::to_string(i));
             return first;
         }()}}}},
        {"a Bool shield follows the features", {{"type", "welcome"}, {"privacyShield", true}},
         {{WorkspaceEvent::Features{}}, {WorkspaceEvent::PrivacyShield{true}}}},
        {"a shield that is not a Bool", {{"type", "welcome"}, {"privacyShield", 1}}, {{WorkspaceEvent::Features{}}}},
        {"any string mode", {{"type", "displayModeState"}, {"mode", "sideways"}}, {{WorkspaceEvent::Mode{false}}}},
        {"window mode", {{"type", "displayModeState"}, {"mode", "window"}}, {{WorkspaceEvent::Mode{true}}}},
        {"a mode that is no string", {{"type", "displayModeState"}, {"mode", 1}}, {}},
        {"locked", {{"type", "macLockState"}, {"state", "locked"}}, {{WorkspaceEvent::SenderLock{true}}}},
        {"an unknown state counts as locked", {{"type", "macLockState"}, {"state", "dozing"}},
         {{WorkspaceEvent::SenderLock{true}}}},
        {"unlocked", {{"type", "macLockState"}, {"state", "unlocked"}}, {{WorkspaceEvent::SenderLock{false}}}},
        {"a lock without a state", {{"type", "macLockState"}}, {}},
        {"a files message, decoded", {{"type", "files"}, {"op", "state"}, {"state", "noFolders"}}, {{WorkspaceEvent::Files{[] {
             // Sets the two fields that the message carries. The rest keep their defaults, and the
             // decoded reply has to match those too.
             RemoteFilesReply reply;
             reply.op = "state";
             reply.state = "noFolders";
             return reply;
         }()}}}},
        {"a files message without a usable op", {{"type", "files"}, {"op", std::string(17, 'o')}}, {}},
        {"any other type goes to the workspace's decoder", {{"type", "workspaceView"}, {"tiles", {{"w1", 2}}}},
         {{WorkspaceEvent::View{{{"w1", 2}}}}}},
        {"a workspace message the decoder refuses", {{"type", "windowCloseResult"}, {"window", 3}}, {}},
    };
    for (const auto& c : cases) {
        // All cases share one dispatcher and one list, so the events of the case before must go
        // first.
        events.clear();
        dispatcher.handle(c.message.dump());
        EXPECT_EQ(events, c.expected) << c.name;
    }
}

TEST(ControlDispatcher, UnknownTypesAndMalformedWorkspaceMessagesAreDroppedWithoutALogLine) {
    // A count is enough here, since the expected number of events is zero.
    int events = 0;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.workspaceEvent = [&](WorkspaceEvent) { ++events; };
    ReceiverControlDispatcher dispatcher(std::move(handlers), {[] { return 0.0; }, [] { return 0.0; }});
    LogCapture capture;
    // The first type is unknown to the dispatcher. The other three have contents that the
    // workspace's decoder turns down: an image that is not base64, a catalog without its contents
    // and a number in trackpadStagePeek. From outside both kinds look the same, with no event and
    // no log line.
    for (const char* payload : {R"({"type":"noSuchThing"})", R"({"type":"appIcon","bundle":"b","png":"not base64"})",
                                R"({"type":"appCatalog"})", R"({"type":"windowCatalog","trackpadStagePeek":7})"})
        dispatcher.handle(payload);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(capture.take(), "");
}

TEST(ControlDispatcher, TheWelcomeDecidesTheAudioRequestAndTheAddressReply) {
    // Handlers of three parts share this list, so the cases also fix the order within a welcome:
    // first whether endpoints are wanted, then admission, then audio.
    std::vector<std::string> seen;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.admission.legacySender = [&] { seen.push_back("legacy"); };
    handlers.admission.senderIncompatible = [&] { seen.push_back("incompatible"); };
    handlers.requests.sendAudioRequest = [&] { seen.push_back("audioRequest"); };
    handlers.senderReports.senderWithoutAudio = [&] { seen.push_back("no audio"); };
    // Called with false as well, recorded as "-", so each welcome states the answer and an earlier
    // true cannot linger.
    handlers.requests.remoteEndpointsWanted = [&](bool wanted) { seen.push_back(wanted ? "endpoints" : "-"); };
    // Receives the message as its raw JSON text, not decoded. The text is copied into a string at
    // once because a string_view does not own what it points to.
    handlers.requests.remoteEndpoints = [&](std::string_view payload) { seen.push_back("report " + std::string(payload)); };
    ReceiverControlDispatcher dispatcher(handlers, {[] { return 100.0; }, [] { return 0.0; }});
    // 15 characters and 25 more make 40. Cut to 32, the name is "remoteEndpoints" followed by 17
    // x's, which still differs from the feature.
    const std::string longName = "remoteEndpoints" + std::string(25, 'x');
    // A missing pv counts as 1, which is legacy but not incompatible, while 0 is both. Audio turns
    // between 11 and 12: version 11 is reported as a sender without audio, and 12 gets the audio
    // request although it is still legacy.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"type":"welcome"})", {"-", "legacy", "no audio"}},
        {R"({"type":"welcome","pv":0})", {"-", "legacy", "incompatible", "no audio"}},
        {R"({"type":"welcome","pv":11})", {"-", "legacy", "no audio"}},
        {R"({"type":"welcome","pv":12})", {"-", "legacy", "audioRequest"}},
        {R"({"type":"welcome","pv":21,"features":["remoteEndpoints"]})", {"endpoints", "audioRequest"}},
        // Cut to 32 characters, a longer name is not the feature.
        {R"({"type":"welcome","pv":23,"features":[")" + longName + R"("]})", {"-", "audioRequest"}},
        {R"({"type":"remoteEndpoints","ips":["100.64.0.1"]})", {R"(report {"type":"remoteEndpoints","ips":["100.64.0.1"]})"}},
    };
    for (const auto& [payload, expected] : cases) {
        seen.clear();
        dispatcher.handle(payload);
        EXPECT_EQ(seen, expected) << payload;
    }
}

TEST(ControlDispatcher, WakeResultsAndUpdateDemandsReachTheSessionAsTheyWillBeShown) {
    std::vector<std::string> seen;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.senderReports.promoteInteractiveWakeResult = [&](const std::string& result) { seen.push_back(result); };
    handlers.senderReports.updateRequired = [&](const std::string& message, const std::string& link) { seen.push_back(message + " | " + link); };
    handlers.requests.wakeInfo = [&](const WakeInfoReport& report) { seen.push_back("wake " + report.macAddress); };
    ReceiverControlDispatcher dispatcher(handlers, {[] { return 100.0; }, [] { return 0.0; }});
    const std::string ownPage = productWebPageURL();
    // success has to be the Boolean true: the number 1 gives a failure with its code 5, and a
    // failure without a code shows -1. The link that reaches the session is the product's own page
    // even when "store" names another, and a missing message is replaced by a standard sentence.
    // The hardware address comes out in lower case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"promoteInteractiveWakeResult","success":false})", "Failed: -1"},
        {R"({"type":"promoteInteractiveWakeResult","success":true,"assertionID":42})", "Success (assertionID=42)"},
        {R"({"type":"promoteInteractiveWakeResult","success":1,"code":5})", "Failed: 5"},
        {R"({"type":"updateRequired","store":"https://elsewhere.example/get"})",
         "Update Velkora to keep using your second display. | " + ownPage},
        {R"({"type":"updateRequired","message":"Please update.","store":")" + ownPage + R"("})", "Please update. | " + ownPage},
        {R"({"type":"wakeInfo","mac":"02:1A:2B:3C:4D:5E","interface":"eth0"})", "wake 02:1a:2b:3c:4d:5e"},
    };
    for (const auto& [payload, expected] : cases) {
        seen.clear();
        // Made anew for each case, so that a line found in it belongs to this payload.
        LogCapture capture;
        dispatcher.handle(payload);
        const std::string out = capture.take();
        EXPECT_EQ(seen, std::vector<std::string>{expected}) << payload;
        // The log line ends with the same text that the handler received, so expected serves for
        // both checks.
        if (payload.find("promote") != std::string::npos)
            EXPECT_NE(out.find("wakeDebug: promoteInteractiveWake result=" + expected), std::string::npos) << out;
    }
    seen.clear();
    // The address is the one accepted above, in lower case, which leaves the 17-character
    // interface name as the reason for the drop.
    dispatcher.handle(R"({"type":"wakeInfo","mac":"02:1a:2b:3c:4d:5e","interface":"a-very-long-name0"})");
    EXPECT_TRUE(seen.empty()) << "an interface name longer than 15 bytes";
}

TEST(ControlDispatcher, TheSendersStateMessagesKeepOnlyValuesOfTheRightKind) {
    std::vector<std::string> seen;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.senderReports.mirrorUnavailable = [&] { seen.push_back("mirror unavailable"); };
    handlers.senderReports.streamingPriority = [&](const std::string& p) { seen.push_back("priority " + p); };
    handlers.senderReports.inputReset = [&] { seen.push_back("input reset"); };
    handlers.senderReports.allowInputState = [&](SessionInputWireState s) { seen.push_back("input " + std::string(rawValue(s))); };
    handlers.senderReports.audioState = [&](bool on) { seen.push_back(on ? "audio on" : "audio off"); };
    handlers.senderReports.streamCodecState = [&](const StreamCodecState& c) { seen.push_back("codec " + std::string(rawValue(c.codec))); };
    ReceiverControlDispatcher dispatcher(handlers, {[] { return 100.0; }, [] { return 0.0; }});
    // An empty list means that the message is dropped without a call, as with an unknown priority
    // or codec, or an "enabled" that is a string. The state "unheard" is unknown too, but there
    // the Boolean "allowed" still gives an answer, so false becomes "off".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"type":"mirrorUnavailable"})", {"mirror unavailable"}},
        {R"({"type":"streamingPriorityState","priority":"preferFPS"})", {"priority preferFPS"}},
        {R"({"type":"streamingPriorityState","priority":"fastest"})", {}},
        {R"({"type":"inputReset"})", {"input reset"}},
        {R"({"type":"allowInputState","allowed":true})", {"input allowed"}},
        {R"({"type":"allowInputState","allowed":true,"state":"requesting"})", {"input requesting"}},
        {R"({"type":"allowInputState","allowed":false,"state":"unheard"})", {"input off"}},
        {R"({"type":"allowInputState","state":"allowed"})", {}},
        {R"({"type":"audioState","enabled":false})", {"audio off"}},
        {R"({"type":"audioState","enabled":"no"})", {}},
        {R"({"type":"streamCodecState","codec":"hevc","reason":"receiverPrefers"})", {"codec hevc"}},
        {R"({"type":"streamCodecState","codec":"vp9"})", {}},
    };
    for (const auto& [payload, expected] : cases) {
        seen.clear();
        LogCapture capture;
        dispatcher.handle(payload);
        const std::string out = capture.take();
        EXPECT_EQ(seen, expected) << payload;
        // The recorded string holds just the codec, so the reason is looked for in the log.
        if (payload.find("receiverPrefers") != std::string::npos)
            EXPECT_NE(out.find("effective codec: hevc reason: receiverPrefers"), std::string::npos) << out;
    }
}

TEST(ControlDispatcher, ChunksCountOnlyOnceAdmittedAndThenActAsTheWholeMessage) {
    Dispatcher d;
    // The padding makes the message longer than one chunk can carry. The ASSERT_TRUE below
    // confirms this before the chunks are sent and the second one is taken by index.
    const std::string whole = R"({"type":"closing","pad":")" + std::string(50'000, 'x') + "\"}";
    auto chunks = makeControlChunks(std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()), 7,
                                    kControlChunkBytes);
    ASSERT_TRUE(chunks && chunks->size() > 1);
    for (const auto& chunk : *chunks) d.dispatcher.handle(chunk.dump());
    EXPECT_TRUE(d.calls.empty()) << "chunks before admission are ignored";
    d.admitted = true;
    // The same chunks once more. A single "closed" shows that the handler runs once for the whole
    // set and not for each chunk, and that the round before admission left nothing behind that
    // gets in the way.
    for (const auto& chunk : *chunks) d.dispatcher.handle(chunk.dump());
    EXPECT_EQ(d.calls, std::vector<std::string>{"closed"});

    // A message that is itself of type "chunk", wrapped in chunks. Put together again, it must not
    // be taken as a further piece of a transfer.
    const std::string nested = nlohmann::json{{"type", "chunk"}}.dump();
    auto inner = makeControlChunks(std::span(reinterpret_cast<const uint8_t*>(nested.data()), nested.size()), 8,
                                   kControlChunkBytes);
    LogCapture capture;
    for (const auto& chunk : *inner) d.dispatcher.handle(chunk.dump());
    // A copy of the second chunk with its "i" changed to 5, sent without the others. The log is
    // read once, after this and the nested message, so it shows that at least one of the two was
    // reported.
    auto broken = (*chunks)[1];
    broken["i"] = 5;
    d.dispatcher.handle(broken.dump());
    EXPECT_EQ(d.calls.size(), 1u) << "a chunk never carries a chunk";
    EXPECT_NE(capture.take().find("control chunk dropped: "), std::string::npos);
}

// A message of any type handled, whole or in chunks, that nests 100,000 arrays deep is refused with one
// log line (each here well apart from the one before) and reaches no part of the session; the next
// message is read as ever.
TEST(ControlDispatcher, AMessageNestedTooDeepIsRefusedWithOneLineWhateverItsType) {
    Dispatcher d;
    // Set from the start because the second half of the test sends chunks, which are ignored
    // before admission.
    d.admitted = true;
    // The brackets balance, so the text is well-formed JSON and its depth is the one ground for
    // refusing it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The size in bytes ties a log line to the message that caused it, as the type is not named in
    // the line.
    const auto refusalOf = [](size_t bytes) {
        return "control message refused: nested deeper than 64 levels (" + std::to_string(bytes) + " bytes)";
    };
    // Going through types() means that a type added to the dispatcher is covered here without a
    // change to the test.
    for (std::string_view type : ReceiverControlDispatcher::types()) {
        const std::string text = R"({"type":")" + std::string(type) + R"(","x":)" + deep + "}";
        // Moves on to a new log budget. With the clock standing still, refusals after the eighth
        // would leave no line and the count of one would fail.
        d.seconds += 10;
        LogCapture capture;
        d.dispatcher.handle(text);
        const std::string logs = capture.take();
        EXPECT_EQ(occurrences(logs, refusalOf(text.size())), 1u) << type << ": " << logs;
        EXPECT_EQ(occurrences(logs, "\n"), 1u) << "one line only\n" << type << ": " << logs;
    }
    // The expected size is that of the whole text and not of a chunk, so the refusal has to come
    // after the chunks are joined. The clock is not moved here: this is the second refusal since
    // the last step, well within the budget of eight.
    const std::string closing = R"({"type":"closing","x":)" + deep + "}";
    auto chunks = makeControlChunks(std::span(reinterpret_cast<const uint8_t*>(closing.data()), closing.size()), 9,
                                    kControlChunkBytes);
    ASSERT_TRUE(chunks && chunks->size() > 1);
    LogCapture capture;
    for (const auto& chunk : *chunks) d.dispatcher.handle(chunk.dump());
    EXPECT_EQ(occurrences(capture.take(), refusalOf(closing.size())), 1u);
    EXPECT_TRUE(d.calls.empty());

    // The same type without the deep field gets through, which ties the refusals above to the
    // nesting and not to the type.
    d.dispatcher.handle(R"({"type":"closing"})");
    EXPECT_EQ(d.calls, std::vector<std::string>{"closed"});
}

// A sender that sends the same message over and over cannot fill the log: 20,000 messages nested 65
// deep give the budget's eight refusals in ten seconds, and the next refusal after them counts the rest;
// so do 1,000 messages whose handling logs a line, each of the sender's long text cut to its start.
TEST(ControlDispatcher, FloodsOfRefusedOrLoggedMessagesStayWithinTheirBudget) {
    Dispatcher d;
    d.admitted = true;
    // 65 arrays, just past the 64 levels that the log line names. The text is short, which keeps
    // 20,000 rounds quick.
    const std::string nested = R"({"type":"ping","x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    {
        LogCapture capture;
        // d.seconds does not move during the loop, so all the messages fall into one budget period
        // however long the run takes.
        for (int i = 0; i < 20'000; ++i) d.dispatcher.handle(nested);
        const std::string logs = capture.take();
        EXPECT_EQ(occurrences(logs, "control message refused: nested deeper than 64 levels ("), 8u);
        EXPECT_EQ(occurrences(logs, "\n"), 8u) << logs.substr(0, 2000);
    }
    // Opens the next period. Of 20,000 refusals eight were logged, so the next line has to count
    // 20,000 - 8 = 19,992 more.
    d.seconds += 10;
    {
        LogCapture capture;
        d.dispatcher.handle(nested);
        EXPECT_EQ(occurrences(capture.take(), "bytes) (19992 more since the last report)\n"), 1u);
    }
    // 7,000 letters, of which a log line keeps the first 64 and an ellipsis. That 64 lines are
    // logged for 1,000 messages is a separate limit, which happens to have the same value and is
    // wider than the eight for refusals.
    const std::string reason(7000, 'r');
    const nlohmann::json codec{{"type", "streamCodecState"}, {"codec", "hevc"}, {"reason", reason}};
    LogCapture capture;
    for (int i = 0; i < 1000; ++i) d.dispatcher.handle(codec.dump());
    const std::string logs = capture.take();
    // The line break directly after the ellipsis shows that nothing of the reason follows the cut.
    // As many line breaks as matches means that no other line was logged.
    EXPECT_EQ(occurrences(logs, "effective codec: hevc reason: " + std::string(64, 'r') + "\u2026\n"), 64u) << logs.substr(0, 400);
    EXPECT_EQ(occurrences(logs, "\n"), 64u);
}

TEST(ControlDispatcher, PongsGiveTheOffsetOfTheShortestRoundTrip) {
    Dispatcher d;
    // "t" is the receiver's own sending time and "mt" the sender's clock. The round trip is wallMs
    // - t, and the offset is mt less the midpoint t + rtt / 2. For the first pong t is 999,960,
    // the round trip 40, the midpoint 999,980 and mt 1,000,480, which gives 500.
    auto pong = [&](double sent, double sender) {
        d.dispatcher.handle(nlohmann::json{{"type", "pong"}, {"t", sent}, {"mt", sender}}.dump());
    };
    pong(d.wallMs - 40, d.wallMs + 480);  // rtt 40, offset 500
    pong(d.wallMs - 10, d.wallMs + 300);  // rtt 10, offset 305
    pong(d.wallMs - 10, d.wallMs + 900);  // same rtt, later: the earlier wins
    pong(d.wallMs + 5, d.wallMs);         // negative round trip: ignored
    pong(d.wallMs - 2000, d.wallMs);      // 2 s: ignored
    // Without "mt" there is no offset to work out, and the round trip would be 999,999 ms besides.
    d.dispatcher.handle(R"({"type":"pong","t":1})");
    // The value of the 10 ms sample alone, not a mean of the 500, 305 and 905 that the three kept
    // pongs give.
    EXPECT_EQ(d.dispatcher.clockOffset().offsetMs(), 305);
    EXPECT_EQ(d.dispatcher.clockOffset().lastRoundTripMs(), 10);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"rtt 40", "rtt 10", "rtt 10"})) << "only the round trips kept";
    // Fifteen round trips of 30 ms push out the three samples kept before. The midpoint is 999,985
    // and mt 1,000,100, which gives 115; if a 10 ms sample were still held, it would win and the
    // offset would stay at 305.
    for (int i = 0; i < 15; ++i) pong(d.wallMs - 30, d.wallMs + 100);
    EXPECT_EQ(d.dispatcher.clockOffset().offsetMs(), 115) << "only the 15 latest samples count";
}

TEST(ControlDispatcher, EverySendersPingReachesTheAdaptiveStateWithItsTime) {
    Dispatcher d;
    d.dispatcher.handle(R"({"type":"ping","capFps":60})");
    d.dispatcher.handle(R"({"type":"ping","adaptive":1})");
    // 100 is the fixture's seconds, not its wallMs. A ping without "adaptive" reaches the same
    // handler as one with it.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"ping at 100", "adaptive ping at 100"}));
}

TEST(ControlDispatcher, TheSendersStatisticsKeepTheRightKindAndTheirSumSaturates) {
    Dispatcher d;
    // There is no "encDrops" here, so "drops" is taken in its place. The drops in the statistics
    // are a sum: 4 + 2 from "netDrops" = 6.
    d.dispatcher.handle(R"({"type":"ping","drops":4,"netDrops":2,"pending":1,"capFps":60,"inp50":3.5,"inp95":9})");
    auto s = d.dispatcher.senderStatistics();
    EXPECT_EQ(s.encDrops, 4);
    EXPECT_EQ(s.drops, 6);
    EXPECT_EQ(s.inputP95, 9);
    // Statistics carry over from one ping to the next. A value of the wrong kind leaves the old
    // one: the string leaves pending at 1, the fraction 1.5 leaves captureFps at 60, and the
    // string in inp50 leaves 3.5.
    d.dispatcher.handle(
        R"({"type":"ping","encDrops":9223372036854775807,"netDrops":5,"pending":"many","capFps":1.5,"inp50":"x"})");
    s = d.dispatcher.senderStatistics();
    // Adding 5 to the largest int64_t would overflow, so the sum stops at that value.
    EXPECT_EQ(s.drops, INT64_MAX);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.captureFps, 60);
    EXPECT_EQ(s.inputP50, 3.5);
    d.dispatcher.handle(R"({"type":"ping","encDrops":18446744073709551615})");
    EXPECT_EQ(d.dispatcher.senderStatistics().encDrops, INT64_MAX) << "out of range: unchanged";
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// The sender's input grant: "state" names it; without a known "state", "allowed" decides between allowed
// and off; without a Boolean "allowed" the message says nothing.
TEST(ControlDispatcher, TheSendersInputGrantAndItsInputResetReachTheSession) {
    std::vector<std::string> seen;
    ReceiverControlDispatcher::Handlers handlers;
    handlers.senderReports.allowInputState = [&](SessionInputWireState state) { seen.emplace_back(rawValue(state)); };
    handlers.senderReports.inputReset = [&] { seen.emplace_back("reset"); };
    ReceiverControlDispatcher dispatcher(handlers, {[] { return 100.0; }, [] { return 0.0; }});
    for (const char* payload : {R"({"type":"allowInputState","allowed":true,"state":"allowed"})",
                                R"({"type":"allowInputState","allowed":false,"state":"requesting"})",
                                R"({"type":"allowInputState","allowed":true})",
                                R"({"type":"allowInputState","allowed":false,"state":"Allowed"})",
                                R"({"type":"allowInputState","allowed":true,"state":7})",
                                R"({"type":"allowInputState","state":"allowed"})",
                                R"({"type":"allowInputState","allowed":"yes","state":"allowed"})",
                                R"({"type":"inputReset"})"})
        dispatcher.handle(payload);
    // Seven grants give five entries. "Allowed" is not a known state because case matters, so the
    // false beside it gives "off"; the state 7 is passed over and the true beside it decides. The
    // sixth and seventh have no Boolean "allowed" and are dropped, although their state is a known
    // one.
    EXPECT_EQ(seen, (std::vector<std::string>{"allowed", "requesting", "allowed", "off", "allowed", "reset"}));
}

}  // namespace
}  // namespace velkora::testing
