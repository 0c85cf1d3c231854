/*
 * Runs the caller's raise first, then applies the token to the normal top-level windows visible by
 * that time, so one that raise has just shown is covered too. The platform name picks the path:
 * Wayland gets one activation request per window, xcb gets a property written over Qt's own
 * connection, and other platforms get just the raise. On X the startup message goes out last, sent
 * in the name of one of the windows that got the token.
 */
#include "views/qt/ActivationToken.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "views/qt/WaylandActivation.h"

namespace velkora {
namespace {

// Waits for the server's answer. An unknown name is created, and a failed request gives
// XCB_ATOM_NONE; xcb allocates the reply with malloc, hence the free.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// The startup notification "remove" message, in 20-byte pieces to the root window: the launcher's busy
// feedback for this start ends.
void endStartupFeedback(xcb_connection_t* c, xcb_window_t root, xcb_window_t from, const std::string& token) {
    std::string message = "remove: ID=\"";
    for (char ch : token) {
        if (ch == '"' || ch == '\\') message += '\\';
        message += ch;
    }
    message += "\"";
    // The zero byte tells the receiver where the message ends, so it has to be sent too. A
    // 10-character token without escapes gives 12 + 10 + 1 + 1 = 24 bytes: a first event with 20
    // and a second with 4, the rest of it zero.
    message.push_back('\0');
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN"), more = atom(c, "_NET_STARTUP_INFO");
    for (size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + at, std::min<size_t>(20, message.size() - at));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

}  // namespace

void raiseWithActivationToken(const std::string& token, const std::function<void()>& raise) {
    if (token.empty()) return raise();
    const QString platform = QGuiApplication::platformName();
    raise();
    if (platform.startsWith(QLatin1String("wayland"))) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() != Qt::Window) continue;
            if (auto asked = activateWaylandWindow(*window, token); !asked)
                log("appDebug: window not activated with the desktop's token: " + asked.error().message);
        }
        return;
    }
    auto* x11 = platform == QLatin1String("xcb") ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const xcb_atom_t startupID = atom(c, "_NET_STARTUP_ID"), utf8 = atom(c, "UTF8_STRING");
    xcb_window_t any = XCB_NONE;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->type() != Qt::Window) continue;
        any = xcb_window_t(window->winId());
        // The property is set before the activation request, so that the window manager can
        // already read the new ID when it judges the request.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, any, startupID, utf8, 8, uint32_t(token.size()), token.data());
        window->requestActivate();
    }
    if (any != XCB_NONE) endStartupFeedback(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, any, token);
    // xcb buffers its requests; without the flush the last messages could stay in the process
    // until something else is sent.
    xcb_flush(c);
}

}  // namespace velkora
