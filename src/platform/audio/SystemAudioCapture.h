#pragma once
// What the computer plays, captured as it goes out: 32-bit float PCM at the asked rate and channel count.
// Blocks arrive on the capture's own queue in order, about every 10 ms, until `stop`; `stop` never waits,
// so a block already being delivered may still arrive while it runs. A capture that cannot reach the
// sound server, or loses it, reports that once through `onFailure`, on the same queue.
#include <functional>
#include <memory>

#include "foundation/Result.h"
#include "platform/capture/ScreenCapture.h"

namespace velkora {

class SystemAudioCapture {
public:
    virtual ~SystemAudioCapture() = default;
    virtual void start(int sampleRate, int channelCount, std::function<void(CapturedAudio)> onAudio,
                       std::function<void(Error)> onFailure) = 0;
    virtual void stop() = 0;
    // Records only what `filter` names from now on (also before `start`, which then begins with it);
    // `done` once, on any thread.
    virtual void setFilter(const AudioSourceFilter& filter, std::function<void(std::optional<Error>)> done) {
        (void)filter;
        done(Error{"this sound capture cannot record single applications", 0});
    }
};

using SystemAudioCaptureFactory = std::function<std::unique_ptr<SystemAudioCapture>()>;

}  // namespace velkora
