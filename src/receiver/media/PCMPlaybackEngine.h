#pragma once
// Plays decoded PCM buffers through an audio output. The first buffer after a start, a stop or a
// re-anchor is placed a fixed lead (plus a positive A/V sync offset) after it arrived; the buffers after
// it follow back to back. A capture-time jump or a changed offset discards what is queued and anchors
// again, and so does, before the anchored sound starts, a buffer that arrived fresher than the one
// anchored (a held-up start would otherwise delay all the sound after it; once sound plays, starting
// again would cut a gap into it); at most 24 buffers are ever pending.
// Thread contract: `enqueue` and `stop` may be called from any thread and run on the engine's queue,
// which alone touches its state; player completions hop onto that queue through a weak reference.
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "platform/audio/AudioOutput.h"
#include "receiver/media/PCMBuffer.h"

namespace velkora {

class PCMPlaybackEngine : public std::enable_shared_from_this<PCMPlaybackEngine> {
public:
    static constexpr int kMaxPending = 24;
    static constexpr double kLeadSeconds = 0.064;
    static constexpr double kMaxCaptureStepMs = 100;
    // An anchor whose first buffer has not started to play moves to a later buffer that can play at least
    // kCatchUpSeconds sooner than back to back.
    static constexpr double kCatchUpSeconds = 0.005;

    struct Counts {
        int64_t starvation = 0;
        int64_t overflowDrops = 0;
        int64_t scheduled = 0;
        int64_t reanchors = 0;
        int pending = 0;
    };

    static std::shared_ptr<PCMPlaybackEngine> create(Scheduler& queue, AudioOutput& output);

    // `captureMs` is already on this computer's clock (the packet's capture time less the clock offset).
    // `arrivedAt` is when the packet reached the receiver, on the output's host clock: an anchor is placed
    // a lead after that, so time spent decoding the packet or opening the audio device is not added to
    // every later buffer; without it the lead counts from the moment the buffer is scheduled.
    void enqueue(PCMBuffer buffer, int avSyncOffsetMs, double captureMs, std::optional<double> arrivedAt = std::nullopt);
    void stop();

    // On the engine's queue only.
    Counts counts() const { return counts_; }

private:
    struct Anchor {
        double captureMs;
        double hostTime;
    };

    PCMPlaybackEngine(Scheduler& queue, AudioOutput& output) : queue_(queue), output_(output) {}
    void schedule(PCMBuffer buffer, int offsetMs, double captureMs, std::optional<double> arrivedAt);
    void bufferFinished(uint64_t generation);
    void reanchor();
    void teardownEngine();

    Scheduler& queue_;
    AudioOutput& output_;
    std::unique_ptr<AudioPlayer> player_;
    std::optional<double> engineSampleRate_;
    std::optional<uint32_t> engineChannelCount_;
    uint64_t generation_ = 0;
    std::optional<Anchor> anchor_;
    std::optional<double> lastCaptureMs_;
    std::optional<int> lastAppliedAVSyncOffsetMs_;
    Counts counts_;
};

}  // namespace velkora
