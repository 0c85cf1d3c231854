#pragma once
// The focused caret over the AT-SPI accessibility bus: the focused element of the programs' windows (the
// active ones first), its text's caret offset, and the extents of the character there (or of the one
// before it, at the end of the text) in screen pixels. A password field, an element without text, an
// answer that is not a usable caret rectangle, or no accessibility bus (none is ever started) give no
// caret; every call on the bus waits at most 50 ms.
// Thread contract: any thread; calls wait for the accessibility library's one lock.
#include "platform/input/FocusedCaretReader.h"
#include "platform/linux/atspi/AccessibilityBus.h"

namespace velkora {

class AtspiFocusedCaretReader final : public FocusedCaretReader {
public:
    explicit AtspiFocusedCaretReader(AccessibilityBusAddresses addresses) : addresses_(std::move(addresses)) {}

    std::optional<ScreenRect> focusedCaret() override;

    // The caret a program's answer gives: none for a password field; else, with `atCaret` the extents of
    // the character at the caret and `before` those of the one before it, a zero-width rectangle at the
    // left edge of the first, else at the right edge of the second, when that one is usable (finite,
    // height above 0 and at most 400, width at least 0).
    static std::optional<ScreenRect> caretFromExtents(bool password, std::optional<ScreenRect> atCaret,
                                                      std::optional<ScreenRect> before);

private:
    AccessibilityBusAddresses addresses_;
};

}  // namespace velkora
