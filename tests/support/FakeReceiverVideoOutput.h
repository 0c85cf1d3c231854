#pragma once
// The receiver's video window for tests: pictures land in a recording sink; the window's reactions are
// kept for the test to read (main actor).
#include <memory>
#include <vector>

#include "receiver/window/ReceiverVideoOutput.h"
#include "support/RecordingPictureSink.h"

namespace velkora::testing {

class FakeReceiverVideoOutput final : public ReceiverVideoOutput {
public:
    std::shared_ptr<VideoPictureSink> pictureSink() override { return pictures; }
    void setStreamActivity(bool on) override { streaming = on; }
    void setVideoSize(int width, int height) override {
        videoWidth = width;
        videoHeight = height;
    }
    void setCursor(double, double, bool) override {}
    void setCursorImage(const ReceiverCursorImage& image) override { cursorImages.push_back(image); }
    void closeVideoWindow() override { closed = true; }
    void setSenderLock(std::optional<ScreenPrivacy> state) override { senderLock = state; }

    const std::shared_ptr<RecordingPictureSink> pictures = std::make_shared<RecordingPictureSink>();
    bool streaming = false;
    int videoWidth = 0, videoHeight = 0;
    bool closed = false;
    std::optional<ScreenPrivacy> senderLock;
    std::vector<ReceiverCursorImage> cursorImages;
};

}  // namespace velkora::testing
