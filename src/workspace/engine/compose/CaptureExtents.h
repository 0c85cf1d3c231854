#pragma once
// The captured area of each tiled window: where a window's picture is larger than its frame because of
// the dialogs over it, the part of the picture the window and those dialogs cover, in the window's own
// points. It reads the dialogs the newest listing shows and, when they do not explain a picture's size,
// the window manager's list of windows (at most twice a second per window). A listed dialog that reaches
// past its window's frame, which the window's own picture never holds, makes the area the dialog's own
// while it is open: the tile follows the dialog. A change goes to the engine
// through `Host`, with a line in the log.
//
// Runs on the workspace engine's queue only and holds no lock; the window manager's list is read there,
// with no lock held.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/desktop/HostWindows.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/capture/WindowTileCapture.h"

namespace velkora {

class CaptureExtents {
public:
    // How the extents reach the engine that owns them; every call comes on the engine's queue.
    struct Host {
        virtual ~Host() = default;
        virtual double now() const = 0;
        // The newest picture of the tile's current assignment, if any.
        virtual std::optional<WindowTileCapture::Frame> latestPicture(const WorkspaceTileAssignment& tile) const = 0;
        virtual void log(std::string_view line) = 0;
        // The captured areas now, and the windows whose area changed (sorted); comes before the log line.
        virtual void extentsChanged(const std::map<uint32_t, WorkspaceRect>& extents, const std::vector<uint32_t>& changed) = 0;
        // More listings soon: a picture's size is not explained yet, or an area changed.
        virtual void followUpListings() = 0;
        // After the log line and the follow-up listings of a change: the captures and the state catch up.
        virtual void capturedAreaChanged() = 0;
    };
    // What one update looks at, as it stands on the engine's queue.
    struct Inputs {
        const std::vector<WorkspaceTileAssignment>* assignments = nullptr;
        const std::optional<WindowCatalogSnapshot>* snapshot = nullptr;  // the newest listing
        const std::map<uint32_t, WorkspaceRect>* frames = nullptr;        // the tiled windows' frames
    };

    // `windows`: this computer's window list; none: only the listing's dialogs count. `matcherLog`: where
    // the dialog matching writes.
    CaptureExtents(Host& host, std::shared_ptr<HostWindows> windows, std::function<void(std::string_view)> matcherLog);

    // Works out every tiled window's area at `at` (seconds of uptime) and hands on a change.
    void update(double at, const Inputs& inputs);

private:
    std::optional<WorkspaceRect> extentOf(uint32_t window, const std::optional<WindowCatalogSnapshot>& snapshot,
                                          const WindowTileCapture::Frame& latest, const WorkspaceRect& frame) const;
    // The dialogs over `window` as the window manager's list shows them now (frames in screen points).
    std::map<uint32_t, WorkspaceRect> liveSheetsOf(uint32_t window) const;

    Host& host_;
    const std::shared_ptr<HostWindows> windows_;
    const std::function<void(std::string_view)> matcherLog_;
    std::map<uint32_t, WorkspaceRect> lastExtents_;  // window-local captured area, by window number
    double unexplainedExtentAt_ = 0;  // when a picture size nothing explains last asked for listings
    // The dialogs found over a window by asking the window manager, and when.
    std::map<uint32_t, std::map<uint32_t, WorkspaceRect>> liveSheets_;
    std::map<uint32_t, double> liveSheetLookAt_;
};

}  // namespace velkora
