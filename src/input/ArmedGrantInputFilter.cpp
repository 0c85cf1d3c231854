#include "input/ArmedGrantInputFilter.h"

#include <linux/input-event-codes.h>

#include <utility>

namespace velkora {

ArmedGrantInputFilter::ArmedGrantInputFilter(std::shared_ptr<SyntheticEventSink> next, ArmedGrants& grants, LogLine log)
    : next_(std::move(next)), grants_(grants), log_(std::move(log)) {}

bool ArmedGrantInputFilter::activatesButton(uint32_t code) {
    return code == KEY_SPACE || code == KEY_ENTER || code == KEY_KPENTER;
}

bool ArmedGrantInputFilter::activatesButton(char32_t character) {
    return character == U' ' || character == U'\n' || character == U'\r';
}

bool ArmedGrantInputFilter::holding() {
    const bool now = grants_.holdingDeviceInput();
    if (now && !std::exchange(inHold_, true)) {
        // Let go where the pointer is: the release goes to what took the press, which is not a panel that
        // came up since, or a grant on it that is not armed yet.
        if (penDownAt_) next_->pen(PenAction::up, *std::exchange(penDownAt_, std::nullopt), TabletReading{});
        for (MouseButton button : std::exchange(downButtons_, {})) next_->button(button, false);
        for (uint32_t code : std::exchange(downKeys_, {})) next_->key(code, false);
    }
    if (!now) inHold_ = false;
    return now;
}

bool ArmedGrantInputFilter::holdPress() {
    if (!holding()) return false;
    if (grants_.firstRefusalOfEpisode() && log_) log_(kInjectedGrantRefusedLine);
    return true;
}

template <class Held>
bool ArmedGrantInputFilter::passes(std::set<Held>& heldBack, std::set<Held>& down, Held pressed, bool isDown) {
    if (!isDown) {
        const bool hold = holding();
        const bool wasHeldBack = heldBack.erase(pressed) != 0;
        down.erase(pressed);
        return !hold && !wasHeldBack;
    }
    if (holdPress()) {
        heldBack.insert(pressed);
        return false;
    }
    heldBack.erase(pressed);
    down.insert(pressed);
    return true;
}

void ArmedGrantInputFilter::movePointer(ScreenPoint point) {
    if (!holding()) next_->movePointer(point);
}

void ArmedGrantInputFilter::button(MouseButton button, bool down) {
    if (passes(heldButtons_, downButtons_, button, down)) next_->button(button, down);
}

void ArmedGrantInputFilter::key(uint32_t code, bool down) {
    if (!activatesButton(code) || passes(heldKeys_, downKeys_, code, down)) next_->key(code, down);
}

void ArmedGrantInputFilter::typeCharacter(char32_t character) {
    if (activatesButton(character) && holdPress()) return;
    next_->typeCharacter(character);
}

void ArmedGrantInputFilter::pen(PenAction action, ScreenPoint point, const TabletReading& reading) {
    if (action == PenAction::down ? holdPress() : holding()) return;
    // A pen that touched down in a hold, or was let go of there, hovers until it next touches down.
    if ((action == PenAction::drag || action == PenAction::up) && !penDownAt_)
        return next_->pen(PenAction::hover, point, TabletReading{});
    penDownAt_ = action == PenAction::down || action == PenAction::drag ? std::optional(point) : std::nullopt;
    next_->pen(action, point, reading);
}

void ArmedGrantInputFilter::penProximity(bool entering, ScreenPoint point) {
    if (!holding()) next_->penProximity(entering, point);
}

void ArmedGrantInputFilter::releaseAll() {
    heldButtons_.clear();
    downButtons_.clear();
    heldKeys_.clear();
    downKeys_.clear();
    penDownAt_.reset();
    next_->releaseAll();
}

}  // namespace velkora
