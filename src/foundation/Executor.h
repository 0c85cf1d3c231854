#pragma once
// Executors: where work runs. A `SerialQueue` runs its jobs one at a time, in order, on the program's
// shared io_context thread pool (an asio strand); the main actor is the GUI thread in the program and a
// manually drained executor in tests. No code creates threads of its own outside these.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Clock.h"

namespace velkora {

using Task = std::function<void()>;

class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

// A delayed job that can be cancelled; cancelling after it ran, or twice, does nothing.
class TimerToken {
public:
    virtual ~TimerToken() = default;
    virtual void cancel() = 0;
};
using Timer = std::shared_ptr<TimerToken>;

// An executor with a clock and delayed jobs: what every serial-queue owner is written against, so that
// tests can swap in a manually advanced one.
class Scheduler : public Executor, public Clock {
public:
    // As `post`, for a job that hands `task` on as its last step: called from a job of the shared pool,
    // `task` waits for that job to end and may then run on the same thread, instead of waking another
    // while this one goes idle.
    virtual void postFromEnd(Task task) { post(std::move(task)); }
    virtual Timer schedule(Duration after, Task task) = 0;
    // True when called from a job of this scheduler.
    virtual bool isCurrent() const = 0;
};

// The serial queue of the program: an asio strand on the shared pool, timers are steady timers bound to
// the strand. Destroying the queue cancels its pending timers; posted jobs still run.
class SerialQueue final : public Scheduler {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    void postFromEnd(Task task) override;
    Timer schedule(Duration after, Task task) override;
    bool isCurrent() const override;
    Instant now() const override { return ContinuousClock::now(); }
    const std::string& label() const { return label_; }
    // Runs `task` on the queue and waits for it; must not be called from the queue itself. Called from a
    // job of another queue, the pool is lent a thread while the job waits.
    void sync(const Task& task);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::string label_;
    std::shared_ptr<Impl> impl_;
};

// The main actor: GUI state, the application delegate, the controllers and every view live here.
class MainActor {
public:
    static void install(Executor* executor);  // the application (Qt) or a test installs it
    static Executor& executor();
    static void post(Task task) { executor().post(std::move(task)); }
    static bool isInstalled();
};

// Size of the shared pool: the number of CPUs the calling thread may run on (its affinity), at least two
// and at most eight. The pool takes it from the thread that first uses it.
unsigned ioPoolThreads();

}  // namespace velkora
