#pragma once
// One tile of a workspace layout: what it shows now with its live view (rotation, fit, zoom), its tabs,
// and the saved views of the tabs not showing. A tab's view is kept under its source's tab key, and only
// when it differs from the default view (rotation 0, fit `fit`, no zoom or the identity zoom).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "workspace/layout/WorkspaceSource.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {

struct WorkspaceTabView {
    WorkspaceRotation rotation;
    WorkspaceFit fit = WorkspaceFit::fit;
    std::optional<WorkspacePaneZoom> zoom;
    bool operator==(const WorkspaceTabView&) const = default;

    bool isDefault() const;

    static std::optional<WorkspaceTabView> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

struct WorkspaceTile {
    std::string id;
    std::optional<WorkspaceSource> source;  // none: an empty pane
    WorkspaceRotation rotation;
    WorkspaceFit fit = WorkspaceFit::fit;
    std::optional<WorkspacePaneZoom> zoom;
    std::vector<WorkspaceSource> tabs;  // in tab order
    std::map<std::string, WorkspaceTabView> tabViews;  // by tab key, only for sources in `tabs`
    bool emptied = false;  // meaningful only without a source
    bool operator==(const WorkspaceTile&) const = default;

    WorkspaceTabView liveView() const { return {rotation, fit, zoom}; }
    // Shows `next`. Leaving another tab key, the live view is saved under the old key (when `keepView`
    // and it is not the default) and the next key's saved view, else the default, becomes the live one.
    // Saved views of sources that are not tabs are dropped.
    void setSource(const WorkspaceSource& next, bool keepView);

    static std::optional<WorkspaceTile> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

// Where the tab at `position` lands when dragged to `x`, given the centres of all the tile's tab labels
// in tab order: the number of other tabs whose centre lies strictly left of `x`. An out-of-range position
// comes back unchanged; the caller moves the tab only when the result differs.
int tabReorderIndex(int position, const std::vector<double>& centres, double x);

}  // namespace velkora
