/*
 * Holds the stateless helpers around a caret follower: the shared read queue, the parser for the
 * keyboard message, the encoder for the caret message, and the conversion from screen pixels to
 * display fractions. The conversion refuses unusable rectangles, and the encoder checks again for
 * non-finite values.
 */
#include "input/TextCaretFollower.h"

#include <algorithm>
#include <cmath>

namespace velkora {

std::shared_ptr<Scheduler> textCaretReaderQueue() {
    static const std::shared_ptr<Scheduler> queue = std::make_shared<SerialQueue>("textCaret.reader");
    return queue;
}

std::optional<bool> parseKeyboardState(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    auto type = message.find("type");
    // The string check must come first, since `get_ref` throws on a value of another type.
    if (type == message.end() || !type->is_string() || type->get_ref<const std::string&>() != "keyboardState")
        return std::nullopt;
    auto open = message.find("open");
    if (open == message.end() || !open->is_boolean()) return std::nullopt;
    return open->get<bool>();
}

namespace {

// For example, 0.123456 becomes 12345.6, rounds to 12346 and returns as 0.12346.
double fiveDecimals(double value) { return std::round(value * 100000.0) / 100000.0; }

}  // namespace

nlohmann::ordered_json encodeTextCaret(const std::optional<ScreenRect>& caret, uint64_t sequence) {
    nlohmann::ordered_json message;
    message["type"] = "textCaret";
    message["s"] = sequence;
    // JSON has no form for NaN or infinity, so such a rectangle is sent as hidden.
    const bool shown = caret && std::isfinite(caret->x) && std::isfinite(caret->y) && std::isfinite(caret->width) &&
                       std::isfinite(caret->height);
    message["v"] = shown ? 1 : 0;
    if (!shown) return message;
    message["x"] = fiveDecimals(caret->x);
    message["y"] = fiveDecimals(caret->y);
    message["w"] = fiveDecimals(std::max(caret->width, 0.0));
    message["h"] = fiveDecimals(std::max(caret->height, 0.0));
    return message;
}

std::optional<ScreenRect> normalizeCaretToDisplay(ScreenRect caret, ScreenRect display) {
    auto finite = [](const ScreenRect& r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    };
    if (!finite(display) || display.isEmpty()) return std::nullopt;
    if (!finite(caret) || !(caret.height > 0) || caret.height > 400 || caret.width < 0) return std::nullopt;
    // Capped before the centre is taken, so a wide rectangle is judged near its left edge: x 100
    // with width 50 gives a centre of 102, not 125.
    caret.width = std::min(caret.width, 4.0);
    const ScreenPoint centre{caret.x + caret.width / 2, caret.y + caret.height / 2};
    if (!display.contains(centre)) return std::nullopt;
    // On a display starting at x 1920 and 1920 wide, a caret at x 2880 gives 0.5.
    return ScreenRect{(caret.x - display.x) / display.width, (caret.y - display.y) / display.height,
                      caret.width / display.width, caret.height / display.height};
}

}  // namespace velkora
