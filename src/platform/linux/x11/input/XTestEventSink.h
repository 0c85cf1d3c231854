#pragma once
// Posts synthetic input on an X server through the XTEST extension: pointer moves in root coordinates,
// buttons, keys by Linux key code (the X keycode is that code + 8, as with the evdev driver), text
// through one spare keycode that is remapped to each character in turn, pixel scrolls as wheel buttons
// 4-7 (a step every 20 pixels, the rest carried) and wheel notches as one press each. Thread contract: calls may come from any thread, one at a time (the injector's lock);
// every call is flushed before it returns and none waits for a reply except the text remapping.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class XServerConnection;

class XTestEventSink final : public SyntheticEventSink {
public:
    // Fails when the server lacks XTEST.
    static Result<std::shared_ptr<XTestEventSink>> open(std::shared_ptr<XServerConnection> connection);
    ~XTestEventSink() override;

    // Pixels of scrolling that make one wheel step.
    static constexpr int32_t kPixelsPerWheelStep = 20;

    void movePointer(ScreenPoint point) override;
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override;
    void scroll(int32_t dx, int32_t dy) override;
    void wheel(int32_t notchesX, int32_t notchesY) override;
    // XTEST has no tablet: the pen moves the pointer and presses button 1; pressure, tilt and proximity
    // reach no program.
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool, ScreenPoint) override {}
    // The server holds only what the stages in front pressed; they release it.
    void releaseAll() override {}

private:
    XTestEventSink(std::shared_ptr<XServerConnection> connection, uint8_t spareKeycode, uint8_t keysymsPerKeycode);
    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
    void pressWheel(int64_t stepsX, int64_t stepsY);

    std::shared_ptr<XServerConnection> connection_;
    uint8_t spareKeycode_;  // 0 when the keymap has none free
    uint8_t keysymsPerKeycode_;
    int32_t remainderX_ = 0;
    int32_t remainderY_ = 0;
};

}  // namespace velkora
