// A floating window moved by a person: grabbed by its label, it follows the pointer over the picture and
// lands where it is let go, one undo step; a circle drawn on the way turns the move into docking, a drag
// of the float that is dropped as the tile drags are, and a second circle turns it back into a move.
#include <algorithm>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

void WorkspaceModel::beginFloatMove(const std::string& tile) {
    if (!isFloatingTile(tile, saved_.floats)) return;
    floatGesture_ = tile;
    floatGestureStart_ = saved_;
    // The float is lifted out of the sender's picture while it moves, once a fresh still of it is here.
    liftFloat(tile);
    if (!liftedFloats_.count(tile)) askForBackdrop(tile);
    announceChange();
}

void WorkspaceModel::endFloatMove(const std::string& tile, std::optional<WorkspaceRect> frame) {
    if (frame)
        for (auto& f : saved_.floats)
            if (f.tile == tile) f.frame = WorkspaceFloat::fittedToScreen(frame->x, frame->y, frame->width, frame->height,
                                                                         size_.width, size_.height);
    // The whole move is one step back, to the layout it began from.
    if (floatGesture_ == tile && floatGestureStart_ && !(*floatGestureStart_ == saved_)) history_.record(*floatGestureStart_);
    floatGesture_.reset();
    floatGestureStart_.reset();
    if (floatMove_ && floatMove_->id == tile) floatMove_.reset();
    if (dockingFloat_ == tile) dockingFloat_.reset();
    // Put down: it lands until the sender shows it in its picture again.
    liftWanted_.erase(tile);
    if (liftedFloats_.erase(tile)) landingFloats_[tile] = now();
    saveLayout();
    refreshLayout();
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::grabFloat(const std::string& tile, WorkspacePoint at, double time) {
    if (floatGesture_ || drag_) return;
    auto own = std::find_if(saved_.floats.begin(), saved_.floats.end(), [&](const WorkspaceFloat& f) { return f.tile == tile; });
    if (own == saved_.floats.end()) return;
    // The move starts from the frame shown, which the canvas may have fitted.
    const WorkspaceArrangement arranged = arrangeWorkspace(layout_, hinge_, size_.width, size_.height);
    auto shown = arranged.frames.find(tile);
    floatGrabFrame_ = shown != arranged.frames.end() ? shown->second : own->frame;
    floatGrab_ = at;
    floatMove_ = WorkspaceFloatMove{tile, own->frame, int64_t(own - saved_.floats.begin()), false, circling_.reset()};
    floatMove_->circling.add(at.x, at.y, time);
    if (log) log("drag: begin float move " + tile);
    beginFloatMove(tile);
}

void WorkspaceModel::moveFloat(WorkspacePoint to, double time) {
    if (!floatMove_ || floatGesture_ != floatMove_->id) return;
    if (floatMove_->circling.add(to.x, to.y, time)) switchFloatDocking(to);
    if (floatMove_->docking) {
        moveDrag(to, time);
        return;
    }
    const WorkspaceRect& picture = pictureGlobal_;
    if (!(picture.width > 0 && picture.height > 0)) return;
    const WorkspaceRect& from = floatGrabFrame_;
    const WorkspaceRect frame =
        WorkspaceFloat::fittedToScreen(from.x + (to.x - floatGrab_.x) / picture.width, from.y + (to.y - floatGrab_.y) / picture.height,
                                       from.width, from.height, size_.width, size_.height);
    WorkspaceLayout moved = saved_.placingFloat(floatMove_->id, frame);
    if (moved == saved_) return;
    saved_ = std::move(moved);
    refreshLayout();
    // The sender follows the float while it moves, though not at every step of the pointer.
    if (!throttledSendPending_) {
        throttledSendPending_ = true;
        floatMoveSend_ = main_.schedule(kFloatMoveSendInterval, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
            auto self = weak.lock();
            if (!self) return;
            (*self)->throttledSendPending_ = false;
            (*self)->sendLayout();
        });
    }
    announceChange();
}

void WorkspaceModel::switchFloatDocking(WorkspacePoint at) {
    WorkspaceFloatMove& move = *floatMove_;
    move.docking = !move.docking;
    const WorkspaceDrag::Item item = WorkspaceDrag::Float{move.id};
    if (log) log(std::string("drag: placement ") + (move.docking ? "pane " : "float ") + WorkspaceDrag::describe(item));
    if (move.docking) {
        dockingFloat_ = move.id;
        beginDrag(item, WorkspacePlacement::pane, at);
    } else {
        dockingFloat_.reset();
        endDrag();
    }
}

void WorkspaceModel::restoreGrabbedFloat(const WorkspaceFloatMove& move) {
    if (!isFloatingTile(move.id, saved_.floats)) return;
    WorkspaceLayout restored = saved_.restoringFloatMove(move);
    // A float parked against an edge before it was grabbed is parked there again.
    if (floatGestureStart_)
        if (auto before = floatForTile(move.id, floatGestureStart_->floats))
            for (auto& f : restored.floats)
                if (f.tile == move.id) f.tuck = before->tuck;
    saved_ = std::move(restored);
    refreshLayout();
}

bool WorkspaceModel::finishFloatMove() {
    if (!floatMove_) return false;
    const WorkspaceFloatMove move = *floatMove_;
    const std::string tile = move.id;
    if (!move.docking) {
        const bool moved = floatGestureStart_ && !(*floatGestureStart_ == saved_);
        if (log) log("drag: float move ended " + tile + (moved ? "" : " unmoved"));
        endFloatMove(tile, std::nullopt);
        return moved;
    }
    // Docked from where it was grabbed: the dock alone is the step back.
    floatMove_.reset();
    dockingFloat_.reset();
    restoreGrabbedFloat(move);
    const bool dropped = finishDrag();
    if (isFloatingTile(tile, saved_.floats)) {
        endFloatMove(tile, std::nullopt);
        return dropped;
    }
    floatGesture_.reset();
    floatGestureStart_.reset();
    dropFloatLift(tile);
    announceChange();
    return dropped;
}

void WorkspaceModel::cancelFloatDocking(const std::string& tile) {
    if (dockingFloat_ != tile || !floatMove_ || floatMove_->id != tile) return;
    const WorkspaceFloatMove move = *floatMove_;
    if (drag_) endDrag();
    restoreGrabbedFloat(move);
    history_.dropLastIfEqual(saved_);
    dockingFloat_.reset();
    floatMove_.reset();
    if (isFloatingTile(tile, saved_.floats)) {
        endFloatMove(tile, std::nullopt);
        return;
    }
    dropFloatLift(tile);
    saveLayout();
    refreshLayout();
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::dropFloatLift(const std::string& tile) {
    liftWanted_.erase(tile);
    liftedFloats_.erase(tile);
    landingFloats_.erase(tile);
}

}  // namespace velkora
