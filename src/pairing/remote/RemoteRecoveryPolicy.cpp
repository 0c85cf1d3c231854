#include "pairing/remote/RemoteRecoveryPolicy.h"

#include <algorithm>

namespace velkora {

RemoteRecoveryPolicy::RemoteRecoveryPolicy() : RemoteRecoveryPolicy(Config{}) {}

RemoteRecoveryPolicy::RemoteRecoveryPolicy(Config config) : config_(std::move(config)) {
    if (config_.backoffMs.empty()) config_.backoffMs = Config{}.backoffMs;
}

const RemoteRecoveryPolicy::Run& RemoteRecoveryPolicy::start(const std::string& peerID, int64_t now) {
    Run run;
    run.peerID = peerID;
    run.startedAt = now;
    run.nextBackoffAt = now + config_.backoffMs.front();
    run_ = std::move(run);
    return *run_;
}

RemoteRecoveryPolicy::RecoveryStep RemoteRecoveryPolicy::next(int64_t now) {
    if (!run_ || run_->stopped) return RecoveryStep::over();
    if (now >= run_->startedAt + config_.networkWindowMs) {
        stop();
        return RecoveryStep::over();
    }
    if (run_->inFlight) return RecoveryStep::knock(now + 250);
    std::optional<int64_t> due;
    if (run_->nextBackoffAt && *run_->nextBackoffAt < run_->startedAt + config_.backoffWindowMs) due = run_->nextBackoffAt;
    if (run_->kickAt) due = due ? std::min(*due, *run_->kickAt) : *run_->kickAt;
    if (!due) return RecoveryStep::waitForNetwork();
    int64_t at = *due;
    if (run_->lastKnockAt) at = std::max(at, *run_->lastKnockAt + config_.minSpacingMs);
    return RecoveryStep::knock(at);
}

void RemoteRecoveryPolicy::knockStarted(int64_t now) {
    if (!run_) return;
    run_->lastKnockAt = now;
    run_->inFlight = true;
    run_->attempts += 1;
    if (run_->kickAt && now >= *run_->kickAt) {
        run_->kickAt.reset();
        run_->networkAttempts += 1;
    }
}

void RemoteRecoveryPolicy::knockFinished(int64_t now, const RemoteKnockResult& result) {
    if (!run_) return;
    run_->inFlight = false;
    using K = RemoteKnockResult::Kind;
    switch (result.kind) {
    case K::identityMismatch:
    case K::notAccepted:
    case K::cancelled: stop(); return;
    default: break;
    }
    size_t index = std::min(config_.backoffMs.size() - 1, size_t(std::max(run_->attempts, 0)));
    int64_t wait = config_.backoffMs[index];
    if (result.kind == K::delivered) wait = std::max(wait, config_.afterDeliveredMs);
    run_->nextBackoffAt = now + wait;
}

bool RemoteRecoveryPolicy::networkChanged(int64_t now) {
    if (!run_ || run_->stopped || now >= run_->startedAt + config_.networkWindowMs || run_->kickAt ||
        run_->networkAttempts >= config_.maxNetworkAttempts)
        return false;
    run_->kickAt = now;
    return true;
}

void RemoteRecoveryPolicy::stop() {
    if (!run_) return;
    run_->stopped = true;
    run_.reset();
}

}  // namespace velkora
