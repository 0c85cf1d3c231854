#pragma once
// What a person at the receiver's screen does: the pointer and keyboard (through XTest), the close of a
// window as a window manager asks for it, and a system tray as a desktop panel keeps one, whose docked
// icons can be clicked.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "EndToEndRig.h"

namespace velkora::testing {

inline void waitForServer(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Where the server has `window`, in the coordinates of `root`; none when it has no such window.
inline std::optional<Rect> placedOnRoot(xcb_connection_t* c, uint32_t root, xcb_window_t window) {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    std::optional<Rect> found;
    if (geometry && place) found = Rect{place->dst_x, place->dst_y, geometry->width, geometry->height, window};
    std::free(geometry);
    std::free(place);
    return found;
}

inline void click(xcb_connection_t* c, uint32_t root, int x, int y) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    waitForServer(c);
}

// The button pressed at (x, y) and let go there `held` later, unmoved: what opens a pane label's menu.
inline void holdAt(xcb_connection_t* c, uint32_t root, int x, int y, std::chrono::milliseconds held) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    waitForServer(c);
    std::this_thread::sleep_for(held);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    waitForServer(c);
}

// Each key pressed and released in turn, sent together (the program reads them as one burst).
inline void typeKeys(xcb_connection_t* c, std::initializer_list<uint8_t> keycodes) {
    for (uint8_t keycode : keycodes) {
        xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    waitForServer(c);
}
inline void typeKey(xcb_connection_t* c, uint8_t keycode) { typeKeys(c, {keycode}); }
// Types lower-case letters, digits, dots and spaces on the default keyboard map; any other character is
// left out.
inline void typeText(xcb_connection_t* c, const std::string& text) {
    static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t firsts[] = {2, 16, 30, 44};  // Linux key codes of each row's first key
    for (char ch : text) {
        uint8_t linux = 0;
        if (ch == '.') linux = 52;
        if (ch == ' ') linux = 57;
        for (size_t row = 0; row < 4 && !linux; ++row)
            if (auto at = rows[row].find(ch); at != std::string::npos) linux = uint8_t(firsts[row] + at);
        if (!linux) continue;
        xcb_test_fake_input(c, XCB_KEY_PRESS, uint8_t(linux + 8), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, uint8_t(linux + 8), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    waitForServer(c);
}

// X keycodes (the Linux key code + 8), the same on every server the tests start.
constexpr uint8_t kKeyTab = 15 + 8;
constexpr uint8_t kKeySpace = 57 + 8;
constexpr uint8_t kKeyReturn = 28 + 8;
constexpr uint8_t kKeyDown = 108 + 8;
constexpr uint8_t kKeyUp = 103 + 8;

inline xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

inline void sendClientMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                              std::initializer_list<uint32_t> data, uint32_t eventMask = XCB_EVENT_MASK_NO_EVENT) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = about;
    message.type = type;
    size_t i = 0;
    for (uint32_t value : data) message.data.data32[i++] = value;
    xcb_send_event(c, 0, to, eventMask, reinterpret_cast<const char*>(&message));
    waitForServer(c);
}

// The window manager's close (the title bar's close button, Alt+F4): it asks the window to close itself.
inline void askToClose(xcb_connection_t* c, xcb_window_t window) {
    sendClientMessage(c, window, window, internAtom(c, "WM_PROTOCOLS"), {internAtom(c, "WM_DELETE_WINDOW"), XCB_CURRENT_TIME});
}

// A viewable top-level window that no window manager would manage (a popup, a menu) and that is wider
// than `minimumWidth`, in root coordinates.
inline std::optional<Rect> findPopup(xcb_connection_t* c, int minimumWidth) {
    return findTopLevel(c, [&](xcb_window_t window, bool overrideRedirect) -> std::optional<Rect> {
        if (!overrideRedirect) return std::nullopt;
        std::optional<Rect> found;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (geometry && geometry->width > minimumWidth) found = Rect{geometry->x, geometry->y, geometry->width, geometry->height, window};
        std::free(geometry);
        return found;
    });
}

// A system tray: owns the tray selection of the first screen and takes the icon that asks to be docked
// into a window of its own at the screen's top right corner.
class TrayHost {
public:
    static constexpr int kIconSize = 24;

    explicit TrayHost(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        opcode_ = internAtom(c_, "_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t selection = internAtom(c_, "_NET_SYSTEM_TRAY_S0");
        tray_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen_->black_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, tray_, screen_->root, int16_t(screen_->width_in_pixels - kIconSize), 0,
                          kIconSize, kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, tray_);
        xcb_set_selection_owner(c_, tray_, selection, XCB_CURRENT_TIME);
        auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
        ok_ = owner && owner->owner == tray_;
        std::free(owner);
        // Clients that wait for a tray learn of this one.
        sendClientMessage(c_, screen_->root, screen_->root, internAtom(c_, "MANAGER"), {XCB_CURRENT_TIME, selection, tray_},
                          XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    ~TrayHost() { xcb_disconnect(c_); }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool ok() const { return ok_; }

    // Waits for an icon's request to be docked, embeds it and answers where it is, in root coordinates.
    std::optional<Rect> waitForIcon(std::chrono::milliseconds timeout) {
        for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
            while (auto* event = xcb_poll_for_event(c_)) {
                std::optional<xcb_window_t> icon;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->type == opcode_ && message->data.data32[1] == 0 /* request dock */) icon = message->data.data32[2];
                }
                std::free(event);
                if (icon) return embed(*icon);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    Rect embed(xcb_window_t icon) {
        xcb_reparent_window(c_, icon, tray_, 0, 0);
        const uint32_t size[] = {kIconSize, kIconSize};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c_, icon);
        // XEMBED_EMBEDDED_NOTIFY, protocol version 0.
        sendClientMessage(c_, icon, icon, internAtom(c_, "_XEMBED"), {XCB_CURRENT_TIME, 0, 0, tray_, 0});
        return Rect{screen_->width_in_pixels - kIconSize, 0, kIconSize, kIconSize, icon};
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t tray_ = XCB_NONE;
    xcb_atom_t opcode_ = XCB_NONE;
    bool ok_ = false;
};

}  // namespace velkora::testing
