#pragma once
// Which page the settings window shows, with a browser-like history: `navigate` opens a page as a new
// step, `goBack` and `goForward` walk the history, and `reselect` of the page shown takes it back to its
// root (the root generation grows). Main actor only. Observers run after every change, when the stacks
// and the current page are all final.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/window/SettingsCategory.h"

namespace velkora {

// One build of the detail pane: a new page or a new root generation drops every pushed page and all state
// the page kept.
struct SettingsDetailIdentity {
    SettingsCategory category = SettingsCategory::overview;
    int64_t rootGeneration = 0;
    bool operator==(const SettingsDetailIdentity&) const = default;
};

class SettingsNavigationModel {
public:
    explicit SettingsNavigationModel(SettingsCategory initial = SettingsCategory::overview) : current_(initial) {}

    SettingsCategory current() const { return current_; }
    // Most recent last.
    const std::vector<SettingsCategory>& backStack() const { return back_; }
    const std::vector<SettingsCategory>& forwardStack() const { return forward_; }
    int64_t rootGeneration() const { return rootGeneration_; }
    SettingsDetailIdentity identity() const { return {current_, rootGeneration_}; }

    // Nothing changes when `target` is already shown.
    void navigate(SettingsCategory target);
    // Opens `target` (or stays on it) to show the row that carries `anchor`, a search entry's id; the
    // anchor is kept until the pane takes it or the window goes elsewhere.
    void navigate(SettingsCategory target, std::string anchor);
    const std::string& anchor() const { return anchor_; }
    // The pane showed the row; observers are not told.
    void takeAnchor() { anchor_.clear(); }
    // Only the page shown is reselected.
    void reselect(SettingsCategory category);
    void goBack();
    void goForward();

    // `observer` runs after each change until the token is dropped.
    [[nodiscard]] std::shared_ptr<void> observe(std::function<void()> observer);

private:
    void step(std::vector<SettingsCategory>& from, std::vector<SettingsCategory>& to);
    void changed();

    SettingsCategory current_;
    std::vector<SettingsCategory> back_;
    std::vector<SettingsCategory> forward_;
    int64_t rootGeneration_ = 0;
    std::shared_ptr<std::map<uint64_t, std::function<void()>>> observers_ =
        std::make_shared<std::map<uint64_t, std::function<void()>>>();
    uint64_t nextObserver_ = 1;
    std::string anchor_;
};

}  // namespace velkora
