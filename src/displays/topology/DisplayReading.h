#pragma once
// One fresh snapshot of a display's state as the desktop reports it, and the verdict on whether it can
// be captured: asked directly before a capture starts or recovers, instead of trusting a capture listing.
#include <cstdint>
#include <set>
#include <string>

#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

// Usable, or stale with a short reason for the log (never shown to the owner).
struct DisplayUsability {
    bool usable = true;
    std::string reason;  // empty when usable
    static DisplayUsability ok() { return {}; }
    static DisplayUsability stale(std::string why) { return {false, std::move(why)}; }
    bool operator==(const DisplayUsability& other) const {
        return usable == other.usable && (usable || reason == other.reason);
    }
};

struct DisplayReading {
    enum class MirrorState : uint8_t { mirrored, notMirrored, unknown };

    DisplayID id = 0;
    bool isOnline = false;
    bool isActive = false;
    bool boundsEmpty = true;
    bool hasValidMode = false;
    MirrorState mirrorState = MirrorState::unknown;
    DisplayID mirrorsDisplay = 0;
    bool isMain = false;
    bool operator==(const DisplayReading&) const = default;

    // Never fails: a display that is gone reads offline, inactive and so on.
    static DisplayReading read(DisplayConfiguration& displays, DisplayID id);
    static DisplayReading from(DisplayID id, const DisplayFacts& facts);

    // The first failing check wins: online, active, bounds, mode, not a mirror of another display.
    DisplayUsability usability() const;
    // "displayID=<id> inMirrorSet=<state> mirrors=<id> active=<b> online=<b> main=<b>"
    std::string logDescription() const;
};

// 1 reads mirrored, 0 not mirrored, anything else unknown.
DisplayReading::MirrorState mirrorStateFrom(int inMirrorSet);
std::string_view caseName(DisplayReading::MirrorState state);

// Whether some shown display outside `excluding` (our own virtual displays, when only physical ones
// count) is usable.
bool hasUsablePhysicalDisplay(DisplayConfiguration& displays, const std::set<DisplayID>& excluding);

}  // namespace velkora
