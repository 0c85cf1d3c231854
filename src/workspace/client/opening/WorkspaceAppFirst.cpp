/*
 * Names a session's end and display mode with fixed words. The returned pointers are string
 * literals, so callers must not free them.
 */
#include "workspace/client/opening/WorkspaceAppFirst.h"

namespace velkora {

const char* WorkspaceAppFirst::endName(std::optional<End> end) {
    if (!end) return "none";
    return *end == End::windowClosed ? "windowClosed" : "appQuit";
}

const char* WorkspaceAppFirst::modeName(std::optional<ReceiverDisplayMode> mode) {
    if (!mode) return "window";
    return *mode == ReceiverDisplayMode::extend ? "extend" : "mirror";
}

}  // namespace velkora
