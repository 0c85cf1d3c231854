#pragma once
// A session's video switch: the switch with the session as its host, run on the session's queue. The wish
// lives in the session (its desired video state); restarting the capture and choosing the display to
// mirror are the capture start-up's, passed in.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Result.h"
#include "sender/VideoSwitch.h"

namespace velkora {

class SenderSession;

class SessionVideoSwitch final : public VideoSwitchHost, public std::enable_shared_from_this<SessionVideoSwitch> {
public:
    struct Hooks {
        // Waits for the display, rebuilds the encoder and restarts the stream; on the session's queue.
        std::function<void(SenderSession& session)> restartVideoCapture;
        // Picks the display to mirror and starts Mirror on it; `done` once on the session's queue.
        std::function<void(SenderSession& session, std::function<void(Status)> done)> chooseMirrorDisplay;
    };

    // The owner's wish (applied from protocol 9 on). Any thread.
    static void request(const std::shared_ptr<SenderSession>& session, bool enabled, Hooks hooks);
    // Applies the switch now (a new hello, say). On the session's queue.
    static void set(SenderSession& session, bool enabled, Hooks hooks);
    // Extend to Mirror, then video off; `completion` runs once on the main actor. Any thread.
    static void switchToMirrorForVideoOff(const std::shared_ptr<SenderSession>& session, Hooks hooks,
                                          std::function<void()> completion);

    SessionVideoSwitch(SenderSession& session, Hooks hooks);

    std::optional<int64_t> helloProtocolVersion() const override;
    bool videoEnabled() const override;
    void setVideoEnabledState(bool enabled) override;
    void sendVideoState() override;
    bool isStopped() const override;
    bool isAdmittedOnCurrentConnection() const override;
    CaptureLifecyclePhase lifecyclePhase() const override;
    void markLifecycleRunning() override;
    void bumpCaptureGeneration(bool clearHeldFrame) override;
    void invalidateEncoder() override;
    void requestKeyframe() override;
    bool desiredAudioEnabled() const override;
    bool captureActive() const override;
    bool hasSizedLiveCapture() const override;
    bool stopCaptureStream() override;
    void publishStatus(std::string text) override;
    Status rebuildEncoder() override;
    void enterCaptureRecovery() override;
    void restartVideoCapture() override;
    void releaseHeldInput() override;
    void leaveExtendForMirror() override;
    void chooseMirrorDisplay(std::function<void(Status)> done) override;
    void log(const std::string& line) override;

private:
    // Runs the switch with the session's wish and keeps the wish it leaves.
    template <class Step>
    void withSwitch(Step step);

    SenderSession& session_;
    Hooks hooks_;
    VideoSwitch switch_;
};

}  // namespace velkora
