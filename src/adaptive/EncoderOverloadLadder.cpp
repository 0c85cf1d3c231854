#include "adaptive/EncoderOverloadLadder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velkora {

namespace {

std::vector<double> usableSteps(std::vector<double> steps) {
    std::erase_if(steps, [](double step) { return !(step > 0) || !std::isfinite(step); });
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    if (steps.empty()) steps.push_back(1.0);
    return steps;
}

}  // namespace

EncoderOverloadLadder::EncoderOverloadLadder(std::vector<double> rasterSteps, Rule rule) : rule_(rule) {
    reset(std::move(rasterSteps));
}

void EncoderOverloadLadder::reset(std::vector<double> rasterSteps) {
    steps_ = usableSteps(std::move(rasterSteps));
    rung_ = steps_.size() - 1;
    windowStart_.reset();
    encodesMs_.clear();
    busy_ = 0;
    configuredFPS_ = 0;
    overloadedStreak_ = 0;
    quietFor_ = 0;
    quietNeeded_ = rule_.quietSeconds;
    lastStepAt_.reset();
    lastRaiseAt_.reset();
    judgedAny_ = false;
    pending_.reset();
}

void EncoderOverloadLadder::noteEncode(double now, double encodeMs, int configuredFPS) {
    closeUpTo(now);
    if (!windowStart_) windowStart_ = now;
    if (std::isfinite(encodeMs) && encodeMs >= 0) encodesMs_.push_back(encodeMs);
    if (configuredFPS > 0) configuredFPS_ = configuredFPS;
}

void EncoderOverloadLadder::noteEncoderBusy(double now) {
    closeUpTo(now);
    if (!windowStart_) windowStart_ = now;
    ++busy_;
}

std::optional<double> EncoderOverloadLadder::advance(double now) {
    closeUpTo(now);
    return std::exchange(pending_, std::nullopt);
}

void EncoderOverloadLadder::closeUpTo(double now) {
    // One window closes; what comes after a gap opens the next one at its own time, and a whole window
    // without a picture (a still screen) breaks an overloaded streak.
    if (windowStart_ && now >= *windowStart_ + rule_.windowSeconds) {
        const double end = *windowStart_ + rule_.windowSeconds;
        closeWindow(end);
        if (now >= end + rule_.windowSeconds) overloadedStreak_ = 0;
    }
}

EncoderOverloadLadder::Judgement EncoderOverloadLadder::judge() const {
    const auto encodes = int64_t(encodesMs_.size());
    const int64_t offered = encodes + busy_;
    if (offered < rule_.minimumEncodes) return {Verdict::noEvidence};
    // The time between pictures: as they came in this window, and never shorter than the configured rate's.
    double intervalMs = rule_.windowSeconds * 1000.0 / double(offered);
    if (configuredFPS_ > 0) intervalMs = std::max(intervalMs, 1000.0 / configuredFPS_);
    const double slowMs = rule_.slowIntervals * intervalMs;
    const auto slow = std::count_if(encodesMs_.begin(), encodesMs_.end(), [&](double ms) { return ms > slowMs; });
    const double slowShare = encodes > 0 ? double(slow) / double(encodes) : 1.0;
    if (slowShare >= rule_.slowShare || double(busy_) / double(offered) >= rule_.busyShare)
        return {Verdict::overloaded, rungToFit(slowMs), encodes > 0 && slow == encodes};
    if (rung_ + 1 >= steps_.size() || busy_ > 0 || encodes == 0) return {Verdict::neither};
    const double growth = std::pow(steps_[rung_ + 1] / steps_[rung_], 2);
    const auto fitting = std::count_if(encodesMs_.begin(), encodesMs_.end(),
                                       [&](double ms) { return ms * growth <= rule_.raiseHeadroom * slowMs; });
    return {double(fitting) / double(encodes) >= rule_.fitShare ? Verdict::quiet : Verdict::neither};
}

size_t EncoderOverloadLadder::rungToFit(double slowMs) const {
    if (rung_ == 0) return 0;
    // An encode's time follows its pixels: the highest rung below this one at which the window's median
    // encode, shrunk by the pixels, would no longer be slow. Encodes that queue behind one another read
    // longer than they take, so the estimate errs low rather than leaving the encoder behind.
    size_t rung = rung_ - 1;
    if (encodesMs_.empty()) return rung;
    std::vector<double> sorted = encodesMs_;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double medianMs = *middle;
    while (rung > 0 && medianMs * std::pow(steps_[rung] / steps_[rung_], 2) > slowMs) --rung;
    return rung;
}

void EncoderOverloadLadder::closeWindow(double end) {
    const double start = *windowStart_;
    const bool settling = lastStepAt_ && start < *lastStepAt_ + rule_.settleSeconds;
    const Judgement judgement = settling ? Judgement{Verdict::noEvidence} : judge();
    // A stream's first window with evidence has no history to swing on: when every one of its encodes was
    // slow, the encoder is behind from the start and one window says so.
    const bool firstJudged = !judgedAny_ && judgement.verdict != Verdict::noEvidence;
    if (judgement.verdict != Verdict::noEvidence) judgedAny_ = true;
    windowStart_.reset();
    encodesMs_.clear();
    busy_ = 0;
    switch (judgement.verdict) {
        case Verdict::overloaded:
            quietFor_ = 0;
            if (rung_ == 0) return;
            if (++overloadedStreak_ < rule_.overloadedWindows && !(firstJudged && judgement.everyEncodeSlow)) return;
            if (lastRaiseAt_ && end - *lastRaiseAt_ <= rule_.raiseTrialSeconds)
                quietNeeded_ = std::min(2 * quietNeeded_, rule_.longestQuietSeconds);
            stepTo(judgement.fittingRung, end);
            return;
        case Verdict::quiet:
            overloadedStreak_ = 0;
            quietFor_ += rule_.windowSeconds;
            if (quietFor_ >= quietNeeded_) {
                stepTo(rung_ + 1, end);
                lastRaiseAt_ = end;
            }
            return;
        case Verdict::neither:
            overloadedStreak_ = 0;
            quietFor_ = 0;
            return;
        case Verdict::noEvidence:
            overloadedStreak_ = 0;
            return;
    }
}

void EncoderOverloadLadder::stepTo(size_t rung, double now) {
    rung_ = rung;
    lastStepAt_ = now;
    overloadedStreak_ = 0;
    quietFor_ = 0;
    pending_ = steps_[rung_];
}

}  // namespace velkora
