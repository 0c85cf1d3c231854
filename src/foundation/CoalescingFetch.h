#pragma once
// Many callers share the runs of one expensive asynchronous listing. Runs are numbered; callers say how
// fresh an answer they need and either get a remembered result at once or wait for a run with a high
// enough number. At most two runs are in flight. Each waiter may carry a time limit and may be
// cancelled; `invalidate` marks every earlier run as out of date.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"

namespace velkora {

struct CoalescingFetchTimedOut {
    Duration after;
    bool operator==(const CoalescingFetchTimedOut&) const = default;
};
struct CoalescingFetchCancelled {
    bool operator==(const CoalescingFetchCancelled&) const = default;
};
// The run's own failure, a caller's time limit, or the caller's cancellation.
using CoalescingFetchError = std::variant<Error, CoalescingFetchTimedOut, CoalescingFetchCancelled>;

template <class T>
class CoalescingFetch : public std::enable_shared_from_this<CoalescingFetch<T>> {
public:
    using TimedOut = CoalescingFetchTimedOut;
    using Cancelled = CoalescingFetchCancelled;

    struct Answer {
        T value;
        Duration fetchDuration{};
        bool waited = false;
    };
    using Outcome = Result<Answer, CoalescingFetchError>;
    using Completion = std::function<void(Outcome)>;
    // The expensive operation: called with a completion that it calls once, from any thread.
    using Fetch = std::function<void(std::function<void(Result<T>)>)>;

    struct Freshness {
        enum class Kind { maxAge, atLeast, fresh };
        Kind kind = Kind::fresh;
        Duration age{};
        uint64_t sequence = 0;
        static Freshness maxAge(Duration a) { return {Kind::maxAge, a, 0}; }
        static Freshness atLeast(uint64_t n) { return {Kind::atLeast, {}, n}; }
        static Freshness fresh() { return {Kind::fresh, {}, 0}; }
    };

    // A waiting caller; `cancel` releases it with `Cancelled` unless something released it first.
    class Request {
    public:
        void cancel() {
            if (auto owner = owner_.lock()) owner->resumeWaiter(id_, Outcome(unexpected(CoalescingFetchError(Cancelled{}))));
        }

    private:
        friend class CoalescingFetch;
        std::weak_ptr<CoalescingFetch> owner_;
        uint64_t id_ = 0;
    };

    static std::shared_ptr<CoalescingFetch> create(Scheduler& scheduler, Duration slowFetch,
                                                   std::function<void(Duration)> onSlowFetch, Fetch fetch) {
        return std::shared_ptr<CoalescingFetch>(
            new CoalescingFetch(scheduler, slowFetch, std::move(onSlowFetch), std::move(fetch)));
    }

    // Answers through `completion`, at once (on the caller's thread) or when a run finishes, a time
    // limit passes or the returned request is cancelled. Exactly one answer per call.
    std::shared_ptr<Request> value(Freshness freshness, std::optional<Duration> timeout, Completion completion) {
        Instant now = scheduler_.now();
        auto request = std::make_shared<Request>();
        request->owner_ = this->weak_from_this();
        std::optional<uint64_t> start;
        {
            std::unique_lock lock(mutex_);
            uint64_t needs = 0;
            if (auto answer = planRequest(freshness, now, needs)) {
                lock.unlock();
                completion(Outcome(std::move(*answer)));
                return request;
            }
            request->id_ = ++nextWaiter_;
            Waiter waiter{needs, std::move(completion), nullptr};
            if (timeout) {
                std::weak_ptr<CoalescingFetch> weak = this->weak_from_this();
                uint64_t id = request->id_;
                Duration limit = *timeout;
                waiter.timer = scheduler_.schedule(limit, [weak, id, limit] {
                    if (auto self = weak.lock())
                        self->resumeWaiter(id, Outcome(unexpected(CoalescingFetchError(TimedOut{limit}))));
                });
            }
            waiters_.emplace(request->id_, std::move(waiter));
            start = startFetchIfNeeded(now);
        }
        if (start) startRun(*start);
        return request;
    }

    void invalidate() {
        std::lock_guard lock(mutex_);
        validFrom_ = nextSequence_;
        cached_.reset();
    }

    // The number the next run will get.
    uint64_t nextSequence() const {
        std::lock_guard lock(mutex_);
        return nextSequence_;
    }

    int requestsSent() const {
        std::lock_guard lock(mutex_);
        return requestsSent_;
    }

private:
    struct Waiter {
        uint64_t needs = 0;
        Completion completion;
        Timer timer;
    };
    struct Cached {
        T value;
        uint64_t sequence;
        Instant at;
        Duration took;
    };
    struct Latest {
        T value;
        uint64_t sequence;
        Duration took;
    };

