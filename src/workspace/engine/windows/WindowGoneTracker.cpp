/*
 * Judges one listing against what earlier calls left behind and moves watches into `gone`.
 * `owners` and `absentSince` are keyed by window number alone, `gone` by number and generation.
 * Each call first forgets what is no longer watched, then judges the remaining watches; without a
 * full list it stops after the forgetting. `now` has to come from one rising clock, since absences
 * are measured across calls.
 */
#include "workspace/engine/windows/WindowGoneTracker.h"

#include <algorithm>

namespace velkora {

bool WindowGoneTracker::update(const std::set<Watch>& watched,
                               const std::map<uint32_t, std::pair<int32_t, uint64_t>>& present,
                               const std::optional<std::map<uint32_t, int32_t>>& existing, double now) {
    const std::set<Watch> before = gone;
    std::erase_if(gone, [&](const Watch& w) { return !watched.contains(w); });
    auto watchedNumber = [&](uint32_t window) {
        return std::any_of(watched.begin(), watched.end(), [&](const Watch& w) { return w.window == window; });
    };
    std::erase_if(owners, [&](const auto& entry) { return !watchedNumber(entry.first); });
    std::erase_if(absentSince, [&](const auto& entry) { return !watchedNumber(entry.first); });
    if (existing && !existing->empty()) {
        for (const Watch& w : watched) {
            if (gone.contains(w)) continue;
            // The generation must match, or the process that has taken over a reused number would
            // be recorded as the owner and the change would go unnoticed.
            if (auto listed = present.find(w.window); listed != present.end() && listed->second.second == w.generation)
                owners[w.window] = listed->second.first;
            if (auto known = existing->find(w.window); known != existing->end()) {
                absentSince.erase(w.window);
                // A window whose owner is named nowhere (the catalog's -1, the server's 0) keeps its owner.
                auto named = [](int32_t pid) { return pid > 0 ? pid : 0; };
                if (auto owner = owners.find(w.window); owner != owners.end() && named(owner->second) != named(known->second))
                    gone.insert(w);
            } else if (auto since = absentSince.find(w.window); since != absentSince.end()) {
                // First missed at 10.0, a window is still kept at 10.9 and gone at 11.0; being
                // listed in between starts the count afresh.
                if (now - since->second >= 1.0) gone.insert(w);
            } else {
                absentSince[w.window] = now;
            }
        }
    }
    return gone != before;
}

}  // namespace velkora
