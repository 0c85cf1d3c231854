#pragma once
// A private message bus (dbus-daemon on a socket in the test's folder) that anyone on this machine's
// user may own names on, and client connections to it; stopped with the object. The socket is a file (not
// an abstract socket), so processes in other network namespaces reach the bus too.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace velkora::testing {

class PrivateBus {
public:
    // The kind of bus the daemon says it is; clients find a system bus through SystemBusAddress below.
    enum class Type { session, system };

    // Starts the daemon with its socket and configuration in `folder` (made when missing).
    explicit PrivateBus(const std::filesystem::path& folder, Type type = Type::session) {
        using namespace std::chrono_literals;
        std::filesystem::create_directories(folder);
        socket = folder / "bus";
        std::filesystem::path config = folder / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>"
                              << (type == Type::system ? "system" : "session") << "</type><listen>unix:path="
                              << socket.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "</policy></busconfig>\n";
        // The daemon prints its address once it accepts connections; the socket's file appears earlier (at
        // bind, before listen), when a client would still be refused.
        daemon = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address", "--config-file=" + config.string()},
            std::map<std::string, std::string>{}, true);
        listening = daemon->waitForOutput("\n", 10s);
    }
    ~PrivateBus() {
        if (daemon) daemon->signal(SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    std::string address() const { return "unix:path=" + socket.string(); }
    bool up() const { return listening && std::filesystem::exists(socket); }

    // A client connection on the bus, owning `name` when one is given; null when it cannot connect.
    sd_bus* connect(const char* name = nullptr) const {
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address().c_str());
        sd_bus_set_bus_client(bus, 1);
        if (sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        if (name) {
            EXPECT_GE(sd_bus_request_name(bus, name, 0), 0);
        }
        return bus;
    }

    // Emits logind's manager signal `member` with one boolean from `bus`, and returns once the daemon has
    // routed it (a round trip to the daemon follows the signal).
    static void emitLogindSignal(sd_bus* bus, const char* member, bool value) {
        ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", member, "b",
                                     value ? 1 : 0),
                  0);
        sd_bus_flush(bus);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", &error,
                           &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    std::filesystem::path socket;
    std::unique_ptr<ChildProcess> daemon;
    bool listening = false;
};

// Points DBUS_SYSTEM_BUS_ADDRESS at `bus` while it lives, for clients in this process (and the children it
// starts) that only know the system bus; restores what was there before. Some client libraries keep the
// first system bus address a process used: use one per process, or per suite, for those.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const PrivateBus& bus) {
        if (const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = saved;
        hadOne_ = std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    ~SystemBusAddress() {
        if (hadOne_) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
        else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    SystemBusAddress(const SystemBusAddress&) = delete;
    SystemBusAddress& operator=(const SystemBusAddress&) = delete;

private:
    std::string saved_;
    bool hadOne_ = false;
};

}  // namespace velkora::testing
