// Capture of GNOME's compositor without a screen: the monitor listing from its display configuration, a
// monitor's pictures through its screen cast and PipeWire, still and changed ticks, and the end of a
// capture when the compositor goes.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "foundation/Executor.h"
#include "platform/linux/mutter/MutterDesktop.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "platform/linux/mutter/MutterVirtualMonitors.h"
#include "platform/linux/dbus/SystemBus.h"
#include "support/ChildProcess.h"
#include "support/HeadlessMutter.h"
#include "support/ScreenSampleRecorder.h"
#include "support/TempHome.h"
#include "support/wayland/ScenePicture.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HeadlessMutter;

using Recorder = testing::ScreenSampleRecorder;

// The PSNR of a captured BGRA picture against the scene's BGRx pixels, over the colour channels.
double psnr(const PixelBuffer& captured, const std::vector<uint32_t>& expected) {
    double squares = 0;
    for (int y = 0; y < captured.height; ++y) {
        const uint8_t* row = captured.base + size_t(captured.bytesPerRow) * size_t(y);
        for (int x = 0; x < captured.width; ++x) {
            const uint32_t want = expected[size_t(y) * size_t(captured.width) + size_t(x)];
            for (int c = 0; c < 3; ++c) {
                const double d = double(row[x * 4 + c]) - double((want >> (8 * c)) & 0xff);
                squares += d * d;
            }
        }
    }
    const double mean = squares / (double(captured.width) * captured.height * 3);
    return mean == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mean);
}

class MutterCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.up()) << "mutter --headless did not start";
        environment = std::make_unique<SessionEnvironment>(desktop);
    }
    void TearDown() override { environment.reset(); }

    // The test process is a client of the headless desktop while the test runs.
    struct SessionEnvironment {
        explicit SessionEnvironment(const HeadlessMutter& desktop) {
            for (const auto& [name, value] : desktop.environment()) {
                if (const char* was = std::getenv(name.c_str())) saved[name] = was;
                else saved[name] = std::nullopt;
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        ~SessionEnvironment() {
            for (const auto& [name, value] : saved)
                if (value) setenv(name.c_str(), value->c_str(), 1);
                else unsetenv(name.c_str());
        }
        std::map<std::string, std::optional<std::string>> saved;
    };

    std::unique_ptr<ChildProcess> showScene(uint32_t counter) {
        auto client = std::make_unique<ChildProcess>(std::vector<std::string>{WAYLAND_TEST_CLIENT, "--counter", std::to_string(counter)},
                                                     desktop.environment());
        EXPECT_TRUE(client->waitForOutput("ready 1920x1080", 10s)) << client->output();
        // The compositor shows a new window with a short transition; of its frames it may send all but the
        // last when they come faster than the stream's rate. A capture starts once the window stands still.
        std::this_thread::sleep_for(1s);
        return client;
    }

    // The first picture that shows the scene with `counter` (the compositor may send what it showed
    // before the client's first frame reached the screen); none when none came within 10 s.
    std::optional<ScreenSample> waitForScene(Recorder& recorder, uint32_t counter, int width = 1920, int height = 1080) {
        const auto expected = testing::scenePicture(width, height, counter);
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            auto sample = recorder.nextComplete(1s);
            if (!sample || sample->pixels->width != width || sample->pixels->height != height) continue;
            const double value = psnr(*sample->pixels, expected);
            if (value >= 40.0) return sample;
        }
        return std::nullopt;
    }

    // A capture of the desktop's only monitor, started.
    std::shared_ptr<ScreenCaptureStream> startCapture(Recorder& recorder, const ScreenCaptureConfiguration& configuration = {}) {
        auto listed = monitors();
        EXPECT_EQ(listed.size(), 1u);
        if (listed.empty()) return nullptr;
        auto stream = service.makeDisplayStream(listed[0].displayID, configuration, recorder.output(), outputQueue);
        stream->start(recorder.onStart());
        return stream;
    }

    std::vector<MonitorDescription> monitors() {
        auto bus = platform::linux_bus::openSessionBus(desktop.bus().address());
        EXPECT_TRUE(bus.ok());
        if (!bus) return {};
        auto state = MutterDisplayState::read(bus->get());
        EXPECT_TRUE(state.ok()) << state.error().message;
        return state ? state->descriptions() : std::vector<MonitorDescription>{};
    }

    testing::TempHome home;
    HeadlessMutter desktop{home / "desktop"};
    std::unique_ptr<SessionEnvironment> environment;
    std::shared_ptr<SerialQueue> outputQueue = std::make_shared<SerialQueue>("test.capture");
    MutterScreenCaptureService service;
};

