// The device's transport preference changing under a live session, the reconnect policy's redial and
// the release of what one admitted connection set up.
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "transport/policy/QUICCooldownStore.h"
#include "workspace/engine/session/SessionWindowBrowsers.h"

namespace velkora {

void SenderSession::applyTransportPreference(NetworkTransportPreference preference) {
    if (stoppedMirror_.get() || preference == settings_.networkPreference) return;
    settings_.networkPreference = preference;
    if (!settings_.transport || !std::holds_alternative<SenderTransport::Tcp>(settings_.transport->route)) return;
    if (preference == NetworkTransportPreference::quic)
        QUICCooldownStore::shared().clearCooldowns(settings_.transport->tls().peerID);
    assertOnQueue("a transport preference change");
    std::optional<NetworkTransportProtocol> current = connection_ ? connection_->activeProtocol() : std::nullopt;
    if (!current) current = dial_->dialingProtocol();
    auto target = dial_->protocolSelector().applyPreference(preference, current);
    const std::string line = "network transport preference=" + std::string(rawValue(preference));
    if (!target) {
        logLine(line + " — keeping current protocol");
        return;
    }
    logLine(line + " — migrating " + endpointName() + " to " + (*target == NetworkTransportProtocol::quic ? "QUIC" : "TCP"));
    if (recovery_) recovery_->switchTransport(*settings_.transport);
}

void SenderSession::redialIfCurrent(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue, uint64_t generation) {
    postThroughSelfBox(box, queue, [generation](SenderSession& sender) {
        if (!sender.connection_ || sender.connection_->dialGeneration() != generation) return;
        if (sender.stoppedMirror_.get() || !sender.settings_.transport) return;
        // A redial chooses its protocol like any dial: QUIC stays QUIC unless the policy moved to TCP.
        sender.dial();
    });
}

void SenderSession::releaseSessionResources(bool hadInputGrant) {
    input_->stopTextCaretFollower();
    windowBrowsers_->stopTrackpadPeek();  // a peek belongs to the connection that went
    adaptivePlans_->dropDeferred();  // a plan the lock screen held back is not run for a connection that went
    if (endLockScreenSession()) logLine("lockScreen: ended (connection ended)");  // held input goes up too
    input_->forgetLockScreenShowLimit();
    displayArrangement_->sessionEnded();
    streamingDisplayAwake_.setWatching(false);
    windowBrowsers_->stopWindowBrowser();
    workspace_->stopEngine();
    workspaceDisplay_->release();
    sessionInputGrant().set(false);
    auto sink = statusSink_;
    if (hadInputGrant)
        runOnMainActor([sink] {
            if (sink->onSessionInputGrantChanged) sink->onSessionInputGrantChanged(false);
        });
    runOnMainActor([sink] {
        if (sink->onInputAuthorityReset) sink->onInputAuthorityReset();
    });
}

}  // namespace velkora
