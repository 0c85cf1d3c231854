#pragma once
// Once per interval, for the whole program: an event is let through when none was let through in the
// interval before it. By default one exactly an interval after the last is let through, and so is one
// stamped before the last (a clock that went back, which the program's clocks never do), so a throttle
// never holds its turn longer than one interval of the clock it is given. Where a protocol fixes either
// edge otherwise, its owner names that edge when it makes the throttle. The keyed form keeps one turn per
// key. Not thread-safe: each lives on its owner's queue or lock.
#include <functional>
#include <map>
#include <optional>

namespace velkora {

struct IntervalEdges {
    bool letsThroughAtTheInterval = true;       // an event exactly an interval after the last
    bool letsThroughAfterTheClockWentBack = true;  // an event stamped before the last
    bool operator==(const IntervalEdges&) const = default;
};

template <class Time, class Span>
class IntervalThrottle {
public:
    explicit IntervalThrottle(Span interval, IntervalEdges edges = {}) : interval_(interval), edges_(edges) {}

    // Whether `now` is let through; when it is, the next interval starts at `now`.
    bool admit(Time now) {
        if (wait(now)) return false;
        last_ = now;
        return true;
    }
    // Nothing when `now` would be let through; otherwise how long until the interval after the last ends
    // (nothing left of it, at an edge that waits).
    std::optional<Span> wait(Time now) const {
        if (!last_) return std::nullopt;
        if (now < *last_ && edges_.letsThroughAfterTheClockWentBack) return std::nullopt;
        const Time due = *last_ + interval_;
        if (due < now || (now == due && edges_.letsThroughAtTheInterval)) return std::nullopt;
        return due - now;
    }
    // Counts `now` as let through, whether or not it was asked.
    void note(Time now) { last_ = now; }
    void reset() { last_.reset(); }
    // Whether anything was let through since the last reset.
    bool used() const { return last_.has_value(); }
    Span interval() const { return interval_; }
    bool operator==(const IntervalThrottle&) const = default;

private:
    Span interval_;
    IntervalEdges edges_;
    std::optional<Time> last_;
};

template <class Key, class Time, class Span>
class KeyedIntervalThrottle {
public:
    explicit KeyedIntervalThrottle(Span interval, IntervalEdges edges = {}) : interval_(interval), edges_(edges) {}

    bool admit(const Key& key, Time now) {
        return turns_.try_emplace(key, IntervalThrottle<Time, Span>(interval_, edges_)).first->second.admit(now);
    }
    // Forgets the keys `keep` says no to: their next event is let through.
    void keepOnly(const std::function<bool(const Key&)>& keep) {
        std::erase_if(turns_, [&](const auto& entry) { return !keep(entry.first); });
    }

private:
    Span interval_;
    IntervalEdges edges_;
    std::map<Key, IntervalThrottle<Time, Span>> turns_;
};

}  // namespace velkora
