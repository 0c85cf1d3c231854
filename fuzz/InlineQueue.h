#pragma once
// A scheduler for fuzz targets: what is posted runs when the harness drains it, on the harness's thread.
#include <deque>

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

}  // namespace velkora::fuzzing
