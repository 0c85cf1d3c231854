#pragma once
// Sound out: a player plays interleaved 32-bit float buffers in one format, one after another, the first
// of a run at a chosen time of the output's host clock. Completions come on the output's own thread;
// owners hop onto their own queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Queues `samples` (frames × channels, interleaved) after what is queued; with `atHostTime` (seconds of
    // the output's host clock) the buffer starts then, silence filling the gap, and once that time has passed
    // the part of it (and of what follows) already due is left out. `completion` runs once the buffer has
    // been played, unless the player is stopped first.
    virtual void schedule(std::vector<float> samples, std::optional<double> atHostTime,
                          std::function<void()> completion) = 0;
    virtual void play() = 0;
    // Discards everything queued (their completions never run) and pauses.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A player in this format, or why the device could not start.
    virtual Result<std::unique_ptr<AudioPlayer>> start(double sampleRate, uint32_t channelCount) = 0;
    // Now on the clock `atHostTime` is measured on, in seconds.
    virtual double hostTimeNow() const = 0;
};

}  // namespace velkora
