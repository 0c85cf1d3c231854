// The sender's word on each pane as the chrome reads it, and the pane edits the chrome makes.
#include <algorithm>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

// Answers the chrome's questions about a pane from two sources, the sender's report in remote_ and
// the receiver's own layout_. The pause test needs the pane in both, and the pause state and the
// folding of the notice build on it. Folding is receiver-side state, kept by tile in
// missionControlFolded_.
std::optional<RemoteTileItem> WorkspaceModel::remoteTile(const std::string& tile) const {
    if (!remote_) return std::nullopt;
    auto found = std::find_if(remote_->tiles.begin(), remote_->tiles.end(), [&](const auto& item) { return item.id == tile; });
    if (found == remote_->tiles.end()) return std::nullopt;
    return *found;
}

void WorkspaceModel::removeTile(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) { return layout.removing(tile); });
}

bool WorkspaceModel::isPausedForMissionControl(const std::string& tile) const {
    if (!remote_ || !remote_->missionControlOpen) return false;
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source) return false;
    // Panes showing a display or the overview do not count as paused here, whatever status the
    // sender reports for them.
    if (WorkspaceSource::kindOf(found->second.source->windowID) != WorkspaceSource::Kind::window) return false;
    auto item = remoteTile(tile);
    if (!item) return false;
    switch (item->status) {
    case RemoteTileStatus::waiting:
    case RemoteTileStatus::offscreen:
    case RemoteTileStatus::paused:
    case RemoteTileStatus::retrying: return true;
    default: return false;
    }
}

WorkspaceModel::MissionControlPause WorkspaceModel::missionControlPauseState(const std::string& tile) const {
    if (!isPausedForMissionControl(tile)) return MissionControlPause::notPaused;
    // The folded set is consulted only for a paused pane, so an entry left from an earlier pause
    // is harmless to notPaused.
    return missionControlFolded_.contains(tile) ? MissionControlPause::folded : MissionControlPause::shown;
}

WorkspaceModel::MissionControlOffer WorkspaceModel::missionControlAction() const {
    if (!remote_ || !remote_->missionControlOpen) return MissionControlOffer::none;
    const SessionInputWireState state = controlState();
    // Exit needs both conditions: state allowed without inputAllowed() falls through to the
    // default below and offers requestControl.
    if (inputAllowed() && state == SessionInputWireState::allowed) return MissionControlOffer::exit;
    switch (state) {
    case SessionInputWireState::requesting: return MissionControlOffer::awaitingApproval;
    case SessionInputWireState::requestsDisabled: return MissionControlOffer::pressEsc;
    default: return MissionControlOffer::requestControl;
    }
}

void WorkspaceModel::foldMissionControlNotice(const std::string& tile) {
    // insert().second is false for a tile folded already, so a repeated call announces nothing.
    if (!isPausedForMissionControl(tile) || !missionControlFolded_.insert(tile).second) return;
    announceChange();
}

void WorkspaceModel::unfoldMissionControlNotice(const std::string& tile) {
    if (missionControlFolded_.erase(tile) == 0) return;
    announceChange();
}

}  // namespace velkora
