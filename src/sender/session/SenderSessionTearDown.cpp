// How a session ends: the closing announcement to the receiver, then the stop that releases what the
// session holds on this computer in one fixed order. Input goes up before anything that could leave a
// key down, the lifecycle says stopped before the capture generation moves on, the stream stops before
// the transport, and the waits fail last, when nothing can answer them any more.
#include <malloc.h>

#include "foundation/Log.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/pointer/CursorReporter.h"
#include "sender/connection/SenderDisconnectCompletionGate.h"
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/video/VideoEncoder.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {

constexpr Duration kDisconnectFallback = std::chrono::seconds(1);

}  // namespace

void SenderSession::disconnect(std::function<void()> completion) {
    postThroughSelfBoxOrElse(
        [completion](SenderSession& sender) mutable {
            auto gate = std::make_shared<SenderDisconnectCompletionGate>(std::move(completion));
            auto frame = makeLengthPrefixedFrameString(std::string_view(R"({"type":"closing"})"));
            const bool handed = sender.transport_ && sender.transport_->connectionReady() && frame &&
                                sender.transport_->send(TransportChannel::control, std::move(*frame),
                                                        [gate](std::optional<Error>) { gate->complete(); });
            if (!handed) return gate->complete();
            sender.queue_->schedule(kDisconnectFallback, [gate] { gate->complete(); });
        },
        [completion] { runOnMainActor(completion); });
}

void SenderSession::postThroughSelfBoxOrElse(std::function<void(SenderSession&)> step, std::function<void()> gone) {
    queue_->post([box = selfBox_, step = std::move(step), gone = std::move(gone)] {
        if (auto sender = box->load().lock()) step(*sender);
        else gone();
    });
}

void SenderSession::stop() {
    if (queue_->isCurrent()) {
        tearDown();
    } else if (auto* serial = dynamic_cast<SerialQueue*>(queue_.get())) {
        serial->sync([this] { tearDown(); });
    } else {
        logLine("ERROR: a sender session was stopped off a queue it cannot wait for");
        std::abort();
    }
    // Screen changes reach a stopped session no more (its handlers end at the stop), and both of its
    // displays go: releasing one removes it from the screen.
    virtualDisplayState_.set(nullptr);
    workspaceDisplay_->release();
    // The session's canvas, frames and encoder went with it: tens to hundreds of megabytes for a big
    // device. Blocks above the allocator's mapping threshold went back to the system as they were freed,
    // the many smaller ones stay as free pages of the heap and of the threads' arenas until something
    // returns them. A program that may run for days with no further session returns them now, once a
    // session, rather than keep the size of its largest session.
    malloc_trim(0);
}

void SenderSession::tearDown() {
    assertOnQueue("tearDown");
    input_->stopTextCaretFollower();
    adaptivePlans_->dropDeferred();  // a plan that waited for the lock screen is dropped
    endLockScreenView();  // a running view may still tell the receiver {"type":"inputReset"}
    workspace_->stopEngine();
    windowBrowsers_->stopWindowBrowser();
    windowBrowsers_->stopTrackpadPeek();
    fileBrowser_->stop();
    displayArrangement_->sessionEnded();  // displays go back before the session lets go of anything
    auto stream = stopCaptureOwnership();

    authenticatedSession_.invalidate();
    sessionAuthorization_.with([](SenderSessionAuthorizationState& state) {
        state.transportGeneration.reset();
        state.verifiedGeneration.reset();
        state.inputGrantGeneration.reset();
    });
    sessionInputGrant().set(false);
    if (wakeStabilization_) wakeStabilization_->release();
    streamingDisplayAwake_.setWatching(false);  // the displays may sleep for this session's part
    releaseAllHeldInput();

    setCaptureLifecyclePhase(CaptureLifecyclePhase::stopped);  // reported only when it changed
    {
        std::lock_guard guard(media_->pipelineState().lock);
        ++media_->pipelineState().captureGeneration;  // frames of the old capture are dropped from now on
    }
    media_->video().forgetLastFrame();
    media_->setCapturedDisplay(0);
    captureRecovery_->stopWaiting();
    stopCursorReports();
    if (stream) stream->stopCapture();

    media_->stopAudio();

    if (connection_) connection_->stop();
    dial_->dropUSBBridge();
    media_->video().releaseEncoder();

    helloWait_.fail(HelloWait::cancellation("the sender session stopped"));
    admission_->cancelWait();
}

}  // namespace velkora
