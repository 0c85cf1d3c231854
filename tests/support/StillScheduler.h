#pragma once
// A scheduler for fuzz targets: posted jobs run in order when drained, timers never fire (the input has
// no notion of time).
#include <deque>

#include "foundation/Executor.h"

namespace velkora::testing {

class StillScheduler final : public Scheduler {
public:
    void post(Task task) override { jobs.push_back(std::move(task)); }
    Timer schedule(Duration, Task) override { return nullptr; }
    bool isCurrent() const override { return running; }
    Instant now() const override { return Instant(Duration(1'000'000'000)); }
    void drain() {
        running = true;
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        running = false;
    }
    std::deque<Task> jobs;
    bool running = false;
};

}  // namespace velkora::testing
