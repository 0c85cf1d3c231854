/*
 * Opens connections to the X server and explains failures in words. XServerConnection::open goes
 * through connectToXServer, then walks the server's screen list to find the root window, and hands
 * out a shared object that closes the connection when its last holder lets go.
 */
#include "platform/linux/x11/XServerConnection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velkora {

namespace {

// Why xcb could not connect, from its error `code` and the last system error while it tried (0: none).
// xcb says no more than that the connection failed, whether the socket did not open or the server
// turned the connection down.
std::string connectionProblem(int code, int systemError) {
    switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR: return "not a display name of the form [host]:display[.screen]";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    default:
        return "the connection failed or the X server refused it" +
               (systemError ? " (last system error: " + std::string(std::strerror(systemError)) + ")" : std::string());
    }
}

}  // namespace

xcb_connection_t* connectToXServer(const std::string& display, int* screenNumber, std::string* failure) {
    static std::mutex connecting;
    std::lock_guard guard(connecting);
    // Cleared first, so that a value left by an earlier call is not reported as the cause.
    errno = 0;
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), screenNumber);
    // Copied at once, since the calls below may change errno.
    const int systemError = errno;
    if (failure && (!connection || xcb_connection_has_error(connection))) {
        const char* named = display.empty() ? std::getenv("DISPLAY") : display.c_str();
        if (!named || !*named) {
            *failure = "no X display to connect to: DISPLAY is not set";
        } else {
            const int code = connection ? xcb_connection_has_error(connection) : XCB_CONN_ERROR;
            *failure = "cannot connect to the X display " + std::string(named) + ": " + connectionProblem(code, systemError);
        }
    }
    // A connection in the error state is returned as it is, so the caller must check it and still
    // disconnect it.
    return connection;
}

Result<std::shared_ptr<XServerConnection>> XServerConnection::open(const std::string& display) {
    int screenNumber = 0;
    std::string problem;
    xcb_connection_t* connection = connectToXServer(display, &screenNumber, &problem);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return failure(problem);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Each step lowers `rem`. With two screens, number 1 takes one step and leaves rem at 1, on
    // the second screen; number 2 runs rem down to 0, which is refused below before `data` is
    // read.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return failure("the X display has no screen " + std::to_string(screenNumber));
    }
    return std::shared_ptr<XServerConnection>(new XServerConnection(connection, it.data->root));
}

XServerConnection::~XServerConnection() { xcb_disconnect(connection_); }

}  // namespace velkora
