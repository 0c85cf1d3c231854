#pragma once
// Following the text caret of the focused program while the device shows its on-screen keyboard: the
// follower reads the caret on the process-wide "textCaret.reader" queue and reports it, normalised to the
// streamed display, through the hooks its session gives it. The follower itself (and the reader behind
// it) is made by a factory the program provides; this header holds what a session needs to drive one and
// the "textCaret" and "keyboardState" message forms.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/Executor.h"
#include "platform/displays/ScreenGeometry.h"

namespace velkora {

// What a session gives its follower. Every hook runs on `ownerQueue` and holds the session weakly: with
// the session gone it answers not permitted, no rectangle, or does nothing.
struct TextCaretFollowerHooks {
    std::shared_ptr<Scheduler> readQueue;   // where the caret is read: `textCaretReaderQueue()`
    std::shared_ptr<Scheduler> ownerQueue;  // the session's queue
    std::function<double()> clock;          // seconds of system uptime
    double tickInterval = 0.04;
    std::function<bool()> isPermitted;
    // A caret in screen pixels (top-left origin) as fractions of the streamed display; none when it is
    // not on it.
    std::function<std::optional<ScreenRect>(ScreenRect)> normalize;
    // Sends one "textCaret" message; none: no caret.
    std::function<void(std::optional<ScreenRect>)> send;
};

class TextCaretFollower {
public:
    virtual ~TextCaretFollower() = default;
    // The device's keyboard opened (following starts) or closed (following stops); no change does nothing.
    virtual void setKeyboardOpen(bool open) = 0;
    // A key was typed: the caret is read again soon.
    virtual void noteInput() = 0;
    // Stops following; reads still in flight are discarded.
    virtual void stop() = 0;
};

using TextCaretFollowerFactory = std::function<std::shared_ptr<TextCaretFollower>(TextCaretFollowerHooks)>;

// The one serial queue "textCaret.reader" every session's follower reads on; made on first use.
std::shared_ptr<Scheduler> textCaretReaderQueue();

// {"type":"keyboardState","open":<Bool>}: the Boolean; none for another type or a non-Boolean "open".
std::optional<bool> parseKeyboardState(const nlohmann::json& message);

// The "textCaret" message: "s", then "v" 1 with "x", "y", "w", "h" (5 decimals, negative sizes as 0) for
// a finite rectangle, else "v" 0 alone.
nlohmann::ordered_json encodeTextCaret(const std::optional<ScreenRect>& caret, uint64_t sequence);

// The caret relative to `display`: none unless the display has a finite, positive size and the caret is
// usable (finite, height above 0 and at most 400, width at least 0, capped at 4) with its centre on it.
std::optional<ScreenRect> normalizeCaretToDisplay(ScreenRect caret, ScreenRect display);

}  // namespace velkora
