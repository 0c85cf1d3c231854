#pragma once
// A single-flight asynchronous fetch. Many callers ask for a value with their own freshness need and
// time limit; the fetch runs as few times as those needs allow (at most two at once), every caller is
// answered exactly once (by a fetch, its time limit or its cancellation, whichever comes first), and one
// slow or failing fetch never holds a caller beyond its limit.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"

namespace velkora {

// What a caller accepts.
struct FreshnessPolicy {
    enum class Kind { cachedWithin, after, fresh };
    Kind kind = Kind::fresh;
    Duration maxAge{};     // cachedWithin: a cached answer no older than this
    uint64_t sequence = 0;  // after: an answer from this fetch or a later one

    static FreshnessPolicy cachedWithin(Duration age) { return {Kind::cachedWithin, age, 0}; }
    static FreshnessPolicy after(uint64_t fetchNumber) { return {Kind::after, {}, fetchNumber}; }
    // A fetch that starts now, or one started no more than 0.05 s ago that still runs.
    static FreshnessPolicy fresh() { return {Kind::fresh, {}, 0}; }
};

struct CoalescingFetchError {
    enum class Kind { timedOut, cancelled, failed };
    Kind kind = Kind::failed;
    Duration after{};  // timedOut: the caller's limit
    Error error;       // failed: the fetch's own error
    bool operator==(const CoalescingFetchError&) const = default;

    static CoalescingFetchError timedOut(Duration limit) { return {Kind::timedOut, limit, Error{}}; }
    static CoalescingFetchError cancelled() { return {Kind::cancelled, Duration{}, Error{}}; }
    static CoalescingFetchError failed(Error error) { return {Kind::failed, Duration{}, std::move(error)}; }
};

template <class T>
class CoalescingFetch : public std::enable_shared_from_this<CoalescingFetch<T>> {
public:
    struct Answer {
        T value;
        Duration fetchDuration{};
        bool waited = false;  // false when served at once, true when the caller waited for a fetch
    };
    using Outcome = Result<Answer, CoalescingFetchError>;
    using Completion = std::function<void(Outcome)>;
    // Starts one fetch; the fetch calls its completion exactly once, from any thread.
    using Fetch = std::function<void(std::function<void(Result<T>)>)>;

    // Either an answer to give at once or the fetch number the caller must wait for.
    struct Plan {
        std::optional<Answer> answer;
        uint64_t waitFor = 0;
    };

    // A caller's hold on its request; cancelling answers it with `cancelled` unless it was answered.
    class Request {
    public:
        void cancel() {
            if (auto fetch = owner.lock()) fetch->resumeWaiter(number, Outcome(unexpected(CoalescingFetchError::cancelled())));
        }
        std::weak_ptr<CoalescingFetch> owner;
        uint64_t number = 0;
    };

    static std::shared_ptr<CoalescingFetch> create(Scheduler& scheduler, Fetch fetch, Duration slowFetch = std::chrono::seconds(2),
                                                   std::function<void(Duration)> onSlowFetch = {}) {
        return std::shared_ptr<CoalescingFetch>(
            new CoalescingFetch(scheduler, std::move(fetch), slowFetch, std::move(onSlowFetch)));
    }

    // Answers `done` once: at once (on the caller's thread) when the policy allows, else when a fetch
    // that satisfies it ends, the time limit passes or the request is cancelled.
    std::shared_ptr<Request> value(FreshnessPolicy policy, std::optional<Duration> timeLimit, Completion done) {
        auto request = std::make_shared<Request>();
        request->owner = this->weak_from_this();
        std::optional<uint64_t> start;
        {
            std::unique_lock lock(mutex_);
            Plan plan = planRequestLocked(policy, scheduler_.now());
            if (plan.answer) {
                lock.unlock();
                done(Outcome(std::move(*plan.answer)));
                return request;
            }
            request->number = ++nextWaiter_;
            Waiter waiter{plan.waitFor, std::move(done), nullptr};
            if (timeLimit) {
                std::weak_ptr<CoalescingFetch> weak = this->weak_from_this();
                uint64_t number = request->number;
                Duration limit = *timeLimit;
                waiter.timer = scheduler_.schedule(limit, [weak, number, limit] {
                    if (auto fetch = weak.lock())
                        fetch->resumeWaiter(number, Outcome(unexpected(CoalescingFetchError::timedOut(limit))));
                });
            }
            waiters_.emplace(request->number, std::move(waiter));
            start = startFetchIfNeededLocked();
        }
        if (start) startFetch(*start);
        return request;
    }

    // Display changes and the like: fetches numbered before now may still answer callers but no longer
    // fill the cache.
    void invalidate() {
        std::lock_guard lock(mutex_);
        validFrom_ = nextSequence_;
        cached_.reset();
    }

    Plan planRequest(FreshnessPolicy policy, Instant now) {
        std::lock_guard lock(mutex_);
        return planRequestLocked(policy, now);
    }