    CoalescingFetch(Scheduler& scheduler, Duration slowFetch, std::function<void(Duration)> onSlowFetch, Fetch fetch)
        : scheduler_(scheduler), slowFetch_(slowFetch), onSlowFetch_(std::move(onSlowFetch)), fetch_(std::move(fetch)) {}

    // Lock held. Returns the answer to give at once, or sets `needs` to the run number to wait for.
    std::optional<Answer> planRequest(const Freshness& f, Instant now, uint64_t& needs) {
        switch (f.kind) {
            case Freshness::Kind::maxAge:
                if (cached_ && cached_->sequence >= validFrom_ && now - cached_->at <= f.age)
                    return Answer{cached_->value, cached_->took, false};
                needs = validFrom_;
                return std::nullopt;
            case Freshness::Kind::atLeast: {
                if (latest_ && latest_->sequence >= f.sequence) return Answer{latest_->value, latest_->took, false};
                bool runningWillDo = !inFlight_.empty() && *inFlight_.rbegin() >= f.sequence;
                // A number beyond the next run is clamped to the next run: one caller must not be able
                // to start a long series of back-to-back runs.
                needs = runningWillDo ? f.sequence : nextSequence_;
                return std::nullopt;
            }
            case Freshness::Kind::fresh:
                if (lastStart_ && inFlight_.count(lastStart_->first) && now - lastStart_->second <= kJoinWindow)
                    needs = lastStart_->first;
                else
                    needs = nextSequence_;
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Lock held. Picks the number of a run to start, if one is needed and allowed.
    std::optional<uint64_t> startFetchIfNeeded(Instant now) {
        if (inFlight_.size() >= 2) return std::nullopt;
        uint64_t newest = inFlight_.empty() ? 0 : *inFlight_.rbegin();
        bool wanted = std::any_of(waiters_.begin(), waiters_.end(), [&](auto& w) { return w.second.needs > newest; });
        if (!wanted) return std::nullopt;
        uint64_t seq = nextSequence_++;
        inFlight_.insert(seq);
        lastStart_ = std::make_pair(seq, now);
        ++requestsSent_;
        return seq;
    }

    void startRun(uint64_t seq) {
        auto self = this->shared_from_this();
        scheduler_.post([self, seq] {
            Instant started = self->scheduler_.now();
            self->fetch_([self, seq, started](Result<T> result) {
                self->complete(seq, std::move(result), self->scheduler_.now() - started);
            });
        });
    }

    void complete(uint64_t seq, Result<T> result, Duration took) {
        if (took >= slowFetch_ && onSlowFetch_) onSlowFetch_(took);
        std::vector<Waiter> released;
        std::optional<uint64_t> next;
        {
            std::lock_guard lock(mutex_);
            Instant now = scheduler_.now();
            inFlight_.erase(seq);
            if (result.ok()) {
                if (!latest_ || latest_->sequence < seq) latest_ = Latest{result.value(), seq, took};
                if (seq >= validFrom_ && (!cached_ || cached_->sequence < seq))
                    cached_ = Cached{result.value(), seq, now, took};
            }
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.needs <= seq) {
                    released.push_back(std::move(it->second));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
            next = startFetchIfNeeded(now);
        }
        for (auto& waiter : released) {
            if (waiter.timer) waiter.timer->cancel();
            if (result.ok()) waiter.completion(Outcome(Answer{result.value(), took, true}));
            else waiter.completion(Outcome(unexpected(CoalescingFetchError(result.error()))));
        }
        if (next) startRun(*next);
    }

    void resumeWaiter(uint64_t id, Outcome outcome) {
        std::optional<Waiter> waiter;
        {
            std::lock_guard lock(mutex_);
            auto it = waiters_.find(id);
            if (it == waiters_.end()) return;
            waiter = std::move(it->second);
            waiters_.erase(it);
        }
        if (waiter->timer) waiter->timer->cancel();
        waiter->completion(std::move(outcome));
    }

    static constexpr Duration kJoinWindow = std::chrono::milliseconds(50);

    Scheduler& scheduler_;
    const Duration slowFetch_;
    const std::function<void(Duration)> onSlowFetch_;
    const Fetch fetch_;

    mutable std::mutex mutex_;
    uint64_t nextSequence_ = 1;
    uint64_t validFrom_ = 1;
    std::set<uint64_t> inFlight_;
    std::optional<std::pair<uint64_t, Instant>> lastStart_;
    std::optional<Cached> cached_;
    std::optional<Latest> latest_;
    std::map<uint64_t, Waiter> waiters_;
    uint64_t nextWaiter_ = 0;
    int requestsSent_ = 0;
};

}  // namespace velkora
