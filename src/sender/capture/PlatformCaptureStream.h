#pragma once
// A platform capture stream as the session drives it: settings become the stream's configuration, and
// the platform stream is stopped at most once.
#include <memory>

#include "platform/capture/ScreenCapture.h"
#include "sender/capture/CaptureStream.h"

namespace velkora {

class PlatformCaptureStream final : public CaptureStream {
public:
    PlatformCaptureStream() = default;
    // Set once, right after the platform stream is made (its output names this object).
    void attach(std::shared_ptr<ScreenCaptureStream> stream) { stream_ = std::move(stream); }
    ScreenCaptureStream* platformStream() const { return stream_.get(); }

    void updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) override;
    bool resizesLive() const override { return stream_ && stream_->resizesLive(); }
    void stopCapture() override;
    void updateAudioFilter(const std::optional<std::set<int32_t>>& processes, Completion completion) override;
    void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion completion) override;

private:
    std::shared_ptr<ScreenCaptureStream> stream_;
    bool stopped_ = false;  // a stream is stopped once, by whichever owner lets go of it first
};

}  // namespace velkora
