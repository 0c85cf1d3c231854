#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "support/ChildProcess.h"

using namespace velkora;

TEST(SerialQueue, RunsJobsInOrderOneAtATime) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    bool overlapped = false;
    for (int i = 0; i < 2000; ++i) {
        queue.post([&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, KnowsWhenItIsCurrent) {
    SerialQueue a("test.a"), b("test.b");
    bool onA = false, onBFromA = true;
    a.sync([&] {
        onA = a.isCurrent();
        onBFromA = b.isCurrent();
    });
    EXPECT_TRUE(onA);
    EXPECT_FALSE(onBFromA);
    EXPECT_FALSE(a.isCurrent());
    bool refused = false;
    a.sync([&] {
        try {
            a.sync([] {});
        } catch (const std::logic_error&) {
            refused = true;  // waiting on itself would deadlock
        }
    });
    EXPECT_TRUE(refused);
}

// Every pool thread at once runs a job that waits on one more queue: the awaited jobs still need a thread
// to run on. The latch holds each job until all of them occupy a pool thread, so none of the waits can be
// served by a thread that happens to be free.
TEST(SerialQueue, SyncFromEveryPoolThreadAtOnceCompletes) {
    const unsigned threads = ioPoolThreads();
    struct Shared {
        explicit Shared(unsigned n) : allBusy(n) {}
        SerialQueue target{"test.sync.target"};
        std::latch allBusy;
        std::atomic<unsigned> ranOnTarget{0};
    };
    // Owned by the jobs as well, so a failed wait leaves nothing they still use destroyed.
    auto shared = std::make_shared<Shared>(threads);
    std::vector<std::unique_ptr<SerialQueue>> callers;
    std::vector<std::future<void>> finished;
    for (unsigned i = 0; i < threads; ++i) {
        callers.push_back(std::make_unique<SerialQueue>("test.sync.caller"));
        auto done = std::make_shared<std::promise<void>>();
        finished.push_back(done->get_future());
        callers.back()->post([shared, done] {
            shared->allBusy.arrive_and_wait();
            shared->target.sync([&] { shared->ranOnTarget.fetch_add(1); });
            done->set_value();
        });
    }
    for (auto& future : finished) ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << "a pool thread waits forever";
    EXPECT_EQ(shared->ranOnTarget.load(), threads);
    // The pool still serves ordinary work after the waits, and a wait nested inside a wait is lent a thread too.
    bool nested = false;
    callers[0]->sync([&] { callers[1]->sync([&] { shared->target.sync([&] { nested = shared->target.isCurrent(); }); }); });
    EXPECT_TRUE(nested);
}

// The pool is sized by the CPUs the process may run on, whatever the machine has: each row restricts a
// thread to that many of the CPUs this test may use and asks it for the pool's size.
TEST(IoPool, SizedByTheAffinityMaskWithinTwoAndEight) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    struct Row {
        unsigned cpus, threads;
    };
    const Row rows[] = {{1, 2}, {2, 2}, {3, 3}, {5, 5}, {8, 8}, {9, 8}, {12, 8}};
    unsigned tried = 0;
    for (const Row& row : rows) {
        if (row.cpus > cpus.size()) continue;
        unsigned got = 0;
        std::thread([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (unsigned i = 0; i < row.cpus; ++i) CPU_SET(cpus[i], &mask);
            if (sched_setaffinity(0, sizeof mask, &mask) == 0) got = ioPoolThreads();
        }).join();
        EXPECT_EQ(got, row.threads) << row.cpus << " CPUs allowed";
        ++tried;
    }
    // Two CPUs show only the lower bound; a machine with more shows the upper one too.
    EXPECT_GE(tried, 2u) << "the test may use only " << cpus.size() << " CPUs";
}

// A job handed on from a pool job's end runs on its queue once that job is over, not beside it on
// another pool thread; from outside the pool it runs as a posted one, in order with the posts.
TEST(SerialQueue, AJobHandedOnFromAJobsEndRunsOnceThatJobIsOver) {
    SerialQueue from("test.from"), to("test.to");
    std::atomic<bool> over{false};
    std::promise<std::pair<bool, bool>> seen;  // whether the first job was over, and the queue current
    from.post([&] {
        to.postFromEnd([&] { seen.set_value({over.load(), to.isCurrent()}); });
        // Posted, the job would have a free pool thread run it meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        over = true;
    });
    const auto [wasOver, onItsQueue] = seen.get_future().get();
    EXPECT_TRUE(wasOver);
    EXPECT_TRUE(onItsQueue);

    std::vector<int> order;
    to.post([&] { order.push_back(1); });
    to.postFromEnd([&] { order.push_back(2); });
    to.post([&] { order.push_back(3); });
    to.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A thread lent to the pool during a wait ends once the wait is over, whatever it was running: a job it
// handed on from a job's end must still run. Every pool thread waits on a queue held until the handing
// job lets it go, so only lent threads run that job; the waits end while it is still running, and its lent thread ends with it.
TEST(SerialQueue, AJobHandedOnByALentThreadThatEndsStillRuns) {
    const unsigned threads = ioPoolThreads();
    struct Shared {
        explicit Shared(unsigned n) : allWaiting(n + 1) {}
        SerialQueue held{"test.lent.held"}, from{"test.lent.from"}, to{"test.lent.to"};
        std::latch allWaiting;
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::promise<void> handedOnRan;
        std::vector<std::future<void>> waitsOver;
    };
    // Owned by the jobs as well: the handed-on job may run, and the test end, before the handing job is over.
    auto shared = std::make_shared<Shared>(threads);
    std::vector<std::unique_ptr<SerialQueue>> callers;
    for (unsigned i = 0; i < threads; ++i) {
        callers.push_back(std::make_unique<SerialQueue>("test.lent.caller"));
        auto over = std::make_shared<std::promise<void>>();
        shared->waitsOver.push_back(over->get_future());
        callers.back()->post([shared, over] {
            shared->allWaiting.arrive_and_wait();
            shared->held.sync([shared] { shared->released.wait(); });
            over->set_value();
        });
    }
    shared->allWaiting.arrive_and_wait();
    std::this_thread::sleep_for(20ms);  // each caller is inside its wait, its thread lent
    shared->from.post([shared] {
        shared->to.postFromEnd([shared] { shared->handedOnRan.set_value(); });
        shared->release.set_value();
        for (auto& over : shared->waitsOver) over.wait();
        std::this_thread::sleep_for(100ms);  // the lent threads are told to end meanwhile
    });
    EXPECT_EQ(shared->handedOnRan.get_future().wait_for(10s), std::future_status::ready)
        << "the handed-on job was left behind by a lent thread that ended";
}

TEST(SerialQueue, TimersFireOnTheQueueUnlessCancelled) {
    SerialQueue queue("test.timers");
    std::promise<bool> fired;
    std::atomic<bool> cancelledRan{false};
    // Its time is far enough off that a loaded machine still cancels it first.
    Timer cancelled = queue.schedule(200ms, [&] { cancelledRan = true; });
    cancelled->cancel();
    queue.schedule(400ms, [&] { fired.set_value(queue.isCurrent()); });
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_FALSE(cancelledRan);
}

// A timer is cancelled by whoever holds it, on or off its queue, even once its time has passed and its
// run waits behind the job that cancels it; a timer nobody cancels runs once, on its queue. Each row arms
// and cancels from its own side while the queue is held busy past the timer's time.
TEST(SerialQueue, CancelledTimersNeverRunWhereverTheyAreArmedOrCancelled) {
    struct Row {
        const char* name;
        bool armOnQueue, cancelOnQueue, cancel;
    };
    const Row rows[] = {{"armed and cancelled on the queue", true, true, true},
                        {"armed off it, cancelled on it", false, true, true},
                        {"armed on it, cancelled off it", true, false, true},
                        {"armed and cancelled off it", false, false, true},
                        {"armed off it, never cancelled", false, false, false}};
    for (const Row& row : rows) {
        SerialQueue queue("test.timer.cancel");
        std::atomic<int> runs{0};
        std::atomic<bool> ranOnQueue{false};
        Timer timer;
        auto arm = [&] {
            timer = queue.schedule(1ms, [&] {
                ranOnQueue = queue.isCurrent();
                runs.fetch_add(1);
            });
        };
        // The queue is held from before the timer is armed: however late this thread is scheduled, the
        // timer cannot run before the cancel is made.
        std::promise<void> armed, held, released;
        queue.post([&] {
            if (row.armOnQueue) arm();
            else armed.get_future().wait();
            std::this_thread::sleep_for(30ms);  // the timer's time passes while its queue is busy
            held.set_value();
            released.get_future().wait();  // still busy while a cancel from outside is made
            if (row.cancel && row.cancelOnQueue) timer->cancel();
        });
        if (!row.armOnQueue) {
            arm();
            armed.set_value();
        }
        held.get_future().wait();
        if (row.cancel && !row.cancelOnQueue) timer->cancel();
        released.set_value();
        std::this_thread::sleep_for(30ms);
        queue.sync([] {});
        timer->cancel();  // after it ran, or a second time: nothing
        EXPECT_EQ(runs.load(), row.cancel ? 0 : 1) << row.name;
        if (!row.cancel) EXPECT_TRUE(ranOnQueue) << row.name;
    }
}

TEST(SerialQueue, TimerOfADestroyedQueueNeverRuns) {
    std::atomic<bool> ran{false};
    {
        SerialQueue queue("test.gone");
        queue.schedule(200ms, [&] { ran = true; });  // still pending when the queue goes, however loaded
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ran);
}

TEST(Generation, MarksOlderStampsStale) {
    Generation generation;
    auto first = generation.advance();
    EXPECT_TRUE(generation.isCurrent(first));
    auto second = generation.advance();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
}

TEST(LockBox, UpdatesAreSeenAcrossThreads) {
    LockBox<int> box(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) box.with([](int& v) { ++v; });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(box.get(), 4000);
    EXPECT_EQ(box.exchange(7), 4000);
    EXPECT_EQ(box.get(), 7);
}

// The pool outlives everything torn down at exit, so the crypto library must too: a digest computed on
// the pool from an exit handler that runs after the library's own exit work matches the one computed
// in main, and the process exits cleanly.
TEST(SerialQueue, PoolJobsCanUseCryptoWhileTheProcessExits) {
    velkora::testing::ChildProcess child({CRYPTO_AT_EXIT}, {});
    auto status = child.waitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    child.waitForOutput("(not printed)", std::chrono::seconds(5));  // reads the output to its end
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    const std::string& out = child.output();
    auto firstEnd = out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, firstEnd + 1), out.substr(firstEnd + 1)) << out;
    EXPECT_EQ(out.size(), 2 * 65u) << out;
}
