#pragma once
// A session's video switch: the switch with the session as its host, run on the session's queue. The wish
// lives in the session (its desired video state). Video on restarts the capture through the session's
// own restart (`SenderSession::restartVideoCapture`); leaving Extend chooses the display to mirror again
// through the session's restart paths and starts Mirror on it.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Result.h"
#include "sender/VideoSwitch.h"

namespace velkora {

class SenderSession;

class SessionVideoSwitch final : public VideoSwitchHost, public std::enable_shared_from_this<SessionVideoSwitch> {
public:
    // The owner's wish (applied from protocol 9 on). Any thread.
    static void request(const std::shared_ptr<SenderSession>& session, bool enabled);
    // Applies the switch now (a new hello, say). On the session's queue.
    static void set(SenderSession& session, bool enabled);
    // Records video off and applies it whatever the device's protocol; `completion` runs once on the main
    // actor, also when the session is gone. Any thread.
    static void turnVideoOff(const std::shared_ptr<SenderSession>& session, std::function<void()> completion);
    // Extend to Mirror, then video off; `completion` runs once on the main actor, also when the session is
    // gone. Any thread.
    static void switchToMirrorForVideoOff(const std::shared_ptr<SenderSession>& session,
                                          std::function<void()> completion);

    // The owner stops the capture of a session it moves to Mirror as video goes off: an Extend session
    // leaves its display for Mirror first (as `switchToMirrorForVideoOff`); any other session starts a new
    // capture generation, lets the device's held input go, drops its encoder and stops its stream.
    // `completion` runs once on the main actor, also when the session is gone. Any thread.
    static void stopCaptureForVideoOff(const std::shared_ptr<SenderSession>& session, std::function<void()> completion);

    explicit SessionVideoSwitch(SenderSession& session);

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
    VideoSwitch switch_;
};

}  // namespace velkora
