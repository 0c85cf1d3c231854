// Sleep and wake from logind's own connection only, and a screen resize from RandR.
#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/ScreenEvents.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::ScreenEvent;

// Processes what `source` reports until `enough` holds or 10 s passed, then a few more rounds so that
// anything else routed to it has arrived too.
template <class F>
void pump(platform::ScreenEventSource& source, F enough) {
    // The steady clock keeps the 10 s bound unaffected by changes of the wall clock. Reaching it
    // is not a failure here: the callers judge by the events they collected.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{source.fd(), POLLIN, 0};
        // The 100 ms limit lets the loop look at its condition and the deadline again while the
        // descriptor stays silent. The source is processed whether or not poll found something to
        // read.
        poll(&p, 1, 100);
        source.process();
    }
    // With nothing arriving this adds about 150 ms. Callers that compare the whole event list need
    // it, since the loop above stops as soon as the expected count is there.
    for (int i = 0; i < 3; ++i) {
        pollfd p{source.fd(), POLLIN, 0};
        poll(&p, 1, 50);
        source.process();
    }
}

TEST(ScreenEvents, OnlyLogindsSleepAndWakeAreHeard) {
    // Declared before the bus, the directory outlives it, because locals are destroyed in reverse
    // order.
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    std::vector<ScreenEvent> events;
    auto source = platform::openLogindSleepEvents([&](ScreenEvent e) { events.push_back(e); }, bus.address());
    ASSERT_TRUE(source.ok()) << source.error().message;

    // Both connections send through the same helper; what differs is that the second asks for
    // logind's bus name.
    sd_bus* spoofer = bus.connect();
    sd_bus* logind = bus.connect("org.freedesktop.login1");
    ASSERT_TRUE(spoofer && logind);
    // This signal goes first and has the same content as the genuine one. Were it heard, the list
    // would hold a second screensSlept and the exact comparison would fail. PrepareForSleep
    // carries true before sleep and false after waking; PrepareForShutdown must add nothing.
    PrivateBus::emitLogindSignal(spoofer, "PrepareForSleep", true);
    PrivateBus::emitLogindSignal(logind, "PrepareForSleep", true);
    PrivateBus::emitLogindSignal(logind, "PrepareForShutdown", true);
    PrivateBus::emitLogindSignal(logind, "PrepareForSleep", false);
    pump(**source, [&] { return events.size() >= 2; });
    EXPECT_EQ(events, (std::vector<ScreenEvent>{ScreenEvent::screensSlept, ScreenEvent::screensWoke}));
    sd_bus_flush_close_unref(spoofer);
    sd_bus_flush_close_unref(logind);
}

// A screen whose power saving the test switches.
struct SwitchedPower final : DisplayPower {
    bool displaysAsleep() override { return asleep.load(); }
    int32_t promoteInteractiveWake() override { return 0; }
    // Atomic, so the flag may be switched by one thread while another reads it.
    std::atomic<bool> asleep{false};
};

TEST(ScreenEvents, TheScreenGoingDarkAndLightingUpAreSleepAndWake) {
    auto power = std::make_shared<SwitchedPower>();
    std::vector<ScreenEvent> events;
    // The test keeps its own share of the power object, so it can switch the state the source
    // reads later.
    auto source = platform::openDisplayPowerEvents([&](ScreenEvent e) { events.push_back(e); }, power, 20ms);
    ASSERT_TRUE(source.ok()) << source.error().message;
    // Each round requires the descriptor to become readable within 1 s, far longer than the 20 ms
    // interval, and then processes once. A failed assertion leaves this lambda, not the whole
    // test.
    auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            pollfd p{(*source)->fd(), POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 1000), 1);
            (*source)->process();
        }
    };
    ticks(2);
    EXPECT_TRUE(events.empty()) << "an awake screen that stays awake says nothing";
    power->asleep = true;
    // Three ticks in the dark must give a single screensSlept: the change is reported, not the
    // state at each tick. One tick after the light returns is enough for screensWoke.
    ticks(3);
    power->asleep = false;
    ticks(1);
    EXPECT_EQ(events, (std::vector<ScreenEvent>{ScreenEvent::screensSlept, ScreenEvent::screensWoke}));
    EXPECT_FALSE(platform::openDisplayPowerEvents([](ScreenEvent) {}, nullptr).ok());
}

TEST(ScreenEvents, NoBusIsAnErrorNotACrash) {
    auto source = platform::openLogindSleepEvents([](ScreenEvent) {}, std::string("unix:path=/nonexistent/velkora-bus"));
    EXPECT_FALSE(source.ok());
}

TEST(ScreenEvents, AScreenResizeIsAChangeOfTheScreenSetUp) {
    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    ASSERT_FALSE(server.display().empty()) << "Xorg did not start";
    std::vector<ScreenEvent> events;
    auto source = platform::openRandrScreenChanges([&](ScreenEvent e) { events.push_back(e); }, server.display());
    ASSERT_TRUE(source.ok()) << source.error().message;
    // The condition never holds, so this waits the full 10 s and shows that opening the source
    // alone reports nothing.
    pump(**source, [] { return false; });
    EXPECT_TRUE(events.empty()) << "nothing changed yet";

    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // RandR expects a client to state the version it speaks before its other requests. The reply
    // itself is not needed, only freed.
    auto reply = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    std::free(reply);
    // The width in millimetres grows with the pixels to keep the density. Multiplying comes first
    // because 2560 / 1920 alone is 1 in integers: 508 mm becomes 677 mm. The check waits for the
    // server's verdict, and null means it accepted the size.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_randr_set_screen_size_checked(c, screen->root, 2560, 1080,
                                                               screen->width_in_millimeters * 2560 / 1920,
                                                               screen->height_in_millimeters));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    pump(**source, [&] { return !events.empty(); });
    ASSERT_FALSE(events.empty());
    // One resize may be told in several events, so their number is left open and only their kind
    // is fixed.
    for (ScreenEvent e : events) EXPECT_EQ(e, ScreenEvent::parametersChanged);
    xcb_disconnect(c);
}

// A monitor set or taken away changes no output or CRTC: the server tells it only by configuring the root.
TEST(ScreenEvents, AMonitorSetOrTakenAwayIsAChangeOfTheScreenSetUp) {
    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    ASSERT_FALSE(server.display().empty()) << "Xorg did not start";
    std::vector<ScreenEvent> events;
    auto source = platform::openRandrScreenChanges([&](ScreenEvent e) { events.push_back(e); }, server.display());
    ASSERT_TRUE(source.ok()) << source.error().message;
    const std::string xrandr = "DISPLAY=" + server.display() + " xrandr ";
    // The monitor covers the right half of the 1920 pixel screen, 960 pixels wide from x = 960,
    // with no output attached. The order matters, as the second command deletes what the first one
    // set.
    for (const std::string change : {"--setmonitor Side 960/250x1080/280+960+0 none", "--delmonitor Side"}) {
        // Without clearing, the event from setting the monitor would pass for the one from
        // deleting it.
        events.clear();
        ASSERT_EQ(std::system((xrandr + change + " >/dev/null 2>&1").c_str()), 0) << change;
        pump(**source, [&] { return !events.empty(); });
        EXPECT_FALSE(events.empty()) << change;
        for (ScreenEvent e : events) EXPECT_EQ(e, ScreenEvent::parametersChanged);
    }
}

}  // namespace
}  // namespace velkora::testing
