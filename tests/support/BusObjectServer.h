#pragma once
// One object of a stand-in system service on a private bus: owns the service's name, adds the object's
// methods and answers calls from its own thread until it is destroyed. Tests that use it link libsystemd.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivateBus.h"

namespace velkora::testing {

class BusObjectServer {
public:
    BusObjectServer(const PrivateBus& bus, const char* name, const char* path, const char* interface,
                    const sd_bus_vtable* vtable, void* userdata)
        : BusObjectServer(bus, name, {Object{path, interface, vtable, userdata}}) {}
    // Several objects, or several interfaces of one, on one connection; `name` may be null.
    struct Object {
        const char* path;
        const char* interface;
        const sd_bus_vtable* vtable;
        void* userdata;
    };
    BusObjectServer(const PrivateBus& bus, const char* name, const std::vector<Object>& objects) : connection_(bus.connect(name)) {
        EXPECT_TRUE(connection_);
        if (!connection_) return;
        // Read before the thread starts: the connection is used by one thread at a time.
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(connection_, &unique) >= 0) uniqueName_ = unique;
        for (const Object& object : objects)
            EXPECT_GE(sd_bus_add_object_vtable(connection_, nullptr, object.path, object.interface, object.vtable, object.userdata), 0);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(connection_, nullptr) > 0) continue;
                sd_bus_wait(connection_, 20'000);
            }
        });
    }
    ~BusObjectServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(connection_);
    }
    BusObjectServer(const BusObjectServer&) = delete;
    BusObjectServer& operator=(const BusObjectServer&) = delete;
    // The connection's unique name on the bus (":1.N").
    const std::string& uniqueName() const { return uniqueName_; }

private:
    sd_bus* connection_ = nullptr;
    std::string uniqueName_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velkora::testing
