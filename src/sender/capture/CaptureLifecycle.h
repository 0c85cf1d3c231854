#pragma once
// Where a session's capture is in its life (running, pausing, paused, resuming, recovering, stopped) with
// what the receiver was last told about its display, and the budget and paths of capture recovery. The
// state is read and changed under the session's lifecycle lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sender/capture/SenderDisplayTypes.h"

namespace velkora {

std::string_view rawValue(CaptureLifecyclePhase phase);
std::optional<CaptureLifecyclePhase> captureLifecyclePhase(std::string_view raw);

// The receiver display state is the "displayState" last announced.
struct CaptureLifecycleState {
    CaptureLifecyclePhase phase = CaptureLifecyclePhase::recovering;
    DisplayState receiverDisplayState = DisplayState::running;
    bool operator==(const CaptureLifecycleState&) const = default;

    bool isRunningOrRecovering() const;
    // A stream that stops in these phases was meant to: pausing, paused, resuming, stopped.
    bool expectsStreamStop() const;
    bool isResumingOrRecovering() const;
    // From running or recovering to (pausing, paused); false and unchanged otherwise.
    bool beginPause();
    // From running, resuming or recovering to (running, running); false and unchanged otherwise.
    bool markRunning();
};

// Failed recovery attempts since the last success, against a fixed allowance.
struct CaptureRecoveryBudget {
    int maximumAttempts = 5;
    int failedAttempts = 0;

    int nextAttempt() const { return failedAttempts + 1; }
    // Counts a failed attempt; true when recovery has used up its allowance.
    bool recordFailure() { return ++failedAttempts >= maximumAttempts; }
    void reset() { failedAttempts = 0; }
};

enum class CaptureRecoveryPath : uint8_t {
    reattachMirrorCapture,
    rebuildMirrorPipeline,
    reattachExtendCapture,
    rebuildExtendPipeline,
    reattachWindowCarrier,
};
std::string_view caseName(CaptureRecoveryPath path);
// The path of an attempt: reattach when the target is still usable, rebuild otherwise; Window mode
// always restarts its carrier.
CaptureRecoveryPath chooseRecoveryPath(CaptureMode mode, bool targetAvailable);
// "capture recovery attempt <n>/<max> mode=<mode> path=<case> targetAvailable=<true|false>"
std::string captureRecoveryAttemptLine(const CaptureRecoveryBudget& budget, CaptureMode mode, CaptureRecoveryPath path,
                                       bool targetAvailable);

}  // namespace velkora
