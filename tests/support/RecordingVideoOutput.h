#pragma once
// A receiver video output without a window: pictures go to a recording sink, and what the session tells
// the window is kept. Safe to call from any thread.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "receiver/ReceiverVideoOutput.h"
#include "support/RecordingPictureSink.h"

namespace velkora::testing {

class RecordingVideoOutput final : public ReceiverVideoOutput {
public:
    std::shared_ptr<VideoPictureSink> pictureSink() override { return sink; }
    void setStreamActivity(bool streaming) override {
        std::lock_guard guard(lock_);
        activity_.push_back(streaming);
    }
    void setVideoSize(int width, int height) override {
        std::lock_guard guard(lock_);
        sizes_.emplace_back(width, height);
    }
    void setCursor(double, double, bool) override {}
    void setCursorImage(const ReceiverCursorImage&) override {}
    void closeVideoWindow() override {}

    std::vector<std::pair<int, int>> sizes() const {
        std::lock_guard guard(lock_);
        return sizes_;
    }
    std::vector<bool> activity() const {
        std::lock_guard guard(lock_);
        return activity_;
    }

    const std::shared_ptr<RecordingPictureSink> sink = std::make_shared<RecordingPictureSink>();

private:
    mutable std::mutex lock_;
    std::vector<std::pair<int, int>> sizes_;
    std::vector<bool> activity_;
};

}  // namespace velkora::testing
