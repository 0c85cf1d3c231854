#pragma once
// Posts a device's input as synthetic events on one display. A session builds one per capture and binds
// it to the session's input grant, the computer's lock state and the session's lock-screen gate: the
// injector posts nothing without the grant, and while the screen is locked only for the view the gate
// names. Every call takes the injector's own (recursive) input lock.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/LockBox.h"
#include "platform/LockScreenAdmission.h"
#include "platform/PrivacyGate.h"

namespace velkora {

class InputInjector {
public:
    virtual ~InputInjector() = default;

    // Lets go of everything the device holds: keys and modifiers, a pressed button, a pen that is down,
    // tablet proximity.
    virtual void releaseAll() = 0;

    virtual void bindPrivacyGate(PrivacyGate& gate) = 0;
    virtual void bindLockScreenGate(std::shared_ptr<LockScreenInputGate> gate) = 0;
};

// Builds the injector for a display with the session's grant box. The box belongs to the session, which
// owns the injector and outlives it.
using InputInjectorFactory = std::function<std::shared_ptr<InputInjector>(uint32_t display, LockBox<bool>& grant)>;

}  // namespace velkora
