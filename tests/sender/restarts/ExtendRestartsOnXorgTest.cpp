// An Extend session on a private Xorg (dummy driver), with the program's own display backends: a resume
// after a pause captures the same RandR monitor again, a new device size resizes that monitor in place,
// and in Window mode the device's extra display is a RandR monitor of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/DeviceCaptureRestarts.h"
#include "app/DeviceCaptureStarts.h"
#include "app/X11SenderPlatform.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/extend/SessionExtend.h"
#include "RestartFixture.h"
#include "support/LogWatch.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// Starts a real Extend session in SetUp, from the device's hello through the display's start to a
// first video frame, and hands it running to the tests. Session calls go through onQueue; pump
// then advances the manual clock, answers the transport's sends and drains the main actor until a
// condition holds. The tests read results from the session, the X11 display configuration, the
// sent payloads and the log. A fatal failure in SetUp skips the test body, but TearDown still
// runs, so it has to cope with a half-built fixture.
struct ExtendRestartsOnXorg : MediaFixture {
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "the dummy Xorg did not start";
        // A desktop at two pixels per point: the device's display takes two per point as well.
        x11 = X11SenderPlatform::open(server.display(), {}, {}, {}, [] { return 2.0; });
        // The X11 backends go into the fixture's members before makeStreamingSender is called, so
        // the sender is made with them in place. Setting them afterwards would be too late for
        // that call.
        screenCapture = x11->screenCapture();
        displayConfiguration = x11->displayConfiguration();
        permissions = x11->permissions();
        virtualDisplays = x11->virtualDisplays();
        auto extend = DeviceCaptureStarts::ExtendServices{x11->virtualDisplays(), x11->content(), x11->listingQueue(),
                                                          &defaults};
        // Only the Extend services are filled in here; the Window mode services stay empty. The
        // defaults go in by address, so they have to outlive this object, which they do as a
        // member of the base fixture.
        starts = std::make_shared<DeviceCaptureStarts>(nullptr, std::move(extend), WindowModeStart::Services{});
        restarts = std::make_shared<DeviceCaptureRestarts>(nullptr, x11->content(), x11->listingQueue(), queue,
                                                           defaults, x11->virtualDisplayRegistry(),
                                                           x11->displayConfiguration(), WindowModeStart::Services{});

        SenderSettings settings;
        settings.endpointName = "Desk tablet";
        settings.displaySerial = 42;
        settings.extendShapePreference = {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
        // At a scale of 2 the 2732 pixels of width are 1366 points. Later tests rely on both
        // numbers: the resume expects a capture 2732 pixels wide, and the resize refuses a plan
        // that is 1366 points wide again.
        helloFields.update({{"pixelsWide", 2732}, {"pixelsHigh", 2048}, {"scale", 2}});
        sender = makeStreamingSender(settings);
        starts->attach(sender->captureStartReach(), sender->selfBox(), queue);
        // The start-up's wait answers with the device's hello, as the session accepted it.
        std::optional<ApplicationReadySession> ready;
        // A failed wait leaves `ready` empty, so the assertion after the drain catches an error as
        // well as a callback that did not run.
        sender->waitForHello([&](Result<ApplicationReadySession> r) {
            if (r) ready = std::move(*r);
        });
        queue->drain();
        ASSERT_TRUE(ready);
        ASSERT_EQ(ready->generation, kGeneration);
        std::optional<Status> started;
        // The start is called on the session's queue but reports through a callback later, so
        // `started` stays empty until pump has let the capture and the queue work.
        onQueue(*sender, [&](SenderSession&) {
            starts->startExtend(*ready, kGeneration, [&](Status status) { started = status; });
        });
        ASSERT_TRUE(pump([&] { return started.has_value(); }));
        ASSERT_TRUE(started->ok()) << started->error().message;
        // A successful status alone does not show that pictures flow. Waiting for a frame here
        // lets the tests compare later frame counts against a stream known to work.
        ASSERT_TRUE(pump([&] { return framesSent() > 0; })) << "the first frame of the Extend capture";
    }
    void TearDown() override {
        // `sender` is still null when SetUp ended early, for example because the server did not
        // start.
        if (sender) onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }

