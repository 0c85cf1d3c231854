// The helpers a session reaches through interfaces (its window catalog, a trackpad stage peek's catalog,
// the file browser) reach the device only while each is still the session's own and its conditions hold;
// a replaced or stopped helper can no longer reach it.
#include <gtest/gtest.h>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "sender/input/InputFixture.h"
#include "support/RecordingSessionHelpers.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Written in lower case, while the replies expected below carry it in upper case: the token is
// normalised before it is echoed to the device.
constexpr const char* kPeek = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
constexpr const char* kOtherPeek = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Builds real sessions whose helpers are recording fakes. A test changes the session on its own
// queue, then plays the helper by calling the callbacks the session gave it, and looks at what
// came out on the transport.
struct HelperGuards : InputFixture {
    // A session that dials `transport`, else the fixture's paired device, unless `dials` is false.
    std::shared_ptr<SenderSession> makeSession(std::optional<SenderTransport> transport = std::nullopt,
                                               bool dials = true) {
        SenderSettings settings;
        settings.endpointName = "Tablet";
        settings.mode = CaptureMode::mirror;
        settings.transport = std::move(transport);
        SenderSessionEnvironment environment = fixtureEnvironment();
        // Dialling fills in the settings and the environment, so it has to come before both are
        // moved into create() below. The same holds for the fakes and the install ID.
        if (dials) device.dialledBy(settings, environment);
        helpers.install(environment);
        environment.installID = [] { return std::optional<std::string>("install-7"); };
        platform->services.virtualDisplays.registry = &registry;
        auto session = SenderSession::create(std::move(settings), std::move(environment));
        // The input injector is made for connection 1, the one live() admits on.
        onQueue(*session, [](SenderSession& s) { s.setInputInjector(s.makeInputInjector(1)); });
        return session;
    }
    // Admitted on connection 1 with input, capturing: window control is allowed.
    void live(SenderSession& s) {
        admit(s);
        grant(s);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    }
    // A live session with video off that opened the peek `kPeek`.
    std::shared_ptr<SenderSession> peeking() {
        // Video goes off before the request, because a peek is not opened while video is on.
        // Afterwards the fake at index 0 is the peek's browser and already holds one request, the
        // catalog request that opened it.
        auto sender = makeSession();
        onQueue(*sender, [&](SenderSession& s) {
            live(s);
            s.setVideoEnabledState(false);
        });
        peekRequest(*sender, "windowCatalogRequest", kPeek);
        return sender;
    }
    // Hands the request straight to the session's window browsers on its queue, without going
    // through the control message parser.
    void peekRequest(SenderSession& sender, const std::string& type, const char* token) {
        onQueue(sender, [&](SenderSession& s) {
            s.windowBrowsers().handleTrackpadPeekRequest(type, {{"type", type}, {"trackpadStagePeek", token}});
        });
    }
    // Returns only what `emit` caused: earlier payloads are forgotten first, and the queue is
    // drained because a helper's message may be passed on from there. Without the drain, an empty
    // result would not prove that a message was dropped.
    std::vector<std::string> sentAfter(const std::function<void()>& emit) {
        forgetSent();
        emit();
        queue->drain();
        return transport->payloads();
    }

    VirtualDisplayRegistry registry;
    SessionHelperFakes helpers;
};

