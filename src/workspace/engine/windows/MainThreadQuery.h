#pragma once
// Asks the main thread a question that only it may answer (which window lies under a point, what the
// screens look like) from another queue, with a time limit so that a busy main thread cannot stall the
// caller. On the main thread the body runs at once, whatever the limit. Elsewhere the body is posted to
// the main actor and the caller waits at most `limitSeconds`; an answer that comes later is stored in a
// box nobody reads any more and dropped with it. The main thread never waits for the caller.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/Executor.h"

namespace velkora::MainThreadQuery {

// The main actor runs on the process's first thread (the GUI thread, a test's own thread), whose
// thread ID is the process ID.
inline bool onMainThread() { return pid_t(syscall(SYS_gettid)) == getpid(); }

// One query's answer, shared by the waiting caller and the posted job; lives as long as either holds it.
template <class T>
struct Box {
    std::mutex lock;
    std::optional<T> value;
    std::binary_semaphore answered{0};
};

template <class T>
std::optional<T> run(double limitSeconds, std::function<T()> body) {
    if (onMainThread()) return body();
    auto box = std::make_shared<Box<T>>();
    MainActor::post([box, body = std::move(body)] {
        T answer = body();
        {
            std::lock_guard guard(box->lock);
            box->value = std::move(answer);
        }
        box->answered.release();
    });
    const auto limit = std::chrono::duration<double>(limitSeconds > 0 ? limitSeconds : 0);
    if (!box->answered.try_acquire_for(std::chrono::duration_cast<std::chrono::nanoseconds>(limit))) return std::nullopt;
    std::lock_guard guard(box->lock);
    return box->value;
}

}  // namespace velkora::MainThreadQuery
