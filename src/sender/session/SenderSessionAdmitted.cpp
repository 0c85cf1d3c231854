// What a newly admitted connection generation starts, the Mirror display list the device picks its
// source from, and the move off QUIC when the device provides this computer's network.
#include <nlohmann/json.hpp>

#include "sender/control/SenderControlBridge.h"
#include "sender/session/SenderSession.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/start/CaptureModeStarts.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

void SenderSession::didAdmitSession(uint64_t generation, bool first) {
    runOnMainActor([sink = statusSink_] {
        if (sink->onConnectionAdmitted) sink->onConnectionAdmitted();
    });
    if (facts_.hello && facts_.hello->protocolVersion() > 12) startMirrorDisplayState();
    displayTopology_->sendDisplaySleep(displayPower_ && displayPower_->displaysAsleep());
    if (!first) {
        // A re-admitted connection starts its picture and audio afresh and hears the input state again.
        setNeedsKeyframe(true);
        media_->restartAudioStreamIfEnabled();
        forgetCursorSent();
        sendAllowInputState();
        if (deferredRotationRebuild_ && facts_.hello) {
            deferredRotationRebuild_ = false;
            postThroughSelfBox(selfBox_, *queue_, [hello = *facts_.hello](SenderSession& sender) {
                sender.reconfigureExtendDisplay(hello);
            });
        } else {
            deferReadmissionRecovery();
        }
    }
    // A wake request held back until this generation was admitted is served now; an older one is dropped.
    if (controlBridge_->takePendingPromoteGeneration() == generation) promoteInteractiveWake();
    sendRemoteEndpointsIfDue(generation);
    // The device hears why it sees nothing whenever the picture is held back, a lock state that cannot be
    // read included.
    if (privacyGate_.value() != ScreenPrivacy::unlocked) sendHostLockState();
    updateHelperActivity();
}

void SenderSession::deferReadmissionRecovery() {
    assertOnQueue("recovering the capture of a re-admitted connection");
    if (stoppedMirror_.get()) return;
    // The old connection took the workspace engine with it: a carrier still streaming is not the device's
    // Window mode resumed, and the device (maybe a new process of it, knowing nothing of the old tiles) is
    // served a new one.
    const CaptureLifecyclePhase phase = readCaptureLifecycle().phase;
    const bool windowLost = facts_.mode == CaptureMode::window && !workspace_->engine() && facts_.hello &&
                            facts_.hello->supportsWorkspace() &&
                            (phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::resuming);
    if (!windowLost && media_->ownership().stream && !media_->ownership().inFlight) return;
    if (workspace_->leaveReadmissionRecoveryToStart()) return;
    if (windowLost) {
        if (!facts_.videoEnabled && !media_->desiredAudioEnabled()) return;
        postThroughSelfBox(selfBox_, *queue_, [](SenderSession& sender) { sender.startWindowModeAfresh(); });
        return;
    }
    switch (phase) {
        case CaptureLifecyclePhase::running:
            if (!facts_.videoEnabled && !media_->desiredAudioEnabled()) return;
            postThroughSelfBox(selfBox_, *queue_, [](SenderSession& sender) { sender.restartVideoCapture(); });
            return;
        case CaptureLifecyclePhase::resuming:
            postThroughSelfBox(selfBox_, *queue_, [](SenderSession& sender) { sender.media_->rebuildResumingCapture(); });
            return;
        case CaptureLifecyclePhase::recovering: scheduleCaptureRecovery(); return;
        case CaptureLifecyclePhase::pausing:
        case CaptureLifecyclePhase::paused:
        case CaptureLifecyclePhase::stopped: return;
    }
}

void SenderSession::restartVideoCapture() {
    assertOnQueue("restarting the video capture");
    if (stoppedMirror_.get()) return;
    media_->video().invalidateEncoder();
    setNeedsKeyframe(true);
    const std::optional<uint32_t> preferred =
        media_->capturedDisplayID() != 0 ? std::optional<uint32_t>(media_->capturedDisplayID()) : std::nullopt;
    // An Extend capture comes back at the size it had; only a session that never captured works one out.
    std::optional<CaptureSize> knownSize;
    if (media_->capturePixelsWide() > 0 && media_->capturePixelsHigh() > 0) knownSize = CaptureSize{media_->capturePixelsWide(), media_->capturePixelsHigh()};
    media_->restartCapture(
        preferred, Error{"virtual display is unavailable while enabling video", senderstart::kVideoRestartWithoutDisplay},
        [box = selfBox_](Status status) {
            auto sender = box->load().lock();
            if (!sender || status.ok() || isCancellation(status.error())) return;
            // Video went off again while the capture came back, or a pause or stop took over: nothing to
            // recover.
            if (!sender->facts_.videoEnabled) return;
            if (!sender->enterRecoveryFromRunningOrResuming()) return;
            sender->logLine("video restart failed: " + status.error().message + " \u2014 entering capture recovery");
            sender->scheduleCaptureRecovery();
        },
        knownSize);
}

