#pragma once
// One window of GNOME's compositor recorded as a screen cast of its own, as the desktop portal's GNOME
// backend records a window the owner shares: a screen-cast session of the compositor's on a session-bus
// connection of this object's, recording the window that has the keyboard focus (the compositor's
// RecordWindow without a window's number), with the pointer as metadata. The stream's buffers are the
// size of the window's monitor, the window's part marked by their crop metadata; `size` is what the
// compositor tells of the stream. The compositor ends the session when the window closes, or when `stop`
// ends it (as the owner's stop does), or when this object goes.
// Tests that use it link libsystemd.
#include <systemd/sd-bus.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/PrivateBus.h"

namespace velkora::testing {

class MutterWindowRecording {
public:
    static constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";

    // Records the focused window of the compositor on `bus`; `ok` says whether its stream came.
    explicit MutterWindowRecording(const PrivateBus& bus) : bus_(bus.connect()) {
        if (!bus_) return;
        std::string session;
        if (!path(call("/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession", "a{sv}", 0), session)) return;
        session_ = session;
        std::string stream;
        if (!path(call(session_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordWindow", "a{sv}", 1, "cursor-mode",
                       "u", 2u),
                  stream))
            return;
        sd_bus_match_signal(bus_, &added_, kScreenCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
                            "PipeWireStreamAdded",
                            [](sd_bus_message* m, void* self, sd_bus_error*) {
                                sd_bus_message_read(m, "u", &static_cast<MutterWindowRecording*>(self)->node_);
                                return 0;
                            },
                            this);
        sd_bus_message_unref(call(session_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Start", ""));
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             node_ == 0 && std::chrono::steady_clock::now() < until;) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            if (node_ == 0) sd_bus_wait(bus_, 50'000);
        }
        sd_bus_message* reply = nullptr;
        if (node_ && sd_bus_get_property(bus_, kScreenCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream", "Parameters",
                                         nullptr, &reply, "a{sv}") >= 0)
            readSize(reply);
        sd_bus_message_unref(reply);
    }
    ~MutterWindowRecording() {
        stop();
        sd_bus_slot_unref(added_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    MutterWindowRecording(const MutterWindowRecording&) = delete;
    MutterWindowRecording& operator=(const MutterWindowRecording&) = delete;

    bool ok() const { return node_ != 0; }
    uint32_t nodeID() const { return node_; }
    // What the compositor tells of the stream's size (its window's monitor's); 0 x 0 when it told none.
    std::pair<int, int> size() const { return size_; }

    // Ends the recording, as the desktop does when the owner stops the sharing.
    void stop() {
        if (!bus_ || session_.empty()) return;
        sd_bus_message_unref(call(session_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop", ""));
        session_.clear();
    }

private:
    template <class... Args>
    sd_bus_message* call(const char* object, const char* interface, const char* member, const char* signature, Args... args) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, kScreenCast, object, interface, member, nullptr, &reply, signature, args...) < 0)
            return nullptr;
        return reply;
    }
    static bool path(sd_bus_message* reply, std::string& out) {
        const char* text = nullptr;
        const bool read = reply && sd_bus_message_read(reply, "o", &text) >= 0 && text;
        if (read) out = text;
        sd_bus_message_unref(reply);
        return read;
    }
    void readSize(sd_bus_message* reply) {
        if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return;
        while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            if (key && std::string(key) == "size") {
                int32_t width = 0, height = 0;
                if (sd_bus_message_read(reply, "v", "(ii)", &width, &height) >= 0) size_ = {width, height};
            } else {
                sd_bus_message_skip(reply, "v");
            }
            sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* added_ = nullptr;
    std::string session_;
    uint32_t node_ = 0;
    std::pair<int, int> size_{0, 0};
};

}  // namespace velkora::testing
