// The shutdown notice over a private bus: only logind's own connection is heard.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"
#include "app/AppDelegate.h"
#include "platform/SessionEndMonitor.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) {
        socket = folder / "bus";
        fs::path config = folder / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << socket.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "</policy></busconfig>\n";
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config.string()},
                                                std::map<std::string, std::string>{}, false);
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    }
    ~PrivateBus() {
        if (daemon) daemon->signal(SIGTERM);
    }
    std::string address() const { return "unix:path=" + socket.string(); }
    bool up() const { return fs::exists(socket); }

    fs::path socket;
    std::unique_ptr<ChildProcess> daemon;
};

// A client connection on the private bus, optionally owning a name.
sd_bus* connect(const std::string& address, const char* name) {
    sd_bus* bus = nullptr;
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) return nullptr;
    if (name) EXPECT_GE(sd_bus_request_name(bus, name, 0), 0);
    return bus;
}

void emitPrepareForShutdown(sd_bus* bus, bool starting) {
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", "b", starting ? 1 : 0), 0);
    sd_bus_flush(bus);
    // A round trip: the daemon has routed the signal before it answers.
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

TEST(SessionEndMonitor, OnlyLogindsShutdownNoticeBecomesASystemQuit) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";

    std::vector<platform::SessionEndEvent> events;
    auto monitor = platform::openSessionEndMonitor([&](platform::SessionEndEvent e) { events.push_back(e); }, bus.address());
    ASSERT_TRUE(monitor.ok()) << monitor.error().message;

    sd_bus* spoofer = connect(bus.address(), nullptr);
    sd_bus* logind = connect(bus.address(), "org.freedesktop.login1");
    ASSERT_TRUE(spoofer && logind);
    emitPrepareForShutdown(spoofer, true);
    emitPrepareForShutdown(logind, false);
    emitPrepareForShutdown(logind, true);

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

}  // namespace
}  // namespace velkora::testing
