/*
 * Holds the phase rules of a capture and the choice and log text of a recovery attempt. One table
 * translates phases to and from their names. beginPause and markRunning change the phase and the
 * announced display state together or leave both alone, so callers must look at the result before
 * acting on the change.
 */
#include "sender/capture/CaptureLifecycle.h"

#include <array>

namespace velkora {

namespace {

using Phase = CaptureLifecyclePhase;

// Both lookups read this table, so a new phase needs a row here and a larger array size.
constexpr std::array<std::pair<Phase, std::string_view>, 6> kPhaseNames{{
    {Phase::running, "running"},
    {Phase::pausing, "pausing"},
    {Phase::paused, "paused"},
    {Phase::resuming, "resuming"},
    {Phase::recovering, "recovering"},
    {Phase::stopped, "stopped"},
}};

}  // namespace

std::string_view rawValue(CaptureLifecyclePhase phase) {
    for (const auto& [candidate, name] : kPhaseNames)
        if (candidate == phase) return name;
    return "stopped";
}

std::optional<CaptureLifecyclePhase> captureLifecyclePhase(std::string_view raw) {
    for (const auto& [phase, name] : kPhaseNames)
        if (name == raw) return phase;
    // Names must match exactly; an unknown or empty one gives no phase.
    return std::nullopt;
}

bool CaptureLifecycleState::isRunningOrRecovering() const {
    return phase == Phase::running || phase == Phase::recovering;
}

// With the six phases there are, this is the exact opposite of isRunningOrRecovering; a new phase
// has to be placed in one of the two.
bool CaptureLifecycleState::expectsStreamStop() const {
    return phase == Phase::pausing || phase == Phase::paused || phase == Phase::resuming || phase == Phase::stopped;
}

bool CaptureLifecycleState::isResumingOrRecovering() const {
    return phase == Phase::resuming || phase == Phase::recovering;
}

bool CaptureLifecycleState::beginPause() {
    if (!isRunningOrRecovering()) return false;
    phase = Phase::pausing;
    receiverDisplayState = DisplayState::paused;
    return true;
}

bool CaptureLifecycleState::markRunning() {
    // Pausing, paused and stopped are refused, so a capture start that completes late cannot undo
    // a pause or a stop.
    if (phase != Phase::running && phase != Phase::resuming && phase != Phase::recovering) return false;
    phase = Phase::running;
    receiverDisplayState = DisplayState::running;
    return true;
}

std::string_view caseName(CaptureRecoveryPath path) {
    switch (path) {
    case CaptureRecoveryPath::reattachMirrorCapture: return "reattachMirrorCapture";
    case CaptureRecoveryPath::rebuildMirrorPipeline: return "rebuildMirrorPipeline";
    case CaptureRecoveryPath::reattachExtendCapture: return "reattachExtendCapture";
    case CaptureRecoveryPath::rebuildExtendPipeline: return "rebuildExtendPipeline";
    case CaptureRecoveryPath::reattachWindowCarrier: return "reattachWindowCarrier";
    }
    return "reattachWindowCarrier";
}

// Window mode ignores targetAvailable; the other modes reattach to a usable target and rebuild
// without one.
CaptureRecoveryPath chooseRecoveryPath(CaptureMode mode, bool targetAvailable) {
    switch (mode) {
    case CaptureMode::mirror:
        return targetAvailable ? CaptureRecoveryPath::reattachMirrorCapture : CaptureRecoveryPath::rebuildMirrorPipeline;
    case CaptureMode::extend:
        return targetAvailable ? CaptureRecoveryPath::reattachExtendCapture : CaptureRecoveryPath::rebuildExtendPipeline;
    case CaptureMode::window: return CaptureRecoveryPath::reattachWindowCarrier;
    }
    return CaptureRecoveryPath::reattachWindowCarrier;
}

std::string captureRecoveryAttemptLine(const CaptureRecoveryBudget& budget, CaptureMode mode, CaptureRecoveryPath path,
                                       bool targetAvailable) {
    // The number is that of the attempt about to run: after 2 failures with a maximum of 5 the
    // line says 3/5.
    return "capture recovery attempt " + std::to_string(budget.nextAttempt()) + "/" +
           std::to_string(budget.maximumAttempts) + " mode=" + std::string(rawValue(mode)) +
           " path=" + std::string(caseName(path)) + " targetAvailable=" + (targetAvailable ? "true" : "false");
}

}  // namespace velkora
