#pragma once
// A workspace model on a manual clock with defaults in memory, recording every message it sends and every
// line it logs; and a window catalog listing the given windows.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora::testing {

struct RecordingWorkspaceModel {
    ManualScheduler main;
    MemoryDefaults defaults;
    WorkspaceModel model{main};
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> logged;

    RecordingWorkspaceModel() {
        model.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model.log = [this](std::string_view line) { logged.emplace_back(line); };
    }
    void post(WorkspaceEvent event) { model.handleWorkspaceEvent(event); }
    size_t count(const std::string& type) const {
        size_t found = 0;
        for (const auto& message : sent) found += message.value("type", "") == type;
        return found;
    }
};

// Panes w1, w2, ... side by side, showing the given windows (or displays) of the sender "A" in order.
inline WorkspaceLayout panesShowing(const std::vector<uint32_t>& windows) {
    WorkspaceLayout layout;
    int number = 1;
    for (uint32_t id : windows) {
        WorkspaceTile tile;
        tile.id = "w" + std::to_string(number++);
        tile.source = WorkspaceSource{"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
        layout = layout.adding(tile, true);
    }
    return layout;
}

// Windows by ID and title, each of the app "App".
inline WorkspaceCatalogMessage catalogListing(const std::vector<std::pair<uint32_t, std::string>>& windows) {
    WorkspaceCatalogMessage catalog;
    for (const auto& [id, title] : windows) {
        CatalogWindowItem item;
        item.id = id;
        item.title = title;
        item.app = "App";
        catalog.windows.push_back(item);
    }
    return catalog;
}

}  // namespace velkora::testing
