#include "sender/mirror/SessionMirrorReadiness.h"

#include "displays/topology/DisplayReading.h"
#include "sender/mirror/MirrorReadiness.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

// One wait for one connection: the host its readiness wait asks, holding the offer it made. The wait keeps
// its host alive through `done`; the host keeps the wait until it ends.
class SessionMirrorReadiness::Wait final : public MirrorReadinessHost {
public:
    Wait(Reach reach, DisplayConfiguration& displays, Hooks hooks, uint64_t generation)
        : reach_(std::move(reach)), displays_(displays), hooks_(std::move(hooks)), generation_(generation) {}

    bool isCurrent(uint64_t generation) const override {
        auto self = reach_();
        return self && !self->host_.isStopped() && self->host_.isApplicationReady(generation);
    }
    bool isUserRequested(uint64_t generation) const override {
        auto self = reach_();
        return self && self->host_.isWakeRequestedByUser(generation);
    }
    bool hasUsablePhysicalDisplay() override {
        // Another session's Extend display is shown like any other, but it is nothing to mirror.
        return velkora::hasUsablePhysicalDisplay(displays_,
                                                 hooks_.ownDisplays ? hooks_.ownDisplays() : std::set<DisplayID>{});
    }
    bool isCaptureDisplayAsleep() override { return hooks_.displaysAsleep && hooks_.displaysAsleep(); }
    std::string declareUserActivity(std::string_view reason) override {
        return hooks_.declareUserActivity ? hooks_.declareUserActivity(reason) : "unsupported";
    }
    CaptureState captureState() override {
        CaptureState state;
        state.wakeRecoveryPending = hooks_.wakeRecoveryPending && hooks_.wakeRecoveryPending();
        if (auto self = reach_()) state.streamInstalled = self->host_.streamInstalled();
        return state;
    }
    void startMirror(std::function<void(Status)> done) override {
        if (!reach_()) return done(Unexpected<Error>{startCancelled("the sender session is gone")});
        if (!hooks_.startMirror) return done(Unexpected<Error>{noDisplayToMirror()});
        hooks_.startMirror(generation_, std::move(done));
    }
    void sendMirrorUnavailable() override {
        if (auto self = reach_()) self->host_.sendMirrorUnavailable();
    }
    std::optional<uint64_t> mirrorUnavailableOffer() const override { return offer_; }
    void setMirrorUnavailableOffer(std::optional<uint64_t> generation) override { offer_ = generation; }

    std::shared_ptr<MirrorReadiness> wait;

private:
    Reach reach_;
    DisplayConfiguration& displays_;
    Hooks hooks_;
    std::optional<uint64_t> offer_;
    uint64_t generation_ = 0;
};

SessionMirrorReadiness::SessionMirrorReadiness(Host& host, Reach reach, std::shared_ptr<Scheduler> queue)
    : host_(host), reach_(std::move(reach)), queue_(std::move(queue)) {}

void SessionMirrorReadiness::start(uint64_t generation, int64_t protocolVersion, DisplayConfiguration& displays,
                                   Hooks hooks, std::function<void(Status)> done) {
    auto host = std::make_shared<Wait>(reach_, displays, std::move(hooks), generation);
    auto queue = queue_;
    host->wait = std::make_shared<MirrorReadiness>(
        *host, queue,
        [reach = reach_](std::string_view line) {
            if (auto self = reach()) self->host_.log(line);
        },
        generation, protocolVersion, [host, queue, done = std::move(done)](Status status) mutable {
            queue->post([wait = std::move(host->wait)] {});  // the wait may still be on the stack
            done(std::move(status));
        });
    host->wait->run();
}

}  // namespace velkora
