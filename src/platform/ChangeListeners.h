#pragma once
// Whoever wants to hear that something changed, told from any thread. A listener is told until the handle
// it was given is dropped (the handle may outlive the list); one call may stand for several changes.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velkora {

class ChangeListeners {
public:
    std::shared_ptr<void> listen(std::function<void()> changed) {
        auto listener = std::make_shared<std::function<void()>>(std::move(changed));
        std::lock_guard guard(mutex_);
        std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
        listeners_.push_back(listener);
        return listener;
    }
    // Calls every listener whose handle is held, outside the list's lock (a listener may listen or drop).
    void tell() {
        std::vector<std::shared_ptr<std::function<void()>>> live;
        {
            std::lock_guard guard(mutex_);
            for (const auto& weak : listeners_)
                if (auto listener = weak.lock()) live.push_back(std::move(listener));
        }
        for (const auto& listener : live) (*listener)();
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

}  // namespace velkora
