#pragma once
// The menu-bar item's 18 by 18 point image: a small tilted display with a face, standing on a body that is
// filled while a device uses this computer as a display and outlined otherwise.
#include <QImage>

namespace velkora {

// Draws into an image of 18 × `scale` pixels square, in black on transparent (a mask the tray may tint).
QImage drawMenuBarIcon(bool active, int scale = 2);

}  // namespace velkora
