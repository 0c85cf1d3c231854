#pragma once
// Hands each change of this computer's screens to every live sender session, on the session's queue:
// a changed screen set-up, the screens sleeping, the screens waking. Sessions that are gone are skipped
// and forgotten. Main actor only.
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Executor.h"
#include "platform/capture/ScreenEvents.h"

namespace velkora {

struct SenderSessionSelfBox;

class ScreenEventFanOut {
public:
    void add(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue);
    void deliver(platform::ScreenEvent event);

private:
    std::vector<std::pair<std::weak_ptr<SenderSessionSelfBox>, std::weak_ptr<Scheduler>>> sessions_;
};

}  // namespace velkora
