#pragma once
// What the chrome over the workspace picture reads of the workspace and does to it: the layout as drawn
// with its focus and the pointer over it, the picture's geometry, the floats lifted over their
// backdrops, each pane's words and state as the sender last reported it, the pane's notices and their
// buttons (the sender's window overview, the stage strip, a window that did not come, a retry), and the
// focused pane's menu bar. The workspace model implements it; the chrome view, its pane layers and the
// panes' words see nothing else of the model. Main actor only.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "wire/WireEnumerations.h"
#include "workspace/client/actions/WorkspaceSenderActions.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/client/faces/MissionControlSource.h"
#include "workspace/client/menus/AppMenuModel.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/pictures/TileBackdrops.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

class WorkspaceChromeSource : public virtual MissionControlSource {
public:
    using MissionControlPause = WorkspaceSenderActions::MissionControlPause;

    ~WorkspaceChromeSource() override = default;

    // The session: its input allowed at all, the state of its control, and a message for the sender
    // (false when it could not go out).
    virtual bool sessionInputAllowed() const = 0;
    virtual SessionInputWireState sessionControlState() const = 0;
    virtual bool sendToSender(const nlohmann::ordered_json& message) = 0;

    // The layout as drawn, on a picture whose size and hinge the chrome reports.
    virtual bool windowMode() const = 0;
    virtual bool arranging() const = 0;
    virtual const WorkspaceLayout& layout() const = 0;
    virtual WorkspaceSize size() const = 0;
    virtual const std::optional<WorkspaceHinge>& hinge() const = 0;
    virtual void updateScreenGeometry(double width, double height, std::optional<WorkspaceHinge> hinge) = 0;
    virtual const std::optional<std::string>& localFullscreen() const = 0;
    virtual std::optional<std::string> focusTileID() const = 0;
    virtual const std::optional<std::string>& hovered() const = 0;
    virtual const std::optional<WorkspaceDrag>& drag() const = 0;

    // Floats lifted over their backdrops, and those landing.
    virtual std::set<std::string> liftedFloats() const = 0;
    virtual std::map<std::string, double> landingFloats() const = 0;
    virtual const TileBackdrop* backdrop(const std::string& tile) const = 0;

    // What the sender lists and last reported of each pane.
    virtual const std::optional<WorkspaceCatalogMessage>& catalog() const = 0;
    virtual std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const = 0;
    virtual const std::optional<WorkspaceStateMessage>& remote() const = 0;
    virtual std::optional<RemoteTileItem> remoteTile(const std::string& tile) const = 0;
    virtual const std::set<std::string>& missing() const = 0;

    // A pane's notices and their buttons.
    virtual bool isPausedForMissionControl(const std::string& tile) const = 0;
    virtual MissionControlPause missionControlPauseState(const std::string& tile) const = 0;
    virtual void foldMissionControlNotice(const std::string& tile) = 0;
    virtual void unfoldMissionControlNotice(const std::string& tile) = 0;
    virtual std::optional<std::string> stageAddFailureMessage(const std::string& tile) const = 0;
    virtual void addToStage(const std::string& tile) = 0;
    virtual std::optional<std::string> showOnSenderTitle(const std::string& tile) const = 0;
    virtual void showTileWindowOnSender(const std::string& tile) = 0;
    virtual bool canShowOwnDisplay() const = 0;
    virtual bool showOwnDisplayIn(const std::string& pane) = 0;
    virtual bool launchApp(const std::string& bundleID, bool reveal) = 0;
    virtual void removeTile(const std::string& tile) = 0;
    // Choosing another window for the pane in the picker.
    virtual void cancelAppOpening() = 0;
    virtual void setReplacingTile(std::optional<std::string> tile) = 0;
    virtual void setOverviewOpen(bool open) = 0;
    virtual void refreshCatalog() = 0;

    // The menu bar of the focused pane's app.
    virtual AppMenuModel& appMenus() = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
