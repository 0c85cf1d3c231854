#pragma once
// The layer the presenter enqueues compressed frames into: it decodes them itself and shows each picture
// at once. A decode failure leaves it failed (nothing more is shown) until it is flushed.
// Thread contract: every method may be called from any thread; pictures go to the sink from the layer's
// own queue.
#include <optional>
#include <string>

#include "receiver/media/CompressedVideo.h"

namespace velkora {

class VideoDisplayLayer {
public:
    enum class Status { unknown, rendering, failed };
    virtual ~VideoDisplayLayer() = default;
    virtual Status status() const = 0;
    // Why the layer failed, when it knows.
    virtual std::optional<std::string> errorText() const = 0;
    // `latencyMs`: how long after the sender captured it the frame came, when the clocks' offset is known.
    virtual void enqueue(CompressedVideoSampleRef sample, std::optional<double> latencyMs = std::nullopt) = 0;
    // Drops the frames not yet decoded and the decoder's state, and clears a failure.
    virtual void flush() = 0;
    // As `flush`, and clears the picture shown.
    virtual void flushAndRemoveImage() = 0;
};

}  // namespace velkora
