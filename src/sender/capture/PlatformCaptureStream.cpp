#include "sender/capture/PlatformCaptureStream.h"

#include <utility>

#include "sender/capture/StreamConfiguration.h"

namespace velkora {

void PlatformCaptureStream::updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) {
    if (!stream_) {
        completion(Error{"the capture stream is not running", 0});
        return;
    }
    stream_->updateConfiguration(makeStreamConfiguration(settings), std::move(completion));
}

void PlatformCaptureStream::updateAudioFilter(const std::optional<std::set<int32_t>>& processes,
                                              Completion completion) {
    if (!stream_) return completion(Error{"the capture stream is not running", 0});
    stream_->updateAudioFilter(AudioSourceFilter{processes}, std::move(completion));
}

void PlatformCaptureStream::updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion completion) {
    if (!stream_) return completion(Error{"the capture stream is not running", 0});
    stream_->updateExcludedWindows(std::move(windowIDs), std::move(completion));
}

void PlatformCaptureStream::stopCapture() {
    if (stream_ && !std::exchange(stopped_, true)) stream_->stop();
}

}  // namespace velkora
