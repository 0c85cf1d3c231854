#pragma once
// The words of a pane, as plain functions of the workspace model: what its status says, the title of a
// tab, the widest the Mission Control notice may be, and the app menu bar's texts and places.
#include <optional>
#include <string>

#include <QRectF>

#include "workspace/client/faces/WorkspaceChromeSource.h"

namespace velkora {

// The message a pane shows about its window, none while it shows it live.
std::optional<std::string> paneStatusMessage(const WorkspaceChromeSource& model, const std::string& tileID, const WorkspaceTile& tile);
// The title of `source` shown in `tile`.
std::string tabTitle(const WorkspaceChromeSource& model, const WorkspaceSource& source, const WorkspaceTile& tile, const std::string& tileID);
// The pane's accessible name: its title followed by " pane", "Empty pane" without a source.
std::string paneAccessibleName(const WorkspaceChromeSource& model, const WorkspaceTile& tile, const std::string& tileID);

// The widest the notice may be in a pane `paneWidth` points wide (compact below 320 points).
double missionControlNoticeMaxWidth(double paneWidth);
bool missionControlNoticeCompact(double paneWidth);

// What a window parked in the side strip says of turning Stage Manager off, by the other computer's
// "stageManagerControl": why it failed ("failed"), how to set it up ("setup"); none otherwise.
std::optional<std::string> stageManagerHelpText(const std::string& control);

// The text of a reason the other computer gave for menus it could not read or press.
std::string appMenuErrorText(const std::string& reason);
// Whether a pane `paneWidth` wide carries a menu bar: at least 120 points in the plain bar, 68 in the one
// that folds away.
bool paneMenuBarFits(double paneWidth, bool collapsible);
// Where a menu's panel goes across the chrome's `bounds`: under its title at `titleX`, never closer than
// 6 points to either side, the right side winning when both cannot hold.
double paneMenuPanelX(const QRectF& bounds, double titleX);
// The tallest the panel under a bar whose top is at `top` may be: 120 to 460 points.
double paneMenuPanelMaxHeight(const QRectF& bounds, double top);
// What a menu level without rows shows: its error, "No items", or nothing while it loads.
std::optional<std::string> paneMenuLevelNote(bool loading, const std::optional<std::string>& error, bool hasItems);

}  // namespace velkora

namespace velkora {

// What the focused pane's app menus are asked for: the pane, the bundle of the window it shows (none for
// displays, the overview and the trackpad), that window's app name as the catalog lists it, and whether
// this computer may work the other one now.
struct FocusedPaneMenuRequest {
    std::optional<std::string> tile;
    std::optional<std::string> bundleID;
    std::optional<std::string> app;
    bool allowed = false;
    bool operator==(const FocusedPaneMenuRequest&) const = default;
};
FocusedPaneMenuRequest focusedPaneMenuRequest(const WorkspaceChromeSource& model, bool inputAllowed);
// Changes whenever the request must be made again: another pane or app, input allowed or withdrawn,
// Window view switched, the menus becoming available or not.
std::string focusedPaneMenuKey(const WorkspaceChromeSource& model, bool inputAllowed, bool menusAvailable);

}  // namespace velkora
