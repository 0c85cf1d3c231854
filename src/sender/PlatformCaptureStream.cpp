#include "sender/PlatformCaptureStream.h"

#include "sender/StreamConfiguration.h"

namespace velkora {

void PlatformCaptureStream::updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) {
    if (!stream_) {
        completion(Error{"the capture stream is not running", 0});
        return;
    }
    stream_->updateConfiguration(makeStreamConfiguration(settings), std::move(completion));
}

void PlatformCaptureStream::stopCapture() {
    if (stream_) stream_->stop();
}

}  // namespace velkora
