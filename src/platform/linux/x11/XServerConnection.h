#pragma once
// One connection to the X server for one backend, with the root window of its default screen; and the one
// way this program opens a connection to the X server.
#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "foundation/Result.h"

namespace velkora {

// xcb_connect, one call at a time in this process. The authority file is found through libXau, which keeps
// the file's name in a static buffer and frees it for a longer name: a second thread connecting at the same
// moment can free the buffer the first is still writing into. `display` empty: $DISPLAY. When the connection
// fails and `failure` is given, it is told which display (the one $DISPLAY names) and why.
xcb_connection_t* connectToXServer(const std::string& display, int* screenNumber, std::string* failure = nullptr);

class XServerConnection {
public:
    // `display` empty: $DISPLAY.
    static Result<std::shared_ptr<XServerConnection>> open(const std::string& display);
    ~XServerConnection();
    XServerConnection(const XServerConnection&) = delete;
    XServerConnection& operator=(const XServerConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

private:
    XServerConnection(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace velkora
