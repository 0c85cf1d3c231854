#pragma once
// Window mode's workspace engines reach the program's Stage Manager controller through this: each running
// engine holds Stage Manager off (when the owner agreed) and reads whether it is on and switchable.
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

private:
    std::shared_ptr<StageManagerController> controller_;
};

}  // namespace velkora