void SenderSession::startWindowModeAfresh() {
    assertOnQueue("starting Window mode again for a re-admitted connection");
    if (stoppedMirror_.get() || facts_.mode != CaptureMode::window || workspace_->engine() || !facts_.hello || !modeStarts_)
        return;
    const uint64_t generation = facts_.connectionGeneration;
    if (!sessionAuthorization_.snapshot().isAdmittedFor(generation)) return;
    logLine("workspace: Window mode starts afresh for connection generation=" + std::to_string(generation));
    // The carrier of the old workspace goes first: the start makes the one sized for the device's new canvas.
    if (auto carrier = takeCaptureStream()) carrier->stopCapture();
    modeStarts_->startWindow(ApplicationReadySession{*facts_.hello, generation}, generation, [box = selfBox_](Status status) {
        auto sender = box->load().lock();
        if (!sender || status.ok() || isCancellation(status.error())) return;
        sender->logLine("workspace: Window mode did not start again: " + status.error().message + " \u2014 entering capture recovery");
        if (sender->enterRecoveryFromRunningOrResuming()) sender->scheduleCaptureRecovery();
    });
}

void SenderSession::startMirrorDisplayState() {
    if (facts_.mode != CaptureMode::mirror || !sessionAuthorization_.isAdmitted() || !fetchMirrorCandidates_) return;
    fetchMirrorCandidates_([box = selfBox_, queue = queue_](std::vector<MirrorDisplayCandidate> candidates) {
        postThroughSelfBox(box, *queue, [candidates = std::move(candidates)](SenderSession& sender) {
            sender.publishMirrorDisplayState(candidates);
        });
    });
}

void SenderSession::publishMirrorDisplayState(const std::vector<MirrorDisplayCandidate>& candidates) {
    if (facts_.mode != CaptureMode::mirror || stoppedMirror_.get() || !sessionAuthorization_.isAdmitted()) return;
    nlohmann::ordered_json displays = nlohmann::ordered_json::array();
    for (const auto& c : candidates) {
        if (!c.persistentID) continue;
        nlohmann::ordered_json entry;
        entry["uuid"] = *c.persistentID;
        entry["name"] = c.name;
        entry["isMain"] = c.isMain;
        entry["displayID"] = c.displayID;
        entry["logicalWidth"] = int64_t(c.logicalWidth);
        entry["logicalHeight"] = int64_t(c.logicalHeight);
        entry["pixelWidth"] = int64_t(c.pixelWidth);
        entry["pixelHeight"] = int64_t(c.pixelHeight);
        entry["likelyVirtual"] = c.likelyVirtual;
        displays.push_back(std::move(entry));
    }
    nlohmann::ordered_json message;
    message["type"] = "mirrorDisplayState";
    message["displays"] = std::move(displays);
    if (settings_.mirrorDisplayUUID) message["selectedUUID"] = *settings_.mirrorDisplayUUID;
    sendControlMessage(message);
}

void SenderSession::moveOffPersonalHotspot() {
    const auto* tcp = settings_.transport ? std::get_if<SenderTransport::Tcp>(&settings_.transport->route) : nullptr;
    if (!tcp || !dial_->protocolSelector().noteReceiverHostsNetwork(settings_.networkPreference)) return;
    const bool remote = !tcp->endpoint.asService();
    quicCooldowns_.startCooldown(tcp->tls.peerID, remote, queue_->now());
    logLine("quic: " + endpointName() + " hosts this Mac's network (Personal Hotspot) — moving to secure TCP");
    if (recovery_) recovery_->switchTransport(*settings_.transport);
}

bool SenderSession::isWakeRequestedByUser(uint64_t generation) const {
    if (!sessionAuthorization_.snapshot().isAdmittedFor(generation)) return false;
    const auto& intent = admission_->admittedIntent();
    return intent && intent->generation == generation && intent->intent == SessionInvitationIntent::manual;
}

}  // namespace velkora
