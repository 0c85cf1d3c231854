#pragma once
// One session's input on this computer: the device's pointer, pen and keyboard, the gate every press, move,
// scroll, text and pen event passes, and the stages in front of the display server (the owner-check filter, the
// filter that holds presses back while one of the owner's grant buttons is shown, the tracker of pressed
// keys and buttons, then the stage that notes every press and release it posts for the owner-only
// controls' origin check). The session builds one per capture and owns it.
//
// Thread contract: everything runs under `inputLock()` (recursive), which the calls below take
// themselves; the session calls in from its queue, `releaseAll` may come from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "input/ArmedGrants.h"
#include "input/InputTargetMapper.h"
#include "foundation/LockBox.h"
#include "input/KeyboardInput.h"
#include "input/PenInput.h"
#include "input/PointerInput.h"
#include "input/PressedInputTracker.h"
#include "platform/input/InputInjector.h"
#include "platform/lock/LockScreenAdmission.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/input/PointerScreen.h"
#include "platform/lock/PrivacyGate.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class UserDefaults;

// What a session hands the injector it builds: the captured monitor and the session's own state the gate
// reads. Everything outlives the injector.
struct InputInjectorBinding {
    uint32_t display = 0;
    LockBox<bool>* grant = nullptr;  // the session's input grant
    PrivacyGate* privacyGate = nullptr;
    std::shared_ptr<LockScreenInputGate> lockScreenGate;  // the lock-screen view the device may work
    LoginSessionConsole* console = nullptr;
    UserDefaults* defaults = nullptr;  // "allowInput"
};

// Which screen a message means: the unlocked desktop, or one lock-screen view.
struct InputEpisode {
    std::optional<int64_t> lockScreenView;  // none: the desktop
    bool operator==(const InputEpisode&) const = default;
};

class DeviceInputInjector final : public InputInjector {
public:
    // `ownerCheckRunning` tells whether the privacy shield asks for the owner's password right now.
    // `clicks`: when pen taps make a double click; `clock` times them. `grants` (outliving the injector):
    // where the owner's panels report their grant buttons.
    DeviceInputInjector(InputInjectorBinding binding, std::shared_ptr<SyntheticEventSink> sink,
                        std::shared_ptr<PointerScreen> screen, std::function<bool()> ownerCheckRunning,
                        DoubleClickLimits clicks = {}, const Clock& clock = SystemClock::shared(),
                        ArmedGrants& grants = ArmedGrants::shared());

    std::recursive_mutex& inputLock() { return lock_; }

    // Runs `handler` under the input lock with `episode` as the screen the message means.
    void withEpisode(InputEpisode episode, const std::function<void()>& handler);

    // The gate before every press, move, scroll, text and pen event: "allowInput" on (or unset), the grant
    // held, this login session on the console, and the message's screen the one shown now (on the lock
    // screen only what the lock-screen rules let through). A refusal for the grant, the console or an
    // unknown screen releases everything held; a message meant for another screen is only dropped.
    bool checkInputAllowed(const LockScreenInputEvent& kind);
    // The lighter gate before releases: true while held input belongs to the screen shown now and the
    // message means that screen. Input switched off does not stop releases.
    bool heldInputStillValid();

    PointerInput& pointer() { return pointer_; }
    KeyboardInput& keyboard() { return keyboard_; }
    PenInput& pen() { return pen_; }

    // Puts the pointer this computer shares with the device at `point` for the owner (root-window pixels),
    // past the stages that hold the device's own input back.
    void movePointerForOwner(ScreenPoint point);

    // Lets go of everything the device holds: keys and modifiers, a pressed button, a touch, the pen
    // (lifted, then out of range); a target
    // mapper forgets the window the pointer was working.
    void releaseAll() override;

    // In Window mode the workspace engine, through which device input is mapped into its windows; none
    // otherwise. Under the input lock.
    void setTargetMapper(std::shared_ptr<InputTargetMapper> mapper);
    std::shared_ptr<InputTargetMapper> targetMapper();

private:
    std::optional<InputEpisode> currentEpisode() const;
    void releaseAllLocked();

    std::recursive_mutex lock_;
    InputInjectorBinding binding_;
    std::shared_ptr<PressedInputTracker> tracker_;
    std::shared_ptr<SyntheticEventSink> head_;  // the first stage
    std::shared_ptr<PointerScreen> screen_;
    InputEpisode eventEpisode_;
    std::optional<InputEpisode> heldEpisode_;
    std::shared_ptr<InputTargetMapper> targetMapper_;
    PointerInput pointer_;
    KeyboardInput keyboard_;
    PenInput pen_;
};

// Builds the injector for a session; empty or returning null: the session posts no input.
using DeviceInputInjectorFactory = std::function<std::shared_ptr<DeviceInputInjector>(InputInjectorBinding)>;

}  // namespace velkora
