#include "platform/power/DisplayAwakeHolds.h"

#include <string>

#include "foundation/Log.h"

namespace velkora {

DisplayAwakeHolds::DisplayAwakeHolds(std::shared_ptr<SleepInhibitors> inhibitors, bool onConsole)
    : inhibitors_(std::move(inhibitors)), onConsole_(onConsole) {}

void DisplayAwakeHolds::setWatching(const std::string& id, bool watching) {
    std::lock_guard lock(mutex_);
    bool changed = watching ? watchers_.insert(id).second : watchers_.erase(id) > 0;
    if (changed) reevaluateLocked();
}

void DisplayAwakeHolds::setOnConsole(bool onConsole) {
    std::lock_guard lock(mutex_);
    if (onConsole_ == onConsole) return;
    onConsole_ = onConsole;
    reevaluateLocked();
}

bool DisplayAwakeHolds::holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

void DisplayAwakeHolds::reevaluateLocked() {
    bool wanted = onConsole_ && !watchers_.empty();
    if (wanted == holding_) return;
    holding_ = wanted;
    const std::string watchers = " watchers=" + std::to_string(watchers_.size());
    if (!wanted) {
        hold_.reset();
        log("wakeDebug: streamingDisplayAwake released" + watchers + " onConsole=" + (onConsole_ ? "true" : "false"));
        return;
    }
    // A refused hold leaves the displays to their own idle rules; the next change asks again.
    hold_ = inhibitors_ ? inhibitors_->hold(SleepInhibitors::What::idle, kReason) : nullptr;
    if (!hold_) {
        holding_ = false;
        log("wakeDebug: streamingDisplayAwake refused" + watchers);
        return;
    }
    log("wakeDebug: streamingDisplayAwake held id=" + std::to_string(++holdsTaken_) + watchers);
}

}  // namespace velkora
