// The coordinator's planning: the data policy with its dwell before the saver ends, the plan the last
// decision (or the saver) asks for, its admission (raster raises and bit-rate changes spaced after
// restarts and rebuilds), the apply path, and the one log line of every plan change.
#include <algorithm>
#include <cmath>
#include <utility>

#include "adaptive/AdaptiveStreamingCoordinator.h"

namespace velkora {

namespace {

constexpr double kPlanningRasterTolerance = 1e-9;
constexpr double kBitrateChangeSpacingSeconds = 4.0;
constexpr double kSaverPlanRaster = 0.75;
constexpr int64_t kSaverPlanBitrate = 10'000'000;
constexpr int kSaverPlanFPSCap = 60;

// A missing plan stands for today's settings, so an empty and a filled plan can be compared by
// raster (and by bit rate below) without special cases.
double rasterOf(const std::optional<AdaptiveStreamingPlan>& plan) {
    return plan ? plan->rasterScale : AdaptiveStreamingPlan::kTodayRaster;
}

int64_t bitrateOf(const std::optional<AdaptiveStreamingPlan>& plan) {
    return plan ? plan->bitrate : AdaptiveStreamingPlan::kTodayBitrate;
}

std::string planText(const std::optional<AdaptiveStreamingPlan>& plan) { return plan ? plan->text() : "today"; }

}  // namespace

// Stores the policy the evidence asks for in dataPolicy_; switchDataPolicy decides whether it also
// becomes appliedDataPolicy_. The two can differ while the saver's dwell runs. A hello without a
// cost counts as an unknown report.
void AdaptiveStreamingCoordinator::refreshDataPolicy(double now) {
    const auto own = NetworkCost::senderOwnReport(senderCost_);
    const auto receiver = hello_ && hello_->cost ? *hello_->cost : NetworkCost::unknownReport;
    const auto merged = NetworkCost::combineEvidence(own, receiver);
    dataPolicy_ = NetworkCost::decidePolicy(merged.cost.cost, merged.cost.confidence != NetworkCost::Confidence::low,
                                            hello_ ? hello_->saveData : std::nullopt,
                                            hello_ ? hello_->saveDataAnswer : std::nullopt);
    switchDataPolicy(dataPolicy_, now);
}

void AdaptiveStreamingCoordinator::switchDataPolicy(const NetworkCost::PolicyDecision& decision, double now) {
    if (decision.policy == appliedDataPolicy_) return;
    // Turning the saver on never waits. Turning it off waits for saverMayEnd, except in custom
    // mode or when no start time is set. The start time is tested first because saverMayEnd
    // dereferences it.
    if (decision.policy == NetworkCost::DataPolicy::saver || streamingMode_ == StreamingMode::custom ||
        !saverInEffectSince_ || saverMayEnd(now))
        applyDataPolicy(decision.policy, now);
}

// Needs saverInEffectSince_ to be set. With a dwell of 30 s, for example, the saver stays at 29 s
// and ends at 60 s whatever else holds; from 30 s up to 60 s it ends if leaving would not run into
// the restart spacing.
bool AdaptiveStreamingCoordinator::saverMayEnd(double now) const {
    const double held = now - *saverInEffectSince_;
    if (held < saverDwellSeconds_) return false;
    if (held >= 2 * saverDwellSeconds_) return true;
    if (!lastRestartAt_ || now - *lastRestartAt_ >= AdaptiveStreamingThresholds::restartSpacingSeconds()) return true;
    // The raster that would follow the saver: the controller's point if a managed decision is
    // usable, otherwise today's raster.
    double wanted = AdaptiveStreamingPlan::kTodayRaster;
    if (const auto decision = usableDecision(); automatic() && decision && decision->point &&
                                                decision->action != Decision::Action::bypass &&
                                                decision->action != Decision::Action::fixedPolicy)
        wanted = decision->point->rasterScale;
    std::optional<AdaptiveCaptureSizing> sizing;
    double planned = AdaptiveStreamingPlan::kTodayRaster;
    {
        // sizing_ and planValue_ are copied together under the lock, so the comparison below works
        // on one consistent pair.
        std::lock_guard guard(lock_);
        sizing = sizing_;
        planned = rasterOf(planValue_);
    }
    if (std::fabs(wanted - planned) <= kPlanningRasterTolerance) return true;
    // Different rasters can still give the same capture size. Then ending the saver needs no
    // restart and need not wait for the spacing.
    return sizing && sizing->sameCaptureSize(wanted * sizing->todayScale, planned * sizing->todayScale);
}

// Puts a policy into force and passes a decision on even when the operating point stays put: a
// bypass first, then a clamp, then a plain hold.
void AdaptiveStreamingCoordinator::applyDataPolicy(NetworkCost::DataPolicy policy, double now) {
    appliedDataPolicy_ = policy;
    bool captureStarted = false;
    {
        std::lock_guard guard(lock_);
        captureStarted = startedSize_.has_value();
    }
    // The dwell is timed only if capture has started. Without a start time here, switchDataPolicy
    // can leave the saver at once.
    saverInEffectSince_ = policy == NetworkCost::DataPolicy::saver && captureStarted ? std::optional<double>(now)
                                                                                      : std::nullopt;
    if (!controller_) return;
    if (auto bypass = controller_->bypassDecision()) return recordDecision(*bypass);
    if (auto clamp = controller_->applyPolicyClamp(now)) return recordDecision(*clamp);
    // No clamp was needed, so a hold with the current point as both new and previous point goes to
    // recordDecision.
    Decision hold;
    hold.action = Decision::Action::hold;
    hold.point = controller_->point;
    hold.previous = controller_->point;
    hold.cost = Decision::ChangeCost::none;
    hold.reason = Decision::Reason::healthy;
    hold.cause = Decision::Cause::none;
    hold.evidence = controller_->baselineEvidence();
    recordDecision(hold);
}

// Lost telemetry hides the last decision from planning but does not erase it; lastDecision_ still
// feeds the monitor and the log.
std::optional<AdaptiveStreamingDecision> AdaptiveStreamingCoordinator::usableDecision() const {
    if (!controller_ || telemetryLost_) return std::nullopt;
    return lastDecision_;
}

// Order of precedence: custom mode (no plan), a managed controller decision, the data saver, the
// encoder's brake, and last no plan, which means today's settings.
std::optional<AdaptiveStreamingPlan> AdaptiveStreamingCoordinator::desiredPlanNow() const {
    if (streamingMode_ == StreamingMode::custom) return std::nullopt;
    const auto decision = usableDecision();
    if (automatic() && decision && decision->point && decision->action != Decision::Action::bypass &&
        decision->action != Decision::Action::fixedPolicy) {
        const auto& point = *decision->point;
        return Plan{point.rasterScale, std::min(point.bitrate, AdaptiveStreamingPlan::kTodayBitrate), point.fps,
                    Plan::Origin::controller};
    }
    const double overloadRaster = brakesOnOverload() ? overload_.raster() : AdaptiveStreamingPlan::kTodayRaster;
    // A window keeps raster 1.0. Otherwise the lower raster wins: a brake at 0.5 gives 0.5, a
    // brake at 0.9 gives 0.75.
    if (appliedDataPolicy_ == NetworkCost::DataPolicy::saver)
        return Plan{displayMode_ == CaptureMode::window ? 1.0 : std::min(kSaverPlanRaster, overloadRaster),
                    kSaverPlanBitrate, kSaverPlanFPSCap, Plan::Origin::dataSaver};
    if (overloadRaster < AdaptiveStreamingPlan::kTodayRaster)
        return Plan{overloadRaster, AdaptiveStreamingPlan::kTodayBitrate, std::nullopt, Plan::Origin::encoderOverload};
    return std::nullopt;
}

// Returns what may take effect now and changes no state. A part that must wait is replaced by its
// value in the running plan, and a later replan tries it again.
std::optional<AdaptiveStreamingPlan> AdaptiveStreamingCoordinator::admitPlan(const std::optional<Plan>& from,
                                                                            const std::optional<Plan>& desired,
                                                                            double now) const {
    if (from == desired) return desired;
    std::optional<AdaptiveCaptureSizing> sizing;
    {
        std::lock_guard guard(lock_);
        // Without a started capture there is nothing to restart, so no spacing applies.
        if (!startedSize_) return desired;
        sizing = sizing_;
    }
    const double fromRaster = rasterOf(from);
    const double toRaster = rasterOf(desired);
    const bool sameSize =
        std::fabs(fromRaster - toRaster) <= kPlanningRasterTolerance ||
        (sizing && sizing->sameCaptureSize(fromRaster * sizing->todayScale, toRaster * sizing->todayScale));
    const bool rebuildRecent = lastEncoderRebuildAt_ && now - *lastEncoderRebuildAt_ < kBitrateChangeSpacingSeconds;
    const auto desiredCap = desired ? desired->fpsCap : std::nullopt;
    const auto desiredOrigin = desired ? desired->origin : Plan::Origin::controller;

    Plan held;
    if (sameSize) {
        // At the same capture size a changed bit rate is the one thing that can wait. After a
        // rebuild at 100 s, a new bit rate is held at 102 s and passes at 104 s; the new raster
        // and frame cap go through in both cases.
        if (bitrateOf(from) == bitrateOf(desired) || !rebuildRecent) return desired;
        held = Plan{toRaster, bitrateOf(from), desiredCap, desiredOrigin};
    } else {
        const bool lowering = desired && desired->origin == Plan::Origin::controller && toRaster < fromRaster;
        const bool restartSpaced =
            !lastRestartAt_ || now - *lastRestartAt_ >= AdaptiveStreamingThresholds::restartSpacingSeconds();
        // The encoder's brake spaces its own steps: down at once, up after its quiet period.
        const bool brakeStep = desired ? desired->origin == Plan::Origin::encoderOverload
                                       : from && from->origin == Plan::Origin::encoderOverload;
        if (lowering || restartSpaced || brakeStep) return desired;
        // The raster waits, but the bit rate may go ahead alone. Going from 0.75 at 10,000,000 to
        // 1.0 at 18,000,000 inside the restart spacing gives 0.75 at 18,000,000, or stays at
        // 10,000,000 if a rebuild was under 4 s ago.
        held = Plan{fromRaster, rebuildRecent ? bitrateOf(from) : bitrateOf(desired), desiredCap, desiredOrigin};
    }
    if (desired) return held;
    // The wish is to have no plan. A held plan equal to today's values becomes none, so both
    // spellings of the same state do not count as a change.
    if (std::fabs(held.rasterScale - AdaptiveStreamingPlan::kTodayRaster) <= kPlanningRasterTolerance &&
        held.bitrate == AdaptiveStreamingPlan::kTodayBitrate)
        return std::nullopt;
    // Keeps the running plan's origin, because the brakeStep test reads from->origin on the next
    // attempt.
    held.origin = from ? from->origin : Plan::Origin::controller;
    held.fpsCap.reset();
    return held;
}

AdaptiveApplyPath AdaptiveStreamingCoordinator::applyPath(const std::optional<Plan>& from,
                                                          const std::optional<Plan>& to) const {
    // Starts from the path for the plain change and softens a capture restart if both rasters give
    // the same capture size.
    const auto path = applyPathForChange(from, to);
    if (path != AdaptiveApplyPath::captureRestart) return path;
    std::optional<AdaptiveCaptureSizing> sizing;
    {
        std::lock_guard guard(lock_);
        sizing = sizing_;
    }
    const double toRaster = rasterOf(to);
    if (!sizing || !sizing->sameCaptureSize(rasterOf(from) * sizing->todayScale, toRaster * sizing->todayScale))
        return AdaptiveApplyPath::captureRestart;
    // Compares again as if the running plan already had the new raster, so the raster no longer
    // asks for a restart and the remaining differences choose the path.
    auto sameRaster = from ? *from
                           : Plan{toRaster, AdaptiveStreamingPlan::kTodayBitrate, std::nullopt,
                                  to ? to->origin : Plan::Origin::controller};
    sameRaster.rasterScale = toRaster;
    return applyPathForChange(sameRaster, to);
}

void AdaptiveStreamingCoordinator::replan(double now) {
    work_.replans += 1;
    const auto desired = desiredPlanNow();
    // Stores the new wish and notes whether it differs from the last one. Repeated replans with
    // the same waiting wish therefore log it once.
    const bool newlyDesired = std::exchange(desiredPlan_, desired) != desired;
    const auto from = plan();
    const auto admitted = admitPlan(from, desired, now);
    monitor_.notePlan(admitted, appliedDataPolicy_,
                      lastDecision_ ? std::optional(lastDecision_->reason) : std::nullopt);
    if (admitted == from) {
        // A change held back whole still gets its line once, so the log shows what waits.
        if (newlyDesired && admitted != desired) logPlanChange(from, admitted, AdaptiveApplyPath::none, desired);
        return;
    }

    // applyPath takes lock_ itself, so it is called before the block below holds it.
    const auto path = applyPath(from, admitted);
    bool captureRunning = false;
    {
        std::lock_guard guard(lock_);
        if (std::fabs(rasterOf(admitted) - rasterOf(from)) > kPlanningRasterTolerance) unmatchedStarts_ = 0;
        planValue_ = admitted;
        if (admitted && std::fabs(admitted->rasterScale - 1.0) > kPlanningRasterTolerance) rasterManaged_ = true;
        captureRunning = startedSize_.has_value();
    }
    if (path != AdaptiveApplyPath::none) {
        // A restart path chosen before capture runs does not start the restart spacing, but it
        // does start the bit-rate spacing, as does each path other than none.
        if (path == AdaptiveApplyPath::captureRestart && captureRunning) lastRestartAt_ = now;
        lastEncoderRebuildAt_ = now;
    }
    logPlanChange(from, admitted, path, desired);
    // The host is called last, outside the lock and after the plan and its times are stored.
    if (path != AdaptiveApplyPath::none && host_) host_->applyAdaptivePlan(path);
}

void AdaptiveStreamingCoordinator::logPlanChange(const std::optional<Plan>& from, const std::optional<Plan>& to,
                                                 AdaptiveApplyPath path, const std::optional<Plan>& desired) {
    std::string held;
    // held= shows the wish while part of it waits. data= is the policy in force and evidence= the
    // one last derived, so they differ while the saver is kept on.
    if (to != desired) held = " held=" + planText(desired);
    log("adaptive: " + planText(from) + " \u2192 " + planText(to) + " path=" + std::string(caseName(path)) +
        " decision=" + (lastDecision_ ? decisionSummary(*lastDecision_) : std::string("-")) +
        " data=" + std::string(NetworkCost::rawValue(appliedDataPolicy_)) +
        " evidence=" + std::string(NetworkCost::rawValue(dataPolicy_.policy)) + "/" +
        std::string(NetworkCost::rawValue(dataPolicy_.reason)) + held);
}

}  // namespace velkora
