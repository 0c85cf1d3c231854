#pragma once
// A stand-in for a desktop panel's status-notifier watcher on a private session bus: it owns
// "org.kde.StatusNotifierWatcher", says a host (the panel) is there, records the items that register,
// and clicks an item the way a panel does, by calling its "Activate". Served from a thread of its own.
// Tests that use it link libsystemd.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/BusServer.h"
#include "support/PrivateBus.h"

namespace velkora::testing {

class FakeStatusNotifierWatcher {
public:
    explicit FakeStatusNotifierWatcher(const PrivateBus& bus) {
        connection_ = bus.connect();
        if (!connection_) return;
        if (sd_bus_add_object_vtable(connection_, nullptr, "/StatusNotifierWatcher", kInterface, kVtable, this) < 0) return;
        if (sd_bus_request_name(connection_, kInterface, 0) < 0) return;
        serving_ = true;
        server_.start(std::exchange(connection_, nullptr));
    }
    ~FakeStatusNotifierWatcher() {
        server_.stop();
        sd_bus_flush_close_unref(connection_);
    }
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
    FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

    bool serving() const { return serving_; }

    // The bus name of the first item that registered, once one has.
    std::optional<std::string> waitForItem(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(lock_);
        if (!changed_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
        return items_.front().service;
    }

    // The panel's click on the first item: its "Activate" at the top left corner of the screen. Whether the
    // item took the call.
    bool activate() {
        bool answered = false;
        server_.run([this, &answered](sd_bus* bus) {
            std::string service, path;
            {
                std::lock_guard lock(lock_);
                if (items_.empty()) return;
                service = items_.front().service;
                path = items_.front().path;
            }
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            answered = sd_bus_call_method(bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Activate", &error,
                                          &reply, "ii", 0, 0) >= 0;
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
        });
        return answered;
    }

private:
    struct Item {
        std::string service;
        std::string path;
    };
    static constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

    // An item names its bus service, or only its object path on the caller's own connection.
    static int registerItem(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* named = nullptr;
        if (int r = sd_bus_message_read(message, "s", &named); r < 0) return r;
        Item item;
        const std::string argument = named ? named : "";
        if (!argument.empty() && argument.front() == '/') {
            item = {sd_bus_message_get_sender(message), argument};
        } else {
            item = {argument, "/StatusNotifierItem"};
        }
        auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
        {
            std::lock_guard lock(watcher->lock_);
            watcher->items_.push_back(item);
        }
        watcher->changed_.notify_all();
        sd_bus_emit_signal(sd_bus_message_get_bus(message), "/StatusNotifierWatcher", kInterface,
                           "StatusNotifierItemRegistered", "s", item.service.c_str());
        return sd_bus_reply_method_return(message, "");
    }
    static int registerHost(sd_bus_message* message, void*, sd_bus_error*) { return sd_bus_reply_method_return(message, ""); }
    static int registeredItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
        if (int r = sd_bus_message_open_container(reply, 'a', "s"); r < 0) return r;
        std::lock_guard lock(watcher->lock_);
        for (const auto& item : watcher->items_) sd_bus_message_append(reply, "s", item.service.c_str());
        return sd_bus_message_close_container(reply);
    }
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", registeredItems, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", hostRegistered, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ProtocolVersion", "i", protocolVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_VTABLE_END,
    };

    sd_bus* connection_ = nullptr;  // until `server_` serves it
    bool serving_ = false;
    BusServer server_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Item> items_;
};

}  // namespace velkora::testing
