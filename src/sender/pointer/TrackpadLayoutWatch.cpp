/*
 * Sends a trackpad device the monitor map and pointer by polling. A watch request sets or renews
 * the lease and starts a poll chain if none runs. Each poll checks the lease, takes a sample,
 * sends it if it differs from the last one sent, and schedules its successor. The lease, the names
 * and the last sample are shared without a lock, so requests and polls must run on the same queue.
 */
#include "sender/pointer/TrackpadLayoutWatch.h"

#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"

namespace velkora {

TrackpadLayoutWatch::~TrackpadLayoutWatch() {
    if (next_) next_->cancel();
}

// Leaves polling_ and the timer alone. An off followed by an on before the next poll therefore
// joins the running chain instead of starting a second one.
void TrackpadLayoutWatch::clear() {
    lease_.reset();
    last_.reset();
    names_.clear();
}

void TrackpadLayoutWatch::handle(bool on, bool inWindow) {
    if (!on) {
        clear();
        return;
    }
    const uint64_t generation = host_.liveGeneration();
    if (!host_.watchAllowed(generation, inWindow)) return;
    // A new connection or a changed workspace flag makes the next poll send even if nothing moved;
    // a plain renewal keeps the comparison.
    if (!lease_ || lease_->generation != generation || lease_->inWindow != inWindow) last_.reset();
    lease_ = Lease{generation, queue_->now() + kLease, inWindow};
    // Names are read once per request, not per poll, so a renamed monitor shows up at the next
    // renewal.
    names_ = screen_ ? screen_->monitorNames() : std::map<uint32_t, std::string>{};
    if (!polling_) poll();
}

TrackpadLayoutWire::Sample TrackpadLayoutWatch::sample(bool inWindow) {
    TrackpadLayoutWire::Sample sample;
    sample.inWindow = inWindow;
    if (!screen_) return sample;
    for (const auto& monitor : screen_->monitors()) {
        // Skipped monitors do not use up the limit, since only accepted ones are in the list.
        if (sample.displays.size() == TrackpadLayoutWire::kMaxDisplays) break;
        if (monitor.id == 0 || monitor.bounds.isEmpty()) continue;
        const TrackpadRect bounds{monitor.bounds.x, monitor.bounds.y, monitor.bounds.width, monitor.bounds.height};
        bool mirrors = false;  // a monitor showing the same pixels as one listed before it
        for (const auto& listed : sample.displays) mirrors = mirrors || listed.bounds == bounds;
        if (mirrors) continue;
        TrackpadDisplayGeometry display{monitor.id, bounds, std::nullopt};
        if (auto name = names_.find(monitor.id); name != names_.end() && !name->second.empty())
            display.name = firstGraphemes(name->second, TrackpadLayoutWire::kMaxNameCharacters);
        sample.displays.push_back(std::move(display));
    }
    if (auto pointer = screen_->pointer()) {
        const TrackpadPoint point{pointer->x, pointer->y};
        // A pointer outside the listed monitors leaves the cursor unset.
        for (const auto& display : sample.displays)
            if (display.bounds.contains(point)) {
                sample.cursor = point;
                break;
            }
    }
    return sample;
}

void TrackpadLayoutWatch::poll() {
    const bool valid = lease_ && lease_->expires > queue_->now() && lease_->generation == host_.liveGeneration() &&
                       host_.watchAllowed(lease_->generation, lease_->inWindow);
    if (!valid) {
        clear();
        polling_ = false;
        return;
    }
    polling_ = true;
    auto now = sample(lease_->inWindow);
    if (!last_ || !(*last_ == now)) {
        // The last sample is stored only after a send, so one held back here still counts as a
        // change at the next poll.
        if (host_.watchAllowed(lease_->generation, lease_->inWindow)) {
            host_.sendLayout(TrackpadLayoutWire::encode(now.displays, now.cursor, now.inWindow));
            last_ = std::move(now);
        }
    }
    next_ = queue_->schedule(kPollInterval, [weak = weak_from_this()] {
        if (auto watch = weak.lock()) watch->poll();
    });
}

}  // namespace velkora
