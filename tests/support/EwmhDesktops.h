#pragma once
// A stand-in for a window manager's desktops on a test X server: it owns the root window's substructure
// redirection, sets _NET_NUMBER_OF_DESKTOPS, _NET_CURRENT_DESKTOP and _NET_SHOWING_DESKTOP, and, when
// served, takes the requests clients send to the root window as a window manager would (switching the
// current desktop within range, setting the showing flag), recording each ("current 2", "showing 1").
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkora::testing {

class EwmhDesktops {
public:
    EwmhDesktops(const std::string& display, uint32_t count, uint32_t current) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        owning_ = !error;
        free(error);
        count_ = atom("_NET_NUMBER_OF_DESKTOPS");
        current_ = atom("_NET_CURRENT_DESKTOP");
        showing_ = atom("_NET_SHOWING_DESKTOP");
        set(count_, count);
        set(current_, current);
        set(showing_, 0);
        sync();
    }
    // The desktops go with it.
    ~EwmhDesktops() {
        if (!c_) return;
        for (xcb_atom_t property : {count_, current_, showing_}) xcb_delete_property(c_, root_, property);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        xcb_disconnect(c_);
    }
    EwmhDesktops(const EwmhDesktops&) = delete;
    EwmhDesktops& operator=(const EwmhDesktops&) = delete;

    // Whether it holds the root window as a window manager would.
    bool owning() const { return owning_; }

    // Takes requests for `wait`, or until `expected` were taken; returns those taken.
    std::vector<std::string> serve(std::chrono::milliseconds wait, size_t expected = SIZE_MAX) {
        std::vector<std::string> taken;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (taken.size() < expected && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                const uint32_t value = message->data.data32[0];
                if (message->type == current_) {
                    taken.push_back("current " + std::to_string(value));
                    if (value < count()) set(current_, value);
                } else if (message->type == showing_) {
                    taken.push_back("showing " + std::to_string(value));
                    set(showing_, value ? 1 : 0);
                }
                sync();
            }
            free(event);
        }
        return taken;
    }

    uint32_t current() { return read(current_); }
    uint32_t count() { return read(count_); }
    uint32_t showing() { return read(showing_); }
    void setCurrent(uint32_t value) {
        set(current_, value);
        sync();
    }

private:
    // Done on the server before any other client asks.
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_atom_t atom(std::string_view name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()), nullptr);
        const xcb_atom_t made = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return made;
    }
    void set(xcb_atom_t property, uint32_t value) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, property, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    uint32_t read(xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        uint32_t value = 0;
        if (reply && xcb_get_property_value_length(reply) >= 4) value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return value;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool owning_ = false;
    xcb_atom_t count_ = 0, current_ = 0, showing_ = 0;
};

}  // namespace velkora::testing
