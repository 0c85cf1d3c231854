#pragma once
// Capture of one display's pixels (and, when asked, the computer's sound) as a stream of samples. A
// stream ticks at its minimum frame interval: a tick that finds the display changed delivers a complete
// sample with pixels, one that finds it unchanged an idle sample without. Samples and the stop report
// are posted to the executor the caller names, in order; nothing is delivered after `stop` returns on
// that executor. Pixel buffers come from a small pool and go back to it when their last holder drops them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/PixelBuffer.h"

namespace velkora {

// How a stream captures. Sizes are pixels; the frame interval is in seconds.
struct ScreenCaptureConfiguration {
    int width = 0;
    int height = 0;
    double minimumFrameInterval = 1.0 / 120;
    uint32_t pixelFormat = 0;  // four-character code of the pixels the encoder is fed
    int queueDepth = 8;        // pooled pixel buffers
    bool showsCursor = false;
    bool capturesAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
    bool excludesCurrentProcessAudio = true;
    bool picturesOnServer = false;  // see WindowCaptureService::makeServerCanvas
    // The stream exists only to carry sound (Window mode composes its own pictures): after the first
    // picture, changes of the screen need not be watched for.
    bool soundOnly = false;
    bool operator==(const ScreenCaptureConfiguration&) const = default;
};

enum class ScreenSampleStatus : uint8_t { complete, idle };

struct ScreenSample {
    ScreenSampleStatus status = ScreenSampleStatus::idle;
    std::optional<PixelBuffer> pixels;  // present for a complete sample
    double presentationSeconds = 0;     // continuous-clock seconds of the tick
};

// Captured sound: `frameCount` frames of 32-bit float samples, channels interleaved.
struct CapturedAudio {
    int sampleRate = 0;
    int channelCount = 0;
    double presentationSeconds = 0;  // continuous-clock seconds of the first frame
    uint64_t frameCount = 0;
    std::vector<uint8_t> data;
};

struct ScreenCaptureOutput {
    std::function<void(ScreenSample)> onScreen;
    std::function<void(CapturedAudio)> onAudio;
    std::function<void(Error)> onStopped;  // the stream ended by itself (display gone, server lost)
};

// Whose sound a capture records: everything the computer plays, or only what the given processes play
// (nothing at all for an empty set).
struct AudioSourceFilter {
    std::optional<std::set<int32_t>> processes;  // none: everything
    static AudioSourceFilter everything() { return {}; }
    static AudioSourceFilter only(std::set<int32_t> processes) { return {std::move(processes)}; }
    bool operator==(const AudioSourceFilter&) const = default;
};

class ScreenCaptureStream {
public:
    using Completion = std::function<void(std::optional<Error>)>;
    virtual ~ScreenCaptureStream() = default;
    // Records only the sound `filter` names from now on; `done` once, on any thread. A stream that cannot
    // tell one program's sound from another's refuses.
    virtual void updateAudioFilter(const AudioSourceFilter& filter, Completion done) {
        (void)filter;
        done(Error{"this capture cannot record single applications' sound", 0});
    }
    // Leaves the given top-level windows (client window ids; their window manager frames go with them)
    // out of the picture from the next changed tick on; an empty list gives the whole display again.
    // Called before `start` it sets the first picture's filter. `done` once, on any thread. A stream
    // that cannot leave windows out refuses a non-empty list.
    virtual void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion done) {
        if (windowIDs.empty()) return done(std::nullopt);
        done(Error{"this capture cannot leave windows out", 0});
    }
    // Starts ticking; `done` is posted once to the output executor, with the error when it failed.
    virtual void start(Completion done) = 0;
    // Applies a new configuration from the next tick on; `done` is posted once to the output executor.
    virtual void updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) = 0;
    // Whether a new size in the configuration leaves the running stream sound: its pictures keep a size
    // of their own whatever size it was given (the encoder's conversion scales them), or follow the new
    // one from the next tick. False: the pictures keep the size the stream started with, and another
    // size needs another stream.
    virtual bool resizesLive() const { return false; }
    // Stops ticking and releases the display; safe to repeat and from any thread.
    virtual void stop() = 0;
};

// Makes the streams of one display server. `displayID` names a monitor as the display listing does.
class ScreenCaptureService {
public:
    virtual ~ScreenCaptureService() = default;
    virtual std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                                   const ScreenCaptureConfiguration& configuration,
                                                                   ScreenCaptureOutput output,
                                                                   std::shared_ptr<Executor> outputExecutor) = 0;
};

}  // namespace velkora
