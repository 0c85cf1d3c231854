// Changes of the closed-lid setting: one at a time, behind the gate that also holds a quit back, run on the
// closed-lid queue (they may wait on the system) and published back on the main actor.
#include "devices/SenderController.h"
#include "foundation/Log.h"

namespace velkora {

void SenderController::runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) {
    if (closedLidActionGate_.pending()) return;
    closedLidActionGate_.begin();
    willChange();
    closedLidPreventedSleepBeforeAction_ =
        closedLidState_ == ClosedLidState::onByDROX || closedLidState_ == ClosedLidState::onExternally;
    closedLidState_ = ClosedLidState::authorizing;
    closedLidNotice_.reset();

    Executor* queue = services_.closedLidQueue;
    if (!queue) {
        if (!closedLidQueue_) closedLidQueue_ = std::make_unique<SerialQueue>("closedLid.write");
        queue = closedLidQueue_.get();
    }
    std::weak_ptr<SenderController*> weak = self_;
    // The model outlives the job: the controller waits for its own queue before it goes.
    queue->post([weak, &main = main_, model = &closedLidModel_, label = std::move(label), action = std::move(action)] {
        action(*model);
        main.post([weak, label] {
            auto self = weak.lock();
            if (!self) return;
            SenderController& controller = **self;
            log("closedLid: " + label + " \u2192 " + std::string(rawValue(controller.closedLidModel_.state())));
            controller.willChange();
            controller.closedLidState_ = controller.closedLidModel_.state();
            controller.closedLidNotice_ = controller.closedLidModel_.notice();
            controller.closedLidActionGate_.end();  // a quit that waited goes on now, once
        });
    });
}

}  // namespace velkora
