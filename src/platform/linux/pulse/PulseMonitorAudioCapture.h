#pragma once
// Records the default sink's monitor from the PulseAudio server of the session, or, filtered to single
// programs, a monitor of each playing stream those processes own (followed as they come and go), mixed
// on the clock. The PulseAudio client runs on the capture's serial queue without threads of its own and
// wakes for what the server sends; only the mix of single programs keeps a clock (every 10 ms).
#include <atomic>
#include <memory>

#include "platform/audio/SystemAudioCapture.h"

namespace velkora {

class SerialQueue;

class PulseMonitorAudioCapture final : public SystemAudioCapture {
public:
    PulseMonitorAudioCapture();
    ~PulseMonitorAudioCapture() override;
    void start(int sampleRate, int channelCount, std::function<void(CapturedAudio)> onAudio,
               std::function<void(Error)> onFailure) override;
    void stop() override;
    void setFilter(const AudioSourceFilter& filter, std::function<void(std::optional<Error>)> done) override;

    struct Loop;  // the PulseAudio objects, touched only on the queue

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Loop> loop_;
    AudioSourceFilter filter_;
};

}  // namespace velkora
