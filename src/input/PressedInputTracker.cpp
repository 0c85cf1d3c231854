#include "input/PressedInputTracker.h"

#include <utility>

namespace velkora {

void PressedInputTracker::button(MouseButton button, bool down) {
    if (down) buttons_.insert(button);
    else if (buttons_.erase(button) == 0) return;
    next_->button(button, down);
}

void PressedInputTracker::key(uint32_t code, bool down) {
    if (down) keys_.insert(code);  // a second down of a held key is an auto-repeat and goes through
    else if (keys_.erase(code) == 0) return;
    next_->key(code, down);
}

void PressedInputTracker::pen(PenAction action, ScreenPoint point, const TabletReading& reading) {
    if (action == PenAction::down) buttons_.insert(MouseButton::left);
    else if (action == PenAction::up && buttons_.erase(MouseButton::left) == 0) return;
    next_->pen(action, point, reading);
}

void PressedInputTracker::releaseAll() {
    for (uint32_t code : std::exchange(keys_, {})) next_->key(code, false);
    for (MouseButton button : std::exchange(buttons_, {})) next_->button(button, false);
    next_->releaseAll();
}

}  // namespace velkora
