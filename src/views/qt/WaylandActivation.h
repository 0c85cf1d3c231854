#pragma once
// Handing a desktop activation token to the Wayland compositor Qt is connected to, in the compositor's
// own window-activation request (xdg-activation) on a window's surface. The compositor gives the window
// the focus when the token is one it issued for recent input in the window that has the focus, and
// leaves the focus where it is for any other token. Called on the thread that runs Qt's event loop; the
// request's objects live on an event queue of their own, so Qt's queue never sees them.
#include <string>

#include "foundation/Result.h"

class QWindow;

namespace velkora {

// Asks the compositor to activate `window` with `token`. An error when the token is empty or longer than
// a kilobyte, Qt's platform has no Wayland connection, the window has no surface, or the compositor offers
// no window activation.
Result<void> activateWaylandWindow(QWindow& window, const std::string& token);

}  // namespace velkora