// In each case the browser is made while everything is allowed and the change comes after, so this
// tests that a helper loses its voice, not that it is refused at the start.
TEST_F(HelperGuards, TheWindowCatalogSpeaksWhileItIsCurrentLiveVideoOnAndUnlocked) {
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> change;
        bool sent;
    };
    const Case cases[] = {
        {"live, video on, unlocked", [](SenderSession&) {}, true},
        {"video off", [](SenderSession& s) { s.setVideoEnabledState(false); }, false},
        {"locked", [this](SenderSession&) { gate.set(ScreenPrivacy::locked); }, false},
        {"not admitted", [](SenderSession& s) { answerDeviceInvitation(s, "cancelled"); }, false},
        {"replaced", [](SenderSession& s) { s.windowBrowsers().stopWindowBrowser(); s.windowBrowsers().ensureWindowBrowser(); }, false},
        {"stopped", [](SenderSession& s) { s.stop(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate belongs to the fixture and not to the session, so the locked case would
        // otherwise carry over into the cases after it.
        gate.set(ScreenPrivacy::unlocked);
        // Cleared so that index 0 is this case's first browser.
        helpers.windowBrowsers.clear();
        auto sender = makeSession();
        onQueue(*sender, [&](SenderSession& s) {
            live(s);
            s.windowBrowsers().ensureWindowBrowser();
            c.change(s);
        });
        // In the replaced case there are two browsers by now, and index 0 is the old one, which
        // must stay silent although its successor is current.
        auto first = helpers.windowBrowsers.at(0);
        EXPECT_EQ(first->hostID, "install-7");
        // The message arrives exactly as the browser wrote it; unlike a peek's, it gets no token
        // added.
        const auto sent = sentAfter([&] { first->sendMessage({{"type", "windowCatalog"}}); });
        EXPECT_EQ(sent, c.sent ? std::vector<std::string>{R"({"type":"windowCatalog"})"} : std::vector<std::string>{});
    }
    // The browser that replaced another one is heard.
    auto sender = makeSession();
    onQueue(*sender, [&](SenderSession& s) {
        live(s);
        s.windowBrowsers().ensureWindowBrowser();
        s.windowBrowsers().stopWindowBrowser();
        s.windowBrowsers().ensureWindowBrowser();
    });
    auto replacement = helpers.windowBrowsers.back();
    // The list still holds the browser of the loop's last case, so this session's two are counted
    // from the end. The earlier of them was stopped once when it was replaced.
    EXPECT_EQ(helpers.windowBrowsers.end()[-2]->stops, 1);
    EXPECT_EQ(sentAfter([&] { replacement->sendMessage({{"type", "windowCatalog"}}); }).size(), 1u);
}

// The window catalog (and the stills it makes) works only while video is on and this computer is
// unlocked: it is switched off and on again as they change.
TEST_F(HelperGuards, TheWindowCatalogFollowsTheSessionsVideoAndLock) {
    auto sender = makeSession();
    onQueue(*sender, [&](SenderSession& s) {
        live(s);
        s.windowBrowsers().ensureWindowBrowser();
    });
    auto browser = helpers.windowBrowsers.at(0);
    // Checked with ASSERT because back() on an empty vector is undefined behaviour. The last entry
    // is the state now in force; earlier ones are past switches.
    ASSERT_FALSE(browser->actives.empty());
    EXPECT_TRUE(browser->actives.back());
    // The browser is looked at after both calls, so the test does not settle which of the two
    // switches it off.
    onQueue(*sender, [](SenderSession& s) {
        s.setVideoEnabledState(false);
        s.sendVideoState();
    });
    EXPECT_FALSE(browser->actives.back()) << "video off";
    onQueue(*sender, [](SenderSession& s) {
        s.setVideoEnabledState(true);
        s.sendVideoState();
    });
    EXPECT_TRUE(browser->actives.back()) << "video on";
    // The gate changes first and the session is told second, through resetInputState(), so that it
    // finds the new value when it looks. The argument says whether the computer is locked.
    gate.set(ScreenPrivacy::locked);
    onQueue(*sender, [](SenderSession& s) { s.resetInputState(true); });
    EXPECT_FALSE(browser->actives.back()) << "locked";
    gate.set(ScreenPrivacy::unlocked);
    onQueue(*sender, [](SenderSession& s) { s.resetInputState(false); });
    EXPECT_TRUE(browser->actives.back()) << "unlocked";
}

// It works only while the capture is active (running, resuming or recovering), video on, the session
// admitted and this computer unlocked; each change of the capture's phase switches it.
TEST_F(HelperGuards, TheWindowCatalogWorksOnlyWhileTheCaptureIsActiveAndTheSessionAdmitted) {
    using Phase = CaptureLifecyclePhase;
    struct Case {
        const char* name;
        Phase phase;
        bool active;
    };
    const Case cases[] = {
        {"resuming", Phase::resuming, true},  {"recovering", Phase::recovering, true},
        {"pausing", Phase::pausing, false},   {"paused", Phase::paused, false},
        {"stopped", Phase::stopped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helpers.windowBrowsers.clear();
        auto sender = makeSession();
        onQueue(*sender, [&](SenderSession& s) {
            live(s);
            s.windowBrowsers().ensureWindowBrowser();
            // live() has already set the phase to running, so each case is a change away from a
            // working catalog. Resuming and recovering must leave it on, the other three must turn
            // it off.
            s.setCaptureLifecyclePhase(c.phase);
        });
        auto browser = helpers.windowBrowsers.at(0);
        ASSERT_FALSE(browser->actives.empty());
        EXPECT_EQ(browser->actives.back(), c.active);
    }
    // Made before the session is admitted, it stays off until then.
    helpers.windowBrowsers.clear();
    auto sender = makeSession();
    // Connected and running with video on, but not admitted: admission is the one condition
    // missing.
    onQueue(*sender, [](SenderSession& s) {
        s.transportDidConnect();
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        s.windowBrowsers().ensureWindowBrowser();
    });
    auto browser = helpers.windowBrowsers.at(0);
    // The whole history is compared, not just its end: one entry, off, so the browser was not
    // switched on even briefly before admission.
    EXPECT_EQ(browser->actives, std::vector<bool>{false});
    // Nothing but admission happens here, and the browser that already exists is switched on
    // without another ensureWindowBrowser().
    onQueue(*sender, [this](SenderSession& s) { admit(s); });
    EXPECT_TRUE(browser->actives.back()) << "admitted";
}

// A peek belongs to a capture that runs with video off on one connection: it ends when the capture
// pauses, and when the connection is released.
TEST_F(HelperGuards, ThePeekEndsWithTheActiveCaptureAndWithItsConnection) {
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> change;
        int stops;
    };
    const Case cases[] = {
        {"the capture recovers", [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::recovering); }, 0},
        {"the capture pauses", [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); }, 1},
        {"the connection is replaced", [](SenderSession& s) { s.transportDidConnect(); }, 1},
        {"the session is invalidated", [](SenderSession& s) { s.invalidateSession("controlEOF"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helpers.windowBrowsers.clear();
        auto sender = peeking();
        auto peek = helpers.windowBrowsers.at(0);
        onQueue(*sender, c.change);
        EXPECT_EQ(peek->stops, c.stops);
        // An open peek still serves its requests; an ended one does not.
        peekRequest(*sender, "windowThumbnailRequest", kPeek);
        // The opening catalog request is the first entry. A peek still open also takes the
        // thumbnail request, which makes 2; an ended one stays at 1, and as a thumbnail request
        // opens no peek, none takes its place under the same token.
        EXPECT_EQ(peek->requests.size(), c.stops ? 1u : 2u);
    }
}

// Both sessions share one registry, and the browser must be told only of displays registered for
// its own session: 7 belongs to `sender`, 8 to `other`. The first arguments are merely two
// different addresses at hand.
TEST_F(HelperGuards, TheWindowCatalogKnowsTheSessionsOwnDisplays) {
    auto sender = makeSession();
    auto other = makeSession();
    registry.registerDisplay(&registry, 7, {1, 2}, sender.get());
    registry.registerDisplay(&helpers, 8, {3, 4}, other.get());
    onQueue(*sender, [](SenderSession& s) { s.windowBrowsers().ensureWindowBrowser(); });
    // The set is asked for through the callback after registration, so it shows what the registry
    // holds at the time of the call.
    EXPECT_EQ(helpers.windowBrowsers.at(0)->ownDisplayIDs(), std::set<uint32_t>{7});
}

TEST_F(HelperGuards, ThePeekForwardsCatalogsAndIconsMarkedWithItsTokenAndNothingElse) {
    auto sender = peeking();
    ASSERT_EQ(helpers.windowBrowsers.size(), 1u);
    auto peek = helpers.windowBrowsers[0];
    EXPECT_EQ(peek->starts, 1);
    ASSERT_EQ(peek->requests.size(), 1u);
    // Each request comes with this check, which the browser can ask later, for instance before it
    // answers. It tells whether the peek is still the one being served, as the next test shows
    // when it turns false.
    EXPECT_TRUE(peek->requests[0].stillCurrent());

    struct Case {
        // Keeps its keys in the order written, so the token appended by the session comes last and
        // the payload can be compared as one string.
        ordered_json message;
        const char* sent;  // none: dropped
    };
    const Case cases[] = {
        {{{"type", "windowCatalog"}, {"windows", json::array()}},
         R"({"type":"windowCatalog","windows":[],"trackpadStagePeek":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})"},
        {{{"type", "appCatalog"}}, R"({"type":"appCatalog","trackpadStagePeek":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})"},
        {{{"type", "appIcon"}}, R"({"type":"appIcon","trackpadStagePeek":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})"},
        {{{"type", "windowThumbnail"}, {"png", "AAAA"}}, nullptr},
        {{{"type", 7}}, nullptr},
        {{{"windows", json::array()}}, nullptr},
    };
    // The first three types pass with the token added. A thumbnail is dropped though well formed,
    // and so is a message whose type is a number or absent, without an exception escaping.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.dump());
        const auto sent = sentAfter([&] { peek->sendMessage(c.message); });
        EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    }

    // With video on the peek serves nothing.
    onQueue(*sender, [](SenderSession& s) { s.setVideoEnabledState(true); });
    // The peek is silenced by the video state alone: the same message went through in the first
    // row above.
    EXPECT_TRUE(sentAfter([&] { peek->sendMessage({{"type", "windowCatalog"}}); }).empty());
}

TEST_F(HelperGuards, ANewPeekReplacesTheOldOneWhichReachesTheDeviceNoMore) {
    auto sender = peeking();
    peekRequest(*sender, "windowThumbnailRequest", kPeek);  // the same peek: handed to its browser
    auto first = helpers.windowBrowsers.at(0);
    EXPECT_EQ(first->requests.size(), 2u);

    // Only a catalog request opens another peek.
    peekRequest(*sender, "appCatalogRequest", kOtherPeek);
    // A request with another token and no catalog type does neither thing: it opens no peek, and
    // it is not handed to the peek already open, whose count stays at 2.
    EXPECT_EQ(helpers.windowBrowsers.size(), 1u);
    EXPECT_EQ(first->requests.size(), 2u);

    peekRequest(*sender, "windowCatalogRequest", kOtherPeek);
    ASSERT_EQ(helpers.windowBrowsers.size(), 2u);
    auto second = helpers.windowBrowsers[1];
    // The old browser is stopped, and in addition its callbacks are cut off, since work it had
    // under way could still produce a message after the stop.
    EXPECT_EQ(first->stops, 1);
    EXPECT_FALSE(first->requests[0].stillCurrent()) << "the old peek's requests are no longer served";
    EXPECT_TRUE(second->requests.at(0).stillCurrent());
    EXPECT_TRUE(sentAfter([&] { first->sendMessage({{"type", "windowCatalog"}}); }).empty());
    // The new peek's messages carry the new token, so the device can tell them from what the old
    // one sent.
    EXPECT_EQ(sentAfter([&] { second->sendMessage({{"type", "windowCatalog"}}); }),
              std::vector<std::string>{R"({"type":"windowCatalog","trackpadStagePeek":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"})"});

    // Window control withdrawn: requests already handed over are not served either.
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); });
    EXPECT_FALSE(second->requests.at(0).stillCurrent());
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); });

    // After the stop, and once the session is gone, nothing reaches the device.
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    // The pause above already ended this peek, so a total of one means that neither the return to
    // running nor the session's stop stopped it a second time.
    EXPECT_EQ(second->stops, 1);
    EXPECT_TRUE(sentAfter([&] { second->sendMessage({{"type", "windowCatalog"}}); }).empty());
    EXPECT_FALSE(second->requests.at(0).stillCurrent());
    // The test lets go of its session while the fake still holds the callbacks. They must then do
    // nothing, so they cannot rely on the session being there.
    sender.reset();
    EXPECT_TRUE(sentAfter([&] { second->sendMessage({{"type", "windowCatalog"}}); }).empty());
    EXPECT_FALSE(second->requests.at(0).stillCurrent());
}