TEST_F(MutterCapture, ListsTheVirtualMonitorWithAStableIdentity) {
    auto listed = monitors();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].primary);
    EXPECT_EQ(listed[0].pixels, (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(listed[0].bounds, (PixelRect{0, 0, 1920, 1080}));
    ASSERT_TRUE(listed[0].persistentID);
    EXPECT_EQ(listed[0].persistentID->size(), 36u);
    // The same monitor after the compositor came back: the same IDs.
    ASSERT_TRUE(desktop.restart());
    auto again = monitors();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].displayID, listed[0].displayID);
    EXPECT_EQ(again[0].persistentID, listed[0].persistentID);
}

TEST_F(MutterCapture, CapturesTheMonitorsPictureAndStaysIdleWhileItIsStill) {
    auto client = showScene(1234);
    Recorder recorder;
    ScreenCaptureConfiguration configuration;
    configuration.width = 1920;
    configuration.height = 1080;
    configuration.minimumFrameInterval = 1.0 / 30;
    auto stream = startCapture(recorder, configuration);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_FALSE(*recorder.started) << (*recorder.started)->message;
    auto sample = waitForScene(recorder, 1234);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->pixels->width, 1920);
    EXPECT_EQ(sample->pixels->height, 1080);
    // Nothing moves: the capture is not ticked at all (the session tells its end on its bus), so a
    // still screen delivers nothing, and no picture comes that is not new.
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard guard(recorder.lock);
        recorder.samples.clear();
    }
    std::this_thread::sleep_for(1s);
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_EQ(recorder.samples.size(), 0u) << "a still screen is ticked";
        EXPECT_FALSE(recorder.stopped);
    }
    // Still, the capture hears at once when the compositor goes.
    desktop.kill();
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.stopped.has_value(); }));
    EXPECT_EQ(recorder.stopped->message, "the desktop's display server is gone");
}

TEST_F(MutterCapture, ANewPictureIsDeliveredWhenTheScreenChanges) {
    auto client = showScene(4320);
    Recorder recorder;
    auto stream = startCapture(recorder);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(waitForScene(recorder, 4320));
    // One commit of a new picture by the client reaches the capture as one new picture.
    client->signal(SIGUSR1);
    EXPECT_TRUE(waitForScene(recorder, 4321));
}

TEST_F(MutterCapture, AnUnknownDisplayIsRefused) {
    Recorder recorder;
    auto stream = service.makeDisplayStream(12345, ScreenCaptureConfiguration{}, recorder.output(), outputQueue);
    stream->start(recorder.onStart());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_TRUE(*recorder.started);
    EXPECT_NE((*recorder.started)->message.find("is not listed"), std::string::npos);
}

TEST_F(MutterCapture, TheCompositorGoingAwayEndsTheCaptureAndTheNextOneWorks) {
    auto client = showScene(77);
    Recorder recorder;
    auto stream = startCapture(recorder);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(recorder.nextComplete());
    desktop.kill();
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.stopped.has_value(); }));
    EXPECT_EQ(recorder.stopped->message, "the desktop's display server is gone");
    stream->stop();
    client.reset();

    ASSERT_TRUE(desktop.restart());
    auto again = showScene(78);
    Recorder next;
    auto fresh = startCapture(next);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(waitForScene(next, 78));
}

