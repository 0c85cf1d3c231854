/*
 * Gathers a session's byte count, plan, policy and last decision reason under one lock, and hands
 * them out as a copied snapshot that two functions turn into display text. `addPayload` and
 * `notePlan` feed separate fields, so they may come in any order. The text functions work on the
 * copy alone and need no lock.
 */
#include "adaptive/AdaptiveStreamingMonitor.h"

#include <cmath>
#include <cstdio>

namespace velkora {

void AdaptiveStreamingMonitor::addPayload(int64_t bytes, double firstPayloadAt) {
    std::lock_guard guard(lock_);
    ++writes_;
    // Only the first call sets the start time; later values of `firstPayloadAt` are ignored, so
    // the average spans everything sent since then.
    if (!firstSendAt_) firstSendAt_ = firstPayloadAt;
    bytes_ += bytes;
}

void AdaptiveStreamingMonitor::notePlan(const std::optional<AdaptiveStreamingPlan>& plan,
                                        NetworkCost::DataPolicy dataPolicy,
                                        std::optional<AdaptiveStreamingDecision::Reason> lastReason) {
    std::lock_guard guard(lock_);
    ++writes_;
    // A plan of none clears the stored one, whereas a reason of none below keeps the earlier
    // reason.
    plan_ = plan;
    dataPolicy_ = dataPolicy;
    if (lastReason) lastReason_ = lastReason;
}

AdaptiveStreamingMonitor::Snapshot AdaptiveStreamingMonitor::snapshot(double now) const {
    std::lock_guard guard(lock_);
    Snapshot snapshot;
    snapshot.bytes = bytes_;
    // The one-second minimum avoids dividing by a tiny or negative span. With 2,500,000 bytes
    // after 10 seconds the average is 2,000,000 bits per second.
    if (firstSendAt_ && now - *firstSendAt_ >= 1) snapshot.averageBitsPerSecond = double(bytes_) * 8 / (now - *firstSendAt_);
    snapshot.plan = plan_;
    snapshot.dataPolicy = dataPolicy_;
    snapshot.lastReason = lastReason_;
    return snapshot;
}

// Counts the calls of both writers, including those that change no value.
int64_t AdaptiveStreamingMonitor::writes() const {
    std::lock_guard guard(lock_);
    return writes_;
}

std::string adaptiveDataSentText(const AdaptiveStreamingMonitor::Snapshot& usage) {
    char buffer[96];
    // Decimal units: 12,300,000 bytes read "12.3 MB" and 1,500,000,000 read "1.50 GB".
    const double megabytes = double(usage.bytes) / 1'000'000.0;
    if (megabytes >= 1000)
        std::snprintf(buffer, sizeof buffer, "%.2f GB", megabytes / 1000);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f MB", megabytes);
    // Copied out here because the average reuses `buffer`.
    std::string text = buffer;
    if (usage.averageBitsPerSecond) {
        std::snprintf(buffer, sizeof buffer, " \u00b7 %.1f Mbit/s average", *usage.averageBitsPerSecond / 1'000'000.0);
        text += buffer;
    }
    return text;
}

std::optional<std::string> adaptiveOperatingPointText(const AdaptiveStreamingMonitor::Snapshot& usage) {
    if (!usage.plan) return std::nullopt;
    const auto& plan = *usage.plan;
    // An `encoderOverload` plan is also labelled "Adaptive"; only the data saver has its own
    // wording.
    std::string text = plan.origin == AdaptiveStreamingPlan::Origin::dataSaver ? "Saving data" : "Adaptive";
    // Rounded to a whole percent, halves upward: a raster of 0.875 shows as 88%.
    text += ": " + std::to_string(int64_t(std::round(plan.rasterScale * 100))) + "% \u00b7 ";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f Mbit/s", double(plan.bitrate) / 1'000'000.0);
    text += buffer;
    if (plan.fpsCap) text += " \u00b7 up to " + std::to_string(*plan.fpsCap) + " fps";
    return text;
}

}  // namespace velkora