// Each case breaks one condition of a state in which peeking() succeeds, and the request must then
// not even create a browser.
TEST_F(HelperGuards, APeekIsOpenedOnlyWhileItMayBeServed) {
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> change;
    };
    const Case cases[] = {
        {"video on", [](SenderSession& s) { s.setVideoEnabledState(true); }},
        {"connection not ready", [this](SenderSession&) { transport->ready = false; }},
        {"locked", [this](SenderSession&) { gate.set(ScreenPrivacy::locked); }},
        {"input not live", [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); }},
        {"stopped", [](SenderSession& s) { s.stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.set(ScreenPrivacy::unlocked);
        // Readiness lives in the shared transport, like the lock in the gate, so both are reset
        // before each case to keep one case's change out of the next.
        transport->ready = true;
        helpers.windowBrowsers.clear();
        // Set up by hand rather than with peeking(), which would send the opening request before
        // the change is made.
        auto sender = makeSession();
        onQueue(*sender, [&](SenderSession& s) {
            live(s);
            s.setVideoEnabledState(false);
            c.change(s);
        });
        peekRequest(*sender, "windowCatalogRequest", kPeek);
        EXPECT_TRUE(helpers.windowBrowsers.empty());
    }
    transport->ready = true;
    gate.set(ScreenPrivacy::unlocked);
}