TEST_F(MutterCapture, InputReachesTheClientAtThePointAndAsTheKeysymsMeant) {
    auto client = showScene(5);
    auto screen = std::make_shared<MutterPointerScreen>();
    auto sink = MutterEventSink::open(screen);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    ASSERT_EQ(screen->monitors().size(), 1u);
    EXPECT_EQ(screen->monitors()[0].bounds.width, 1920);
    // The compositor makes the session's devices a little after it started the session, and moves the
    // pointer's focus onto a window a little after the motion: the motion is repeated until the window
    // has the pointer, so that the press goes to it.
    bool entered = false;
    for (int i = 0; i < 20 && !entered; ++i) {
        (*sink)->movePointer({301, 207});
        entered = client->waitForOutput("motion 301.00 207.00", 500ms);
    }
    ASSERT_TRUE(entered) << client->output();
    (*sink)->button(MouseButton::left, true);
    (*sink)->button(MouseButton::left, false);
    (*sink)->button(MouseButton::right, true);
    (*sink)->releaseAll();
    EXPECT_TRUE(client->waitForOutput("button " + std::to_string(BTN_RIGHT) + " released", 10s)) << client->output();
    const std::string out = client->output();
    EXPECT_NE(out.find("motion 301.00 207.00"), std::string::npos) << out;
    EXPECT_LT(out.find("motion 301.00 207.00"), out.find("button " + std::to_string(BTN_LEFT) + " pressed")) << out;
    EXPECT_EQ(screen->pointer(), (ScreenPoint{301, 207}));
    // A point outside every monitor lands on the nearest edge.
    (*sink)->movePointer({5000, -20});
    EXPECT_TRUE(client->waitForOutput("motion 1919.00 0.00", 10s)) << client->output();
    // A compositor without a screen has no keyboard of its own: the session's keyboard comes with its first
    // key, and the window gets the keyboard then. A Shift tap brings it.
    (*sink)->key(KEY_LEFTSHIFT, true);
    (*sink)->key(KEY_LEFTSHIFT, false);
    ASSERT_TRUE(client->waitForOutput("focus in", 10s)) << client->output();
    (*sink)->key(KEY_B, true);
    (*sink)->key(KEY_B, false);
    EXPECT_TRUE(client->waitForOutput("key b released", 10s)) << client->output();
    (*sink)->typeCharacter(U'Z');
    EXPECT_TRUE(client->waitForOutput("key Z released", 10s)) << client->output();
    (*sink)->wheel(0, -1);
    EXPECT_TRUE(client->waitForOutput("axis 0 ", 10s)) << client->output();
}

// The compositor tells no client where the pointer is: a capture that leaves the pointer out of its
// pictures gets it as metadata, and that is where the pointer screen says it is, told to its watchers as
// it moves. Here "the owner" moves the pointer through an input session that is not the screen's own.
TEST_F(MutterCapture, APointerMovedByOtherInputIsToldByTheCaptureThatLeavesItOutOfThePictures) {
    ChildProcess client({WAYLAND_TEST_CLIENT, "--counter", "8", "--cursor"}, desktop.environment());
    ASSERT_TRUE(client.waitForOutput("ready 1920x1080", 10s)) << client.output();
    auto watched = std::make_shared<MutterPointerScreen>();
    MutterScreenCaptureService capture(nullptr, watched);
    std::mutex lock;
    std::condition_variable moved;
    std::optional<ScreenPoint> seen;
    auto watch = watched->watchChanges([&] {
        std::lock_guard guard(lock);
        seen = watched->pointer();
        moved.notify_all();
    });
    Recorder recorder;
    ScreenCaptureConfiguration configuration;
    configuration.width = 1920;
    configuration.height = 1080;
    configuration.showsCursor = false;
    auto listed = monitors();
    ASSERT_EQ(listed.size(), 1u);
    auto stream = capture.makeDisplayStream(listed[0].displayID, configuration, recorder.output(), outputQueue);
    stream->start(recorder.onStart());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_FALSE(*recorder.started) << (*recorder.started)->message;

    auto owners = std::make_shared<MutterPointerScreen>();
    auto sink = MutterEventSink::open(owners);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    // The input session's devices come a little after it started: the move is repeated until it shows.
    auto reached = [&](ScreenPoint point) {
        for (int i = 0; i < 20; ++i) {
            (*sink)->movePointer(point);
            std::unique_lock guard(lock);
            if (moved.wait_for(guard, 500ms, [&] { return seen == point; })) return true;
        }
        return false;
    };
    EXPECT_TRUE(reached({640, 360})) << "last seen " << (seen ? std::to_string(seen->x) + "," + std::to_string(seen->y) : "none");
    EXPECT_TRUE(reached({1500, 900}));
    EXPECT_EQ(watched->pointer(), (ScreenPoint{1500, 900}));
    stream->stop();
}

