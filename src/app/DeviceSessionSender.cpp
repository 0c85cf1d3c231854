/*
 * Gives the owner of a device session simple calls and carries them to the session, mostly as jobs
 * on the session's own queue. Those jobs reach the session through its self box or hold what they
 * need themselves, so they don't depend on this object staying alive. start keeps the start-up
 * handle that stop and the destructor cancel before they stop the session and then its transport.
 * Failed starts come back through reportStartOutcome.
 */
#include "app/DeviceSessionSender.h"

#include <cerrno>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "foundation/Executor.h"
#include "sender/extend/SessionExtend.h"

namespace velkora {

namespace {

// A capture start that failed for a reason other than losing a race or its session: logged, and told to
// the owner on the main actor (without an owner's handler the user reads why in the status).
void reportStartOutcome(const std::shared_ptr<SenderSessionSelfBox>& box, const Status& status,
                        const std::function<void(const Error&)>& onStartFailed) {
    // ECANCELED marks a start that was overtaken or whose session ended, as in startExtend's "the
    // sender session is gone". Such a result stays silent, while a listing timeout with ETIMEDOUT
    // is reported.
    if (status.ok() || status.error().code == ECANCELED) return;
    auto sender = box->load().lock();
    if (!sender) return;
    sender->writeLogLine("capture start failed: " + status.error().message);
    // Captures the box and a copy of the error, not `sender`, so the session may end before the
    // main actor gets here; it is looked up again for that reason.
    SenderSession::runOnMainActor([box, error = status.error(), onStartFailed] {
        auto session = box->load().lock();
        if (!session) return;
        // The owner's handler takes the place of the status text, so the user is not told twice.
        if (onStartFailed) return onStartFailed(error);
        if (session->statusSink().onStatus) session->statusSink().onStatus(error.message);
    });
}

}  // namespace

DeviceSessionSender::DeviceSessionSender(std::shared_ptr<SenderSession> session,
                                         std::shared_ptr<SenderTransportController> transport,
                                         std::shared_ptr<CaptureModeStarts> starts,
                                         std::shared_ptr<const AdaptiveStreamingCoordinator> adaptive,
                                         std::function<void(const Error&)> onStartFailed)
    : session_(std::move(session)),
      transport_(std::move(transport)),
      starts_(std::move(starts)),
      adaptive_(std::move(adaptive)),
      onStartFailed_(std::move(onStartFailed)) {}

const AdaptiveStreamingMonitor* DeviceSessionSender::adaptiveMonitor() const {
    // The pointer is borrowed from the coordinator held here: don't keep it beyond this object's
    // life unless something else holds the coordinator.
    return adaptive_ ? &adaptive_->monitor() : nullptr;
}

DeviceSessionSender::~DeviceSessionSender() {
    // The session and its transport controller live on the session's queue: the capture stops and the
    // connection closes there, and the session goes with that last job.
    session_->queue().post([session = session_, transport = transport_, startup = startup_] {
        if (startup) startup->cancel();
        session->stop();
        transport->stop();
    });
}

void DeviceSessionSender::start() {
    // The callback takes the box and a copy of the handler rather than `this`, because the start
    // may finish after this object is destroyed.
    startup_ = session_->start([box = session_->selfBox(), failed = onStartFailed_](Status status) {
        reportStartOutcome(box, status, failed);
    });
}

void DeviceSessionSender::stop() {
    // The start-up reads its cancellation on the queue.
    session_->postThroughSelfBox([transport = transport_, startup = startup_](SenderSession& session) {
        if (startup) startup->cancel();
        session.stop();
        transport->stop();
    });
}

void DeviceSessionSender::disconnect(std::function<void()> completion) {
    // Shared so that both branches below can hand on the same completion; only one of them is
    // taken per call.
    auto once = std::make_shared<std::function<void()>>(std::move(completion));
    session_->queue().post([box = session_->selfBox(), once] {
        auto sender = box->load().lock();
        // With the session already gone there is nothing to disconnect, but the caller is still
        // answered, on the main actor.
        if (!sender) return MainActor::post([once] { (*once)(); });
        sender->disconnect([once] { (*once)(); });
    });
}

void DeviceSessionSender::pause() {
    session_->postThroughSelfBox([](SenderSession& session) { session.pauseCapture(); });
}

void DeviceSessionSender::resume() {
    session_->postThroughSelfBox([](SenderSession& session) { session.resumeCapture(); });
}

void DeviceSessionSender::reconnectManually() { session_->requestManualReconnect(); }

void DeviceSessionSender::cancelSessionInvite() { session_->cancelSessionInvite(); }

void DeviceSessionSender::setReceiverUIControls(bool trayEnabled, bool keyboardButtonEnabled) {
    // Both switches go into every update, so a caller changing one must pass the present value of
    // the other.
    ReceiverUIPreferenceUpdate update;
    update.trayEnabled = trayEnabled;
    update.keyboardButtonEnabled = keyboardButtonEnabled;
    session_->sendReceiverUIPreferences(std::move(update));
}

void DeviceSessionSender::applyExtendShapePreference(const ExtendDisplayShapePreference& preference) {
    session_->postThroughSelfBox([preference](SenderSession& session) { session.extend().applyShapeRequest(preference); });
}

void DeviceSessionSender::cancelAutomaticRetry(bool autoReconnectEnabled) {
    // Hands the setting on as given: false turns automatic reconnecting off, while true sets it
    // on.
    session_->postThroughSelfBox([autoReconnectEnabled](SenderSession& session) { session.setAutoReconnectEnabled(autoReconnectEnabled); });
}

void DeviceSessionSender::redialNow() { session_->redialNow(); }

void DeviceSessionSender::endWhenReceiverGone() {
    session_->postThroughSelfBox([](SenderSession& session) { session.endWhenReceiverGone(); });
}

void DeviceSessionSender::revokeInputGrant() {
    // Held keys and buttons are let go at once; the grant is withdrawn on the session's queue.
    session_->requestReleaseHeldInput();
    session_->postThroughSelfBox([](SenderSession& session) { session.revokeInputGrant(SessionInputWireState::off); });
}

void DeviceSessionSender::grantCarriedControl() {
    // On the connection the session has when the grant gets there; one not yet let in gets nothing.
    session_->postThroughSelfBox([](SenderSession& session) {
        if (session.isStopped()) return;
        // The generation is read inside the job, not when the call is made. If the session moves
        // from connection 4 to 5 before the job runs, the grant goes to 5.
        if (const auto generation = session.sessionAuthorization().snapshot().transportGeneration)
            session.grantInputControl(*generation, 0, true);
    });
}

void DeviceSessionSender::resetInputState(bool locked) {
    session_->postThroughSelfBox([locked](SenderSession& session) { session.resetInputState(locked); });
}

void DeviceSessionSender::revokeFilesAccess() {
    session_->postThroughSelfBox([](SenderSession& session) { session.fileBrowser().revokeAccess(); });
}

void DeviceSessionSender::applyTransportPreference(NetworkTransportPreference preference) {
    session_->postThroughSelfBox([preference](SenderSession& session) { session.applyTransportPreference(preference); });
}

void DeviceSessionSender::recheckDisplayArrangement() {
    session_->postThroughSelfBox([](SenderSession& session) { session.displayArrangement().recheckControl(); });
}

// Reads the grant on the caller's thread without going through the queue. Right after
// revokeInputGrant() it may still be true, until the queued job has run.
bool DeviceSessionSender::holdsInputGrant() const { return session_->sessionInputGrant().get(); }

void DeviceSessionSender::setDesiredVideoEnabled(bool enabled) { session_->requestVideo(enabled); }

void DeviceSessionSender::turnVideoOffThen(std::function<void()> completion) {
    session_->turnVideoOff(std::move(completion));
}

void DeviceSessionSender::stopCapture(std::function<void()> completion) {
    // The completion is handed to the session, which decides when it runs; returning from this
    // call doesn't mean that capture has stopped.
    session_->stopCaptureForVideoOff(std::move(completion));
}

void DeviceSessionSender::sendInputReset() { session_->sendInputReset(); }

void DeviceSessionSender::sendAllowInputState() {
    session_->postThroughSelfBox([](SenderSession& session) { session.sendAllowInputState(); });
}

void DeviceSessionSender::setLockScreenPermit(PeerInputRequestPolicy policy, bool lockScreenAllowed, bool handoffMatches) {
    // The three values are copied into one job, so the session gets them together and never a new
    // policy with an older lock-screen answer.
    session_->postThroughSelfBox([=](SenderSession& session) {
        session.setLockScreenPermit(policy, lockScreenAllowed, handoffMatches);
    });
}

void DeviceSessionSender::resolveSenderApproval(bool approved) { session_->resolveSenderApproval(approved); }

void DeviceSessionSender::resendDisplayModeState() { session_->resendDisplayModeState(); }

void DeviceSessionSender::resendStreamingState() { session_->resendStreamingState(); }

void DeviceSessionSender::sendMirrorUnavailable() { session_->sendMirrorUnavailable(); }

// Takes the transport by value and moves it on, so the session receives it without a further copy
// here.
void DeviceSessionSender::switchTransport(SenderTransport transport) { session_->switchTransport(std::move(transport)); }

}  // namespace velkora