    // Lets the capture, the encoder, the listing and the queue run, the manual clock moving 5 ms a round.
    template <class F>
    bool pump(F done, std::chrono::milliseconds limit = 30s) {
        // Two clocks run here. The deadline is real time, while the queue's timers follow the
        // manual clock. Each round sleeps at least 5 ms and advances the queue by 5 ms, so the
        // default limit of 30 s gives at most about 6000 rounds, or 30 s of manual time.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            queue->advance(5ms);
            queue->drain();
            // The callback is moved out of its slot before it is called, so it runs once and stays
            // valid if the call makes the list grow. The size is read again each time, so a
            // completion added meanwhile is answered in the same round. The empty optional reports
            // a send without an error.
            for (; completed < transport->completions.size(); ++completed)
                std::exchange(transport->completions[completed], nullptr)(std::nullopt);
            // The main actor is drained after the queue, so that what the queue posted in this
            // round is visible to the condition below.
            mainActor.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    size_t framesSent() const {
        size_t n = 0;
        // rfind with position 0 is a prefix test, and its result adds 0 or 1. Other payloads on
        // the video channel are not counted.
        for (const auto& payload : sentOn(TransportChannel::video)) n += payload.rfind("{\"cap\":", 0) == 0;
        return n;
    }

    LogWatch logs;  // from before the Extend start
    // Members are destroyed in reverse order, so the sender, the starts and the platform declared
    // below let go of their references before the server goes.
    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    std::shared_ptr<X11SenderPlatform> x11;
    std::shared_ptr<DeviceCaptureStarts> starts;
    std::shared_ptr<SenderSession> sender;
    // Index of the first completion not yet answered. It is kept between calls of pump because
    // earlier slots hold null and must not be called again; the completions must therefore not be
    // cleared during a test.
    size_t completed = 0;
};

TEST_F(ExtendRestartsOnXorg, AResumeCapturesTheSameMonitorAgain) {
    // Holding the pointer keeps the object alive, so the comparison after the resume can only
    // match the same display, not a new one at a reused address.
    auto display = sender->currentVirtualDisplay();
    ASSERT_TRUE(display);
    const uint32_t id = display->displayID();
    // A fatal assertion inside a lambda leaves only the lambda. The failure is recorded, and the
    // test goes on to the wait below.
    onQueue(*sender, [](SenderSession& s) { ASSERT_TRUE(s.pauseCapture()); });
    ASSERT_TRUE(pump([&] { return sender->readCaptureLifecycle().phase == Phase::paused; }));
    // Counted once the session is paused, so frames sent before the pause cannot pass for frames
    // of the resumed capture.
    const size_t before = framesSent();
    onQueue(*sender, [](SenderSession& s) { ASSERT_TRUE(s.resumeCapture()); });
    ASSERT_TRUE(pump([&] { return sender->readCaptureLifecycle().phase == Phase::running && framesSent() > before; }));
    EXPECT_EQ(sender->currentVirtualDisplay(), display);
    EXPECT_EQ(sender->captureDisplayID(), id);
    EXPECT_EQ(sender->capturePixelsWide(), 2732);
}

TEST_F(ExtendRestartsOnXorg, TheStartsTopologyBurstClosesWithTheListedMonitors) {
    auto display = sender->currentVirtualDisplay();
    ASSERT_TRUE(display);
    const std::string opening = "displayDebug: topologyDiag scShareableDisplayIDs=[";
    ASSERT_TRUE(logs.waitFor(opening)) << logs.since();
    const std::string text = logs.since();
    // Cuts out what stands between the opening bracket and the next closing one.
    const size_t at = text.find(opening) + opening.size();
    const std::string listed = text.substr(at, text.find(']', at) - at);
    // The desktop's own monitor and the device's, as the capture listing shows them.
    std::vector<std::string> ids;
    // Splits at ", ". For "63, 71" the first round takes "63" and moves to 4; the second finds no
    // comma, takes "71" up to the size of 6 and moves to 8, which ends the loop. An empty list
    // gives one empty string, so the expected count of 2 still fails.
    for (size_t from = 0; from <= listed.size();) {
        const size_t comma = std::min(listed.find(", ", from), listed.size());
        ids.push_back(listed.substr(from, comma - from));
        from = comma + 2;
    }
    EXPECT_EQ(ids.size(), 2u) << listed;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::to_string(display->displayID())), 1) << listed;
    // Checks the order of the two lines. A missing reason line fails too, because find then
    // returns the largest value.
    EXPECT_LT(text.find("displayDebug: topologyDiag reason=setupExtend"), text.find(opening));
}

TEST_F(ExtendRestartsOnXorg, AWaitForADisplayNeverListedAtItsSizeEndsWithTheDisplaysReading) {
    auto display = sender->currentVirtualDisplay();
    ASSERT_TRUE(display);
    const uint32_t id = display->displayID();
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.expectedPixels = std::pair{320, 200};  // the monitor is listed, never at this size
    std::optional<Status> waited;
    restarts->waitForDisplayListed(std::move(wait), [&](Status status) { waited = std::move(status); });
    ASSERT_TRUE(pump([&] { return waited.has_value(); }));
    ASSERT_FALSE(waited->ok());
    EXPECT_EQ(waited->error().code, 3);
    // The error has to carry the display's state as read: active and online, but not the main
    // display. That tells a monitor of the wrong size from one that has gone.
    EXPECT_NE(waited->error().message.find("(displayID=" + std::to_string(id) + " inMirrorSet=notMirrored mirrors=0 "
                                           "active=true online=true main=false)"),
              std::string::npos)
        << waited->error().message;
}

