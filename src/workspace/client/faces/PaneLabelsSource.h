#pragma once
// What the panes' labels over the workspace picture read of the workspace and do to it: the layout as
// drawn and its focus, the tab rows and the label drags (of a pane, a tab or a float), the local full
// screen and a pane's own view, the label menu's rows and their actions, and the notes drawn beside the
// labels. The workspace model implements it; the labels layer, its menu, the full-screen strip and the
// notes see nothing else of the model. Main actor only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wire/WireEnumerations.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/client/faces/WorkspaceDragSource.h"
#include "workspace/client/faces/MissionControlSource.h"
#include "workspace/client/faces/WindowCloseSource.h"
#include "workspace/client/menus/AppMenuModel.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/opening/WorkspaceAppFirst.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class PaneLabelsSource : public WindowCloseSource, public virtual MissionControlSource, public virtual WorkspaceDragSource {
public:
    ~PaneLabelsSource() override = default;

    // The session's input: allowed at all, and the state of its control.
    virtual bool sessionInputAllowed() const = 0;
    virtual SessionInputWireState sessionControlState() const = 0;

    // The layout as drawn, its canvas and its focus.
    virtual bool windowMode() const = 0;
    virtual bool arranging() const = 0;
    virtual void setArranging(bool arranging) = 0;
    virtual WorkspaceSize size() const = 0;
    virtual const std::optional<WorkspaceHinge>& hinge() const = 0;
    virtual const WorkspaceRect& pictureGlobal() const = 0;
    virtual std::optional<std::string> focusTileID() const = 0;
    virtual void focusTile(const std::string& tile, bool raise) = 0;
    virtual void editLayout(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) = 0;
    virtual std::optional<RemoteHostFocus> senderHostFocus() const = 0;
    virtual std::optional<RemoteTileItem> remoteTile(const std::string& tile) const = 0;

    // The tab rows, as the drags read them (window coordinates).
    virtual void setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames) = 0;
    virtual void setTabRowOffset(const std::string& tile, std::optional<double> offset) = 0;

    // Moving a float by its label (times on the media clock); a pane or tab is dragged as every drag is.
    virtual const std::optional<std::string>& floatGesture() const = 0;
    virtual void grabFloat(const std::string& tile, WorkspacePoint at, double time) = 0;
    virtual void moveFloat(WorkspacePoint to, double time) = 0;
    virtual bool finishFloatMove() = 0;

    // One pane alone on this computer, and a pane's own view there.
    virtual const std::optional<std::string>& localFullscreen() const = 0;
    virtual void enterLocalFullscreen(const std::string& tile) = 0;
    virtual void exitLocalFullscreen() = 0;
    virtual bool tileFillsPane(const std::string& tile) const = 0;
    virtual void setTileFill(const std::string& tile, bool fill) = 0;
    virtual void resetTileView(const std::string& tile) = 0;
    virtual void rotateTile(const std::string& tile) = 0;

    // The label menu: what goes into the pane, what leaves it, and the pane's window on the sender.
    virtual bool isPausedForMissionControl(const std::string& tile) const = 0;
    virtual bool showsOverviewDisplayChoices() const = 0;
    virtual std::vector<CatalogDisplayItem> tileDisplays() const = 0;
    virtual void pickDisplay(const CatalogDisplayItem& display, std::optional<std::string> tile) = 0;
    virtual void showOverviewHere(const std::string& tile) = 0;
    virtual void addOverviewAsTab(const std::string& tile) = 0;
    virtual bool canShowOwnDisplay() const = 0;
    virtual bool showOwnDisplayIn(const std::string& pane) = 0;
    virtual void cancelAppOpening() = 0;
    virtual void setReplacingTile(std::optional<std::string> tile) = 0;
    virtual void setOverviewOpen(bool open) = 0;
    virtual void refreshCatalog() = 0;
    virtual bool canRemoveTile(const std::string& tile) const = 0;
    virtual void removeTile(const std::string& tile) = 0;
    virtual AppMenuModel& appMenus() = 0;
    virtual std::optional<CatalogWindowItem> minimizedWindowItem(const std::string& tile, size_t tab,
                                                                 bool useTileSource) const = 0;
    virtual std::optional<bool> showOnSenderOffer(const CatalogWindowItem& window) const = 0;
    virtual void showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab) = 0;
    virtual void showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) = 0;
    virtual bool canResizeWindow(const std::string& tile) const = 0;
    virtual bool canRestoreWindow(const std::string& tile) const = 0;
    virtual const std::set<std::string>& windowFramePending() const = 0;
    virtual void requestWindowFrame(WindowFrameOp op, const std::string& tile) = 0;
    virtual void minimizeWindow(const std::string& tile) = 0;

    // The notes beside the labels: where input goes in an app-first session.
    virtual const std::optional<WorkspaceAppFirst>& appFirst() const = 0;
    virtual bool appFirstInputNote() const = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
