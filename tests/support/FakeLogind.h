#pragma once
// A private message bus with a stand-in for logind's session object, served from its own thread. The bus
// listens on a socket file (not an abstract socket), so processes in other network namespaces reach it too.
// Tests that use it link libsystemd.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

extern char** environ;

namespace velkora::testing {

class FakeLogind {
public:
    FakeLogind() {
        int pipeFds[2];
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);  // keeps it open across exec
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:dir=/tmp",
                              printAddress.c_str(), nullptr};
        int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        EXPECT_EQ(spawned, 0) << "dbus-daemon could not be started";
        char buffer[512];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            address_.append(buffer, size_t(n));
            if (address_.find('\n') != std::string::npos) break;
        }
        close(pipeFds[0]);
        address_ = address_.substr(0, address_.find('\n'));
        EXPECT_FALSE(address_.empty()) << "dbus-daemon printed no address";
    }

    ~FakeLogind() {
        stopServing();
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }

    void serve() {
        ASSERT_GE(sd_bus_new(&bus_), 0);
        ASSERT_GE(sd_bus_set_address(bus_, address_.c_str()), 0);
        ASSERT_GE(sd_bus_set_bus_client(bus_, 1), 0);
        ASSERT_GE(sd_bus_start(bus_), 0);
        ASSERT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", kVtable, this),
                  0);
        ASSERT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }

    void stopServing() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        bus_ = sd_bus_flush_close_unref(bus_);
    }

    const std::string& address() const { return address_; }
    std::atomic<bool> active{true};
    std::atomic<int> lockedHint{0};  // 0 false, 1 true, -1 the property is missing

private:
    static int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<FakeLogind*>(self)->active.load()));
    }
    static int getLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                         sd_bus_error* error) {
        int hint = static_cast<FakeLogind*>(self)->lockedHint.load();
        if (hint < 0) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no LockedHint");
        return sd_bus_message_append(reply, "b", hint);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Active", "b", getActive, 0, 0),
        SD_BUS_PROPERTY("LockedHint", "b", getLocked, 0, 0),
        SD_BUS_VTABLE_END,
    };

    pid_t daemon_ = -1;
    std::string address_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace velkora::testing
