// A Window-mode device's extra display and its canvas: requests through the control dispatcher, the
// display made on fake monitors and adopted once the scripted listing shows it, the one answer per
// request, and the canvas that follows the device's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/video/DecodeCeiling.h"
#include "RestartFixture.h"
#include "support/FakeCapturePermissions.h"
#include "support/RecordingSessionHelpers.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Requests carry the ID in lower case and the answers carry it in upper case, so an answer has to
// be compared with `kAnswerID`, not with the text that was sent.
constexpr const char* kRequestID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kAnswerID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// Requests enter as JSON through `deviceSends`. A create that can be served makes a display on the
// fake monitors and leaves a `listing` call open in the script; `listingAnswers` settles that
// call, and only then does `answers` find the result among the control messages sent. Canvas tests
// skip the messages and call `resizeCanvas` directly, or say hello again and let the queue's time
// pass. What the session and its virtual displays log is gathered in `lines`, in order.
struct WorkspaceDisplayTest : RestartFixture {
    WorkspaceDisplayTest() {
        permissions = &grants;
        // No queue is given, so these displays have no upkeep passes. Their log lines go to the
        // same list as the session's, which lets a test check both in one place.
        virtualDisplays = {&monitors, &displays, &registry, nullptr, [this](std::string_view l) { lines.emplace_back(l); }};
        log = [this](std::string_view line) { lines.emplace_back(line); };
        workspace.makeQueue = [this] { return queue; };
        workspace.engineStarted = [this](const std::shared_ptr<WindowWorkspaceEngine>& engine) { made = engine; };
        windowBrowsers = [this](const std::string& hostID, bool stills,
                                const WindowBrowserDevice&) -> std::shared_ptr<WindowBrowserService> {
            // A browser asked for without stills is refused, so `browser` holds the latest one
            // made with them and stays null until then.
            if (!stills) return nullptr;
            browser = std::make_shared<RecordingWindowBrowser>(hostID);
            return browser;
        };
    }
    std::shared_ptr<RecordingWindowBrowser> browser;  // the session's

    // A running Window-mode session with an engine, input granted on its admitted connection, and a
    // 1280x800 device.
    void startWindowMode() {
        // The hello fields have to be in place before the session starts, because the device's
        // size is taken from what it said.
        helloFields.update({{"pixelsWide", 1280}, {"pixelsHigh", 800}, {"ws", 2}});
        startStreaming(CaptureMode::window);
        onQueue(*sender, [](SenderSession& s) {
            grantDeviceInput(s);
            s.workspace().startEngine("host", 60, 640, 400, 1);
        });
        mainActor.drain();
        // Starting sends messages and logs lines of its own. Both lists are emptied last, so that
        // tests can compare them whole with what their own steps add.
        transport->sent.clear();
        lines.clear();
    }

