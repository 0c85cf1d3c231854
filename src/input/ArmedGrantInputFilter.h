#pragma once
// The stage that keeps a device from answering the owner's panels: while any grant button is armed, the
// device's presses that could press a button are held back here, before they reach the display server,
// whatever the desktop (on Wayland nothing in an event tells a device's click from the owner's). Held
// back: pointer button presses, a pen touching down, and the keys and typed characters that press a
// focused button (Space, Return, Enter). The release of a held-back press is held back with it; a pen
// that touched down while held back hovers instead of dragging and lifts without a release. Moves,
// scrolls and every other key pass. The first refusal of each arming episode logs the owner's security
// line. The X server's own check of made-up input stays in front of the panels as the second line.
#include <functional>
#include <memory>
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

    void movePointer(ScreenPoint point) override { next_->movePointer(point); }
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override;
    void scroll(int32_t dx, int32_t dy) override { next_->scroll(dx, dy); }
    void wheel(int32_t notchesX, int32_t notchesY) override { next_->wheel(notchesX, notchesY); }
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool entering, ScreenPoint point) override { next_->penProximity(entering, point); }
    void releaseAll() override;

private:
    // True (after the first refusal's line) when a press is to be held back now.
    bool holdBack();
    // Whether a press or release of `pressed` goes on; a held-back press keeps its release back.
    template <class Held>
    bool passes(std::set<Held>& held, Held pressed, bool down);

    std::shared_ptr<SyntheticEventSink> next_;
    ArmedGrants& grants_;
    LogLine log_;
    std::set<MouseButton> heldButtons_;
    std::set<uint32_t> heldKeys_;
    bool penHeld_ = false;
};

}  // namespace velkora
