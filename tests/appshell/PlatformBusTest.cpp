// The shutdown notice over a private bus: only logind's own connection is heard.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "support/PrivateBus.h"
#include "app/AppDelegate.h"
#include "platform/SessionEndMonitor.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST(SessionEndMonitor, OnlyLogindsShutdownNoticeBecomesASystemQuit) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";

    std::vector<platform::SessionEndEvent> events;
    // The callback writes to `events` by reference, so the vector is declared before the monitor
    // and outlives it.
    auto monitor = platform::openSessionEndMonitor([&](platform::SessionEndEvent e) { events.push_back(e); }, bus.address());
    ASSERT_TRUE(monitor.ok()) << monitor.error().message;

    sd_bus* spoofer = bus.connect();
    // A private bus lets the test own logind's well-known name; the other connection has no such
    // name.
    sd_bus* logind = bus.connect("org.freedesktop.login1");
    ASSERT_TRUE(spoofer && logind);
    PrivateBus::emitLogindSignal(spoofer, "PrepareForShutdown", true);
    PrivateBus::emitLogindSignal(logind, "PrepareForShutdown", false);
    // Of the three signals only this one should count: the first has the wrong sender, and the
    // second carries false, which means no shutdown is beginning.
    PrivateBus::emitLogindSignal(logind, "PrepareForShutdown", true);

    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (events.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{(*monitor)->fd(), POLLIN, 0};
        // Waits at most 100 ms at a time, so the ten-second deadline is checked again even when
        // nothing arrives.
        poll(&p, 1, 100);
        (*monitor)->process();
    }
    // Anything else that was routed to us has arrived by now.
    for (int i = 0; i < 3; ++i) {
        pollfd p{(*monitor)->fd(), POLLIN, 0};
        poll(&p, 1, 100);
        (*monitor)->process();
    }
    // Stops the test here on a wrong count, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, platform::SessionEndEvent::Kind::shutDownOrRestart);
    QuitRequest request = quitRequestForSessionEnd(events[0]);
    EXPECT_TRUE(isSystemQuitRequest(request));
    // The kind alone is not enough: the same kind with ":1.7", the form of a unique connection
    // name, is not a system quit.
    EXPECT_FALSE(isSystemQuitRequest(quitRequestForSessionEnd({platform::SessionEndEvent::Kind::shutDownOrRestart, ":1.7"})));

    sd_bus_flush_close_unref(spoofer);
    sd_bus_flush_close_unref(logind);
}

TEST(SessionEndMonitor, NoBusIsAnErrorNotACrash) {
    // No socket exists at this path, so the failure must come back in the result.
    auto monitor = platform::openSessionEndMonitor([](platform::SessionEndEvent) {}, std::string("unix:path=/nonexistent/velkora-bus"));
    EXPECT_FALSE(monitor.ok());
}

}  // namespace
}  // namespace velkora::testing
