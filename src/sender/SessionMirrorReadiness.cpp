#include "sender/SessionMirrorReadiness.h"

#include "displays/DisplayReading.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

SessionMirrorReadiness::SessionMirrorReadiness(std::shared_ptr<SenderSessionSelfBox> box, DisplayConfiguration& displays,
                                               Hooks hooks)
    : box_(std::move(box)), displays_(displays), hooks_(std::move(hooks)) {}

void SessionMirrorReadiness::start(const std::shared_ptr<SenderSession>& session, uint64_t generation,
                                   int64_t protocolVersion, DisplayConfiguration& displays, Hooks hooks,
                                   std::function<void(Status)> done) {
    SenderSession::postThroughSelfBox(session->selfBox(), session->queue(), [generation, protocolVersion, &displays,
                                                                             hooks = std::move(hooks),
                                                                             done = std::move(done)](SenderSession& s) mutable {
        auto host = std::make_shared<SessionMirrorReadiness>(s.selfBox(), displays, std::move(hooks));
        host->generation_ = generation;
        auto queue = s.queue_;
        // The wait keeps its host alive through `done`; the host keeps the wait until it ends.
        host->wait_ = std::make_shared<MirrorReadiness>(
            *host, queue, [box = s.selfBox()](std::string_view line) {
                if (auto sender = box->load().lock()) sender->logLine(line);
            },
            generation, protocolVersion, [host, queue, done = std::move(done)](Status status) mutable {
                queue->post([wait = std::move(host->wait_)] {});  // the wait may still be on the stack
                done(std::move(status));
            });
        host->wait_->run();
    });
}

std::shared_ptr<SenderSession> SessionMirrorReadiness::session() const { return box_->load().lock(); }

bool SessionMirrorReadiness::isCurrent(uint64_t generation) const {
    auto sender = session();
    return sender && !sender->isStopped() && sender->authenticatedSession().isReady(generation);
}

bool SessionMirrorReadiness::isUserRequested(uint64_t generation) const {
    auto sender = session();
    return sender && sender->isWakeRequestedByUser(generation);
}

bool SessionMirrorReadiness::hasUsablePhysicalDisplay() {
    // Another session's Extend display is shown like any other, but it is nothing to mirror.
    return velkora::hasUsablePhysicalDisplay(displays_, hooks_.ownDisplays ? hooks_.ownDisplays() : std::set<DisplayID>{});
}

bool SessionMirrorReadiness::isCaptureDisplayAsleep() { return hooks_.displaysAsleep && hooks_.displaysAsleep(); }

std::string SessionMirrorReadiness::declareUserActivity(std::string_view reason) {
    return hooks_.declareUserActivity ? hooks_.declareUserActivity(reason) : "unsupported";
}

MirrorReadinessHost::CaptureState SessionMirrorReadiness::captureState() {
    CaptureState state;
    state.wakeRecoveryPending = hooks_.wakeRecoveryPending && hooks_.wakeRecoveryPending();
    if (auto sender = session())
        state.streamInstalled = sender->media_->ownership().stream && !sender->media_->ownership().inFlight;
    return state;
}

void SessionMirrorReadiness::startMirror(std::function<void(Status)> done) {
    auto sender = session();
    if (!sender) return done(Unexpected<Error>{startCancelled("the sender session is gone")});
    if (!hooks_.startMirror) return done(Unexpected<Error>{noDisplayToMirror()});
    hooks_.startMirror(*sender, generation_, std::move(done));
}

void SessionMirrorReadiness::sendMirrorUnavailable() {
    if (auto sender = session()) sender->sendMirrorUnavailable();
}

}  // namespace velkora
