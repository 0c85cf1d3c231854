#pragma once
// The live capture of a display or window as the sender session drives it: its settings, and the two
// things the session asks of a running stream, a new configuration and a stop.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Result.h"

namespace velkora {

// What a capture stream is configured with.
struct DisplayCaptureSettings {
    int targetFPS = 60;
    bool capturesAudio = false;
    bool operator==(const DisplayCaptureSettings&) const = default;
};

class CaptureStream {
public:
    using Completion = std::function<void(std::optional<Error>)>;
    virtual ~CaptureStream() = default;
    // Applies new settings to the running stream; `completion` runs once, on any thread.
    virtual void updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) = 0;
    virtual void stopCapture() = 0;
};

// The settings of the stream that runs, kept to rebuild its configuration on a live change.
struct LiveCaptureConfiguration {
    std::weak_ptr<CaptureStream> stream;
    DisplayCaptureSettings settings;
};

}  // namespace velkora
