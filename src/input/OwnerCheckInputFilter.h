#pragma once
// The stage that keeps a device from typing into the computer's own password prompt: while the privacy
// shield asks the owner to authenticate, only releases pass (a key or button going up, a pen lifting or
// leaving, releasing everything); presses, moves, text and scrolls are dropped without a trace.
#include <functional>
#include <memory>

#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class OwnerCheckInputFilter final : public SyntheticEventSink {
public:
    // `ownerCheckRunning` is read for every event, from the caller's thread.
    OwnerCheckInputFilter(std::shared_ptr<SyntheticEventSink> next, std::function<bool()> ownerCheckRunning)
        : next_(std::move(next)), ownerCheckRunning_(std::move(ownerCheckRunning)) {}

    void movePointer(ScreenPoint point) override {
        if (!blocked()) next_->movePointer(point);
    }
    void button(MouseButton button, bool down) override {
        if (!down || !blocked()) next_->button(button, down);
    }
    void key(uint32_t code, bool down) override {
        if (!down || !blocked()) next_->key(code, down);
    }
    void typeCharacter(char32_t character) override {
        if (!blocked()) next_->typeCharacter(character);
    }
    void scroll(int32_t dx, int32_t dy) override {
        if (!blocked()) next_->scroll(dx, dy);
    }
    void wheel(int32_t notchesX, int32_t notchesY) override {
        if (!blocked()) next_->wheel(notchesX, notchesY);
    }
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override {
        if (action == PenAction::up || !blocked()) next_->pen(action, point, reading);
    }
    void penProximity(bool entering, ScreenPoint point) override {
        if (!entering || !blocked()) next_->penProximity(entering, point);
    }
    void releaseAll() override { next_->releaseAll(); }

private:
    bool blocked() const { return ownerCheckRunning_ && ownerCheckRunning_(); }

    std::shared_ptr<SyntheticEventSink> next_;
    std::function<bool()> ownerCheckRunning_;
};

}  // namespace velkora
