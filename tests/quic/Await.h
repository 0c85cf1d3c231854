#pragma once
// Waiting in tests for work that runs on other threads: a value that arrives once, with a generous bound so
// that a broken build fails instead of hanging.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace velkora::testing {

template <class T>
class Arrival {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
        ready_.notify_all();
    }
    std::optional<T> wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, bound, [&] { return value_.has_value(); });
        return value_;
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

// Waits until `condition` holds, checking it now and then; false when the bound passes first.
template <class F>
bool eventually(F condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace velkora::testing
