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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/BusServer.h"
#include "support/PrivateBus.h"

namespace velkora::testing {

class FakeStatusNotifierWatcher {
public:
    explicit FakeStatusNotifierWatcher(const PrivateBus& bus) : bus_(bus) {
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
        return asPanel([](sd_bus* bus, const Item& item) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            const bool answered = sd_bus_call_method(bus, item.service.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem",
                                                     "Activate", &error, &reply, "ii", 0, 0) >= 0;
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            return answered;
        });
    }

    // A panel that shows only the item's menu: the entry labelled `label` of the menu the item exports is
    // clicked. Whether the entry was found and the click sent.
    bool chooseMenuItem(const std::string& label) {
        return asPanel([&label](sd_bus* bus, const Item& item) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            std::string menu;
            const char* object = nullptr;
            if (sd_bus_get_property(bus, item.service.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem", "Menu", &error, &reply,
                                    "o") >= 0 &&
                sd_bus_message_read(reply, "o", &object) >= 0 && object)
                menu = object;
            sd_bus_error_free(&error);
            reply = sd_bus_message_unref(reply);
            std::optional<int32_t> id;
            uint32_t revision = 0;
            if (!menu.empty() && sd_bus_call_method(bus, item.service.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                                    &error, &reply, "iias", 0, -1, 0) >= 0 &&
                sd_bus_message_read(reply, "u", &revision) >= 0)
                id = menuEntry(reply, label);
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            if (!id) return false;
            // Sent without waiting, as a panel does: the entry may end the program before any reply.
            const bool sent = sd_bus_call_method_async(bus, nullptr, item.service.c_str(), menu.c_str(), "com.canonical.dbusmenu",
                                                       "Event", nullptr, nullptr, "isvu", *id, "clicked", "i", 0, 0) >= 0;
            sd_bus_flush(bus);
            return sent;
        });
    }

private:
    struct Item {
        std::string service;
        std::string path;
    };

    // Runs `call` with the first item on a connection of the panel's own, so that the watcher goes on
    // answering the program meanwhile (the program calls it while it handles the panel's calls).
    bool asPanel(const std::function<bool(sd_bus*, const Item&)>& call) {
        Item item;
        {
            std::lock_guard lock(lock_);
            if (items_.empty()) return false;
            item = items_.front();
        }
        sd_bus* panel = bus_.connect();
        if (!panel) return false;
        const bool done = call(panel, item);
        sd_bus_flush_close_unref(panel);
        return done;
    }

    // In a menu layout node "(ia{sv}av)" and the nodes below it: the id of the first entry labelled `label`.
    static std::optional<int32_t> menuEntry(sd_bus_message* node, const std::string& label) {
        if (sd_bus_message_enter_container(node, 'r', "ia{sv}av") <= 0) return std::nullopt;
        int32_t id = 0;
        sd_bus_message_read(node, "i", &id);
        bool labelled = false;
        sd_bus_message_enter_container(node, 'a', "{sv}");
        while (sd_bus_message_enter_container(node, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(node, "s", &key);
            if (key && std::string(key) == "label" && sd_bus_message_enter_container(node, 'v', "s") > 0) {
                const char* text = nullptr;
                sd_bus_message_read(node, "s", &text);
                labelled = text && label == text;
                sd_bus_message_exit_container(node);
            } else {
                sd_bus_message_skip(node, "v");
            }
            sd_bus_message_exit_container(node);
        }
        sd_bus_message_exit_container(node);
        std::optional<int32_t> found;
        if (labelled) found = id;
        sd_bus_message_enter_container(node, 'a', "v");
        while (sd_bus_message_enter_container(node, 'v', "(ia{sv}av)") > 0) {
            auto below = menuEntry(node, label);
            if (!found) found = below;
            sd_bus_message_exit_container(node);
        }
        sd_bus_message_exit_container(node);
        sd_bus_message_exit_container(node);
        return found;
    }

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

    const PrivateBus& bus_;
    sd_bus* connection_ = nullptr;  // until `server_` serves it
    bool serving_ = false;
    BusServer server_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Item> items_;
};

}  // namespace velkora::testing
