#pragma once
// What the display server offers to capture: its monitors and its top-level windows in stacking order
// (bottom first), with what the window manager says of each (title, kind, state, opacity), and every window
// it manages with its owner. `list` answers once per call on any thread; `watch` reports each reconfiguration of
// the monitors (on any thread) until `stop`.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"

namespace velkora {

// What the window manager makes of a window: an ordinary one or a dialog, a panel or dock, the desktop
// itself, or anything else (menus, tool bars, splash screens, notifications).
enum class WindowKind : uint8_t { normal, dialog, dock, desktop, other };

struct ListedWindow {
    uint32_t windowID = 0;
    int32_t processID = 0;  // 0 when neither the window nor the server names one
    std::string wmInstance;
    std::string wmClass;
    PixelRect frame;
    std::string title;  // UTF-8; empty when it has none
    WindowKind kind = WindowKind::normal;
    bool above = false;     // kept above the others
    bool onScreen = false;  // mapped and not hidden (iconified, shaded or on another desktop)
    bool minimised = false;  // hidden by the manager (_NET_WM_STATE_HIDDEN)
    uint32_t transientFor = 0;  // the window it is a dialog of (WM_TRANSIENT_FOR); 0 for none
    uint32_t groupLeader = 0;   // the leader of its application's windows (WM_HINTS); 0 for none
    bool active = false;    // the window manager's active window
    double opacity = 1.0;   // 0 to 1
    bool operator==(const ListedWindow&) const = default;
};

// What a monitor's first output tells of it, when it has one.
struct DisplayDetails {
    std::string productName;  // from its EDID; empty when it names none
    double refreshHz = 0;     // of its CRTC's mode; 0 when unknown
    bool operator==(const DisplayDetails&) const = default;
};

struct ShareableContentSnapshot {
    std::vector<MonitorDescription> displays;
    std::map<uint32_t, DisplayDetails> displayDetails;  // by display ID
    std::vector<ListedWindow> windows;
    // Every window the window manager manages, on or off screen, with its owner (0 when it names none);
    // none when the manager lists no window.
    std::optional<std::map<uint32_t, int32_t>> existing;
    // Where the windows listed are those the owner shares with one device: the ones the owner stopped
    // sharing, never listed as windows again but still in `existing`, so that a tile of one says so.
    std::vector<ListedWindow> noLongerShared;
};

class ShareableContentSource {
public:
    virtual ~ShareableContentSource() = default;
    virtual void list(std::function<void(Result<ShareableContentSnapshot>)> done) = 0;
    virtual void watch(std::function<void()> onReconfigured) = 0;
    virtual void stop() = 0;
};

}  // namespace velkora
