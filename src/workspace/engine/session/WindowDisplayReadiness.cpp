#include "workspace/engine/session/WindowDisplayReadiness.h"

#include <string>

#include "foundation/text/DurationText.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

// The round's length as the log states it: 16 polls 0.5 s apart.
const std::string kRoundSeconds =
    std::to_string(int(WindowDisplayReadiness::kPollsPerRound * seconds(WindowDisplayReadiness::kPoll)));

}  // namespace

void WindowDisplayReadiness::start(std::shared_ptr<WindowDisplayReadinessHost> host, std::shared_ptr<Scheduler> queue,
                                   ShareableContent::Fetch& fetch, LogLine log, uint64_t generation, Done done) {
    auto wait = std::make_shared<WindowDisplayReadiness>(std::move(host), queue, fetch, std::move(log), generation,
                                                         std::move(done));
    queue->post([wait] { wait->run(); });
}

WindowDisplayReadiness::WindowDisplayReadiness(std::shared_ptr<WindowDisplayReadinessHost> host,
                                               std::shared_ptr<Scheduler> queue, ShareableContent::Fetch& fetch,
                                               LogLine log, uint64_t generation, Done done)
    : host_(std::move(host)), queue_(std::move(queue)), fetch_(fetch), log_(std::move(log)), generation_(generation),
      done_(std::move(done)) {}

void WindowDisplayReadiness::fetchMainOrFirstDisplay(ShareableContent::Fetch& fetch,
                                                     std::function<void(std::optional<MonitorDescription>)> done) {
    fetch.value(ShareableContent::Fetch::Freshness::maxAge(kListingAge), kListingLimit,
                [done = std::move(done)](ShareableContent::Fetch::Outcome listing) {
        done(listing.ok() ? mainOrFirstDisplay(listing.value().value.displays) : std::nullopt);
    });
}

void WindowDisplayReadiness::finish(Result<std::optional<MonitorDescription>> result) {
    if (auto done = std::exchange(done_, nullptr)) done(std::move(result));
}

void WindowDisplayReadiness::run() {
    started_ = queue_->now();
    wakeRequested_ = host_->isWakeRequestedByUser(generation_);
    log_("displayDebug: windowReadiness no display listed yet — waiting up to " + kRoundSeconds + "s " +
         (wakeRequested_ ? "" : "without waking the Mac (not requested by the user)"));
    look([](WindowDisplayReadiness& self) {
        if (self.wakeRequested_)
            self.log_("displayDebug: windowReadiness promoteResult=" + std::to_string(self.host_->promoteInteractiveWake()));
        self.poll(0);
    });
}

void WindowDisplayReadiness::look(std::function<void(WindowDisplayReadiness&)> next) {
    if (!host_->isCurrent(generation_))
        return finish(unexpected(startCancelled("the Window-mode start is no longer current")));
    fetchMainOrFirstDisplay(fetch_, [self = shared_from_this(), next = std::move(next)](
                                        std::optional<MonitorDescription> display) mutable {
        self->queue_->post([self, display = std::move(display), next = std::move(next)] {
            if (!display) return next(*self);
            self->log_("displayDebug: windowReadiness display ready after " + durationText(self->queue_->now() - self->started_));
            self->finish(std::move(display));
        });
    });
}

void WindowDisplayReadiness::poll(int count) {
    if (count == kPollsPerRound) return decide();
    queue_->schedule(kPoll, [self = shared_from_this(), count] {
        self->look([count](WindowDisplayReadiness& me) { me.poll(count + 1); });
    });
}

void WindowDisplayReadiness::decide() {
    if (!wakeRequested_ && host_->displaysAsleep())
        return look([](WindowDisplayReadiness& self) { self.poll(0); });
    log_("displayDebug: windowReadiness no display after " + kRoundSeconds + "s");
    finish(std::optional<MonitorDescription>{});
}

}  // namespace velkora
