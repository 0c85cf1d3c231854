// Leaving Extend for Window view only after the user agreed, and the buttons of the window banners.
#include "foundation/UUIDText.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

bool WorkspaceModel::askToLeaveExtend(std::function<void()> perform) {
    if (windowMode_ || !extending() || leavingExtendConfirmed_) return false;
    leaveExtendRequest_ = LeaveExtendRequest{randomUUIDText(), std::move(perform)};
    announceChange();
    return true;
}

void WorkspaceModel::confirmLeaveExtend() {
    if (!leaveExtendRequest_) return;
    const LeaveExtendRequest request = std::move(*leaveExtendRequest_);
    leaveExtendRequest_.reset();
    announceChange();
    // The action asks again on its way, and goes on this time.
    leavingExtendConfirmed_ = true;
    if (request.perform) request.perform();
    leavingExtendConfirmed_ = false;
}

void WorkspaceModel::declineLeaveExtend() {
    if (!leaveExtendRequest_) return;
    leaveExtendRequest_.reset();
    announceChange();
}

void WorkspaceModel::cancelWindowShow() {
    if (!pendingWindowShow_) return;
    endWindowShow("Showing the window was cancelled.", true);
    announceChange();
}

void WorkspaceModel::dismissWindowShowNotice() {
    if (!windowShowNotice_) return;
    windowShowNotice_.reset();
    announceChange();
}

void WorkspaceModel::dismissWindowFrameNotice() {
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNoticeClear_.reset();
    if (!windowFrameNotice_) return;
    windowFrameNotice_.reset();
    announceChange();
}

}  // namespace velkora
