#pragma once
// A picture sink that keeps what it was given, safe to call from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "receiver/media/VideoPictureSink.h"

namespace velkora::testing {

class RecordingPictureSink final : public VideoPictureSink {
public:
    void showPicture(DecodedPictureRef picture) override {
        std::lock_guard guard(mutex_);
        pictures_.push_back(std::move(picture));
        changed_.notify_all();
    }
    void removePicture() override {
        std::lock_guard guard(mutex_);
        ++removals_;
        changed_.notify_all();
    }
    // Waits (at most 20 s) until `count` pictures arrived; answers what arrived by then.
    std::vector<DecodedPictureRef> waitForPictures(size_t count) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, std::chrono::seconds(20), [&] { return pictures_.size() >= count; });
        return pictures_;
    }
    std::vector<DecodedPictureRef> pictures() const {
        std::lock_guard guard(mutex_);
        return pictures_;
    }
    int removals() const {
        std::lock_guard guard(mutex_);
        return removals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DecodedPictureRef> pictures_;
    int removals_ = 0;
};

}  // namespace velkora::testing
