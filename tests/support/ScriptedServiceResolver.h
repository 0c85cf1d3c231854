#pragma once
// A service resolver whose answers the test gives: it remembers what it was asked and the completion of
// its latest resolution, and counts the resolutions whose handle was destroyed (from any thread).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/discovery/ServiceResolver.h"

namespace velkora::testing {

class ScriptedServiceResolver final : public ServiceResolver {
public:
    std::unique_ptr<ServiceResolutionHandle> resolve(const ServiceInstance& instance,
                                                     std::function<void(ServiceResolution)> done) override {
        std::lock_guard guard(lock_);
        asked_ = instance;
        done_ = std::move(done);
        return std::make_unique<Handle>(stopped_);
    }

    std::optional<ServiceInstance> asked() const {
        std::lock_guard guard(lock_);
        return asked_;
    }
    // Answers the latest resolution, as the system's resolver would from its own thread.
    void answer(ServiceResolution outcome) {
        std::function<void(ServiceResolution)> done;
        {
            std::lock_guard guard(lock_);
            done = done_;
        }
        if (done) done(std::move(outcome));
    }
    int stopped() const { return stopped_->load(); }

private:
    struct Handle final : ServiceResolutionHandle {
        explicit Handle(std::shared_ptr<std::atomic<int>> stopped) : stopped(std::move(stopped)) {}
        ~Handle() override { ++*stopped; }
        std::shared_ptr<std::atomic<int>> stopped;
    };

    mutable std::mutex lock_;
    std::optional<ServiceInstance> asked_;
    std::function<void(ServiceResolution)> done_;
    std::shared_ptr<std::atomic<int>> stopped_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace velkora::testing
