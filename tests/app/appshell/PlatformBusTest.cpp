// The shutdown notice over a private bus: only logind's own connection is heard.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "app/AppDelegate.h"
#include "platform/linux/dbus/StatusNotifierHostWatch.h"
#include "platform/session/SessionEndMonitor.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST(SessionEndMonitor, OnlyLogindsShutdownNoticeBecomesASystemQuit) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";

    std::vector<platform::SessionEndEvent> events;
    auto monitor = platform::openSessionEndMonitor([&](platform::SessionEndEvent e) { events.push_back(e); }, bus.address());
    ASSERT_TRUE(monitor.ok()) << monitor.error().message;

    sd_bus* spoofer = bus.connect();
    sd_bus* logind = bus.connect("org.freedesktop.login1");
    ASSERT_TRUE(spoofer && logind);
    PrivateBus::emitLogindSignal(spoofer, "PrepareForShutdown", true);
    PrivateBus::emitLogindSignal(logind, "PrepareForShutdown", false);
    PrivateBus::emitLogindSignal(logind, "PrepareForShutdown", true);

    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (events.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{(*monitor)->fd(), POLLIN, 0};
        poll(&p, 1, 100);
        (*monitor)->process();
    }
    // Anything else that was routed to us has arrived by now.
    for (int i = 0; i < 3; ++i) {
        pollfd p{(*monitor)->fd(), POLLIN, 0};
        poll(&p, 1, 100);
        (*monitor)->process();
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, platform::SessionEndEvent::Kind::shutDownOrRestart);
    QuitRequest request = quitRequestForSessionEnd(events[0]);
    EXPECT_TRUE(isSystemQuitRequest(request));
    EXPECT_FALSE(isSystemQuitRequest(quitRequestForSessionEnd({platform::SessionEndEvent::Kind::shutDownOrRestart, ":1.7"})));

    sd_bus_flush_close_unref(spoofer);
    sd_bus_flush_close_unref(logind);
}

TEST(SessionEndMonitor, NoBusIsAnErrorNotACrash) {
    auto monitor = platform::openSessionEndMonitor([](platform::SessionEndEvent) {}, std::string("unix:path=/nonexistent/velkora-bus"));
    EXPECT_FALSE(monitor.ok());
}

// A watch of tray hosts on a private session bus, and the changes it reported.
class TrayHostWatch : public ::testing::Test {
protected:
    void open(bool shownAtStart) {
        ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
        auto opened = platform::linux_bus::StatusNotifierHostWatch::open([this](bool shown) { changes.push_back(shown); },
                                                                          shownAtStart, bus.address());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        watch = std::move(opened).value();
    }
    // Reads what the bus brings until `count` changes came or `limit` has passed.
    void pumpUntil(size_t count, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (changes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{watch->fd(), POLLIN, 0};
            poll(&p, 1, 50);
            watch->process();
        }
    }

    TempHome home;
    PrivateBus bus{home.path()};
    std::unique_ptr<platform::linux_bus::StatusNotifierHostWatch> watch;
    std::vector<bool> changes;
};

// A panel coming and going is heard as a change from what the program found at start.
TEST_F(TrayHostWatch, APanelComingAndGoingIsHeard) {
    ASSERT_NO_FATAL_FAILURE(open(false));
    pumpUntil(1, 300ms);
    EXPECT_TRUE(changes.empty()) << "no panel at start is no change";

    auto panel = std::make_unique<FakeStatusNotifierWatcher>(bus);
    ASSERT_TRUE(panel->serving());
    pumpUntil(1);
    ASSERT_EQ(changes, std::vector<bool>{true});
    panel.reset();
    pumpUntil(2);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// The program found a panel at start that is gone by the time the watch first asks: that is heard too.
TEST_F(TrayHostWatch, APanelGoneBeforeTheFirstAnswerIsAChange) {
    ASSERT_NO_FATAL_FAILURE(open(true));
    pumpUntil(1);
    EXPECT_EQ(changes, std::vector<bool>{false});
}

}  // namespace
}  // namespace velkora::testing
