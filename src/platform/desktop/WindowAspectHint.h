#pragma once
// Asks the window manager to keep a window's width to height at a fixed ratio while the user resizes it
// (the window's size hints). `connection` is the display connection the window was made on (the
// toolkit's own), so the request reaches the server after the window exists; `window` its native id.
// `baseHeight`: rows of the window outside the picture (a bar above it), which the ratio leaves out.
// Does nothing without a connection or for an empty size.
#include <cstdint>

namespace velkora::platform {

void setWindowAspectRatio(void* connection, uint32_t window, int width, int height, int baseHeight = 0);

}  // namespace velkora::platform
