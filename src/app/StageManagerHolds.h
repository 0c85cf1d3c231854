#pragma once
// Window mode's workspace engines reach the program's Stage Manager controller through this: each running
// engine holds Stage Manager off (when the owner agreed) and reads whether it is on and switchable, and a
// device's request to switch it goes to the controller.
#include <memory>

#include "stagemanager/StageManagerController.h"
#include "workspace/engine/session/DesktopModeHooks.h"

namespace velkora {

class StageManagerHolds final : public StageManagerCoordinating {
public:
    explicit StageManagerHolds(std::shared_ptr<StageManagerController> controller) : controller_(std::move(controller)) {}

    // The hold is given back when the last copy of it goes, as well as on `release`.
    Hold acquire(std::function<void()> acted) override;
    void release(Hold hold) override;
    bool isOn() override { return controller_->cachedIsOn(); }
    bool shortcutsReady() override { return controller_->status().shortcuts == StageManagerStatus::Shortcuts::ready; }
    // The controller answers from what this desktop has.
    void requestSwitch(bool on, std::function<void(bool switched)> done) override { controller_->setOn(on, std::move(done)); }

private:
    std::shared_ptr<StageManagerController> controller_;
};

}  // namespace velkora
