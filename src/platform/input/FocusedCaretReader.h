#pragma once
// Where the text caret of the focused program is: a rectangle in screen pixels (top-left origin), or none
// when nothing focused shows a caret, the focus is a password field, or the desktop cannot be asked.
// Thread contract: one caller at a time (the caret reader queue); a call may block for a short bounded time.
#include <optional>

#include "platform/displays/ScreenGeometry.h"

namespace velkora {

class FocusedCaretReader {
public:
    virtual ~FocusedCaretReader() = default;
    virtual std::optional<ScreenRect> focusedCaret() = 0;
};

}  // namespace velkora
