#pragma once
// A session's video switch: video goes off and on while input, controls and sound carry on. Off starts a
// new capture generation (frames still in the encoder go stale), drops the encoder and, unless sound still
// needs the capture, stops the capture stream; a recovery or resume in progress is given up. On rebuilds
// the encoder for a live capture, or has the capture restarted. Devices below protocol 9 keep their video.
// Turning video off for an Extend session that does not keep its mode first moves it to Mirror (the
// virtual display goes) and then turns video off, whatever the mirror choice gives.
// Runs on the session's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "wire/CaptureMode.h"
#include "foundation/Result.h"

namespace velkora {

// What the switch reads and changes of its session; every call comes on the session's queue.
class VideoSwitchHost {
public:
    virtual ~VideoSwitchHost() = default;
    virtual std::optional<int64_t> helloProtocolVersion() const = 0;  // none before the first hello
    virtual bool videoEnabled() const = 0;
    virtual void setVideoEnabledState(bool enabled) = 0;
    virtual void sendVideoState() = 0;
    virtual bool isStopped() const = 0;
    virtual bool isAdmittedOnCurrentConnection() const = 0;
    virtual CaptureLifecyclePhase lifecyclePhase() const = 0;
    // Running, with the receiver's display running; the owner hears of a change of phase.
    virtual void markLifecycleRunning() = 0;
    // A new capture generation; with `clearHeldFrame` the kept last frame goes too.
    virtual void bumpCaptureGeneration(bool clearHeldFrame) = 0;
    virtual void invalidateEncoder() = 0;
    virtual void requestKeyframe() = 0;
    virtual bool desiredAudioEnabled() const = 0;
    // A capture stream or a start in flight.
    virtual bool captureActive() const = 0;
    // A live stream, no start in flight, and a capture size of at least 1 x 1.
    virtual bool hasSizedLiveCapture() const = 0;
    // Takes the stream out of the capture ownership (and forgets a start in flight) and stops it; false
    // when there was none.
    virtual bool stopCaptureStream() = 0;
    virtual void publishStatus(std::string text) = 0;
    // The encoder for the live capture at the target frame rate.
    virtual Status rebuildEncoder() = 0;
    // Running becomes recovering (and the owner hears it); running or resuming plans a recovery.
    virtual void enterCaptureRecovery() = 0;
    // Waits for the display, rebuilds the encoder and restarts the stream (recovering on failure).
    virtual void restartVideoCapture() = 0;
    // Releases every key, button and pen the device still holds.
    virtual void releaseHeldInput() = 0;
    // Mirror from now on; the Extend display is let go.
    virtual void leaveExtendForMirror() = 0;
    virtual void chooseMirrorDisplay(std::function<void(Status)> done) = 0;
    virtual void log(const std::string& line) = 0;
};

class VideoSwitch {
public:
    static constexpr int64_t kMinimumProtocolVersion = 9;

    VideoSwitch(VideoSwitchHost& host, bool desiredVideoEnabled) : host_(host), desired_(desiredVideoEnabled) {}

    bool desiredVideoEnabled() const { return desired_; }
    // The owner's wish: applied for a device from protocol 9 on, only recorded otherwise.
    void request(bool enabled);
    // Applies the switch (also for a new hello, and after the transition below).
    void set(bool enabled);
    // Extend to Mirror, then video off. `completion` runs once, after the mirror choice ended either way.
    void switchToMirrorForVideoOff(std::function<void()> completion);

private:
    void turnOff();
    void turnOn();

    VideoSwitchHost& host_;
    bool desired_;
};

}  // namespace velkora
