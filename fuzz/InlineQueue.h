#pragma once
// A scheduler for fuzz targets: what is posted runs when the harness drains it, on the harness's thread.
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Executor.h"

namespace velkora::fuzzing {

class InlineQueue final : public Scheduler {
public:
    void post(Task task) override { tasks_.push_back(std::move(task)); }
    Timer schedule(Duration, Task task) override {
        post(std::move(task));
        return nullptr;
    }
    bool isCurrent() const override { return running_; }
    Instant now() const override { return Instant{}; }
    bool drain() {
        bool ran = false;
        while (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
            task();
            running_ = false;
            ran = true;
        }
        return ran;
    }

private:
    std::deque<Task> tasks_;
    bool running_ = false;
};

// As InlineQueue, but a delayed job waits for the harness's `fireTimers`, which runs those set before it
// was called: a timer that sets itself again (a ticker) waits for the next round instead of running for
// ever. The clock stands still.
class HeldTimersQueue final : public Scheduler {
public:
    void post(Task task) override { posted_.post(std::move(task)); }
    Timer schedule(Duration, Task task) override {
        auto token = std::make_shared<Held>();
        held_.emplace_back(token, std::move(task));
        return token;
    }
    bool isCurrent() const override { return posted_.isCurrent(); }
    Instant now() const override { return Instant{}; }
    void drain() { posted_.drain(); }
    // Runs every delayed job not cancelled, then what they posted.
    void fireTimers() {
        auto due = std::exchange(held_, {});
        for (auto& [token, task] : due)
            if (!token->cancelled) post(std::move(task));
        drain();
    }

private:
    struct Held final : TimerToken {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };
    InlineQueue posted_;
    std::vector<std::pair<std::shared_ptr<Held>, Task>> held_;
};

}  // namespace velkora::fuzzing
