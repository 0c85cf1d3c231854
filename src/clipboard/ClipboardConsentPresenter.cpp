/*
 * Queues consent requests and puts one on the host's panel at a time. A request joins the queue,
 * showNext moves the front one into current_, and finish or withdraw clears it. Both raise shown_
 * as they do so, which makes the closed panel's answer callback stale.
 */
#include "clipboard/ClipboardConsentPresenter.h"

#include <algorithm>
#include <chrono>

namespace velkora {

ClipboardConsentPresenter::~ClipboardConsentPresenter() {
    // The timer's callback captures this, so it must not run after destruction.
    if (gap_) gap_->cancel();
}

void ClipboardConsentPresenter::request(const std::string& sessionID, const std::string& peerID, const std::string& name,
                                        bool alwaysAllowed, Decide decide) {
    // A repeat from the shown session replaces only the callback; the open panel keeps its name
    // and flag.
    if (current_ && current_->sessionID == sessionID) {
        current_->decide = std::move(decide);
        return;
    }
    for (Request& waiting : pending_)
        if (waiting.sessionID == sessionID) {
            waiting.decide = std::move(decide);
            return;
        }
    pending_.push_back({sessionID, peerID, name, alwaysAllowed, std::move(decide)});
    showNext();
}

void ClipboardConsentPresenter::withdraw(const std::string& sessionID) {
    std::erase_if(pending_, [&](const Request& r) { return r.sessionID == sessionID; });
    if (!current_ || current_->sessionID != sessionID) return;
    current_.reset();
    ++shown_;
    host_.closeConsentPanel();
    showNext();
}

void ClipboardConsentPresenter::finish(ClipboardConsentDecision decision) {
    if (!current_) return;
    // Moved out before the reset destroys it, and called once the state is cleared, so it can
    // itself call request.
    Decide decide = std::move(current_->decide);
    current_.reset();
    ++shown_;
    host_.closeConsentPanel();
    if (decide) decide(decision);
    if (gap_) gap_->cancel();
    gap_ = main_.schedule(std::chrono::milliseconds(400), [this] { showNext(); });
}

void ClipboardConsentPresenter::showNext() {
    if (current_ || pending_.empty()) return;
    current_ = std::move(pending_.front());
    pending_.pop_front();
    const uint64_t token = ++shown_;
    host_.showConsentPanel(current_->name, current_->peerID, current_->alwaysAllowed, [this, token](ClipboardConsentDecision decision) {
        if (token == shown_) finish(decision);
    });
}

}  // namespace velkora
