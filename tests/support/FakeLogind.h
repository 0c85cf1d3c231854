#pragma once
// A private message bus with a stand-in for logind's session object, served from its own thread. The bus
// listens on a socket file (not an abstract socket), so processes in other network namespaces reach it too.
// Tests that use it link libsystemd.
#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/BusServer.h"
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
        // The session answers at "auto" (the caller's own) and at its own path, as logind's do.
        for (const char* path : {"/org/freedesktop/login1/session/auto", kSessionPath})
            ASSERT_GE(sd_bus_add_object_vtable(connection_, nullptr, path, "org.freedesktop.login1.Session", kVtable, this), 0);
        ASSERT_GE(sd_bus_request_name(connection_, "org.freedesktop.login1", 0), 0);
        server_.start(std::exchange(connection_, nullptr));
    }

    // Runs `step` with the stand-in's own connection on its thread (an sd-bus connection is used from one
    // thread only) and returns once it ran.
    void onBusThread(std::function<void(sd_bus*)> step) { server_.run(std::move(step)); }

    // Sets the session's state and announces it as logind does: PropertiesChanged on the session's own
    // path, with the new values.
    void announce(bool isActive, bool isLocked) {
        active = isActive;
        lockedHint = isLocked ? 1 : 0;
        onBusThread([isActive, isLocked](sd_bus* bus) {
            sd_bus_message* signal = nullptr;
            ASSERT_GE(sd_bus_message_new_signal(bus, &signal, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged"), 0);
            ASSERT_GE(sd_bus_message_append(signal, "sa{sv}as", "org.freedesktop.login1.Session", 2, "Active", "b", int(isActive),
                                            "LockedHint", "b", int(isLocked), 0),
                      0);
            ASSERT_GE(sd_bus_send(bus, signal, nullptr), 0);
            sd_bus_message_unref(signal);
            sd_bus_flush(bus);
        });
    }

    // Sets the lock hint and announces only that it changed, without the value.
    void invalidateLocked(bool isLocked) {
        lockedHint = isLocked ? 1 : 0;
        onBusThread([](sd_bus* bus) {
            ASSERT_GE(sd_bus_emit_signal(bus, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                                         "org.freedesktop.login1.Session", 0, 1, "LockedHint"),
                      0);
            sd_bus_flush(bus);
        });
    }

    // Sends the session's "Lock" or "Unlock" signal as logind does when asked to lock, leaving the hint as
    // it is (the locker sets it later).
    void signalLock(bool locking) {
        onBusThread([locking](sd_bus* bus) {
            ASSERT_GE(sd_bus_emit_signal(bus, kSessionPath, "org.freedesktop.login1.Session", locking ? "Lock" : "Unlock", ""), 0);
            sd_bus_flush(bus);
        });
    }

    static constexpr const char* kSessionId = "c7";
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";

    void stopServing() {
        server_.stop();
        connection_ = sd_bus_flush_close_unref(connection_);
    }

    const std::string& address() const { return address_; }
    std::atomic<bool> active{true};
    std::atomic<int> lockedHint{0};  // 0 false, 1 true, -1 the property is missing
    // Runs on the bus thread for each call of the session's "Lock" method; set before any program calls it.
    std::function<void()> onLock;

private:
    static int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", kSessionId);
    }
    static int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<FakeLogind*>(self)->active.load()));
    }
    static int lockSession(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* logind = static_cast<FakeLogind*>(self);
        if (logind->onLock) logind->onLock();
        return sd_bus_reply_method_return(call, "");
    }
    static int getLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                         sd_bus_error* error) {
        int hint = static_cast<FakeLogind*>(self)->lockedHint.load();
        if (hint < 0) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no LockedHint");
        return sd_bus_message_append(reply, "b", hint);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Id", "s", getId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Active", "b", getActive, 0, 0),
        SD_BUS_PROPERTY("LockedHint", "b", getLocked, 0, 0),
        SD_BUS_METHOD("Lock", "", "", lockSession, 0),
        SD_BUS_VTABLE_END,
    };

    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-logind-XXXXXX").string();
        return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }

    std::filesystem::path folder_;
    PrivateBus bus_;
    std::string address_;
    sd_bus* connection_ = nullptr;  // until `server_` serves it
    BusServer server_;
};

}  // namespace velkora::testing