TEST(MutterPointer, AStreamPointerLandsOnTheDesktopThroughItsMonitor) {
    struct Case {
        ScreenPoint at;
        int streamWidth, streamHeight;
        ScreenRect monitor;
        std::optional<ScreenPoint> expected;
    };
    const Case cases[] = {
        {{100, 50}, 1920, 1080, {0, 0, 1920, 1080}, ScreenPoint{100, 50}},
        {{100, 50}, 1920, 1080, {1920, 0, 1920, 1080}, ScreenPoint{2020, 50}},     // a monitor right of the first
        {{960, 540}, 1920, 1080, {0, 0, 960, 540}, ScreenPoint{480, 270}},          // a stream at twice the desktop's pixels
        {{0, 0}, 1280, 720, {-1280, 200, 1280, 720}, ScreenPoint{-1280, 200}},     // left of the origin
        {{10, 10}, 0, 1080, {0, 0, 1920, 1080}, std::nullopt},                      // no size yet
        {{10, 10}, 1920, 1080, {0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopPointOfStreamPointer(c.at, c.streamWidth, c.streamHeight, c.monitor), c.expected)
            << c.at.x << "," << c.at.y << " on " << c.monitor.x << "," << c.monitor.y;
}

// A virtual monitor of the test's own, and what the display configuration and the capture make of it.
class MutterVirtualMonitor : public MutterCapture {
protected:
    std::unique_ptr<VirtualMonitor> show(int pointsWide, int pointsHigh) {
        auto monitor = factory.make(VirtualMonitorDescriptor{"Tablet", 20547, 7, 42, 2048, 2048, {250, 180}});
        EXPECT_TRUE(monitor);
        if (!monitor || !monitor->applySettings(VirtualMonitorSettings{pointsWide, pointsHigh, 60, 2})) return nullptr;
        return monitor;
    }
    std::optional<MonitorDescription> listed(uint32_t displayID) {
        for (const auto& d : monitors())
            if (d.displayID == displayID) return d;
        return std::nullopt;
    }

    std::shared_ptr<MutterVirtualStreams> streams = std::make_shared<MutterVirtualStreams>();
    MutterVirtualMonitors factory{streams};
    MutterScreenCaptureService virtualCapture{streams};
    MutterDisplayConfiguration displays{streams};
};

TEST_F(MutterVirtualMonitor, IsShownAtItsSizeCapturedThroughItsOwnStreamAndGoneOnceDestroyed) {
    // The client goes full screen onto each monitor that appears after it started.
    ChildProcess client({WAYLAND_TEST_CLIENT, "--counter", "99", "--follow-new-outputs"}, desktop.environment());
    ASSERT_TRUE(client.waitForOutput("ready 1920x1080", 10s)) << client.output();
    auto monitor = show(640, 400);
    ASSERT_TRUE(monitor);
    ASSERT_NE(monitor->displayID(), 0u);
    auto shown = listed(monitor->displayID());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixels.width, 1280);
    EXPECT_EQ(shown->pixels.height, 800);
    EXPECT_EQ(monitors().size(), 2u);
    auto mode = monitor->currentMode();
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, (ScaledDisplayMode{640, 400, 1280, 800, mode->refreshRate}));
    EXPECT_EQ(monitor->modes(), std::vector<ScaledDisplayMode>{*mode});
    // The compositor sized the monitor by its stream: another size is refused and the monitor stays.
    EXPECT_FALSE(monitor->applySettings(VirtualMonitorSettings{800, 600, 60, 2}));
    EXPECT_TRUE(monitor->applySettings(VirtualMonitorSettings{640, 400, 60, 2}));
    EXPECT_TRUE(listed(monitor->displayID()));

    ASSERT_TRUE(client.waitForOutput("ready 1280x800", 10s)) << client.output();
    std::this_thread::sleep_for(1s);
    client.signal(SIGUSR1);
    std::this_thread::sleep_for(500ms);
    ScreenCaptureConfiguration configuration;
    configuration.minimumFrameInterval = 1.0 / 30;
    for (int round = 0; round < 3; ++round) {
        // Each capture starts with the picture the screen shows, a still one too, and then gets each
        // change: without the pointer from the monitor's own stream, with it from a recording of its own.
        SCOPED_TRACE(round);
        configuration.showsCursor = round == 1;
        Recorder recorder;
        auto capture = virtualCapture.makeDisplayStream(monitor->displayID(), configuration, recorder.output(), outputQueue);
        capture->start(recorder.onStart());
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
        ASSERT_FALSE(*recorder.started) << (*recorder.started)->message;
        EXPECT_TRUE(waitForScene(recorder, 100 + round, 1280, 800));
        client.signal(SIGUSR1);
        EXPECT_TRUE(waitForScene(recorder, 101 + round, 1280, 800));
        capture->stop();
        EXPECT_FALSE(recorder.stopped);
    }
    // The monitor stayed with its stream: the compositor still shows two monitors.
    EXPECT_EQ(monitors().size(), 2u);

    const uint32_t id = monitor->displayID();
    monitor.reset();
    bool gone = false;
    for (auto until = std::chrono::steady_clock::now() + 2s; !gone && std::chrono::steady_clock::now() < until;) {
        gone = !listed(id);
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the virtual monitor is still shown 2 s after it was destroyed";
    EXPECT_EQ(monitors().size(), 1u);
}

TEST_F(MutterVirtualMonitor, TheArrangementMovesOnlyTheVirtualMonitorAndWritesNothingForTheNextLogin) {
    auto monitor = show(400, 300);
    ASSERT_TRUE(monitor);
    const uint32_t id = monitor->displayID();
    const uint32_t main = displays.mainDisplay();
    ASSERT_NE(main, id);
    // To the left of the main display, level with its top.
    auto transaction = displays.beginConfiguration();
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->configureOrigin(id, -800, 0), 0);
    EXPECT_EQ(transaction->complete(DisplayConfigureOption::permanently), 0);
    EXPECT_EQ(displays.facts(id).bounds, (DisplayRect{-800, 0, 800, 600}));
    EXPECT_EQ(displays.facts(main).bounds, (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(displays.facts(main).isMain);
    // Below it, right edges lined up.
    transaction = displays.beginConfiguration();
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->configureOrigin(id, 1120, 1080), 0);
    EXPECT_EQ(transaction->complete(DisplayConfigureOption::forSession), 0);
    EXPECT_EQ(displays.facts(id).bounds, (DisplayRect{1120, 1080, 800, 600}));
    EXPECT_EQ(displays.facts(main).bounds, (DisplayRect{0, 0, 1920, 1080}));

    // The owner's monitor is not the program's to move, and a place the compositor refuses changes nothing.
    transaction = displays.beginConfiguration();
    ASSERT_TRUE(transaction);
    EXPECT_NE(transaction->configureOrigin(main, 100, 100), 0);
    ASSERT_EQ(transaction->configureOrigin(id, 5000, 5000), 0);
    EXPECT_NE(transaction->complete(DisplayConfigureOption::permanently), 0);
    EXPECT_EQ(displays.facts(id).bounds, (DisplayRect{1120, 1080, 800, 600}));
    // Nothing was kept for the owner's next login.
    EXPECT_FALSE(std::filesystem::exists(home / "desktop" / "config" / "monitors.xml"));
}

TEST(MutterKeysyms, CharactersBecomeKeysyms) {
    EXPECT_EQ(keysymOfCharacter(U'a'), 0x61u);
    EXPECT_EQ(keysymOfCharacter(U'\u00e9'), 0xe9u);
    EXPECT_EQ(keysymOfCharacter(U'\u20ac'), 0x010020acu);
    EXPECT_EQ(keysymOfCharacter(U'\n'), 0xff0du);
}

}  // namespace
}  // namespace velkora
