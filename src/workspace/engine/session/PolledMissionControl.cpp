#include "workspace/engine/session/PolledMissionControl.h"

#include <string>
#include <utility>
#include <vector>

namespace velkora {

std::shared_ptr<PolledMissionControl> PolledMissionControl::create(std::shared_ptr<Scheduler> queue, Detector detectOpen,
                                                                   std::function<void(std::string_view)> log) {
    return std::shared_ptr<PolledMissionControl>(new PolledMissionControl(std::move(queue), std::move(detectOpen), std::move(log)));
}

PolledMissionControl::PolledMissionControl(std::shared_ptr<Scheduler> queue, Detector detectOpen,
                                           std::function<void(std::string_view)> log)
    : queue_(std::move(queue)), detectOpen_(std::move(detectOpen)), log_(std::move(log)) {}

MissionControlMonitor::Watch PolledMissionControl::addWatcher(std::function<void(bool open)> changed, bool& openNow) {
    auto watch = std::make_shared<int>(0);
    uint64_t start = 0;
    {
        std::lock_guard guard(lock_);
        listeners_[watch.get()] = std::move(changed);
        openNow = open_;
        // Without a detector there is nothing to look at: the overview stays closed and nothing polls.
        if (!polling_ && detectOpen_) {
            polling_ = true;
            start = ++round_;
        }
    }
    if (start) schedulePoll(start, Duration::zero());
    return watch;
}

void PolledMissionControl::removeWatcher(const Watch& watch) {
    Timer timer;
    {
        std::lock_guard guard(lock_);
        if (!listeners_.erase(watch.get()) || !listeners_.empty()) return;
        polling_ = false;
        open_ = false;
        ++round_;
        timer = std::move(timer_);
    }
    if (timer) timer->cancel();
}

bool PolledMissionControl::isOpen() const {
    std::lock_guard guard(lock_);
    return open_;
}

void PolledMissionControl::schedulePoll(uint64_t round, Duration after) {
    Timer timer = queue_->schedule(after, [weak = weak_from_this(), round] {
        if (auto monitor = weak.lock()) monitor->poll(round);
    });
    std::lock_guard guard(lock_);
    if (round == round_) timer_ = std::move(timer);
}

void PolledMissionControl::poll(uint64_t round) {
    {
        std::lock_guard guard(lock_);
        if (round != round_) return;
    }
    const bool open = detectOpen_ && detectOpen_();
    std::vector<std::function<void(bool)>> told;
    {
        std::lock_guard guard(lock_);
        if (round != round_) return;  // everyone went while the detector looked
        if (open != open_) {
            open_ = open;
            for (const auto& [watch, listener] : listeners_) told.push_back(listener);
        }
    }
    schedulePoll(round, kPollInterval);
    if (told.empty()) return;
    if (log_) log_(std::string("missionControl: ") + (open ? "open \u2014 window captures pause until it closes" : "closed"));
    for (const auto& listener : told) listener(open);
}

}  // namespace velkora