TEST_F(HelperGuards, TheFileBrowserReadsThePinnedPeersPolicyAndAsksTheOwnerOnTheMainActor) {
    TLSSessionConfig tls;
    tls.peerID = "pinned-peer";
    // The device presents the same ID as the pinned one, since its hello would be refused
    // otherwise.
    device.id = "pinned-peer";
    auto sender = makeSession(SenderTransport{SenderTransport::Usb{std::nullopt, tls}});
    std::vector<std::pair<uint64_t, std::optional<std::set<std::string>>>> asked;
    // Set before the browser is made. It stores the connection's number with each question, which
    // the owner's answer must bring back.
    sender->fileBrowser().onConsentRequest = [&](uint64_t generation, std::optional<std::set<std::string>> capabilities) {
        asked.emplace_back(generation, std::move(capabilities));
    };
    onQueue(*sender, [&](SenderSession& s) {
        live(s);
        // The device's own word for who it is, were it another: no admitted device says so (its hello
        // would be refused), so it is written over the stored hello.
        DeviceHello hello = *s.lastHello();
        hello.id = "another-device";
        s.setLastHello(hello);
        // Made only after the stored hello names another device. A policy looked up by the hello
        // would therefore show up below as "another-device".
        s.fileBrowser().ensureFileBrowser();
    });
    auto browser = helpers.fileBrowsers.at(0);

    ASSERT_TRUE(browser->livePolicy);
    // The returned policy is not examined; the call is made so that the fake notes which peer it
    // was asked about.
    browser->livePolicy();
    EXPECT_EQ(helpers.policyPeers, std::vector<std::string>{"pinned-peer"});

    browser->askConsent(std::set<std::string>{"browse"});
    // A question passes two queues. Draining the session's queue alone must not deliver it; the
    // handler runs once the main actor is drained too.
    queue->drain();
    EXPECT_TRUE(asked.empty()) << "the owner is asked on the main actor";
    mainActor.drain();
    ASSERT_EQ(asked.size(), 1u);
    // The number of the first connection, on which this session was admitted.
    EXPECT_EQ(asked[0].first, 1u);
    EXPECT_EQ(asked[0].second, (std::set<std::string>{"browse"}));

    EXPECT_EQ(sentAfter([&] { browser->sendMessage({{"type", "files"}}); }), std::vector<std::string>{R"({"type":"files"})"});
    onQueue(*sender, [](SenderSession& s) { s.fileBrowser().revokeAccess(); });
    EXPECT_EQ(browser->revokes, 1);

    // Stopped: the browser stopped once and its late messages and questions go nowhere.
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_EQ(browser->stops, 1);
    EXPECT_TRUE(sentAfter([&] { browser->sendMessage({{"type", "files"}}); }).empty());
    sender.reset();
    browser->askConsent(std::nullopt);
    // Both queues are drained, so a question that got through after the session was gone would
    // have been delivered and the count would be 2.
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(asked.size(), 1u);
}

