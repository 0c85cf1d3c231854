#pragma once
// The bookkeeping that keeps a window browser from capturing or sending the same picture over and over:
// which window stills wait to be taken (in the order they are to be taken) and the last still taken of
// each window, and when each application's icon was last tried. It also sets the pace a device gets
// stills at, whatever it asks: a window is captured at most once a second and a still from memory is sent
// again at most once a second, and captures start at most eight a second after a first burst of 48 (a
// picker opening on a full request; one refreshing 48 windows at its own eight-second pace needs six a
// second). Plain values owned by the browser's queue.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkora {

class ThumbnailScheduler {
public:
    static constexpr size_t kMaxPending = 64;
    static constexpr size_t kMaxCached = 160;
    static constexpr double kFreshSeconds = 4.0;
    static constexpr double kCaptureSpacing = 1.0;  // seconds between two captures of one window
    static constexpr double kSendSpacing = 1.0;     // seconds before a window's still is sent again from memory
    static constexpr double kCaptureBurst = 48;
    static constexpr double kCapturesPerSecond = 8;

    struct Cached {
        uint64_t generation = 0;  // of the window when its still was taken
        double at = 0;            // seconds of uptime
        int width = 0;            // pixels
        bool operator==(const Cached&) const = default;
    };

    // The requested windows whose last still is young enough, of the same generation and at least
    // `width` wide; every other requested window moves to the front of the waiting ones (each once),
    // before those already waiting, unless its last capture started less than `kCaptureSpacing` ago:
    // those are put in `held` (when given) and not taken again now.
    std::vector<uint32_t> plan(const std::vector<uint32_t>& requested, const std::map<uint32_t, uint64_t>& generations, int width,
                               double now, std::vector<uint32_t>* held = nullptr);
    // The last still of `id` as a held-back request may have it: of `generation` and at least `width` wide.
    const Cached* lastStill(uint32_t id, uint64_t generation, int width) const;
    // Whether a capture may start now.
    bool mayStartCapture(double now);
    // A capture of `id` starts now: it counts against the pace.
    void startedCapture(uint32_t id, double now);
    // Seconds from `now` until the next capture may start (0: now).
    double untilNextCapture(double now);
    // Whether a still of `id` from memory may be sent now; `sent` says one went out.
    bool maySend(uint32_t id, double now) const;
    void sent(uint32_t id, double now);
    // The record of `id`'s still goes (the still itself was let go); its pace stays.
    void forgetStill(uint32_t id) { cache_.erase(id); }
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
    void refill(double now);

    std::vector<uint32_t> pending_;
    std::map<uint32_t, Cached> cache_;
    std::map<uint32_t, double> capturedAt_;  // when each window's last capture started
    std::map<uint32_t, double> sentAt_;      // when each window's still last went out
    double tokens_ = kCaptureBurst;          // captures that may start at once
    std::optional<double> refilledAt_;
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
