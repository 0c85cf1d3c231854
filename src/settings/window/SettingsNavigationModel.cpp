/*
 * Moves the settings window between pages with two stacks and one current page, and tells
 * observers once a move is complete. Opening a page pushes the old one; going back or forward
 * shifts one entry across.
 */
#include "settings/window/SettingsNavigationModel.h"

namespace velkora {

void SettingsNavigationModel::navigate(SettingsCategory target, std::string anchor) {
    // Staying on the page replaces the anchor but leaves both stacks alone.
    if (target == current_) {
        anchor_ = std::move(anchor);
        changed();
        return;
    }
    back_.push_back(current_);
    forward_.clear();
    current_ = target;
    anchor_ = std::move(anchor);
    changed();
}

void SettingsNavigationModel::navigate(SettingsCategory target) {
    // The empty anchor clears an old one; on the page already shown, a waiting anchor survives.
    if (target != current_) navigate(target, "");
}

void SettingsNavigationModel::reselect(SettingsCategory category) {
    if (category != current_) return;
    ++rootGeneration_;
    anchor_.clear();
    changed();
}

void SettingsNavigationModel::goBack() { step(back_, forward_); }

void SettingsNavigationModel::goForward() { step(forward_, back_); }

void SettingsNavigationModel::step(std::vector<SettingsCategory>& from, std::vector<SettingsCategory>& to) {
    if (from.empty()) return;
    // With back [overview, input] and system shown, going back shows input and leaves back
    // [overview], forward [system].
    SettingsCategory target = from.back();
    from.pop_back();
    to.push_back(current_);
    current_ = target;
    anchor_.clear();
    changed();
}

std::shared_ptr<void> SettingsNavigationModel::observe(std::function<void()> observer) {
    const uint64_t id = nextObserver_++;
    (*observers_)[id] = std::move(observer);
    // Weak, so a token may outlive the model.
    std::weak_ptr<std::map<uint64_t, std::function<void()>>> list = observers_;
    // The deleter runs even though the pointer is null; the token itself tests as false.
    return std::shared_ptr<void>(nullptr, [list, id](void*) {
        if (auto observers = list.lock()) observers->erase(id);
    });
}

void SettingsNavigationModel::changed() {
    // A copy: an observer may drop its own token or another one while it runs.
    auto observers = *observers_;
    for (auto& [id, observer] : observers)
        if (observers_->count(id)) observer();
}

}  // namespace velkora
