/*
 * Sets up a complete workspace for the chrome tests and gives them short ways to build layouts and
 * feed in sender events. A test builds a ChromeFixture, calls connect() with a layout, then passes
 * sender states through state(). Events go through the real model to the chrome view, and messages
 * the model sends back collect in `sent`, where count() tallies them by type. connect() has to
 * come first, because it stores the layout that the model picks up for sender "A".
 */
#pragma once
// A workspace model connected to sender "A" in Window view on a manual clock, with a stored layout and
// every message it sends recorded, and the receiver window's workspace layer holding the chrome.
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "support/TempHome.h"
#include "views/workspace/chrome/WorkspaceChromeView.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora::testing {

inline WorkspaceSource windowSource(uint32_t id, const std::string& bundle = "org.example.app") {
    WorkspaceSource source;
    source.host = "A";
    source.windowID = id;
    source.bundleID = bundle;
    return source;
}

// Passing std::nullopt makes a tile with no source, for tests of an empty pane.
inline WorkspaceTile tileShowing(const std::string& id, std::optional<WorkspaceSource> source) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = std::move(source);
    return tile;
}

inline RemoteTileItem remoteEntry(const std::string& id, uint32_t window, RemoteTileStatus status, const std::string& app = "Notes") {
    RemoteTileItem item;
    item.id = id;
    item.windowID = window;
    item.status = status;
    item.app = app;
    return item;
}

// The order of the members matters: the application precedes every widget, and the scheduler
// precedes the model built on it.
struct ChromeFixture {
    QApplication& app = application();
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    QWidget host;
    // Made under the host in the constructor and never deleted here.
    WorkspaceChromeView* chrome = nullptr;

    ChromeFixture() {
        // Returning true tells the model that the message went out. The lambda keeps `this`, so
        // the fixture must stay where it was built.
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [] { return true; };
        model->useSettings(defaults);
        host.resize(1000, 600);
        host.show();
        chrome = new WorkspaceChromeView(&host, model);
        // Fixes the answer, so a screen reader on the machine cannot change what the chrome shows.
        chrome->assistiveTechnologyActive = [] { return false; };
    }
    // Connected to "A" with `layout` stored, in Window view when `window`.
    void connect(const WorkspaceLayout& layout, bool window = true) {
        // Written before the connection event, under the key for "A", so that the layout is there
        // when the sender connects. The features follow, and the mode comes last.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{window}});
    }
    void state(WorkspaceStateMessage message) {
        // Overwrites whatever host the caller set, so each state belongs to the connected sender.
        message.host = "A";
        model->handleWorkspaceEvent({WorkspaceEvent::State{std::move(message)}});
    }
    size_t count(const std::string& type) const {
        size_t found = 0;
        // A message without a type is read as having an empty one and does not throw.
        for (const auto& message : sent) found += message.value("type", "") == type;
        return found;
    }
    // Searches below the chrome by object name and gives null when nothing of that name and class
    // exists.
    template <class W = QWidget>
    W* named(const char* name) const { return chrome->findChild<W*>(name); }
};

// Tiles side by side, in the order given.
inline WorkspaceLayout sideBySide(const std::vector<WorkspaceTile>& tiles) {
    // One tile and two tiles have their own presets; any other number, even none, gets three
    // columns.
    return workspaceLayoutApplyingPreset(tiles.size() == 1 ? WorkspacePreset::single
                                         : tiles.size() == 2 ? WorkspacePreset::sideBySide
                                                             : WorkspacePreset::threeColumns,
                                         tiles);
}

}  // namespace velkora::testing
