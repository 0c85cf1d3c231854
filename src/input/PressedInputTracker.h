#pragma once
// The stage that remembers which keys and buttons reached the display server pressed, so that they can be
// let go of when input stops (a withdrawn grant, a locked screen, a dropped connection): a release of
// something not pressed is dropped, and `releaseAll` posts a release for everything still down.
#include <cstdint>
#include <memory>
#include <set>

#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class PressedInputTracker final : public SyntheticEventSink {
public:
    explicit PressedInputTracker(std::shared_ptr<SyntheticEventSink> next) : next_(std::move(next)) {}

    void movePointer(ScreenPoint point) override { next_->movePointer(point); }
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override { next_->typeCharacter(character); }
    void scroll(int32_t dx, int32_t dy) override { next_->scroll(dx, dy); }
    void wheel(int32_t notchesX, int32_t notchesY) override { next_->wheel(notchesX, notchesY); }
    // A pen touching down holds the first button, as a press does.
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool entering, ScreenPoint point) override { next_->penProximity(entering, point); }
    // Keys first, then buttons, then the stages behind.
    void releaseAll() override;

    bool isPressed(uint32_t code) const { return keys_.count(code) != 0; }
    bool isPressed(MouseButton button) const { return buttons_.count(button) != 0; }

private:
    std::shared_ptr<SyntheticEventSink> next_;
    std::set<uint32_t> keys_;
    std::set<MouseButton> buttons_;
};

}  // namespace velkora
