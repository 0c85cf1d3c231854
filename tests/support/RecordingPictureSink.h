#pragma once
// A picture sink that keeps what it was given (or only the newest, when told), safe to call from any thread.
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
        ++shown_;
        if (keep_ && pictures_.size() > keep_) pictures_.erase(pictures_.begin());
        changed_.notify_all();
    }
    // From now on only the newest `count` pictures are kept (a long run holds no more than a few).
    void keepNewest(size_t count) {
        std::lock_guard guard(mutex_);
        keep_ = count;
    }
    // Every picture shown so far, kept or not.
    size_t shown() const {
        std::lock_guard guard(mutex_);
        return shown_;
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
    size_t keep_ = 0;  // 0: all
    size_t shown_ = 0;
    int removals_ = 0;
};

}  // namespace velkora::testing
