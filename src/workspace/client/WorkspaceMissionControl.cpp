// The sender's window overview as the receiver follows it: the request to leave it, and the folded
// notices forgotten once the sender reports it closed or its state is gone.
#include <nlohmann/json.hpp>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

void WorkspaceModel::exitMissionControl() {
    if (!inputAllowed() || controlState() != SessionInputWireState::allowed) return;
    if (!remote_ || !remote_->missionControlOpen) return;
    send(missionControlExitMessage());
}

void WorkspaceModel::setRemote(std::optional<WorkspaceStateMessage> state) {
    remote_ = std::move(state);
    if (!remote_ || !remote_->missionControlOpen) missionControlFolded_.clear();
}

}  // namespace velkora
