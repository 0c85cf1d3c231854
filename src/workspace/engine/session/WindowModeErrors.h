#pragma once
// The errors a Window-mode start ends with, by code, with the text the owner is shown.
#include "foundation/Result.h"

namespace velkora {

namespace windowmode {
inline constexpr int kNoDisplay = 21;
inline constexpr int kConnectionKeptChanging = 22;
}  // namespace windowmode

// "no display is available for Window mode" (21).
Error noWindowModeDisplay();
// "the connection kept changing while Window mode waited for a display" (22).
Error windowModeConnectionChanged();

}  // namespace velkora
