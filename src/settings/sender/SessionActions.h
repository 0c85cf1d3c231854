#pragma once
// What the pages' buttons for one live session do. Each holds the session weakly (a session that ended
// meanwhile is left alone) and decides from the session's state when pressed, not when it was drawn.
#include <functional>
#include <memory>

#include "devices/controller/SenderController.h"

namespace velkora {

// Resume while paused, else pause.
inline std::function<void()> pauseOrResumeAction(const std::shared_ptr<DeviceSession>& session) {
    return [weak = std::weak_ptr<DeviceSession>(session)] {
        auto live = weak.lock();
        if (!live || !live->sender) return;
        if (live->capturePhase == CaptureLifecyclePhase::paused) live->sender->resume();
        else live->sender->pause();
    };
}

// A failed session is made again by the controller; a live one redials through its sender.
inline std::function<void()> reconnectAction(SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    return [&controller, weak = std::weak_ptr<DeviceSession>(session)] {
        auto live = weak.lock();
        if (!live) return;
        if (live->failed) controller.reconnectSession(live);
        else if (live->sender) live->sender->reconnectManually();
    };
}

// The person's disconnect: no automatic reconnects to that device.
inline std::function<void()> disconnectAction(SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    return [&controller, weak = std::weak_ptr<DeviceSession>(session)] {
        if (auto live = weak.lock()) controller.endSessionExplicitly(live);
    };
}

// The device's control tray (`tray`) or its keyboard button shown or not: the session's value first, then
// the device is told both.
inline std::function<void(bool)> receiverControlsAction(SenderController& controller, const std::shared_ptr<DeviceSession>& session,
                                                        bool tray) {
    return [&controller, weak = std::weak_ptr<DeviceSession>(session), tray](bool on) {
        auto live = weak.lock();
        if (!live) return;
        controller.willChange();
        (tray ? live->receiverTrayEnabled : live->receiverKeyboardButtonEnabled) = on;
        if (live->sender) live->sender->setReceiverUIControls(live->receiverTrayEnabled, live->receiverKeyboardButtonEnabled);
    };
}

}  // namespace velkora
