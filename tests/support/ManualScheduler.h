#pragma once
// A scheduler whose time moves only when the test says so. Jobs run on the test's thread inside
// `drain` or `advance`, in due-time order, posted jobs before timers due at the same instant.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/Executor.h"

namespace velkora::testing {

class ManualScheduler final : public Scheduler {
public:
    void post(Task task) override;
    Timer schedule(Duration after, Task task) override;
    // True on the thread running a job of this scheduler (other threads may ask meanwhile).
    bool isCurrent() const override { return runner_.load() == std::this_thread::get_id(); }
    Instant now() const override;

    // Runs every job that is due now, including jobs those jobs post; returns how many ran.
    size_t drain();
    // Moves time forward by `by`, running each job when its due time is reached.
    size_t advance(Duration by);
    size_t pending() const;

private:
    struct Entry;
    mutable std::mutex mutex_;
    Instant now_{Duration(1'000'000'000'000)};
    uint64_t sequence_ = 0;
    std::multimap<std::pair<Instant, uint64_t>, std::shared_ptr<Entry>> queue_;
    std::atomic<std::thread::id> runner_{};
};

// The main actor for tests: jobs wait until the test drains them.
class ManualExecutor final : public Executor {
public:
    void post(Task task) override;
    size_t drain();

private:
    std::mutex mutex_;
    std::vector<Task> tasks_;
};

// Runs `main`'s due jobs on this thread while other threads do their work, until `done` holds or `limit`
// of wall time has passed; answers `done()`.
bool drainUntil(ManualScheduler& main, const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace velkora::testing
