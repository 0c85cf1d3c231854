#include "sender/mirror/MirrorReadiness.h"

#include "foundation/text/DurationText.h"
#include "foundation/Log.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

MirrorReadiness::MirrorReadiness(MirrorReadinessHost& host, std::shared_ptr<Scheduler> queue,
                                 std::function<void(std::string_view)> log, uint64_t generation,
                                 int64_t protocolVersion, Done done)
    : host_(host), queue_(std::move(queue)), log_(std::move(log)), generation_(generation),
      protocolVersion_(protocolVersion), done_(std::move(done)) {}

void MirrorReadiness::log(const std::string& line) const {
    if (log_) log_(line);
    else velkora::log(line);
}

void MirrorReadiness::finish(Status status) {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(status));
}

bool MirrorReadiness::cancelledUnlessCurrent() {
    if (host_.isCurrent(generation_)) return false;
    finish(Unexpected<Error>{startCancelled("the Mirror start is no longer current")});
    return true;
}

void MirrorReadiness::after(Duration delay, std::function<void(MirrorReadiness&)> step) {
    queue_->schedule(delay, [self = shared_from_this(), step = std::move(step)] { step(*self); });
}

void MirrorReadiness::run() {
    if (cancelledUnlessCurrent()) return;
    userRequested_ = host_.isUserRequested(generation_);
    const std::string window = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kReadinessWindow).count());
    if (userRequested_) {
        const std::string result = host_.declareUserActivity("Velkora Mirror Display");
        log("displayDebug: mirrorReadiness no usable display yet — waiting up to " + window + "s" +
            " promoteResult=" + result);
    } else {
        log("displayDebug: mirrorReadiness no usable display yet and this session was not "
            "requested by the user — waiting up to " + window + "s without waking the Mac");
    }
    const Instant start = queue_->now();
    after(kPoll, [start](MirrorReadiness& self) { self.readinessPoll(start, start + kReadinessWindow, false); });
}

void MirrorReadiness::readinessPoll(Instant start, Instant deadline, bool usableBefore) {
    if (cancelledUnlessCurrent()) return;
    const bool usable = host_.hasUsablePhysicalDisplay();
    if (usable && usableBefore) {
        log("displayDebug: mirrorReadiness display ready after " + durationText(queue_->now() - start));
        return resumeUnlessRecovered(0);
    }
    if (queue_->now() >= deadline) {
        if (!userRequested_ && host_.isCaptureDisplayAsleep()) {
            const Instant later = queue_->now() + kReadinessWindow;
            return after(kPoll, [start, later, usable](MirrorReadiness& self) { self.readinessPoll(start, later, usable); });
        }
        log("displayDebug: mirrorReadiness no usable display after " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kReadinessWindow).count()) +
            "s — offering Extend");
        return offer();
    }
    after(kPoll, [start, deadline, usable](MirrorReadiness& self) { self.readinessPoll(start, deadline, usable); });
}

void MirrorReadiness::resumeUnlessRecovered(int polls) {
    const auto state = host_.captureState();
    if (state.streamInstalled) {
        log("displayDebug: mirrorReadiness wake recovery already started Mirror");
        return finish({});
    }
    if (!state.wakeRecoveryPending || polls >= kRecoveryPolls) {
        return host_.startMirror([self = shared_from_this()](Status status) { self->finish(std::move(status)); });
    }
    after(kRecoveryPoll, [polls](MirrorReadiness& self) {
        if (self.cancelledUnlessCurrent()) return;
        self.resumeUnlessRecovered(polls + 1);
    });
}

void MirrorReadiness::offer() {
    if (protocolVersion_ < kOfferProtocolVersion) return finish(Unexpected<Error>{noDisplayToMirror()});
    if (cancelledUnlessCurrent()) return;
    host_.setMirrorUnavailableOffer(generation_);
    log("displayDebug: mirrorUnavailable offered generation=" + std::to_string(generation_));
    host_.sendMirrorUnavailable();
    const Instant deadline = queue_->now() + kOfferWindow;
    after(kPoll, [deadline](MirrorReadiness& self) { self.offerPoll(deadline, false); });
}

void MirrorReadiness::offerPoll(Instant deadline, bool usableBefore) {
    // A stop (or a newer start) withdraws the offer.
    if (!host_.isCurrent(generation_) || host_.mirrorUnavailableOffer() != generation_)
        return finish(Unexpected<Error>{startCancelled("the mirror-unavailable offer was withdrawn")});
    const bool usable = host_.hasUsablePhysicalDisplay();
    const std::string g = std::to_string(generation_);
    if (usable && usableBefore) {
        host_.setMirrorUnavailableOffer(std::nullopt);
        log("displayDebug: mirrorUnavailable offer cleared generation=" + g +
            " — a physical display returned and stayed stable, resuming Mirror");
        return resumeUnlessRecovered(0);
    }
    if (queue_->now() >= deadline) {
        host_.setMirrorUnavailableOffer(std::nullopt);
        log("displayDebug: mirrorUnavailable offer timed out generation=" + g);
        return finish(Unexpected<Error>{noDisplayToMirror(senderstart::kCaptureServiceSilent)});
    }
    after(kPoll, [deadline, usable](MirrorReadiness& self) { self.offerPoll(deadline, usable); });
}

}  // namespace velkora
