// A device's hello as the session answers it: refused for another key or identity, or welcomed,
// invited and admitted by the device and the owner, with the start-up's waits answered.
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "sendercontrol/SessionHarness.h"

namespace velkora::testing {
namespace {

// Shared steps for tests of a mirroring session with one known device. makeDeviceSession builds
// and connects the session, then hello feeds it the device's first message. A test that wants a
// mismatch must change the presented key between those two calls, because the session is built
// with matching ones.
struct HelloAdmission : SessionHarness {
    std::shared_ptr<SenderSession> makeDeviceSession(SenderSettings settings = {}) {
        // The TLS configuration, the stored pin and the presented key all say "pinned-key", and
        // the id "device-1" is the one the default hello carries. A default hello therefore passes
        // both the key and the identity check, and changing a single value is enough to get a
        // refusal.
        settings.transport = SenderTransport{SenderTransport::Tcp{NetworkEndpoint::hostPort("127.0.0.1", 9001),
                                                                  TLSSessionConfig{{}, "pinned-key", "device-1"}}};
        settings.mode = CaptureMode::mirror;
        pins["device-1"] = "pinned-key";
        control->presentedKey = "pinned-key";
        auto sender = makeSender(std::move(settings));
        sender->statusSink().onInvitationProgress = [this](SessionInvitationProgress p) { progress.push_back(p); };
        // The connection must begin before a hello can count for it. The first call gives
        // generation 1, which the admission test below expects from its waiters.
        onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
        return sender;
    }
    void hello(SenderSession& sender, const std::string& extra = R"(,"id":"device-1","pv":23)") {
        onQueue(sender, [&](SenderSession& s) {
            // extra is pasted in just before the closing brace, so it has to start with a comma
            // and hold whole JSON members. The default ends the message as
            // "scale":2,"id":"device-1","pv":23}.
            s.handleControlMessage(R"({"type":"hello","pixelsWide":2048,"pixelsHigh":1536,"scale":2)" + extra + "}");
        });
        mainActor.drain();
    }
    std::vector<std::string> sentTypes() const {
        std::vector<std::string> out;
        // A payload without a type adds an empty string instead of being skipped, so positions
        // here match those in sentPayloads().
        for (const auto& payload : sentPayloads()) out.push_back(nlohmann::json::parse(payload).value("type", ""));
        return out;
    }
    // Gives the first message of that type, or a null JSON value when there is none. Indexing that
    // temporary null yields null again, so a message that was not sent shows up as a failed
    // comparison, not as a crash.
    nlohmann::json sent(const std::string& type) const {
        for (const auto& payload : sentPayloads()) {
            auto message = nlohmann::json::parse(payload);
            if (message.value("type", "") == type) return message;
        }
        return nullptr;
    }
    std::vector<SessionInvitationProgress> progress;
};

TEST_F(HelloAdmission, AHelloFromAnotherKeyOrIdentityEndsTheSession) {
    struct Case {
        const char* name;
        std::string presentedKey;
        std::string extra;
        std::string reason;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"another key", "other-key", R"(,"id":"device-1","pv":23)", "trustRevokedOrChanged",
         "This device is no longer trusted. Pair it again if needed."},
        {"no id", "pinned-key", R"(,"pv":23)", "applicationIdentityMismatch",
         "Device identity changed. Forget the device and pair again if you intentionally reset it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so the records are emptied first. Without this the second
        // case would count two closes and see the first case's failure text.
        logs.clear();
        trustFailures.clear();
        link->sent.clear();
        control->closes = 0;
        auto sender = makeDeviceSession();
        // The session was built with the right key, and the swap comes only now, so the check
        // under test is the one made when the hello arrives. In the second case this line changes
        // nothing and the left-out id alone causes the refusal.
        control->presentedKey = c.presentedKey;
        hello(*sender, c.extra);
        EXPECT_NE(std::find(logs.begin(), logs.end(), "SECURITY: application hello rejected reason=" + c.reason), logs.end());
        EXPECT_EQ(trustFailures, std::vector<std::string>{c.text});
        EXPECT_EQ(control->closes, 1);
        EXPECT_TRUE(sender->isStopped());
        EXPECT_TRUE(link->sent.empty()) << "no welcome";
        // A refused hello is not kept as the last one either.
        EXPECT_FALSE(sender->lastHello());
    }
}

TEST_F(HelloAdmission, AnAcceptedHelloIsWelcomedInvitedAndToldTheStreamState) {
    defaults.setBool("allowWindowStreaming", false);
    hostUserName = "Ada Lovelace";
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":23,"transports":["tcp","quic"],"qv":1)");
    auto types = sentTypes();
    const std::vector<std::string> head = {"welcome", "sessionInvite", "streamingProfileState", "streamingPriorityState",
                                           "displayModeState", "maxFPSState"};
    // Stops the test when fewer than six messages came, since the range on the next line would
    // then run past the end. Messages after the first six are not compared.
    ASSERT_GE(types.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + head.size()), head);

