#include "app/ScreenEventFanOut.h"

#include <algorithm>

#include "sender/session/SenderSession.h"

namespace velkora {

void ScreenEventFanOut::add(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue) {
    sessions_.emplace_back(box, queue);
}

void ScreenEventFanOut::deliver(platform::ScreenEvent event) {
    std::erase_if(sessions_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    for (const auto& [weakBox, weakQueue] : sessions_) {
        auto box = weakBox.lock();
        auto queue = weakQueue.lock();
        if (!box || !queue) continue;
        SenderSession::postThroughSelfBox(box, *queue, [event](SenderSession& session) {
            switch (event) {
                case platform::ScreenEvent::parametersChanged:
                    return session.handleScreenParametersChange();
                case platform::ScreenEvent::screensSlept: return session.handleScreensDidSleep();
                case platform::ScreenEvent::screensWoke: return session.handleScreensDidWake();
            }
        });
    }
}

}  // namespace velkora
