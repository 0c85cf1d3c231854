#include "foundation/Executor.h"

#include <openssl/crypto.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/AsioQueue.h"

namespace velkora {

unsigned ioPoolThreads() {
    // The CPUs this process may run on, not the machine's: threads beyond those only wake each other.
    unsigned cores = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = unsigned(CPU_COUNT(&allowed));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::max(2u, std::min(cores, 8u));
}

namespace {

// True on the pool's threads and on the threads a waiting one lends it.
thread_local bool onPoolThread = false;

// The one pool of the process. It is never destroyed: jobs may still be running while the process
// exits, and they must not find the context gone under them.
struct IoPool {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(io)};
    std::vector<std::thread> threads;
    IoPool() {
        for (unsigned i = 0; i < ioPoolThreads(); ++i) {
            threads.emplace_back([this] {
                onPoolThread = true;
                io.run();
            });
            threads.back().detach();
        }
    }
};

IoPool& pool() {
    static IoPool* shared = new IoPool();
    return *shared;
}

// For the same reason the crypto library must not clean itself up at exit: a TLS handshake or digest
// still running on the pool would use what the clean-up freed. This runs before main, ahead of the
// library's first use, which is when it would otherwise arrange that clean-up.
[[maybe_unused]] const bool cryptoKeptThroughExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

thread_local const SerialQueue::Impl* currentQueue = nullptr;

struct AsioTimer final : TimerToken, std::enable_shared_from_this<AsioTimer> {
    AsioTimer(Strand& strand) : strand(strand), timer(strand) {}
    // Cancelling from the timer's own queue (the usual case: a job replaces the timer it armed) cancels
    // inline; from elsewhere it hops to the queue, which owns the timer. A timer that has fired is marked
    // cancelled as it runs, so cancelling it afterwards posts nothing.
    void cancel() override {
        if (cancelled.exchange(true)) return;
        asio::dispatch(strand, [self = shared_from_this()] { self->timer.cancel(); });
    }
    Strand strand;
    asio::steady_timer timer;
    std::atomic<bool> cancelled{false};
};

}  // namespace

asio::io_context& sharedIoContext() { return pool().io; }

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), impl_(std::make_shared<Impl>(pool().io)) {}

SerialQueue::~SerialQueue() = default;

namespace {

// `task` as a job of the queue `self`, which is current while it runs.
auto jobOf(const SerialQueue::Impl* self, Task task) {
    return [self, task = std::move(task)] {
        const SerialQueue::Impl* previous = currentQueue;
        currentQueue = self;
        task();
        currentQueue = previous;
    };
}

}  // namespace

void SerialQueue::post(Task task) { asio::post(impl_->strand, jobOf(impl_.get(), std::move(task))); }

// A continuation of the job under way: asio keeps it on this thread's own queue until that job is over.
void SerialQueue::postFromEnd(Task task) { asio::defer(impl_->strand, jobOf(impl_.get(), std::move(task))); }

Timer SerialQueue::schedule(Duration after, Task task) {
    auto timer = std::make_shared<AsioTimer>(impl_->strand);
    std::weak_ptr<Impl> weakQueue = impl_;
    // Armed here, on whichever thread asks: nothing else can reach the timer before it is returned, and
    // from then on only its queue touches it (a cancel hops there). Its wait completes on the queue.
    timer->timer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(after));
    timer->timer.async_wait([timer, weakQueue, task = std::move(task)](const asio::error_code& ec) {
        auto queue = weakQueue.lock();
        if (ec || timer->cancelled.exchange(true) || !queue) return;
        const Impl* previous = currentQueue;
        currentQueue = queue.get();
        task();
        currentQueue = previous;
    });
    return timer;
}

bool SerialQueue::isCurrent() const { return currentQueue == impl_.get(); }

namespace {

// A pool thread that blocks in `sync` takes a thread from the pool, and the job it waits for needs one:
// with every thread waiting so, nothing would run again. For the time of the wait the pool is lent a
// thread that runs its work; once the wait is over it finishes the job it is in, if any, and ends. Strands
// keep each queue's jobs one at a time whichever thread runs them, and the waiting job's own queue stays
// held by the waiting thread, so none of its jobs can start meanwhile.
class LentThread {
public:
    LentThread() {
        std::thread([over = over_] {
            onPoolThread = true;
            asio::io_context& io = pool().io;
            // The pool never runs out of work (its guard), so each round either runs a job or times out.
            while (!over->load(std::memory_order_acquire)) io.run_one_for(std::chrono::milliseconds(50));
            // A job handed on from the end of the last one it ran (`postFromEnd`) was left to the pool
            // without waking a thread, for this one to take next; it ends instead, so it wakes one.
            asio::post(io, [] {});
        }).detach();
    }
    ~LentThread() { over_->store(true, std::memory_order_release); }
    LentThread(const LentThread&) = delete;
    LentThread& operator=(const LentThread&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) throw std::logic_error("SerialQueue::sync called on its own queue " + label_);
    std::promise<void> done;
    post([&] {
        task();
        done.set_value();
    });
    std::optional<LentThread> lent;
    if (onPoolThread) lent.emplace();
    done.get_future().wait();
}

namespace {
std::atomic<Executor*> mainExecutor{nullptr};
}

void MainActor::install(Executor* executor) { mainExecutor.store(executor); }

bool MainActor::isInstalled() { return mainExecutor.load() != nullptr; }

Executor& MainActor::executor() {
    Executor* executor = mainExecutor.load();
    if (!executor) throw std::logic_error("the main actor has no executor installed");
    return *executor;
}

}  // namespace velkora
