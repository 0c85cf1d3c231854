#pragma once
// The stage that keeps a device from answering the owner's panels: from the moment one of the owner's
// grant buttons is shown (long before it is armed) until a margin after the last is gone, the device's
// input that could press a button or steer a pointer is held back here, before it reaches the display
// server, whatever the desktop (on Wayland nothing in an event tells a device's click from the owner's,
// and the device's pointer is the owner's). Held back: pointer moves (the pointer stays where it was),
// button presses, every pen event, and the keys and typed characters that press a focused button (Space,
// Return, Enter). The release of a held-back press is held back with it. What the device held down
// before the hold began is let go of by this stage at the hold's first event, where the pointer still is,
// and the device's own release of it is dropped: a press that went out just before the panel showed never
// completes a click on it. Scrolls and every other key pass. The first refusal of a press while a grant is
// armed logs the owner's security line, once each arming episode. The X server's own check of made-up
// input stays in front of the panels as the second line.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "input/ArmedGrants.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class ArmedGrantInputFilter final : public SyntheticEventSink {
public:
    using LogLine = std::function<void(std::string_view)>;
    // `grants` outlives the filter.
    ArmedGrantInputFilter(std::shared_ptr<SyntheticEventSink> next, ArmedGrants& grants, LogLine log);

    // Whether `code` (KEY_*) presses a focused button.
    static bool activatesButton(uint32_t code);
    static bool activatesButton(char32_t character);

    void movePointer(ScreenPoint point) override;
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override;
    void scroll(int32_t dx, int32_t dy) override { next_->scroll(dx, dy); }
    void wheel(int32_t notchesX, int32_t notchesY) override { next_->wheel(notchesX, notchesY); }
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool entering, ScreenPoint point) override;
    void releaseAll() override;

private:
    // True while the devices' input is held; the first time in a hold, what went down before is let go of.
    bool holding();
    // `holding()`, logging the owner's security line for the first press refused while a grant is armed.
    bool holdPress();
    // Whether a press or release of `pressed` goes on: a held-back press keeps its release back, and a
    // release passes only outside a hold.
    template <class Held>
    bool passes(std::set<Held>& heldBack, std::set<Held>& down, Held pressed, bool isDown);

    std::shared_ptr<SyntheticEventSink> next_;
    ArmedGrants& grants_;
    LogLine log_;
    std::set<MouseButton> heldButtons_, downButtons_;  // held back; went out pressed
    std::set<uint32_t> heldKeys_, downKeys_;
    std::optional<ScreenPoint> penDownAt_;  // where the pen went out touching down or dragging last
    bool inHold_ = false;
};

}  // namespace velkora