TEST_F(ExtendRestartsOnXorg, ANewDeviceSizeResizesTheMonitorInPlace) {
    auto display = sender->currentVirtualDisplay();
    ASSERT_TRUE(display);
    const uint32_t id = display->displayID();
    // A copy of the first hello in which only the size changes, so the scale and the other fields
    // stay as the session already knows them.
    nlohmann::json turned = saidHello;
    turned.update({{"pixelsWide", 2388}, {"pixelsHigh", 1668}});
    const ExtendDisplayPlan plan = planExtendDisplay(decodedHello(turned), sender->extend().shapePreference());
    // With the old width the checks below would hold without any resize.
    ASSERT_NE(plan.wide, 1366) << "the test needs another size";
    const size_t before = framesSent();
    // The device says hello again at its new size; the session rebuilds its display for it.
    onQueue(*sender, [&](SenderSession& s) { sayHelloAgain(s, turned); });
    // The plan is in points and the capture in pixels, hence the factor of 2. The frame count
    // shows that the resized capture really delivers.
    ASSERT_TRUE(pump([&] {
        return sender->readCaptureLifecycle().phase == Phase::running && sender->capturePixelsWide() == plan.wide * 2 &&
               framesSent() > before;
    }));
    EXPECT_EQ(sender->currentVirtualDisplay(), display);
    EXPECT_EQ(display->displayID(), id);
    EXPECT_EQ(display->pointsWide(), plan.wide);
    const DisplayRect bounds = x11->displayConfiguration()->facts(id).bounds;
    EXPECT_EQ(bounds.width, plan.wide * 2);
    EXPECT_EQ(bounds.height, plan.high * 2);
}

TEST_F(ExtendRestartsOnXorg, AWindowModeDevicesExtraDisplayIsARandrMonitorOfItsOwn) {
    onQueue(*sender, [this](SenderSession& s) {
        s.setMode(CaptureMode::window);
        sayHelloAgain(s, {{"ws", 2}});
        grantDeviceInput(s);
        s.workspace().startEngine("host", 60, 1280, 800, 1);
    });
    // Taken before the request, so that the new monitor can be told from those already on the
    // desktop.
    const auto shownBefore = x11->displayConfiguration()->activeDisplays();
    auto request = [&](const std::string& action) {
        // Drops earlier payloads, so an answer to "create" cannot be taken for the answer to
        // "remove". The completions stay, which keeps pump's index valid.
        transport->sent.clear();
        const std::string message = R"({"type":"workspaceExtendedDisplayRequest","request":"6f1c2b3a-0000-4000-8000-00000000abcd","action":")" +
                                    action + R"(","width":1280,"height":800,"shape":"16:10","size":"standard"})";
        onQueue(*sender, [message](SenderSession& s) { s.handleControlMessage(message); });
        nlohmann::json answer;
        pump([&] {
            for (const auto& payload : sentOn(TransportChannel::control))
                if (auto m = nlohmann::json::parse(payload); m["type"] == "workspaceExtendedDisplayState") answer = m;
            return !answer.is_null();
        });
        return answer;
    };

    const nlohmann::json ready = request("create");
    ASSERT_EQ(ready["status"], "ready") << ready.dump();
    // The request went out in lower case and comes back in upper case, so a plain comparison with
    // the sent text would fail.
    EXPECT_EQ(ready["request"], "6F1C2B3A-0000-4000-8000-00000000ABCD");
    const uint32_t id = ready["display"].get<uint32_t>();
    // 42 is the display serial from the settings. The same pair has to come back from the registry
    // below, which ties the answer to the monitor.
    EXPECT_EQ(ready["uuid"], virtualDisplayUUID({42, 22355}));
    EXPECT_EQ(std::count(shownBefore.begin(), shownBefore.end(), id), 0) << "a new monitor";
    const auto shown = x11->displayConfiguration()->activeDisplays();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), id), 1);
    EXPECT_NE(id, sender->currentVirtualDisplay()->displayID()) << "beside the Extend display, not instead of it";
    EXPECT_EQ(x11->virtualDisplayRegistry()->identityOf(id), (VirtualDisplayIdentity{42, 22355}));

    EXPECT_EQ(request("remove")["status"], "removed");
    // The monitor goes with the display's last reference; the desktop may show it a moment later.
    EXPECT_TRUE(pump([&] {
        const auto shownAfter = x11->displayConfiguration()->activeDisplays();
        return std::count(shownAfter.begin(), shownAfter.end(), id) == 0;
    }, 5s)) << "the monitor left the desktop";
}

}  // namespace
}  // namespace velkora::testing
