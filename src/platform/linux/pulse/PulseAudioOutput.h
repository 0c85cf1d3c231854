#pragma once
// Sound out through PulseAudio: each player is one playback stream of 32-bit float samples on its own
// threaded main loop (the library's thread). The stream is always fed: silence while nothing is queued,
// so its latency stays known and a buffer given a host time starts when asked. Sound that comes late
// keeps its place in time: the silence played for it is left out of its start. Host time is
// CLOCK_MONOTONIC.
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"

namespace velkora {

class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(std::string applicationName) : applicationName_(std::move(applicationName)) {}
    Result<std::unique_ptr<AudioPlayer>> start(double sampleRate, uint32_t channelCount) override;
    double hostTimeNow() const override;

private:
    std::string applicationName_;
};

}  // namespace velkora
