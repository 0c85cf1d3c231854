#pragma once
// The six phases every place reduces a device's session state to, and the status texts made from them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/CaptureMode.h"

namespace velkora {


enum class CanonicalConnectionPhase { idle, connected, awaitingApproval, paused, reconnecting, lost };

// The phase of one active display: failed first, then awaiting approval, then the capture phase.
CanonicalConnectionPhase canonicalPhase(bool failed, bool awaitingApproval, CaptureLifecyclePhase capturePhase);

// What a status text is made from: the mode, an optional detail (the route's wording), the phase and the
// device's name (which a Window-mode session names).
struct StatusEntry {
    CaptureMode mode = CaptureMode::extend;
    std::optional<std::string> detail;
    CanonicalConnectionPhase phase = CanonicalConnectionPhase::idle;
    std::string device;
};

// "Mirroring", "Extending", or "Showing windows on <device>" ("Showing windows" without a name), then the
// detail.
std::string streamingStatusText(CaptureMode mode, const std::optional<std::string>& detail, const std::string& device = {});
std::string sessionStatusText(CaptureMode mode, const std::optional<std::string>& detail, CanonicalConnectionPhase phase,
                              const std::string& device = {});
std::string sessionStatusText(const StatusEntry& entry);
CanonicalConnectionPhase aggregatePhase(const std::vector<CanonicalConnectionPhase>& phases);
std::string deviceCountText(int64_t count);
std::string toolbarStatusText(const std::vector<StatusEntry>& entries);

}  // namespace velkora
