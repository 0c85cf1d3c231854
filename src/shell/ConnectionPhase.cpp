#include "shell/ConnectionPhase.h"

#include <algorithm>

namespace velkora {

using Phase = CanonicalConnectionPhase;

namespace {
std::string withDetail(std::string text, const std::optional<std::string>& detail) {
    if (detail) text += " \u00b7 " + *detail;
    return text;
}
}  // namespace

CanonicalConnectionPhase canonicalPhase(bool failed, bool awaitingApproval, CaptureLifecyclePhase capturePhase) {
    if (failed) return Phase::lost;
    if (awaitingApproval) return Phase::awaitingApproval;
    switch (capturePhase) {
        case CaptureLifecyclePhase::running: return Phase::connected;
        case CaptureLifecyclePhase::pausing: return Phase::paused;
        case CaptureLifecyclePhase::paused: return Phase::paused;
        case CaptureLifecyclePhase::resuming: return Phase::connected;
        case CaptureLifecyclePhase::recovering: return Phase::reconnecting;
        case CaptureLifecyclePhase::stopped: return Phase::lost;
    }
    return Phase::lost;
}

std::string streamingStatusText(CaptureMode mode, const std::optional<std::string>& detail, const std::string& device) {
    // "Mirroring": showing a copy of a display on the device; "Extending": the device is an extra display;
    // Window mode shows this computer's windows on the device, which adds no display here.
    switch (mode) {
        case CaptureMode::mirror: return withDetail("Mirroring", detail);
        case CaptureMode::extend: return withDetail("Extending", detail);
        case CaptureMode::window: return withDetail(device.empty() ? "Showing windows" : "Showing windows on " + device, detail);
    }
    return withDetail("Extending", detail);
}

std::string sessionStatusText(const StatusEntry& entry) {
    return sessionStatusText(entry.mode, entry.detail, entry.phase, entry.device);
}

std::string sessionStatusText(CaptureMode mode, const std::optional<std::string>& detail, CanonicalConnectionPhase phase,
                              const std::string& device) {
    switch (phase) {
        case Phase::idle: return "Idle";
        case Phase::connected: return streamingStatusText(mode, detail, device);
        case Phase::awaitingApproval: return "Waiting for approval\u2026";
        case Phase::paused: return withDetail("Paused", detail);
        case Phase::reconnecting: return "Reconnecting\u2026";
        case Phase::lost: return "Connection Lost";
    }
    return "Idle";
}

CanonicalConnectionPhase aggregatePhase(const std::vector<CanonicalConnectionPhase>& phases) {
    if (phases.empty()) return Phase::idle;
    auto any = [&](Phase p) { return std::find(phases.begin(), phases.end(), p) != phases.end(); };
    if (any(Phase::lost)) return Phase::lost;
    if (any(Phase::reconnecting)) return Phase::reconnecting;
    if (any(Phase::awaitingApproval)) return Phase::awaitingApproval;
    if (std::all_of(phases.begin(), phases.end(), [](Phase p) { return p == Phase::paused; })) return Phase::paused;
    return Phase::connected;
}

std::string deviceCountText(int64_t count) {
    if (count < 1) return "Idle";
    if (count == 1) return "1 device connected";
    return std::to_string(count) + " devices connected";  // the count is always 2 or more here
}

std::string toolbarStatusText(const std::vector<StatusEntry>& entries) {
    if (entries.empty()) return "Idle";
    if (entries.size() == 1) return sessionStatusText(entries[0]);
    std::vector<Phase> phases;
    for (const auto& e : entries) phases.push_back(e.phase);
    auto count = static_cast<int64_t>(entries.size());
    switch (aggregatePhase(phases)) {
        case Phase::awaitingApproval: return "Waiting for approval\u2026";
        case Phase::paused: return std::to_string(count) + " devices paused";
        case Phase::reconnecting: return "Reconnecting\u2026";
        case Phase::lost: return "Connection Lost";
        default: return deviceCountText(count);
    }
}

}  // namespace velkora
