#pragma once
// The way of one captured screen frame to the video encoder: it becomes the session's last frame, passes
// frame admission and the in-flight limits, and is submitted, held for a trailing-edge retry, or dropped
// with a replay of the newest pixels 30 ms later when the transport is full. Runs on the sender queue;
// reaches the session only through its narrow host.
#include <cstdint>
#include <functional>

#include "diagnostics/StreamDiagnosticsDictionary.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "platform/capture/ScreenCapture.h"
#include "sender/video/FrameAdmission.h"
#include "sender/capture/SenderDisplayTypes.h"

namespace velkora {

class SenderPipelineState;

// The newest captured pixels and when the newest capture tick arrived; read by the watchdog too.
struct LastFrame {
    std::optional<PixelBuffer> pixelBuffer;
    Instant capturedAt{};
    bool refined = false;  // these pixels went out once more as a still screen's refinement
};

class FramePathHost {
public:
    virtual ~FramePathHost() = default;
    // The live connection is ready, video is on and the session is authorised to carry media.
    virtual bool mayCarryVideo() = 0;
    virtual bool isStopped() = 0;
    virtual CaptureMode mode() = 0;
    virtual SenderPipelineState& pipeline() = 0;
    virtual FrameAdmission& admission() = 0;
    virtual Timer& dropReplayTimer() = 0;
    virtual void countCapturedFrame() = 0;
    // What the frame admission decided, for the session's diagnostics.
    virtual void countAdmission(DiagnosticsCounter counter) = 0;
    // Window mode's composed frames flow: its engine runs and the carrier capture is installed and running.
    virtual bool composedFramesFlow() = 0;
    // A display's new pictures are held back (the device keeps the one before): an owner's panel is shown
    // and could be on the streamed display.
    virtual bool picturesHeld() = 0;
    // The privacy shield asks this computer's owner for the password: what the screen shows then (on some
    // desktops the password dialog itself) is neither kept nor sent.
    virtual bool ownerCheckInProgress() = 0;
    // The encoder submission for the live connection.
    virtual void submit(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration, FrameSubmitKind kind) = 0;
    // Runs `step` on the sender queue after `delay` while the session lives.
    virtual Timer schedule(Duration delay, std::function<void()> step) = 0;
    virtual const Clock& clock() = 0;
};

class CaptureFramePath {
public:
    static constexpr Duration kDropReplayDelay = std::chrono::milliseconds(30);

    explicit CaptureFramePath(FramePathHost& host) : host_(host) {}

    // A screen sample of the installed stream.
    void handleScreenSample(const ScreenSample& sample);
    // A frame Window mode composed becomes the last frame, captured now; a canvas composed again with
    // nothing changed keeps the time its picture last changed, so that a still workspace is refined.
    void keepComposedFrame(const PixelBuffer& pixels, bool unchanged);
    // The last frame, captured at `capturedAt`, went out refined: a later unchanged canvas needs no encoding.
    void markRefined(Instant capturedAt);
    // The admission decision for one frame; Window mode submits its composites here too.
    void admitFrame(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration, FrameSource source,
                    bool isRetry);
    void retryHeldFrame();
    // An encode finished and gave its slot back: a frame held only because the encoder was full goes now,
    // instead of a period later with the frames captured meanwhile lost.
    void encoderSlotFreed();
    void scheduleDropReplay();
    void replayLastFrame();

    LastFrame lastFrame() const { return lastFrame_.get(); }
    // Drops the kept pixels; the capture time goes back to the distant past.
    void forgetLastFrame() {
        lastFrame_.set(LastFrame{});
        changedSinceSubmission_.reset();
    }
    // When the picture first changed after the pixels last given to the encoder, or none: it has not
    // since. Later than the frame's own capture only when pictures were held or dropped on the way.
    std::optional<Instant> changedSinceSubmission() const { return changedSinceSubmission_; }
    // The newest pixels went to the encoder.
    void noteSubmitted() { changedSinceSubmission_.reset(); }

private:
    // The in-flight limits for a frame the rate admitted: submitted, held for the encoder, or dropped
    // with a replay when the transport is full.
    void submitAdmitted(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration, FrameSource source,
                        bool isRetry);
    void holdFrame(int64_t pts, uint64_t captureGeneration, FrameSource source, const FrameAdmission::Decision& decision);
    double nowSeconds() { return host_.clock().uptimeSeconds(); }
    int64_t nowPts() { return int64_t(nowSeconds() * 1e6); }

    // A change of the picture since the last submission: from now on it dates the next one.
    void noteChange(Instant at) {
        if (!changedSinceSubmission_) changedSinceSubmission_ = at;
    }

    FramePathHost& host_;
    LockBox<LastFrame> lastFrame_;
    std::optional<Instant> changedSinceSubmission_;  // the sender queue's own
};

}  // namespace velkora
