#pragma once
// The receiver role's running session as the program builds it: the receiver session itself, the media
// pipeline that reads its connection, the pointer messages and the stream activity that opens and closes
// the video window. It is what the receiver controller holds; stopping it closes the window at once and
// stops the receiver.
//
// Threads: made and stopped on the main actor; the pipeline's effects run on the receiver's queue and
// reach the window only through the main actor.
#include <memory>

#include "foundation/Executor.h"
#include "input/ReceiverInputController.h"
#include "platform/audio/AudioOutput.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/media/VideoDecodeSession.h"
#include "receiver/window/ReceiverCursorMessages.h"
#include "receiver/hello/ReceiverMainScreen.h"
#include "receiver/session/ReceiverMediaPipeline.h"
#include "receiver/role/ReceiverStatusLine.h"
#include "receiver/window/ReceiverStreamActivity.h"
#include "receiver/window/ReceiverStreamPower.h"
#include "receiver/window/ReceiverVideoOutput.h"
#include "receiver/role/ReceiverWorkspaceBindings.h"
#include "receiver/session/StreamReceiver.h"

namespace velkora {

class ReceiverRoleSession final : public ReceiverSession, public std::enable_shared_from_this<ReceiverRoleSession> {
public:
    struct Media {
        ReceiverVideoOutput* video = nullptr;  // the program's video window; outlives this session
        AudioOutput* audio = nullptr;          // none: audio is not played
        std::shared_ptr<Scheduler> frameQueue;  // frame reading
        std::shared_ptr<Scheduler> decodeQueue;  // the display layer's decoding
        // How the display layer opens its decode sessions (libavcodec unless a test gives its own).
        VideoDecodeSession::Factory decodeSessions = &VideoDecodeSession::open;
        std::shared_ptr<Scheduler> audioQueue;  // the PCM engine
        // Lit and held awake while a picture is shown; none: not touched.
        DisplayPower* displayPower = nullptr;
        SleepInhibitors* sleepInhibitors = nullptr;
    };

    // Builds the receiver with `services` (whose `media` is filled in here), binds it to the receiver
    // controller's workspace model and state through `controller`, and starts it.
    static std::shared_ptr<ReceiverRoleSession> start(StreamReceiverSettings settings, StreamReceiverServices services,
                                                      Media media, ReceiverControllerLink controller = {});
    ~ReceiverRoleSession() override;

    void stop(std::function<void()> finished) override;
    std::string advertisedName() const override { return receiver_->advertisedName(); }
    void useAdvertisedName(const std::string& name) override { receiver_->setAdvertisedName(name); }
    void useAudioPreferred(bool preferred) override { receiver_->requests().setAudioPreferred(preferred); }
    void useExtendInstead() override { receiver_->useExtendInstead(); }
    void waitForMirrorDisplay() override { receiver_->waitForMirrorDisplay(); }
    void userDisconnect() override { receiver_->userDisconnect(); }
    // Announces the main screen's geometry to the receiver and its refresh rate to the adaptive state.
    void screenParametersChanged() override;
    ReceiverInputController* inputController() override { return input_.get(); }
    StreamReceiver* streamReceiver() override { return receiver_.get(); }
    std::optional<int64_t> shownFramesPerSecond() const override { return shownFPS_; }
    // This computer's main screen; none: nothing is announced.
    std::shared_ptr<const ReceiverScreenAnnouncer> screen;

    const std::shared_ptr<StreamReceiver>& receiver() const { return receiver_; }
    // The sender can or can no longer mirror to this receiver, each time that changes (main actor).
    std::function<void(bool)> onMirrorUnavailableChange;
    // The status line, each time it changes (main actor).
    std::function<void(const ReceiverStatusLine&)> onStatusLine;
    // The invitation waiting for the local user, or the sender whose user must still approve, changed
    // (main actor): the window shows or hides its Display Request panel for the receiver.
    std::function<void(std::weak_ptr<InvitationAnswering>)> onInvitationStateChange;
    ReceiverMediaPipeline& media() { return *pipeline_; }
    // The window's input forwarding (main actor).
    ReceiverInputController& input() { return *input_; }
    // This computer's screens (main actor): asleep, the session ends with "sleeping"; awake, listening
    // starts again; changed, the screen is announced again. Nothing once stopped.
    void screensSlept();
    void screensWoke();
    const ReceiverStreamPower& streamPower() const { return power_; }
    const std::optional<CursorPaneSize>& cursorPaneSize() const { return cursorPaneSize_; }
    // Main actor: whether a picture was handed to the presenter since the last video reset.
    bool freshFrameSinceVideoReset() const { return freshFrameSinceVideoReset_; }

private:
    ReceiverRoleSession(Media media, Executor& main) : media_(std::move(media)), main_(main) {}
    // Receiver queue: one control message of the session connection.
    void handleControlMessage(const std::vector<uint8_t>& payload);
    // Runs `body` on the main actor while this session exists.
    void onMain(std::function<void(ReceiverRoleSession&)> body);
    // Main actor: the receiver published a change.
    void publishedChanged();

    const Media media_;
    Executor& main_;
    // The receiver points at the pipeline: it goes first.
    std::shared_ptr<ReceiverMediaPipeline> pipeline_;
    std::shared_ptr<StreamReceiver> receiver_;
    std::unique_ptr<ReceiverCursorMessages> cursor_;
    ReceiverStreamActivity activity_{nullptr};
    ReceiverStreamPower power_{nullptr, nullptr};
    bool stopped_ = false;
    bool windowMode_ = false;
    bool mirrorUnavailable_ = false;
    std::optional<ScreenPrivacy> senderLock_;  // as last handed to the window
    std::optional<std::string> senderPeer_;    // the connected sender whose name the controller was told
    // The pointer's size in its workspace pane and the locator's target, as last handed on (main actor).
    std::optional<CursorPaneSize> cursorPaneSize_;
    std::optional<CursorLocatorTarget> cursorOffDisplay_;
    std::optional<ReceiverStatusLine> statusLine_;
    std::shared_ptr<ReceiverInputSession> inputSession_;
    std::unique_ptr<ReceiverInputController> input_;
    std::unique_ptr<ReceiverWorkspaceBindings> workspace_;
    bool inputHandedOut_ = false;  // the window holds `input_` (main actor)
    bool freshFrameSinceVideoReset_ = false;
    std::optional<int64_t> shownFPS_;  // from the last statistics window; none once the sender goes
    std::optional<PendingSessionApproval> shownApproval_;
    std::optional<std::string> shownAwaitedName_;
};

}  // namespace velkora
