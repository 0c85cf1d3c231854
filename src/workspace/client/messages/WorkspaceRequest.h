#pragma once
// The "workspaceRequest" this receiver sends for its layout: one entry per tile the sender can compose
// (a window, one of its displays or the overview of them all; trackpad panes never go), the focus, the
// windows whose disappearance the sender is to report, and the auto-pan switches. The builder reads the
// model only through the lookups it is given.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wire/TrackpadLayout.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {

struct WorkspaceRequestInputs {
    static constexpr size_t kMaxWatched = 128;

    WorkspaceLayout layout;  // tree, tiles and floats to send
    std::map<std::string, WorkspaceRect> frames;  // by tile ID, on the unit canvas
    std::string host;
    std::optional<std::string> focus;
    bool floatsAllowed = false;
    std::set<std::string> lifted;
    std::vector<std::pair<uint32_t, uint64_t>> watch;  // (window, generation)
    std::optional<WorkspaceAutoPanWire> autoPan;
    // The display a display source shows; none: the tile is left out.
    std::function<std::optional<CatalogDisplayItem>(const WorkspaceSource&)> catalogDisplay;
    std::function<std::optional<int64_t>(const std::string& tile)> viewEpoch;
    std::function<std::optional<uint64_t>(const WorkspaceSource&)> windowGeneration;
};

nlohmann::ordered_json makeWorkspaceRequest(const WorkspaceRequestInputs& inputs);

// The other asks of the workspace. Each builder takes what it is given, cut to what the sender reads, and
// leaves out the keys of inputs it does not have; none of them sends.
struct WindowThumbnailAsk {
    static constexpr size_t kMaxIds = 24, kMaxIcons = 48, kMaxDisplays = 8;

    std::vector<uint32_t> ids;
    int max = 0;  // longest side of the stills, in pixels
    std::vector<std::string> icons;
    std::vector<uint32_t> displays;
    std::optional<OverviewDisplayDetailRequest> detail;
};
nlohmann::ordered_json makeWindowThumbnailRequest(const WindowThumbnailAsk& ask);
// `revision`: the app list this receiver holds, which the sender need not send again.
nlohmann::ordered_json makeAppCatalogRequest(std::optional<int64_t> revision);
// The sender raises the focused window unless told not to.
nlohmann::ordered_json makeWorkspaceFocus(const std::optional<std::string>& tile, bool raise);

}  // namespace velkora
