/*
 * Tracks one display arrangement request at a time, from sending to a finished outcome. begin()
 * hands out the number that the request carries, apply() moves the status on as answers with that
 * number arrive, and a watchdog ends the wait as failed when the next answer stays away. The
 * watchdog is armed by answers, not by begin().
 */
#include "workspace/client/arrange/DisplayArrangementRequest.h"

#include <nlohmann/json.hpp>

#include "workspace/client/text/LocalizedText.h"

namespace velkora {

// Presence is compared first, so both reasons are dereferenced only when both exist; two absent
// reasons count as equal.
bool DisplayArrangeStatus::Finished::operator==(const Finished& other) const {
    return state == other.state && reason.has_value() == other.reason.has_value() &&
           (!reason || canonicallyEqual(*reason, *other.reason));
}

DisplayArrangementRequest::DisplayArrangementRequest(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

DisplayArrangementRequest::~DisplayArrangementRequest() {
    if (watchdog_) watchdog_->cancel();
}

// Numbers only grow, so answers to an earlier request no longer match once a new one begins.
int64_t DisplayArrangementRequest::begin() {
    request_ = ++last_;
    status_ = DisplayArrangeStatus{DisplayArrangeStatus::Sending{}};
    announce();
    return *request_;
}

void DisplayArrangementRequest::apply(const DisplayArrangeStateMessage& state) {
    if (!request_ || state.req != *request_) return;
    switch (state.state) {
        case DisplayArrangeState::awaitingHostConfirm:
            status_ = DisplayArrangeStatus{DisplayArrangeStatus::AwaitingConfirm{}};
            armWatchdog(state.req, kConfirmWait);
            break;
        case DisplayArrangeState::applied: {
            // With revertIn 15 and a clock at 100, the status holds the deadline 115 and the
            // watchdog waits 15 s plus kAfterRevert, leaving the other side's own revert time to
            // be reported first.
            const int64_t revert = state.revertIn.value_or(kDefaultRevertSeconds);
            status_ = DisplayArrangeStatus{DisplayArrangeStatus::Applied{(link_.now ? link_.now() : main_.uptimeSeconds()) + double(revert)}};
            armWatchdog(state.req, std::chrono::seconds(revert) + kAfterRevert);
            break;
        }
        case DisplayArrangeState::kept:
        case DisplayArrangeState::reverted:
        case DisplayArrangeState::denied:
        case DisplayArrangeState::failed:
            if (watchdog_) watchdog_->cancel();
            watchdog_.reset();
            status_ = DisplayArrangeStatus{DisplayArrangeStatus::Finished{state.state, state.reason}};
            // The displays may have moved: the catalog shows them as they are now.
            if (link_.send) link_.send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}});
            break;
    }
}

void DisplayArrangementRequest::armWatchdog(int64_t request, Duration after) {
    if (watchdog_) watchdog_->cancel();
    watchdog_ = main_.schedule(after, [weak = std::weak_ptr<DisplayArrangementRequest*>(self_), request] {
        auto self = weak.lock();
        if (!self) return;
        // The timer captures the request number because begin() leaves an earlier watchdog
        // running.
        DisplayArrangementRequest& me = **self;
        // A newer request, or an answer that ended this one, has its own say.
        if (me.request_ != request || !me.status_ || me.status_->finished()) return;
        me.watchdog_.reset();
        me.status_ = DisplayArrangeStatus{DisplayArrangeStatus::Finished{DisplayArrangeState::failed, std::nullopt}};
        me.announce();
    });
}

void DisplayArrangementRequest::connectionEnded() {
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    // A finished outcome survives the disconnect; a request still under way, even one already
    // applied, becomes failed without a reason.
    if (!status_ || status_->finished()) return;
    status_ = DisplayArrangeStatus{DisplayArrangeStatus::Finished{DisplayArrangeState::failed, std::nullopt}};
}

void DisplayArrangementRequest::announce() const {
    if (link_.announceChange) link_.announceChange();
}

}  // namespace velkora
