#include "platform/linux/XServerConnection.h"

#include <mutex>

namespace velkora {

xcb_connection_t* connectToXServer(const std::string& display, int* screenNumber) {
    static std::mutex connecting;
    std::lock_guard guard(connecting);
    return xcb_connect(display.empty() ? nullptr : display.c_str(), screenNumber);
}

Result<std::shared_ptr<XServerConnection>> XServerConnection::open(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection = connectToXServer(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return failure("cannot connect to the X display " + (display.empty() ? std::string("$DISPLAY") : display));
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return failure("the X display has no screen " + std::to_string(screenNumber));
    }
    return std::shared_ptr<XServerConnection>(new XServerConnection(connection, it.data->root));
}

XServerConnection::~XServerConnection() { xcb_disconnect(connection_); }

}  // namespace velkora
