/*
 * Turns a desktop gesture into an EWMH request to the window manager. A supported gesture opens a
 * connection of its own, reads the present state from root window properties and sends one client
 * message with the new value. A gesture that is not supported, or that finds no connection or no
 * desktops, is logged; one past the first or last desktop is quietly left alone.
 */
#include "platform/linux/x11/EwmhSystemGestures.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/linux/x11/XServerConnection.h"

namespace velkora {
namespace {

xcb_atom_t ewmhGestureAtom(xcb_connection_t* c, std::string_view name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root window's CARDINAL `atom`; none when it is not set.
std::optional<uint32_t> rootCardinal(const XServerConnection& x, xcb_atom_t atom) {
    xcb_connection_t* c = x.get();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, x.root(), atom, XCB_ATOM_CARDINAL, 0, 1), nullptr), &free);
    // One 32-bit unit was asked for, so a usable property gives 4 bytes; one of another type comes
    // back without data and counts as missing.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// A request to the window manager about the root window, as EWMH sends them.
void askWindowManager(const XServerConnection& x, xcb_atom_t type, uint32_t value) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = x.root();
    event.type = type;
    event.data.data32[0] = value;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window under the substructure masks, which is where a window
    // manager listens.
    xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // Answered only once the server took the request: the connection closes right after.
    free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

}  // namespace

void EwmhSystemGestures::perform(SystemGesture gesture) {
    const bool switching = gesture == SystemGesture::nextSpace || gesture == SystemGesture::previousSpace;
    if (!switching && gesture != SystemGesture::showDesktop) {
        log_("System gesture skipped: " + std::string(systemGestureName(gesture)) + " is not available on this desktop");
        return;
    }
    auto connection = XServerConnection::open(display_);
    if (!connection) {
        log_("System gesture skipped: " + connection.error().message);
        return;
    }
    const XServerConnection& x = **connection;
    if (gesture == SystemGesture::showDesktop) {
        const xcb_atom_t showing = ewmhGestureAtom(x.get(), "_NET_SHOWING_DESKTOP");
        // A toggle: a missing or zero property asks for 1, any other value asks for 0.
        askWindowManager(x, showing, rootCardinal(x, showing).value_or(0) != 0 ? 0 : 1);
        return;
    }
    const xcb_atom_t current = ewmhGestureAtom(x.get(), "_NET_CURRENT_DESKTOP");
    const auto count = rootCardinal(x, ewmhGestureAtom(x.get(), "_NET_NUMBER_OF_DESKTOPS"));
    const auto at = rootCardinal(x, current);
    if (!count || !at) {
        log_("System gesture skipped: the window manager names no desktops");
        return;
    }
    // No wrap-around: with 4 desktops, index 2 asks for 3 and index 3 asks for nothing.
    if (gesture == SystemGesture::nextSpace && *at + 1 < *count) askWindowManager(x, current, *at + 1);
    // The last test matters when the count has shrunk: with 4 desktops, index 4 may still go to 3,
    // but index 6 asks for nothing.
    if (gesture == SystemGesture::previousSpace && *at > 0 && *at - 1 < *count) askWindowManager(x, current, *at - 1);
}

}  // namespace velkora