    // The main actor is drained after the message was handled, so whatever the request could
    // finish without a listing answer is done when this returns.
    void deviceSends(const nlohmann::json& message) {
        onQueue(*sender, [text = message.dump()](SenderSession& s) { s.handleControlMessage(text); });
        mainActor.drain();
    }
    // The defaults make a request that is accepted in a running Window-mode session; tests vary
    // one part of it at a time.
    static nlohmann::json create(int width = 800, int height = 600, const char* id = kRequestID) {
        return {{"type", "workspaceExtendedDisplayRequest"}, {"request", id}, {"action", "create"},
                {"width", width}, {"height", height}, {"shape", "automatic"}, {"size", "standard"}};
    }
    static nlohmann::json remove(const char* id = kRequestID) {
        return {{"type", "workspaceExtendedDisplayRequest"}, {"request", id}, {"action", "remove"}};
    }
    // The answers sent so far.
    std::vector<nlohmann::json> answers() const {
        // Control messages of other types are left out and the order of sending is kept, so
        // `back()` is the latest answer. The parsed message is not const, so one without a `type`
        // reads as null and is skipped.
        std::vector<nlohmann::json> out;
        for (const auto& payload : sentOn(TransportChannel::control))
            if (auto m = nlohmann::json::parse(payload); m["type"] == "workspaceExtendedDisplayState") out.push_back(m);
        return out;
    }
    // The listing wait of the latest request shows its display (or fails with `error`).
    void listingAnswers(std::optional<Error> error = std::nullopt) {
        // These checks end only this helper, not the test that called it. They keep a call of
        // another kind from being answered as if it were the listing wait.
        ASSERT_FALSE(scripted->calls.empty());
        ASSERT_EQ(scripted->calls.back().kind, "listing");
        onQueue(*sender, [&](SenderSession&) { scripted->answer(scripted->calls.size() - 1, error); });
        mainActor.drain();
    }
    // The UUID follows from the identity, serial 42 from `startStreaming` and product 22355, and
    // not from the display's ID. A replacement display is therefore answered with a new `display`
    // and the same `uuid`.
    nlohmann::json ready(uint32_t id) const {
        return {{"type", "workspaceExtendedDisplayState"}, {"request", kAnswerID}, {"status", "ready"}, {"display", id},
                {"uuid", virtualDisplayUUID({42, 22355})}};
    }
    // Answers are compared as whole objects, so a status other than ready must come without a
    // `display` or `uuid` field.
    static nlohmann::json answer(const char* status) {
        return {{"type", "workspaceExtendedDisplayState"}, {"request", kAnswerID}, {"status", status}};
    }
    // Searching backwards from position 0 can match only at the start of a line, so a prefix found
    // further in does not count.
    size_t linesStartingWith(const std::string& prefix) const {
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    FakeCapturePermissions grants;
    std::vector<std::string> lines;
    // Held weakly so that the fixture does not keep alive an engine the session has let go; `lock`
    // then gives null.
    std::weak_ptr<WindowWorkspaceEngine> made;
};

// The display exists and is registered to the session as soon as the request is handled, but the
// request stays in flight until the listing wait is settled. Checks before and after
// `listingAnswers` separate these two stages.
TEST_F(WorkspaceDisplayTest, CreateMakesTheSessionsDisplayAndAnswersReadyOnceTheListingShowsIt) {
    startWindowMode();
    deviceSends(create());
    ASSERT_EQ(monitors.made.size(), 1u);
    const uint32_t id = monitors.byID.begin()->first;
    EXPECT_EQ(linesStartingWith("virtual display created: id=" + std::to_string(id)), 1u);
    EXPECT_EQ(registry.identityOf(id), (VirtualDisplayIdentity{42, 22355}));
    EXPECT_EQ(registry.displayIDs(sender.get()), std::set<uint32_t>{id});
    const auto& wait = scripted->calls.back();
    EXPECT_EQ(wait.displayID, id);
    EXPECT_FALSE(wait.pixels) << "any size of the display counts as listed";
    EXPECT_TRUE(answers().empty()) << "no answer before the listing shows the display";
    EXPECT_TRUE(sender->workspaceDisplay().operationInFlight());

    // The engine's start may already have refreshed the browser, so the count is taken first and
    // exactly one more is expected.
    const size_t refreshesBefore = browser ? browser->refreshes.size() : 0;
    listingAnswers();
    EXPECT_EQ(answers(), std::vector<nlohmann::json>{ready(id)}) << "upper-case request, display and UUID";
    ASSERT_TRUE(browser) << "the engine's start made the session's window browser";
    ASSERT_EQ(browser->refreshes.size(), refreshesBefore + 1);
    EXPECT_TRUE(browser->refreshes.back()) << "a listing that sends the device its catalog";
    EXPECT_EQ(sender->workspaceDisplay().display()->displayID(), id);
    EXPECT_FALSE(sender->workspaceDisplay().operationInFlight());

    // A second create reuses the usable display: nothing new is made, and the same display is answered.
    deviceSends(create());
    listingAnswers();
    EXPECT_EQ(monitors.made.size(), 1u);
    EXPECT_EQ(answers(), (std::vector<nlohmann::json>{ready(id), ready(id)}));

    // Remove lets it go: it leaves the desktop.
    deviceSends(remove());
    // Letting a display go needs no listing wait: the answer is there as soon as the message has
    // been handled.
    EXPECT_EQ(answers().back(), answer("removed"));
    EXPECT_FALSE(monitors.made[0]->alive);
    EXPECT_EQ(sender->workspaceDisplay().display(), nullptr);
    deviceSends(remove());
    EXPECT_EQ(answers().back(), answer("removed")) << "remove with no display held";
}

// An online display would be reused, so it is set offline between the two creates. That alone
// makes the second request drop it and make another.
TEST_F(WorkspaceDisplayTest, AStaleDisplayIsReplacedByANewOneOfTheSameIdentity) {
    startWindowMode();
    deviceSends(create());
    listingAnswers();
    const uint32_t first = monitors.byID.begin()->first;
    displays.at(first).facts.isOnline = false;

    deviceSends(create());
    ASSERT_EQ(monitors.made.size(), 2u);
    EXPECT_FALSE(monitors.made[0]->alive) << "the stale display was dropped";
    // The replacement keeps serial and product, which are the identity its UUID is derived from.
    EXPECT_EQ(monitors.made[1]->descriptor.serial, monitors.made[0]->descriptor.serial);
    EXPECT_EQ(monitors.made[1]->descriptor.productID, 22355u);
    listingAnswers();
    // The newer display is read from the far end of `byID`, which relies on its ID sorting after
    // the first one.
    const uint32_t second = monitors.byID.rbegin()->first;
    EXPECT_NE(second, first);
    EXPECT_EQ(answers().back(), ready(second));
}

// The display has been made by the time the wait fails, so failing must also undo it: it leaves
// the desktop and the session holds none.
TEST_F(WorkspaceDisplayTest, ADisplayTheListingNeverShowsIsDroppedAndAnsweredUnavailable) {
    startWindowMode();
    deviceSends(create());
    EXPECT_EQ(scripted->calls.back().kind, "listing");
    listingAnswers(Error{"not listed within 10 s", ETIMEDOUT});
    EXPECT_EQ(answers(), std::vector<nlohmann::json>{answer("unavailable")});
    EXPECT_FALSE(monitors.made[0]->alive);
    EXPECT_EQ(sender->workspaceDisplay().display(), nullptr);
}

// The refusal comes before any listing wait, so the answer is sent without `listingAnswers`, and
// the operation must be over or later requests would be turned away.
TEST_F(WorkspaceDisplayTest, ADesktopThatRefusesTheDisplayGetsUnavailableAndTheFailureLine) {
    startWindowMode();
    monitors.refuseSettings = -1;
    deviceSends(create());
    EXPECT_EQ(linesStartingWith("virtual display applySettings FAILED"), 1u);
    EXPECT_EQ(answers(), std::vector<nlohmann::json>{answer("unavailable")});
    EXPECT_FALSE(sender->workspaceDisplay().operationInFlight());
}

TEST_F(WorkspaceDisplayTest, RequestsTheSessionCannotServeAreAnsweredUnavailableAtOnce) {
    struct Case {
        const char* name;
        std::function<void(WorkspaceDisplayTest&)> setUp;
    };
    // Each case takes away one thing a create depends on and leaves the rest of the running
    // session as it was, so the refusal can be put down to that one condition.
    const std::vector<Case> cases{
        {"Mirror mode", [](WorkspaceDisplayTest& t) { t.onQueue(*t.sender, [](SenderSession& s) { s.setMode(CaptureMode::mirror); }); }},
        {"video off", [](WorkspaceDisplayTest& t) { t.onQueue(*t.sender, [](SenderSession& s) { s.setVideoEnabledState(false); }); }},
        {"no engine", [](WorkspaceDisplayTest& t) { t.onQueue(*t.sender, [](SenderSession& s) { s.workspace().stopEngine(); }); }},
        {"no input grant", [](WorkspaceDisplayTest& t) {
             t.onQueue(*t.sender, [](SenderSession& s) {
                 s.handleControlMessage(R"({"type":"allowInputRequest","allowed":false})");  // the device withdraws it
             });
         }},
        {"capture paused", [](WorkspaceDisplayTest& t) {
             t.onQueue(*t.sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); });
         }},
        {"no screen capture permission", [](WorkspaceDisplayTest& t) { t.grants.screenRecording = false; }},
        {"window streaming not allowed", [](WorkspaceDisplayTest& t) { t.defaults.setBool("allowWindowStreaming", false); }},
        {"no hello", [](WorkspaceDisplayTest& t) { t.onQueue(*t.sender, [](SenderSession& s) { s.setLastHello(std::nullopt); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The permission and the setting belong to the fixture and outlive a pass of the loop, so
        // they are restored here. Changes made to a session go away with it when the next one is
        // started.
        grants.screenRecording = true;
        defaults.setBool("allowWindowStreaming", true);
        startWindowMode();
        c.setUp(*this);
        transport->sent.clear();
        scripted->calls.clear();
        deviceSends(create());
        EXPECT_EQ(answers(), std::vector<nlohmann::json>{answer("unavailable")});
        // Monitors made are not cleared between cases, so a display made by an earlier case would
        // show here too.
        EXPECT_TRUE(monitors.made.empty());
        EXPECT_TRUE(scripted->calls.empty());
        EXPECT_FALSE(sender->workspaceDisplay().operationInFlight());
    }
}

// A well-formed request that cannot be served is answered unavailable, but one that does not parse
// as a request gets silence, even when its ID is valid and could be echoed.
TEST_F(WorkspaceDisplayTest, MalformedRequestsGetNoAnswer) {
    startWindowMode();
    // Both helpers take the message by value, so each entry differs from a valid create in just
    // one field.
    auto without = [](nlohmann::json m, const char* key) {
        m.erase(key);
        return m;
    };
    auto with = [](nlohmann::json m, const char* key, nlohmann::json value) {
        m[key] = std::move(value);
        return m;
    };
    // The width 63 and the height 8193 lie outside the sizes accepted, while the 800 by 600 they
    // replace lies within.
    for (const auto& message : {without(create(), "request"), with(create(), "request", "not-a-uuid"),
                                with(create(), "request", 7), without(create(), "action"),
                                with(create(), "action", "resize"), without(create(), "width"),
                                with(create(), "width", 63), with(create(), "height", 8193),
                                with(create(), "shape", "2:1"), without(create(), "size")}) {
        SCOPED_TRACE(message.dump());
        deviceSends(message);
        EXPECT_TRUE(answers().empty());
    }
    EXPECT_TRUE(monitors.made.empty());
    EXPECT_FALSE(sender->workspaceDisplay().operationInFlight());
}

TEST_F(WorkspaceDisplayTest, OneRequestAtATimeAndNoAnswerForAConnectionThatEnded) {
    startWindowMode();
    deviceSends(create());
    // The first request is still waiting for its listing, so this one is refused at once rather
    // than queued behind it.
    deviceSends(remove());
    EXPECT_EQ(answers(), std::vector<nlohmann::json>{answer("unavailable")}) << "the second request while one runs";

    // The device reconnects while the listing wait runs: the old request is answered to nobody. The new
    // connection is admitted and granted input, and its Window-mode start brings an engine back.
    transport->sent.clear();
    // The new admission has the next generation, and this is what separates it from the request
    // still open. Input and the engine are set up again because a request on the new connection
    // needs its own.
    onQueue(*sender, [this](SenderSession& s) {
        admitDevice(s, kGeneration + 1, saidHello, "PEER");
        grantDeviceInput(s);
        s.workspace().startEngine("host", 60, 640, 400, 1);
    });
    mainActor.drain();
    // What the new admission itself sent is removed, so that an answer found later can only come
    // from the old request.
    transport->sent.clear();
    EXPECT_TRUE(scripted->calls.back().abandoned()) << "the wait is moot for the new connection";
    // The abandoned wait still has to be settled. Only then is the operation over and the display,
    // which was never adopted, dropped.
    listingAnswers(Error{"cancelled", ECANCELED});
    EXPECT_TRUE(answers().empty());
    EXPECT_FALSE(sender->workspaceDisplay().operationInFlight());
    EXPECT_FALSE(monitors.made[0]->alive);

    deviceSends(remove());
    EXPECT_EQ(answers(), std::vector<nlohmann::json>{answer("removed")}) << "a new request is served";
}

// The display is adopted first, so this covers one the session holds rather than one still waiting
// for its listing. Stopping must clear both the desktop and the registry entry.
TEST_F(WorkspaceDisplayTest, TheSessionsStopReleasesTheExtraDisplay) {
    startWindowMode();
    deviceSends(create());
    listingAnswers();
    ASSERT_TRUE(monitors.made[0]->alive);
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_FALSE(monitors.made[0]->alive);
    EXPECT_TRUE(registry.displayIDs(sender.get()).empty());
}

TEST_F(WorkspaceDisplayTest, TheCanvasFollowsANewDeviceSizeWithANewEncoderAndAKeyFrame) {
    startWindowMode();
    uint64_t before = 0;
    // Taking the key frame request clears one left from the start, so the one found after the
    // resize was made by the resize. The generation is read under the pipeline's lock, as it is
    // again below.
    onQueue(*sender, [&](SenderSession& s) {
        std::lock_guard guard(s.pipelineState().lock);
        before = s.pipelineState().captureGeneration;
        s.takeNeedsKeyframe();
    });
    onQueue(*sender, [](SenderSession& s) { s.workspaceDisplay().resizeCanvas(800, 600); });
    // The whole list is compared, so a resize whose encoder could be built logs this line and no
    // other.
    EXPECT_EQ(lines, std::vector<std::string>{"workspace: canvas resized to 800x600"});
    onQueue(*sender, [&](SenderSession& s) {
        EXPECT_EQ(s.capturePixelsWide(), 800);
        EXPECT_EQ(s.capturePixelsHigh(), 600);
        EXPECT_TRUE(s.takeNeedsKeyframe());
        std::lock_guard guard(s.pipelineState().lock);
        EXPECT_EQ(s.pipelineState().captureGeneration, before + 1) << "frames of the old size are dropped";
    });
    auto engine = made.lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->state().canvasWidth, 800);
    EXPECT_EQ(engine->state().canvasHeight, 600);

    // An encoder that cannot be built for the size (none is, for an empty picture) is logged, and the
    // canvas still changes.
    lines.clear();
    // The generation and key frame checks above used up the earlier request, so the key frame
    // found at the end belongs to this resize. It is asked for even though no encoder could be
    // built.
    onQueue(*sender, [](SenderSession& s) { s.workspaceDisplay().resizeCanvas(0, 0); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("workspace: encoder rebuild failed ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "workspace: canvas resized to 0x0");
    EXPECT_EQ(engine->state().canvasWidth, 0);
    onQueue(*sender, [](SenderSession& s) { EXPECT_TRUE(s.takeNeedsKeyframe()); });
}

// The session's adaptive streaming is told the canvas's new size before the encoder is made for it, so its
// encode-size ceilings and frame-rate negotiation are those of the canvas now streamed.
TEST_F(WorkspaceDisplayTest, TheAdaptivePlanFollowsTheResizedCanvas) {
    // The coordinator is set before the session is started and renewed for the second half, so
    // that each session plans from a fresh one.
    adaptiveCoordinator = std::make_shared<AdaptiveStreamingCoordinator>(true, StreamingMode::automatic, CaptureMode::window);
    startWindowMode();
    onQueue(*sender, [](SenderSession& s) { s.workspaceDisplay().resizeCanvas(800, 1280); });
    // The order of the two lines is part of the check: the plan is made before the resize is
    // reported.
    EXPECT_EQ(lines, (std::vector<std::string>{"adaptive: planning for a 800x1280 capture at scale 1.00",
                                               "workspace: canvas resized to 800x1280"}));
    // At a lower quality the canvas is a part of the screen's pixels, and the plan says so.
    adaptiveCoordinator = std::make_shared<AdaptiveStreamingCoordinator>(true, StreamingMode::automatic, CaptureMode::window);
    baseSettings.quality = StreamQuality::balanced;
    startWindowMode();
    onQueue(*sender, [](SenderSession& s) { s.workspaceDisplay().resizeCanvas(600, 960); });
    // The device's 1280x800 pixels, turned, are 800x1280; 600 of 800 and 960 of 1280 are both
    // 0.75. Only the first line is compared here.
    EXPECT_EQ(lines.front(), "adaptive: planning for a 600x960 capture at scale 0.75");
}

TEST_F(WorkspaceDisplayTest, OutsideWindowModeOrWithoutAnEngineTheCanvasStays) {
    startWindowMode();
    onQueue(*sender, [](SenderSession& s) {
        // The session is still in Window mode, so the missing engine alone has to stop the resize,
        // and it does so without logging anything.
        s.workspace().stopEngine();
        s.workspaceDisplay().resizeCanvas(800, 600);
    });
    EXPECT_TRUE(lines.empty());
    startStreaming(CaptureMode::mirror);
    lines.clear();  // the new session's admission
    onQueue(*sender, [](SenderSession& s) { s.workspaceDisplay().resizeCanvas(800, 600); });
    EXPECT_TRUE(lines.empty());
}

// Each new size restarts a hold of 0.3 s, and only a size that lasts through it reaches the
// canvas.
TEST_F(WorkspaceDisplayTest, ANewDeviceSizeResizesTheCanvasOnceItHeldForAMoment) {
    startWindowMode();
    // The device says hello again with its sides swapped; what the hello itself logs is not the test's.
    auto turnTheDevice = [this] {
        // The sides are swapped from what was last said, so a second call turns the device back to
        // where it began.
        onQueue(*sender, [this](SenderSession& s) {
            sayHelloAgain(s, {{"pixelsWide", saidHello["pixelsHigh"]}, {"pixelsHigh", saidHello["pixelsWide"]}});
        });
        mainActor.drain();
        lines.clear();
    };
    // Turned, and back again 0.1 s later: only the size that held is applied.
    turnTheDevice();
    queue->advance(100ms);
    turnTheDevice();
    // The engine's composed frames meanwhile say what the video path does with them; not the test's.
    auto resized = [this] {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.rfind("workspace: canvas resized", 0) == 0) found.push_back(line);
        return found;
    };
    // The second hello came at 100 ms, so its hold ends at 400 ms. This step reaches 350 ms, past
    // the 300 ms at which the first size would have been applied; the next reaches 450 ms, and one
    // resize is due.
    queue->advance(250ms);
    EXPECT_TRUE(resized().empty()) << "the first size changed before its 0.3 s were up, the second waits";
    queue->advance(100ms);
    // The expected size is worked out from what the device last said, with the same quality the
    // session streams at, instead of being written as fixed numbers.
    const CaptureSize size = windowCaptureSize(said(), StreamQuality::best, said().scale);
    EXPECT_EQ(resized(), std::vector<std::string>{"workspace: canvas resized to " + std::to_string(size.width) + "x" +
                                                  std::to_string(size.height)});
}

// A device whose 1600 x 1000 points are announced at 2x gets a canvas at this desktop's pixels per point:
// its points as pixels on a desktop at 1, twice them on one at 2.
TEST_F(WorkspaceDisplayTest, TheCanvasTakesThisDesktopsPixelsPerPoint) {
    struct Case {
        double desktopScale;
        const char* resized;
        int width, height;
    };
    // The device's 3200 pixels at scale 2 are 1600 points. Times a desktop scale of 1 that gives
    // 1600 pixels across, and times 2 it gives 3200; the height goes from 1000 points to 1000 or
    // 2000 in the same way.
    for (const Case c : {Case{1, "workspace: canvas resized to 1600x1000", 1600, 1000},
                         Case{2, "workspace: canvas resized to 3200x2000", 3200, 2000}}) {
        SCOPED_TRACE(c.resized);
        monitors.desktopScale = c.desktopScale;
        helloFields["scale"] = 2;
        startWindowMode();
        // The session began with 1280x800, so this hello is a change of size and starts the hold
        // that the 350 ms below outlast.
        onQueue(*sender, [this](SenderSession& s) {
            sayHelloAgain(s, {{"pixelsWide", 3200}, {"pixelsHigh", 2000}, {"scale", 2}});
        });
        mainActor.drain();
        lines.clear();
        queue->advance(350ms);
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.rfind("workspace: canvas resized", 0) == 0) found.push_back(line);
        EXPECT_EQ(found, std::vector<std::string>{c.resized});
        auto engine = made.lock();
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->state().canvasWidth, c.width);
        EXPECT_EQ(engine->state().canvasHeight, c.height);
        // The session's capture size and the engine's canvas are kept separately and have to
        // agree, since the encoder is made for the same size the engine composes.
        onQueue(*sender, [&](SenderSession& s) {
            EXPECT_EQ(s.capturePixelsWide(), c.width);
            EXPECT_EQ(s.capturePixelsHigh(), c.height);
        });
    }
}

}  // namespace
}  // namespace velkora::testing
