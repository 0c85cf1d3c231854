#pragma once
// The live capture of a display or window as the sender session drives it: its settings, and the two
// things the session asks of a running stream, a new configuration and a stop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

// Four-character codes of the pixels a capture feeds the encoder.
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA': 32-bit BGRA
inline constexpr uint32_t kPixelFormat420v = 0x34323076;  // '420v': 8-bit 4:2:0 bi-planar, video range

// What a capture stream is configured with; equal when every field is.
struct DisplayCaptureSettings {
    int targetFPS = 60;
    bool capturesAudio = false;
    int pixelsWide = 0;
    int pixelsHigh = 0;
    bool showsCursor = false;       // the receiver draws no cursor of its own
    bool audioCarrierOnly = false;  // the stream exists only to carry sound
    uint32_t pixelFormat = kPixelFormat420v;
    bool operator==(const DisplayCaptureSettings&) const = default;
};

class CaptureStream {
public:
    using Completion = std::function<void(std::optional<Error>)>;
    virtual ~CaptureStream() = default;
    // Applies new settings to the running stream; `completion` runs once, on any thread.
    virtual void updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) = 0;
    // Whether new pixel sizes may go to the running stream through `updateConfiguration` (see
    // ScreenCaptureStream::resizesLive); false: another size needs a new stream.
    virtual bool resizesLive() const { return false; }
    virtual void stopCapture() = 0;
    // Leaves the given top-level windows out of the picture (empty: the whole display again);
    // `completion` runs once, on any thread. A stream that cannot leave windows out refuses.
    virtual void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion completion) {
        if (windowIDs.empty()) return completion(std::nullopt);
        completion(Error{"this capture cannot leave windows out", 0});
    }
    // Records only the sound of the given processes (`processes` none: everything); `completion` runs
    // once, on any thread. A stream that cannot narrow its sound refuses.
    virtual void updateAudioFilter(const std::optional<std::set<int32_t>>& processes, Completion completion) {
        (void)processes;
        completion(Error{"this capture cannot record single applications' sound", 0});
    }
};

// The settings of the stream that runs, kept to rebuild its configuration on a live change.
struct LiveCaptureConfiguration {
    std::weak_ptr<CaptureStream> stream;
    DisplayCaptureSettings settings;
};

}  // namespace velkora
