#pragma once
// A workspace model of sender "A" in Window view, offering floats, its stored layout and catalog given,
// its picture 1200 x 800 points at the window's origin (so a point of the picture is a point of the window),
// on a settable media clock; and the layouts and catalog entries the drag and placement tests build on.
#include <chrono>
#include <string>
#include <vector>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora::testing {

inline WorkspaceSource senderWindow(uint32_t id) {
    return {"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
}

// A pane showing the first window (or the window at `shown`), with all of them as tabs when more than one.
inline WorkspaceTile paneOf(const std::string& id, std::vector<uint32_t> windows, size_t shown = 0) {
    WorkspaceTile tile;
    tile.id = id;
    if (windows.empty()) return tile;
    tile.source = senderWindow(windows[shown]);
    if (windows.size() > 1)
        for (uint32_t w : windows) tile.tabs.push_back(senderWindow(w));
    return tile;
}

inline WorkspaceLayout paneRow(const std::vector<WorkspaceTile>& tiles) {
    WorkspaceLayout layout;
    for (const auto& tile : tiles) layout = layout.adding(tile, true);
    return layout;
}

// A listed window of 800 x 600 of the app "app.one".
inline CatalogWindowItem listedWindow(uint32_t id, std::string bundle = "app.one", int64_t width = 800, int64_t height = 600) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 7;
    item.bundleID = std::move(bundle);
    item.app = "App";
    item.width = width;
    item.height = height;
    return item;
}

struct DragWorkspace : RecordingWorkspaceModel {
    static constexpr double kWidth = 1200, kHeight = 800;
    double media = 100;

    DragWorkspace() { model.mediaClock = [this] { return media; }; }

    void start(const WorkspaceLayout& layout, const std::vector<CatalogWindowItem>& windows) {
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.useSettings(defaults);
        post({WorkspaceEvent::Features{{"window", "windowFloat"}}});
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Mode{true}});
        WorkspaceCatalogMessage catalog;
        catalog.windows = windows;
        post({WorkspaceEvent::Catalog{catalog}});
        model.updateScreenGeometry(kWidth, kHeight, std::nullopt);
        model.setPictureGlobal({0, 0, kWidth, kHeight});
        main.advance(std::chrono::milliseconds(100));
        sent.clear();
        logged.clear();
    }
    std::vector<std::string> tree() const { return model.layout().root.tileIDs(); }
    std::vector<uint32_t> tabs(const std::string& tile) const {
        std::vector<uint32_t> out;
        for (const auto& tab : model.layout().tiles.at(tile).tabs) out.push_back(tab.windowID);
        return out;
    }
    std::optional<uint32_t> shown(const std::string& tile) const {
        auto found = model.layout().tiles.find(tile);
        if (found == model.layout().tiles.end() || !found->second.source) return std::nullopt;
        return found->second.source->windowID;
    }
    // The focus messages sent, as (tile, raised).
    std::vector<std::pair<std::string, bool>> focusSent() const {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& message : sent)
            if (message.value("type", "") == "workspaceFocus")
                out.emplace_back(message.value("tile", ""), message.value("raise", true));
        return out;
    }
};

}  // namespace velkora::testing
