#pragma once
// Posts a device's input through the desktop portal's remote desktop, joined to the live screen cast whose
// stream the device sees (none live: the input is dropped): pointer positions (root pixels) become
// positions on that stream, buttons and
// keys go by their Linux input codes, text as the character's keysym, pixel scrolls as smooth axis motion
// and wheel notches as discrete steps. Calls come one at a time (the injector's lock); each waits for the
// portal to take it. The first input the portal refuses is logged; the rest of a refusing run is dropped.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "foundation/Result.h"
#include "platform/displays/ScreenGeometry.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class PortalGrants;

class PortalEventSink final : public SyntheticEventSink {
public:
    explicit PortalEventSink(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}

    void movePointer(ScreenPoint point) override;
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override;
    void scroll(int32_t dx, int32_t dy) override;
    void wheel(int32_t notchesX, int32_t notchesY) override;
    // The portal has no tablet: the pen moves the pointer and presses its first button.
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool, ScreenPoint) override {}
    // Lets go of the buttons and keys this sink pressed.
    void releaseAll() override;

private:
    // Runs `call` with the live session (and what it shows), noting what it returned.
    template <class Call>
    void onLive(Call&& call);
    template <class Call>
    void post(Call&& call);
    void noteResult(const Result<void>& result);

    std::shared_ptr<PortalGrants> grants_;
    std::set<int32_t> buttonsDown_;
    std::set<int32_t> keysDown_;
    bool refusing_ = false;
};

}  // namespace velkora
