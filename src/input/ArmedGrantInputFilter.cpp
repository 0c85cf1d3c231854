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

bool ArmedGrantInputFilter::holdBack() {
    if (!grants_.anyArmed()) return false;
    if (grants_.firstRefusalOfEpisode() && log_) log_(kInjectedGrantRefusedLine);
    return true;
}

template <class Held>
bool ArmedGrantInputFilter::passes(std::set<Held>& held, Held pressed, bool down) {
    if (!down) return !held.erase(pressed);
    if (holdBack()) {
        held.insert(pressed);
        return false;
    }
    held.erase(pressed);
    return true;
}

void ArmedGrantInputFilter::button(MouseButton button, bool down) {
    if (passes(heldButtons_, button, down)) next_->button(button, down);
}

void ArmedGrantInputFilter::key(uint32_t code, bool down) {
    if (!activatesButton(code) || passes(heldKeys_, code, down)) next_->key(code, down);
}

void ArmedGrantInputFilter::typeCharacter(char32_t character) {
    if (activatesButton(character) && holdBack()) return;
    next_->typeCharacter(character);
}

void ArmedGrantInputFilter::pen(PenAction action, ScreenPoint point, const TabletReading& reading) {
    if (action == PenAction::down) {
        penHeld_ = holdBack();
        if (penHeld_) return next_->pen(PenAction::hover, point, TabletReading{});
    }
    if (penHeld_ && action == PenAction::drag) return next_->pen(PenAction::hover, point, TabletReading{});
    if (penHeld_ && action == PenAction::up) {
        penHeld_ = false;
        return next_->pen(PenAction::hover, point, TabletReading{});
    }
    next_->pen(action, point, reading);
}

void ArmedGrantInputFilter::releaseAll() {
    heldButtons_.clear();
    heldKeys_.clear();
    penHeld_ = false;
    next_->releaseAll();
}

}  // namespace velkora
