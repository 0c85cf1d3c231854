#pragma once
// The bookkeeping that keeps a window browser from capturing or sending the same picture over and over:
// which window stills wait to be taken (in the order they are to be taken) and the last still taken of
// each window, and when each application's icon was last tried. Plain values owned by the browser's queue.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velkora {

class ThumbnailScheduler {
public:
    static constexpr size_t kMaxPending = 64;
    static constexpr size_t kMaxCached = 160;
    static constexpr double kFreshSeconds = 4.0;

    struct Cached {
        uint64_t generation = 0;  // of the window when its still was taken
        double at = 0;            // seconds of uptime
        int width = 0;            // pixels
        bool operator==(const Cached&) const = default;
    };

    // The requested windows whose last still is young enough, of the same generation and at least
    // `width` wide; every other requested window listed in `generations` moves to the front of the
    // waiting ones (each once), before those already waiting.
    std::vector<uint32_t> plan(const std::vector<uint32_t>& requested, const std::map<uint32_t, uint64_t>& generations, int width,
                               double now);
    // A still of `id` was taken; the oldest record goes when there are too many.
    void record(uint32_t id, uint64_t generation, int width, double at);
    // The window is no longer listed.
    void forget(uint32_t id);
    // The next window to capture, taken off the waiting list; none when nothing waits.
    bool takeNext(uint32_t& id);
    bool hasCached(uint32_t id) const { return cache_.contains(id); }

    const std::vector<uint32_t>& pending() const { return pending_; }
    const std::map<uint32_t, Cached>& cache() const { return cache_; }

private:
    std::vector<uint32_t> pending_;
    std::map<uint32_t, Cached> cache_;
};

// When each application's icon was last tried, and which ones had none to give.
class AppIconSendLedger {
public:
    static constexpr size_t kMaxPerRequest = 48;
    static constexpr double kRetrySeconds = 10.0, kUnavailableRetrySeconds = 60.0;

    // The applications of the first 48 asked for that were not tried lately, each once, in request order;
    // they count as tried `now`.
    std::vector<std::string> plan(const std::vector<std::string>& bundles, double now);
    void markSent(const std::string& bundle) { unavailable_.erase(bundle); }
    void markUnavailable(const std::string& bundle) { unavailable_.insert(bundle); }
    void clear() {
        attemptedAt_.clear();
        unavailable_.clear();
    }

private:
    std::map<std::string, double> attemptedAt_;
    std::set<std::string> unavailable_;
};

}  // namespace velkora
