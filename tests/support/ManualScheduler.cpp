/*
 * Runs queued work on whichever thread calls drain or advance. The scheduler orders its jobs by
 * due time: schedule adds them, and advance takes them out up to a target instant, moving now_
 * along. The executor has no clock and runs tasks in posting order. Both hold their mutex only
 * while touching the queue, so a running job can post more.
 */
#include "support/ManualScheduler.h"

#include <atomic>

namespace velkora::testing {

struct ManualScheduler::Entry : TimerToken {
    Task task;
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
};

void ManualScheduler::post(Task task) { schedule(Duration::zero(), std::move(task)); }

Timer ManualScheduler::schedule(Duration after, Task task) {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero. The sequence number settles ties: of two jobs due at the
    // same instant, the one queued first runs first.
    queue_.emplace(std::make_pair(now_ + std::max(after, Duration::zero()), sequence_++), entry);
    return entry;
}

Instant ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

size_t ManualScheduler::pending() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Cancelling leaves the entry queued until its due time is reached, so it must be skipped
    // here.
    for (auto& [key, entry] : queue_) n += entry->cancelled ? 0 : 1;
    return n;
}

size_t ManualScheduler::drain() { return advance(Duration::zero()); }

size_t ManualScheduler::advance(Duration by) {
    Instant target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    size_t ran = 0;
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > target) {
                now_ = target;
                return ran;
            }
            auto it = queue_.begin();
            // A job sees its own due time: in an advance by 10, a timer at 7 that schedules
            // another 2 later gets that one run too, at 9.
            now_ = std::max(now_, it->first.first);
            entry = it->second;
            queue_.erase(it);
        }
        if (entry->cancelled) continue;
        // Jobs may run jobs of their own scheduler (a nested drain): the outer runner stays.
        const auto outer = runner_.exchange(std::this_thread::get_id());
        entry->task();
        runner_.store(outer);
        ++ran;
    }
}

void ManualExecutor::post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

size_t ManualExecutor::drain() {
    size_t ran = 0;
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        if (batch.empty()) return ran;
        for (auto& task : batch) {
            task();
            ++ran;
        }
    }
}

bool drainUntil(ManualScheduler& main, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        main.drain();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, since done() may have come true during the last sleep.
    return done();
}

}  // namespace velkora::testing
