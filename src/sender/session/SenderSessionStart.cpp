// The session's start, the reset that begins every connection generation, the hello wait and the
// stale-start test that every later step of a capture start asks.
#include "foundation/Log.h"
#include "sender/recovery/SenderRecoveryCoordinator.h"
#include "sender/session/SenderSession.h"

namespace velkora {

std::shared_ptr<SessionStartup> SenderSession::start(std::function<void(Status)> done) {
    // Reset and first dial go out together, in order, so nothing waits on the queue from elsewhere.
    postThroughSelfBox([](SenderSession& sender) {
        if (auto left = sender.media_->ownership().reset()) left->stopCapture();
        sender.stoppedMirror_.set(false);
        sender.dial();
        if (sender.monitorsStarted_) return;
        sender.monitorsStarted_ = true;
        sender.startTicks();
    });
    if (!permissions_ || !modeStarts_) return nullptr;
    SessionStartup::Reports reports;
    reports.log = [logTo = log_](std::string_view line) {
        if (logTo) logTo(line);
        else velkora::log(line);
    };
    reports.status = [sink = statusSink_](std::string text) {
        runOnMainActor([sink, text = std::move(text)] {
            if (sink->onStatus) sink->onStatus(text);
        });
    };
    auto startup = std::make_shared<SessionStartup>(captureStartReach(), queue_, *permissions_, modeStarts_,
                                                    std::move(reports), std::move(done));
    startup->run();
    return startup;
}

void SenderSession::transportDidConnect() {
    assertOnQueue("transportDidConnect");
    const uint64_t generation = authenticatedSession_.beginConnection();
    facts_.connectionGeneration = generation;
    const bool hadInputGrant = sessionAuthorization_.with([&](SenderSessionAuthorizationState& state) {
        state.transportGeneration = generation;
        state.verifiedGeneration.reset();
        return std::exchange(state.inputGrantGeneration, std::nullopt).has_value();
    });
    releaseSessionResources(hadInputGrant);
    fileBrowser_->connectionChanged();

    const std::string& peer = endpointName();
    const std::string g = std::to_string(generation);
    logLine("sessionDebug: generation=" + g);
    logLine("sessionDebug: tlsReady");
    logLine("connectDebug: tlsReady peer=" + peer);
    logLine("connectDebug: authenticated peer=" + peer + " generation=" + g);
    logLine("connectDebug: connected peer=" + peer);

    const bool usb = settings_.transport && std::holds_alternative<SenderTransport::Usb>(settings_.transport->route);
    const std::optional<NetworkTransportProtocol> protocol =
        usb || !connection_ ? std::nullopt : connection_->activeProtocol();
    dial_->noteConnected(protocol);
    const std::string word = usb ? "usb" : protocol ? std::string(rawValue(*protocol)) : "none";
    logLine("connectDebug: protocol=" + word + " peer=" + peer);
    runOnMainActor([sink = statusSink_, protocol] {
        if (sink->onNetworkProtocol) sink->onNetworkProtocol(protocol);
    });

    setNeedsKeyframe(true);
    media_->video().cancelDropReplay();
    noteTransportConnected();
    if (recoveryCoordinator_) recoveryCoordinator_->noteConnectionReady();
    media_->restartAudioStreamIfEnabled();
}

void SenderSession::waitForHello(HelloWait::Waiter waiter) {
    // The decisive test and the parking share the queue with the hello handling, so an accepted hello
    // is either seen here or finds the waiter parked.
    queue_->post([box = selfBox_, waiter = std::move(waiter)]() mutable {
        auto sender = box->load().lock();
        if (!sender) return waiter(Unexpected<Error>{HelloWait::cancellation("the sender session is gone")});
        SenderSession& s = *sender;
        if (s.stoppedMirror_.get())
            return waiter(Unexpected<Error>{HelloWait::cancellation("the sender session stopped")});
        auto ready = s.authenticatedSession_.readyGeneration();
        if (s.facts_.hello && ready) return waiter(ApplicationReadySession{*s.facts_.hello, *ready});
        s.helloWait_.park(std::move(waiter));
    });
}

bool SenderSession::isStaleStart(std::optional<uint64_t> generation) const {
    if (!generation || stoppedMirror_.get()) return true;
    if (!authenticatedSession_.isReady(*generation)) return true;
    auto state = sessionAuthorization_.snapshot();
    return !(state.isAdmitted() && state.transportGeneration == generation);
}

}  // namespace velkora

namespace velkora {

// The controller's reports of endings go to the recovery owner, which decides what follows.
void SenderSession::invalidateSession(const std::string& reason) {
    if (recovery_) recovery_->invalidateSession(reason);
}

void SenderSession::handleConnectionLoss(const std::string& reason) {
    if (recovery_) recovery_->handleConnectionLoss(reason);
}

void SenderSession::applyQUICFailurePolicy(const QUICTransportFailure& failure) {
    if (recovery_) recovery_->applyQUICFailurePolicy(failure);
}

}  // namespace velkora
