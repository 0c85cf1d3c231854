#pragma once
// A private message bus with a stand-in for logind's session object, served from its own thread. The bus
// listens on a socket file (not an abstract socket), so processes in other network namespaces reach it too.
// Tests that use it link libsystemd.
#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/PrivateBus.h"

namespace velkora::testing {

class FakeLogind {
public:
    FakeLogind() : folder_(makeFolder()), bus_(folder_), address_(bus_.address()) {
        EXPECT_TRUE(bus_.up()) << "dbus-daemon did not start";
    }

    ~FakeLogind() {
        stopServing();
        bus_.daemon.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void serve() {
        connection_ = bus_.connect();
        ASSERT_TRUE(connection_) << "no connection to the private bus";
        ASSERT_GE(sd_bus_add_object_vtable(connection_, nullptr, "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", kVtable, this),
                  0);
        ASSERT_GE(sd_bus_request_name(connection_, "org.freedesktop.login1", 0), 0);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(connection_, nullptr) > 0) continue;
                sd_bus_wait(connection_, 20'000);
            }
        });
    }

    void stopServing() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        connection_ = sd_bus_flush_close_unref(connection_);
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

    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-logind-XXXXXX").string();
        return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }

    std::filesystem::path folder_;
    PrivateBus bus_;
    std::string address_;
    sd_bus* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace velkora::testing
