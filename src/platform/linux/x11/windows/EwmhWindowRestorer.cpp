/*
 * Opens a connection, asks for activation and returns; true means the request reached the server,
 * not that the window is visible, and false means that no request was made.
 */
#include "platform/linux/x11/windows/EwmhWindowRestorer.h"

#include "platform/linux/x11/windows/EwmhProperties.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

bool EwmhWindowRestorer::restore(uint32_t windowID) {
    auto connection = XServerConnection::open(display_);
    if (!connection) return false;
    const XServerConnection& x = **connection;
    auto ewmh = EwmhProperties::open(x.get(), x.root());
    if (!ewmh) return false;
    ewmh->requestActiveWindow(windowID);
    return true;
}

}  // namespace velkora