    auto welcome = sent("welcome");
    EXPECT_EQ(welcome["pv"], 23);
    EXPECT_EQ(welcome["min"], 1);
    EXPECT_EQ(welcome["qv"], 1);
    EXPECT_EQ(welcome["transports"], nlohmann::json({"tcp", "quic"}));
    EXPECT_EQ(welcome["user"], "Ada Lovelace");
    EXPECT_EQ(welcome["privacyShield"], false);
    EXPECT_EQ(welcome["features"], nlohmann::json({"textCaret", "files", "clipboard", "lockMac", "remoteEndpoints",
                                                   "exactKeyModifiers", "macLockState", "lockScreenControl",
                                                   "trackpadLayout", "scrollAtCursor", "preserveCaptureMode"}));
    EXPECT_FALSE(welcome.contains("workspaceFeatures"));
    auto invite = sent("sessionInvite");
    EXPECT_EQ(invite["id"], sender->admission().invitation().id);
    EXPECT_EQ(invite["mode"], "mirror");
    EXPECT_EQ(invite["awaitingSender"], false);
    // The fallback is 0, so reading 1 proves that the "qv":1 of the hello was stored under the
    // device's id.
    EXPECT_EQ(defaults.integer("quicCapability.v1.device-1", 0), 1) << "the device's QUIC support is remembered";
    EXPECT_EQ(statuses, std::vector<std::string>{"Connected"});
}

// Two approvals are needed: the device accepts first, then the owner. The admission wait stays
// unanswered after the first and gets generation 1 after the second.
TEST_F(HelloAdmission, TheDeviceAndTheOwnerAdmitTheSessionAndTheWaitsAreAnswered) {
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto sender = makeDeviceSession(std::move(settings));
    std::vector<uint64_t> hellos, admitted;
    sender->waitForHello([&](Result<ApplicationReadySession> r) { if (r) hellos.push_back(r->generation); });
    // The wait reaches the session through the queue, so it is drained to park the waiter before
    // the hello that answers it.
    queue->drain();
    hello(*sender);
    ASSERT_EQ(hellos, std::vector<uint64_t>{1});
    EXPECT_EQ(sent("sessionInvite")["awaitingSender"], true);

    sender->awaitSessionAdmission([&](Result<uint64_t> r) { if (r) admitted.push_back(*r); });
    const std::string id = sender->admission().invitation().id;
    onQueue(*sender, [&](SenderSession& s) {
        s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
    });
    mainActor.drain();
    using Kind = SessionInvitationProgress::Kind;
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].kind, Kind::waitingForSender);
    // The device's acceptance alone must not admit the session while the owner's approval is still
    // due.
    EXPECT_TRUE(admitted.empty());

    sender->resolveSenderApproval(true);
    // The queue goes first, so that whatever the decision posts to the main actor is there when
    // that is drained next.
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(admitted, std::vector<uint64_t>{1});
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].kind, Kind::admitted);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "sessionInvite: admitted generation=1 first=true"), logs.end());
    // Generation 1 is current and admitted here. After the reconnect below the same question is
    // answered with true, because generation 2 has replaced it.
    EXPECT_FALSE(sender->isStaleStart(1));
    EXPECT_EQ(sender->admission().admittedIntent()->generation, 1u);

    // A waiter parked across a reconnect gets the new connection's hello and generation.
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    EXPECT_TRUE(sender->isStaleStart(1));
    sender->waitForHello([&](Result<ApplicationReadySession> r) { if (r) hellos.push_back(r->generation); });
    queue->drain();
    // Still one answer: the new connection has had no hello, and the earlier connection's hello
    // does not serve it.
    EXPECT_EQ(hellos.size(), 1u);
    hello(*sender);
    EXPECT_EQ(hellos, (std::vector<uint64_t>{1, 2}));
}

// The refusal comes before any hello, yet the cancel message goes out at once as the first
// payload. A wait made afterwards is failed with ECANCELED, not left parked.
TEST_F(HelloAdmission, TheOwnerRefusingBeforeTheHelloEndsTheAdmissionOnce) {
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto sender = makeDeviceSession(std::move(settings));
    sender->resolveSenderApproval(false);
    queue->drain();
    const std::string id = sender->admission().invitation().id;
    ASSERT_FALSE(link->sent.empty());
    EXPECT_EQ(link->sent[0].payload, R"({"type":"sessionInviteCancel","id":")" + id + R"("})");
    hello(*sender);
    std::vector<int> errors;
    sender->awaitSessionAdmission([&](Result<uint64_t> r) { if (!r) errors.push_back(r.error().code); });
    queue->drain();
    hello(*sender);  // a repeated hello reconciles again; the refusal is published only once
    mainActor.drain();
    EXPECT_EQ(errors, std::vector<int>{ECANCELED});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].kind, SessionInvitationProgress::Kind::refused);
    // The owner's refusal is published with the result declined.
    EXPECT_EQ(progress[0].refusal, SessionInvitationResult::declined);
}

// Protocol 0 is below the supported 1, so the device gets an update request, but its welcome is
// still sent first-hand and the session is not invited. The device text "Android tablet" leads to
// the target "android".
TEST_F(HelloAdmission, AnOldDeviceIsWelcomedAndAskedToUpdate) {
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":0,"device":"Android tablet")");
    EXPECT_FALSE(sent("welcome").is_null());
    EXPECT_TRUE(sent("sessionInvite").is_null()) << "devices before protocol 21 take no invitation";
    EXPECT_EQ(sent("updateRequired")["target"], "android");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "receiver protocol 0 below supported 1 — requesting update"), logs.end());
}

}  // namespace
}  // namespace velkora::testing
