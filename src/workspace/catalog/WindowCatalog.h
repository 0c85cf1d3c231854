#pragma once
// One listing of this computer's windows and running applications for the device's Window mode: the
// ordinary application windows the window manager manages, front first, each named by (number,
// generation) from the identity ledger, and the applications that own them, sorted by name. A snapshot
// never changes once made; the listing pass keeps no state of its own between passes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/ShareableContentSource.h"
#include "workspace/catalog/WindowIdentity.h"
#include "workspace/catalog/WindowSheetMatcher.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

class DesktopAppIdentities;

enum class WindowAvailability : uint8_t { visible, offscreen };

struct WindowCatalogEntry {
    uint32_t windowID = 0;
    uint64_t generation = 0;  // never 0
    int32_t pid = 0;
    std::string bundleID;  // never empty
    std::string appName;
    std::string title;    // empty when it has none
    WorkspaceRect frame;  // in points of the root window, its origin at the top left
    WindowAvailability availability = WindowAvailability::visible;
    bool isActive = false;
    // This desktop has no strip of staged windows: always false here.
    bool inStageStrip = false;
    bool operator==(const WindowCatalogEntry&) const = default;
};

struct RunningAppEntry {
    std::string bundleID;
    std::string name;
    int32_t pid = 0;
    bool hasWindows = false;  // it owns a window listed in the same pass
    bool operator==(const RunningAppEntry&) const = default;
};

struct WindowCatalogSnapshot {
    std::vector<WindowCatalogEntry> windows;
    std::vector<RunningAppEntry> apps;
    double takenAt = 0;  // seconds of uptime
    // Every managed window with its owner, on or off screen; none when the manager listed none.
    std::optional<std::map<uint32_t, int32_t>> existing;
    // The dialogs shown over listed windows, by the parent's number; a dialog here is not in `windows`.
    std::map<uint32_t, std::vector<AttachedSheet>> sheets;
    // The windows this computer's owner stopped sharing with the device, by number: the title each was
    // shared by.
    std::map<uint32_t, std::string> noLongerShared;
};

// What a listing knows of one window before it decides.
struct WindowCandidate {
    uint32_t windowID = 0;
    int32_t pid = -1;  // -1 when no process is named
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    std::optional<std::string> title;
    int layer = 0;  // 0: an ordinary window or dialog that is not kept above the others
    WorkspaceRect frame;
    bool isOnScreen = false;
    double alpha = 1.0;
    bool isActive = false;
    bool hiddenApp = false;  // an authentication agent or a screen locker
    bool operator==(const WindowCandidate&) const = default;
};

// Why a candidate is not listed, in the order the rules apply.
enum class WindowExclusion : uint8_t { notNormalLayer, noBundle, ownProcess, hiddenApp, transparent, tooSmall, untitledOffscreen };

// None when the window is listed.
std::optional<WindowExclusion> windowExclusion(const WindowCandidate& candidate, int32_t ownPid);
// Stable, by name, case and accents aside as the user's language compares them.
void sortAppsByName(std::vector<RunningAppEntry>& apps);

struct WindowListing {
    WindowCatalogSnapshot snapshot;
    WindowIdentityLedger ledger;
};

// One listing pass over what the display server said, on a copy of the ledger: `ownPid` is this
// program's process (its windows are never listed), `now` seconds of uptime. Dialogs over listed windows
// are folded into them, judged with `verdicts` (the process's own when none).
WindowListing listWindows(const ShareableContentSnapshot& content, WindowIdentityLedger ledger, DesktopAppIdentities& apps,
                          int32_t ownPid, double now, const WindowSheetMatcher::Verdicts::Log& log = {},
                          WindowSheetMatcher::Verdicts* verdicts = nullptr);

}  // namespace velkora
