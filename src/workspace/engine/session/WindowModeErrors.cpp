/*
 * Pairs each error code of a Window-mode start with its text, so that callers need repeat neither.
 */
#include "workspace/engine/session/WindowModeErrors.h"

namespace velkora {

Error noWindowModeDisplay() { return Error{"no display is available for Window mode", windowmode::kNoDisplay}; }

Error windowModeConnectionChanged() {
    return Error{"the connection kept changing while Window mode waited for a display",
                 windowmode::kConnectionKeptChanging};
}

}  // namespace velkora
