#pragma once
// Whether a point of a tiled window is really visible on this computer, so that a pointer event posted
// there reaches that window and not one lying over it. Windows over the point cover it, except nearly
// transparent ones, the target's own dialogs, a file chooser the desktop portal draws exactly over the
// target, and raised surfaces that exactly fill a display (there the window manager's own hit test
// decides).
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/ShareableContentSource.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora::WorkspaceInputCover {

struct Window {
    uint32_t id = 0;
    std::string owner;  // the program's class
    int64_t layer = 0;  // 0: ordinary; above 0: kept above (docks, panels, notifications, "above")
    WorkspaceRect bounds;
    double alpha = 1;
    int32_t pid = -1;
    bool operator==(const Window&) const = default;
};

// One listed window as the cover reads it; none without a frame.
std::optional<Window> fromWindowInfo(const ListedWindow& listed);

struct Verdict {
    enum class Kind { covered, clear, outside };
    Kind kind = Kind::clear;
    std::optional<uint32_t> by;  // covered: the window in front
    WorkspaceRect cache;         // covered: where the same answer holds
    bool operator==(const Verdict&) const = default;
    std::string description() const;  // "covered(by=12 cache=0,0 100x80)", "clear", "outside"
};

struct Inputs {
    uint32_t target = 0;
    std::optional<WorkspaceRect> targetFrame;
    std::vector<Window> above;        // front to back
    std::set<uint32_t> ownWindows;    // the target's dialogs and child windows
    std::vector<WorkspaceRect> displays;
    WorkspacePoint point;
};
struct Services {
    // Whether the process is the desktop's file chooser service.
    std::function<bool(int32_t pid)> isVerifiedOpenSavePanelService;
    // The front-most window at a point; none when there is no answer in time.
    std::function<std::optional<uint32_t>(WorkspacePoint)> windowAtPoint;
};
struct Evaluation {
    Verdict verdict;
    bool askedOpenSavePanel = false;
    bool usedHitTest = false;
    std::optional<uint32_t> hit;
};
Evaluation verdict(const Inputs& inputs, const Services& services);

// The file chooser windows lying exactly (within 1 point) over the target or one of its own windows.
std::set<uint32_t> panelOverlays(const Inputs& inputs, const Services& services, bool& asked);

// Whether `path` is a desktop portal backend that draws file choosers: xdg-desktop-portal-gtk, -gnome or
// -kde in a system program folder.
bool isOpenSavePanelService(const std::string& path);

}  // namespace velkora::WorkspaceInputCover