// The file browser lives across re-dials: a question is asked on the connection live when it comes, one
// still unanswered when a new connection takes over is asked again on it, and only answers given on the
// live connection reach the browser.
TEST_F(HelperGuards, TheFileBrowsersQuestionsFollowTheLiveConnection) {
    auto sender = makeSession();
    std::vector<std::pair<uint64_t, std::optional<std::set<std::string>>>> asked;
    sender->fileBrowser().onConsentRequest = [&](uint64_t generation, std::optional<std::set<std::string>> capabilities) {
        asked.emplace_back(generation, std::move(capabilities));
    };
    onQueue(*sender, [&](SenderSession& s) {
        live(s);
        s.fileBrowser().ensureFileBrowser();
    });
    auto browser = helpers.fileBrowsers.at(0);
    const std::set<std::string> upload{"upload"};
    // Each transportDidConnect() raises the connection number by one; live() used 1, so the first
    // redial gives 2. Draining the main actor delivers any question asked again before the test
    // looks.
    auto redial = [&] {
        onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
        mainActor.drain();
    };
    // Drains in the order a question travels, the session's queue and then the main actor. The
    // other way round it could still be waiting when the list is compared.
    auto askNow = [&](std::optional<std::set<std::string>> capabilities) {
        browser->askConsent(std::move(capabilities));
        queue->drain();
        mainActor.drain();
    };
    using Asked = std::vector<std::pair<uint64_t, std::optional<std::set<std::string>>>>;

    redial();  // generation 2, nothing asked yet: nothing is asked again
    EXPECT_TRUE(asked.empty());
    // Two kinds of question stay open side by side: one without capabilities, settled by
    // applyConsentDecision(), and one naming capabilities, settled by answerAccessRequest().
    // Answering one leaves the other open.
    askNow(std::nullopt);
    askNow(upload);
    EXPECT_EQ(asked, (Asked{{2, std::nullopt}, {2, upload}})) << "asked on the live connection";

    redial();  // generation 3: both questions are asked again
    EXPECT_EQ(asked, (Asked{{2, std::nullopt}, {2, upload}, {3, std::nullopt}, {3, upload}}));

    // Both answers name connection 2 while 3 is live. They are dropped and settle nothing, which
    // is why the capabilities question comes up again on connection 4.
    onQueue(*sender, [&](SenderSession& s) {
        s.fileBrowser().applyConsentDecision(2, std::nullopt);
        s.fileBrowser().answerAccessRequest(2, std::nullopt);
    });
    EXPECT_TRUE(browser->decisions.empty()) << "an answer given on a gone connection";
    EXPECT_TRUE(browser->accessAnswers.empty());
    FilesGrant grant;
    onQueue(*sender, [&](SenderSession& s) { s.fileBrowser().applyConsentDecision(3, grant); });
    EXPECT_EQ(browser->decisions.size(), 1u);

    redial();  // generation 4: only the unanswered capabilities question is asked again
    // Four questions so far plus one repeated makes 5. Had the consent decision on connection 3
    // not settled its question, there would be 6.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked.back(), (std::pair<uint64_t, std::optional<std::set<std::string>>>{4, upload}));
    onQueue(*sender, [&](SenderSession& s) { s.fileBrowser().answerAccessRequest(4, FilesCapabilities{FilesCapability::upload}); });
    EXPECT_EQ(browser->accessAnswers.size(), 1u);
    // Connection 5 takes over with both questions answered, so the list does not grow.
    redial();
    EXPECT_EQ(asked.size(), 5u) << "nothing is left to ask";
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
}

