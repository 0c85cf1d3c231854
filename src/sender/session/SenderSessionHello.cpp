// The device's hello: checked, verified against the dialled peer and its pin, then either refused for
// good or accepted with the welcome, the invitation and the state the device needs before it shows
// anything; the start-up's hello wait gets the accepted hello of its connection.
#include <cerrno>
#include <set>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "displays/virtual/VirtualDisplay.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/displays/DisplayConfiguration.h"
#include "pairing/trust/PairedHostUserNames.h"
#include "sender/session/SenderSession.h"
#include "sender/media/SessionStateMessages.h"
#include "sender/media/VideoSwitch.h"
#include "sender/handshake/HelloDisplayBound.h"
#include "sender/handshake/WelcomeMessage.h"
#include "shell/UpdateRequired.h"
#include "transport/quic/QUICTransportSession.h"

namespace velkora {

void SenderSession::handleHello(const std::string& payload, const nlohmann::json& message) {
    assertOnQueue("a hello");
    auto hello = decodeDeviceHello(payload);
    if (!checkHelloBounds(hello, int64_t(payload.size()))) return;
    if (!settings_.transport) return;
    const std::string& peerID = settings_.transport->tls().peerID;
    std::optional<std::string> presented = connection_ ? connection_->peerCertificate() : std::nullopt;
    std::optional<std::string> pinned = pinnedKeyOf_ ? pinnedKeyOf_(peerID) : std::nullopt;
    const uint64_t generation = facts_.connectionGeneration;
    const bool needsApproval = admission_->needsSenderApproval();
    auto verdict = sessionAuthorization_.with([&](SenderSessionAuthorizationState& state) {
        return state.verifyHello(generation, peerID, hello->id, presented, pinned, hello->protocolVersion() > 20,
                                 needsApproval);
    });
    switch (verdict) {
    case HelloVerification::staleGeneration:
        logLine("sessionDebug: ignored stale application handshake generation=" + std::to_string(generation));
        return;
    case HelloVerification::keyMismatch:
    case HelloVerification::identityMismatch: {
        const bool key = verdict == HelloVerification::keyMismatch;
        const std::string reason = key ? "trustRevokedOrChanged" : "applicationIdentityMismatch";
        logLine("SECURITY: application hello rejected reason=" + reason);
        invalidateSession(reason);
        // The refused session ends for good; its start-up, if it waits for a hello, ends with it.
        endForTrustFailure(key ? "This device is no longer trusted. Pair it again if needed."
                               : "Device identity changed. Forget the device and pair again if you intentionally reset it.",
                           HelloWait::cancellation("the device's hello was refused"));
        return;
    }
    case HelloVerification::created:
    case HelloVerification::refreshed:
    case HelloVerification::repeated:
        acceptHello(std::move(*hello), message, generation, verdict == HelloVerification::refreshed);
        return;
    }
}

void SenderSession::acceptHello(DeviceHello hello, const nlohmann::json& message, uint64_t generation, bool refreshed) {
    if (!authenticatedSession_.markReady(generation)) {
        logLine("sessionDebug: ignored stale application handshake generation=" + std::to_string(generation));
        return;
    }
    everConnected_ = true;
    settings_.awaitingWake = false;
    disconnectedSince_.reset();
    logLine("sessionDebug: applicationReady generation=" + std::to_string(generation));

    const std::string& peerID = settings_.transport->tls().peerID;
    auto capability = readQUICCapabilities(message);
    rememberQUICCapability(capability.transports, capability.version, peerID, hello.protocolVersion(), defaults_);
    if (std::holds_alternative<SenderTransport::Tcp>(settings_.transport->route) && connection_) {
        if (auto protocol = connection_->activeProtocol()) {
            if (*protocol == NetworkTransportProtocol::quic) connection_->markApplicationReady();
            dial_->protocolSelector().noteEstablished(*protocol, settings_.networkPreference);
            if (*protocol == NetworkTransportProtocol::quic && connection_->peerIsNetworkGateway()) moveOffPersonalHotspot();
        }
    }
    armSessionStabilization(generation);
    postStatus("Connected");
    // The owner hears the hello as the device sent it; the session keeps it, and builds the canvas or the
    // Extend display from it, within what this computer serves.
    runOnMainActor([box = selfBox_, hello] {
        auto sender = box->load().lock();
        if (sender && sender->onHello) sender->onHello(hello);
    });
    hello = boundToThisComputer(std::move(hello));
    // The device's display changed size (it turned, or resized): an Extend display follows it.
    const bool resized = facts_.hello && (facts_.hello->pixelsWide != hello.pixelsWide || facts_.hello->pixelsHigh != hello.pixelsHigh);
    facts_.hello = hello;
    if (adaptiveCoordinator_)
        adaptiveCoordinator_->noteHello(message, connection_ ? connection_->currentCostReport() : std::nullopt,
                                        connection_ ? connection_->routeEpoch() : 0, queue_->uptimeSeconds());
    // The device kind tells whether a cable to it is a link between two computers.
    if (connection_) connection_->refreshPathForHello(*settings_.transport, hello.device);
    noteReceiverAddresses(hello.addrs.value_or(std::vector<std::string>{}));

    sendWelcome();
    admission_->sendInvite(hello);
    if (refreshed) sendAllowInputState();
    sendStreamingState();
    sendWakeInfo();
    sendDisplayModeState();
    media_->video().loadStoredMaxFPSPreference(peerID);
    sendMaxFPSState();
    media_->video().answerHelloCodecs(hello);
    const int64_t pv = hello.protocolVersion();
    if (pv > 12) startMirrorDisplayState();
    // Video requests need protocol 9: an older device keeps its video whatever the owner wished.
    media_->setVideo(pv >= VideoSwitch::kMinimumProtocolVersion ? settings_.desiredVideoEnabled : true);
    sendAudioState();
    if (pv < kLowestServedProtocolVersion) {
        logLine("receiver protocol " + std::to_string(pv) + " below supported " +
                std::to_string(kLowestServedProtocolVersion) + " — requesting update");
        sendControlMessage(makeUpdateRequiredMessage(hello.deviceLabel()));
    }
    // A start waiting for this hello builds for it: nothing of the running session is rebuilt beside it.
    if (helloWait_.answer(ApplicationReadySession{std::move(hello), generation})) return;
    if (resized && facts_.mode == CaptureMode::extend && currentVirtualDisplay()) {
        // Not admitted yet on this connection: the admission rebuilds the display instead.
        if (sessionAuthorization_.isAdmitted()) reconfigureExtendOnceSettled(*facts_.hello);
        else deferredRotationRebuild_ = true;
    }
    // A Window-mode canvas follows it too, once the size has held for a moment.
    if (resized && facts_.mode == CaptureMode::window && sessionAuthorization_.isAdmitted())
        workspaceDisplay_->scheduleCanvasResize(*facts_.hello);
}

void SenderSession::noteReceiverAddresses(std::vector<std::string> addresses) {
    if (addresses == peerAddrs_) return;
    const bool hadNone = peerAddrs_.empty();
    peerAddrs_ = std::move(addresses);
    // The probes already try the first list the device gave; a changed one is tried at once.
    if (hadNone || !connection_ || !connection_->probesCablePaths()) return;
    logLine("receiver addrs changed (" + std::to_string(peerAddrs_.size()) + ") \u2014 probing cable paths now");
    connection_->probeCablePathsNow(*settings_.transport, peerAddrs_);
}

DeviceHello SenderSession::boundToThisComputer(DeviceHello hello) {
    std::vector<LocalDisplaySize> displays;
    if (displayConfiguration_) {
        const auto registry = platform_->virtualDisplayRegistry();
        const std::set<DisplayID> own = registry ? registry->allDisplayIDs() : std::set<DisplayID>{};
        for (DisplayID id : displayConfiguration_->activeDisplays()) {
            if (own.count(id)) continue;
            const DisplayFacts facts = displayConfiguration_->facts(id);
            if (facts.mode) displays.push_back({facts.mode->width, facts.mode->height});
            else displays.push_back({int64_t(facts.bounds.width), int64_t(facts.bounds.height)});
        }
    }
    // An Extend display made for this hello takes these pixels per point (the desktop's, or the hello's
    // scale where the desktop follows it).
    const double pixelsPerPoint = desktopPixelsPerPoint(hello.scale);
    BoundedHello bounded = boundHelloDisplay(std::move(hello), helloDisplayBound(displays, pixelsPerPoint));
    if (bounded.clampedLine && !std::exchange(helloSizeCutLogged_, true)) logLine(*bounded.clampedLine);
    return std::move(bounded.hello);
}

double SenderSession::desktopPixelsPerPoint(double statedScale) const {
    return VirtualDisplay::pixelsPerPointFor(platform_->virtualDisplays().monitors, statedScale);
}

void SenderSession::sendWelcome() {
    WelcomeFacts facts;
    facts.privacyShield = privacyShieldEnabledForSession(defaults_, settings_.isRemoteSession);
    facts.user = pairedDevicesShowUserName(defaults_, hostUserName_ ? hostUserName_() : std::nullopt);
    runOnMainActor([box = selfBox_] {
        auto sender = box->load().lock();
        if (sender && sender->onWelcomed) sender->onWelcomed();
    });
    facts.windowStreamingAllowed = allowsWindowStreaming(defaults_);
    facts.textCaretFollowed = input_->followsTextCaret();
    sendControlMessage(makeWelcomeMessage(facts));
    if (privacyGate_.value() != ScreenPrivacy::unlocked) sendHostLockState();
}

void SenderSession::sendStreamingState() {
    sendControlText(streamingProfileStateText(settings_.streamingProfile, settings_.reportedStreamingMode, settings_.customFPS));
    sendControlText(streamingPriorityStateText(settings_.streamingPriority));
}

void SenderSession::resendStreamingState() {
    postThroughSelfBox([](SenderSession& sender) {
        if (sender.facts_.hello) sender.sendStreamingState();
    });
}

void SenderSession::awaitSessionAdmission(SessionAdmission::Waiter waiter) {
    queue_->post([box = selfBox_, waiter = std::move(waiter)]() mutable {
        auto sender = box->load().lock();
        if (!sender) return waiter(failure("cancelled: the sender session is gone", ECANCELED));
        sender->admission_->awaitAdmission(std::move(waiter));
    });
}

void SenderSession::resolveSenderApproval(bool approved) {
    postThroughSelfBox([approved](SenderSession& sender) {
        sender.admission_->resolveSenderApproval(approved, sender.facts_.hello);
    });
}

void SenderSession::cancelSessionInvite() {
    postThroughSelfBox([](SenderSession& sender) { sender.admission_->sendInviteCancel(); });
}

void SenderSession::publishInvitationProgress(SessionInvitationProgress progress) {
    runOnMainActor([sink = statusSink_, progress] {
        if (sink->onInvitationProgress) sink->onInvitationProgress(progress);
    });
}

}  // namespace velkora
