#pragma once
// The video path's decode timings and layer-flush count, written from the decoder's and presenter's
// callbacks (any thread) and read for the statistics the receiver sends. Every access holds the lock.
#include <cstdint>
#include <mutex>
#include <vector>

namespace velkora {

class ReceiverVideoTelemetry {
public:
    void appendDecodeDuration(double milliseconds) {
        std::lock_guard guard(lock_);
        decodeDurationsMs_.push_back(milliseconds);
    }
    void noteFlush() {
        std::lock_guard guard(lock_);
        ++flushCount_;
    }
    // After each statistics message: the next one reports only newer timings.
    void clearDecodeDurations() {
        std::lock_guard guard(lock_);
        decodeDurationsMs_.clear();
    }
    // A new connection.
    void reset() {
        std::lock_guard guard(lock_);
        decodeDurationsMs_.clear();
        flushCount_ = 0;
    }
    std::vector<double> decodeDurationsMs() const {
        std::lock_guard guard(lock_);
        return decodeDurationsMs_;
    }
    int64_t flushCount() const {
        std::lock_guard guard(lock_);
        return flushCount_;
    }

private:
    mutable std::mutex lock_;
    std::vector<double> decodeDurationsMs_;
    int64_t flushCount_ = 0;
};

}  // namespace velkora
