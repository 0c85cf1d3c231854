#include "app/StageManagerHolds.h"

#include <atomic>

namespace velkora {

namespace {

// One engine's hold on the controller, given back once.
struct HeldStageManager {
    std::weak_ptr<StageManagerController> controller;
    StageManagerHold hold;
    std::atomic<bool> released{false};

    void giveBack() {
        if (released.exchange(true)) return;
        if (auto owner = controller.lock()) owner->release(hold);
    }
    ~HeldStageManager() { giveBack(); }
};

}  // namespace

StageManagerCoordinating::Hold StageManagerHolds::acquire(std::function<void()> acted) {
    auto held = std::make_shared<HeldStageManager>();
    held->controller = controller_;
    held->hold = controller_->acquire(std::move(acted));
    return held;
}

void StageManagerHolds::release(Hold hold) {
    if (auto* held = static_cast<HeldStageManager*>(hold.get())) held->giveBack();
}

}  // namespace velkora