    uint64_t requestsSent() const {
        std::lock_guard lock(mutex_);
        return requestsSent_;
    }

private:
    struct Waiter {
        uint64_t needs = 0;
        Completion continuation;
        Timer timer;
    };
    struct Cached {
        T value;
        uint64_t sequence;
        Instant arrival;
        Duration took;
    };
    struct Latest {
        T value;
        uint64_t sequence;
        Duration took;
    };

    CoalescingFetch(Scheduler& scheduler, Fetch fetch, Duration slowFetch, std::function<void(Duration)> onSlowFetch)
        : scheduler_(scheduler), fetch_(std::move(fetch)), onSlowFetch_(std::move(onSlowFetch)), slowFetch_(slowFetch) {}

    Plan planRequestLocked(const FreshnessPolicy& policy, Instant now) {
        switch (policy.kind) {
        case FreshnessPolicy::Kind::cachedWithin:
            if (cached_ && cached_->sequence >= validFrom_ && now - cached_->arrival <= policy.maxAge)
                return Plan{Answer{cached_->value, cached_->took, false}, 0};
            return Plan{std::nullopt, validFrom_};
        case FreshnessPolicy::Kind::after:
            if (latest_ && latest_->sequence >= policy.sequence)
                return Plan{Answer{latest_->value, latest_->took, false}, 0};
            if (!inFlight_.empty() && *inFlight_.rbegin() >= policy.sequence) return Plan{std::nullopt, policy.sequence};
            return Plan{std::nullopt, std::max(policy.sequence, nextSequence_)};
        case FreshnessPolicy::Kind::fresh:
            if (lastStart_ && inFlight_.count(lastStart_->first) && now - lastStart_->second <= kFreshJoinWindow)
                return Plan{std::nullopt, lastStart_->first};
            return Plan{std::nullopt, nextSequence_};
        }
        return Plan{std::nullopt, nextSequence_};
    }

    std::optional<uint64_t> startFetchIfNeededLocked() {
        if (inFlight_.size() >= 2) return std::nullopt;
        std::optional<uint64_t> highest = inFlight_.empty() ? std::nullopt : std::optional<uint64_t>(*inFlight_.rbegin());
        bool needed = false;
        for (const auto& [number, waiter] : waiters_)
            if (!highest || waiter.needs > *highest) needed = true;
        if (!needed) return std::nullopt;
        uint64_t number = nextSequence_++;
        inFlight_.insert(number);
        lastStart_ = std::make_pair(number, scheduler_.now());
        ++requestsSent_;
        return number;
    }

    void startFetch(uint64_t number) {
        std::weak_ptr<CoalescingFetch> weak = this->weak_from_this();
        Instant started = scheduler_.now();
        Scheduler* scheduler = &scheduler_;
        fetch_([weak, number, started, scheduler](Result<T> result) {
            Duration took = scheduler->now() - started;
            if (auto fetch = weak.lock()) fetch->finishFetch(number, std::move(result), took);
        });
    }

    void finishFetch(uint64_t number, Result<T> result, Duration took) {
        if (took >= slowFetch_ && onSlowFetch_) onSlowFetch_(took);
        std::vector<Waiter> answered;
        std::optional<uint64_t> start;
        {
            std::lock_guard lock(mutex_);
            inFlight_.erase(number);
            if (result) {
                if (!latest_ || latest_->sequence < number) latest_ = Latest{result.value(), number, took};
                if (number >= validFrom_ && (!cached_ || cached_->sequence < number))
                    cached_ = Cached{result.value(), number, scheduler_.now(), took};
            }
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.needs <= number) {
                    answered.push_back(std::move(it->second));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
            start = startFetchIfNeededLocked();
        }
        for (auto& waiter : answered) {
            if (waiter.timer) waiter.timer->cancel();
            if (result)
                waiter.continuation(Outcome(Answer{result.value(), took, true}));
            else
                waiter.continuation(Outcome(unexpected(CoalescingFetchError::failed(result.error()))));
        }
        if (start) startFetch(*start);
    }

    void resumeWaiter(uint64_t number, Outcome outcome) {
        std::optional<Waiter> waiter;
        {
            std::lock_guard lock(mutex_);
            auto it = waiters_.find(number);
            if (it == waiters_.end()) return;
            waiter = std::move(it->second);
            waiters_.erase(it);
        }
        if (waiter->timer) waiter->timer->cancel();
        waiter->continuation(std::move(outcome));
    }

    static constexpr Duration kFreshJoinWindow = std::chrono::milliseconds(50);

    Scheduler& scheduler_;
    const Fetch fetch_;
    const std::function<void(Duration)> onSlowFetch_;
    const Duration slowFetch_;
    mutable std::mutex mutex_;
    uint64_t nextSequence_ = 1;
    uint64_t validFrom_ = 1;
    std::set<uint64_t> inFlight_;
    std::optional<std::pair<uint64_t, Instant>> lastStart_;
    std::optional<Cached> cached_;
    std::optional<Latest> latest_;
    std::map<uint64_t, Waiter> waiters_;
    uint64_t nextWaiter_ = 0;
    uint64_t requestsSent_ = 0;
};

}  // namespace velkora