TEST_F(HelperGuards, AFilesRequestReachesTheFileBrowserOnlyWhileUnlockedAndCapturing) {
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> setUp;
        // Three outcomes: true and false both reach the browser and differ in the flag passed
        // along, while an empty value means that the request goes no further.
        std::optional<bool> mayOpen;  // none: dropped, and no browser is made
    };
    const Case cases[] = {
        {"live with input", [this](SenderSession& s) { live(s); }, true},
        {"live without input", [this](SenderSession& s) {
             admit(s);
             s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
         }, false},
        {"recovering", [this](SenderSession& s) {
             live(s);
             s.setCaptureLifecyclePhase(CaptureLifecyclePhase::recovering);
         }, true},
        {"not admitted", [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); }, std::nullopt},
        {"locked", [this](SenderSession& s) {
             live(s);
             gate.set(ScreenPrivacy::locked);
         }, std::nullopt},
        {"pausing", [this](SenderSession& s) {
             live(s);
             s.setCaptureLifecyclePhase(CaptureLifecyclePhase::pausing);
         }, std::nullopt},
        {"paused", [this](SenderSession& s) {
             live(s);
             s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused);
         }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.set(ScreenPrivacy::unlocked);
        helpers.fileBrowsers.clear();
        auto sender = makeSession();
        onQueue(*sender, [&](SenderSession& s) {
            c.setUp(s);
            // Sent as a control message, and no case calls ensureFileBrowser(): an accepted
            // request makes the browser itself, so an empty list proves that the request was
            // dropped before that.
            s.handleControlMessage(R"({"type":"filesRequest","op":"state","req":1})");
        });
        if (!c.mayOpen) {
            EXPECT_TRUE(helpers.fileBrowsers.empty());
            continue;
        }
        ASSERT_EQ(helpers.fileBrowsers.size(), 1u);
        const auto& requests = helpers.fileBrowsers[0]->requests;
        ASSERT_EQ(requests.size(), 1u);
        // The message was parsed and written out again with its keys in alphabetical order, hence
        // op, req, type here against type, op, req above.
        EXPECT_EQ(requests[0].first.dump(), R"({"op":"state","req":1,"type":"filesRequest"})");
        EXPECT_EQ(requests[0].second, *c.mayOpen);
    }
    gate.set(ScreenPrivacy::unlocked);
}

