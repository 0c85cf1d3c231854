#pragma once
// One value under its own lock, for state that queued work on other threads must see at its latest.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velkora {

template <class T>
class LockBox {
public:
    LockBox() = default;
    explicit LockBox(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs `body` with the value under the lock and returns what it returns.
    template <class F>
    auto with(F&& body) -> decltype(body(std::declval<T&>())) {
        std::lock_guard lock(mutex_);
        return body(value_);
    }
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        std::swap(value_, value);
        return value;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// A weak reference under a lock: queued work finds a stopped owner gone.
template <class T>
using WeakBox = LockBox<std::weak_ptr<T>>;

// A 64-bit generation counter: work stamped with an older generation is stale and dropped.
class Generation {
public:
    using Value = uint64_t;
    Value current() const { return value_.load(std::memory_order_acquire); }
    Value advance() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    bool isCurrent(Value stamp) const { return stamp == current(); }

private:
    std::atomic<Value> value_{0};
};

}  // namespace velkora