TEST_F(HelperGuards, TheOwnersFilesAnswersReachTheBrowserOnlyOnTheConnectionItAskedOn) {
    auto sender = makeSession();
    onQueue(*sender, [&](SenderSession& s) {
        live(s);
        s.fileBrowser().ensureFileBrowser();
        // Connection 1 is live, so these answers name a number that has not been reached yet. It
        // is refused just as an old one is: the number must match exactly.
        s.fileBrowser().applyConsentDecision(2, FilesGrant{});
        s.fileBrowser().answerAccessRequest(2, FilesCapabilities{FilesCapability::upload});
    });
    auto browser = helpers.fileBrowsers.at(0);
    EXPECT_TRUE(browser->decisions.empty());
    EXPECT_TRUE(browser->accessAnswers.empty());
    onQueue(*sender, [&](SenderSession& s) {
        // No question was asked in this test, so the matching number alone lets an answer through
        // to the browser.
        s.fileBrowser().applyConsentDecision(1, std::nullopt);
        s.fileBrowser().answerAccessRequest(1, FilesCapabilities{FilesCapability::upload});
    });
    // An empty decision is an answer too: it arrives as one entry holding nullopt, which differs
    // from the empty list checked above.
    EXPECT_EQ(browser->decisions, (std::vector<std::optional<FilesGrant>>{std::nullopt}));
    EXPECT_EQ(browser->accessAnswers,
              (std::vector<std::optional<FilesCapabilities>>{FilesCapabilities{FilesCapability::upload}}));
}

TEST_F(HelperGuards, WithoutAPinnedPeerTheFileBrowserHasNoPolicyToRead) {
    // Nothing dialled, so no peer's key was pinned: a device's hello naming itself is not even read.
    auto sender = makeSession(std::nullopt, false);
    onQueue(*sender, [&](SenderSession& s) {
        s.transportDidConnect();
        // The hello does give an ID, so a browser that took its peer from there would have a
        // policy to read.
        s.handleControlMessage(deviceHello(15, {{"type", "hello"}, {"id", "device-1"}}).dump());
        s.fileBrowser().ensureFileBrowser();
    });
    // The callback itself is left empty, so whoever holds the browser must test it before calling.
    EXPECT_FALSE(helpers.fileBrowsers.at(0)->livePolicy);
}

}  // namespace
}  // namespace velkora::testing
