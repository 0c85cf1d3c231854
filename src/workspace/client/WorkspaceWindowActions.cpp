// What the receiver asks of the sender's windows and of the sender itself: bringing a pane's window
// forward, onto the stage, closing and minimizing it; showing a window the sender has minimized (asking
// for input control first when needed); filling or restoring a window's frame with the notice of its
// outcome; locking the sender's screen; and one pane shown alone on this computer.
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

// Compares identity only, so two entries for one window still match when other details, such as
// being minimized, differ. The generation keeps a different window that carries the same id from
// matching.
bool sameCatalogWindow(const CatalogWindowItem& a, const CatalogWindowItem& b) {
    return a.id == b.id && a.generation == b.generation && a.bundleID == b.bundleID;
}

// Generations go out as signed 64-bit JSON integers; one past that range cannot be sent as it is.
bool sendableGeneration(uint64_t generation) {
    return generation <= uint64_t(std::numeric_limits<int64_t>::max());
}

}  // namespace

// The cast keeps the number only up to the largest signed 64-bit value, so check
// sendableGeneration before calling this, as the callers below do.
nlohmann::ordered_json WorkspaceModel::windowActionMessage(uint32_t window, uint64_t generation, std::string_view action) {
    return nlohmann::ordered_json{
        {"type", "windowAction"}, {"action", std::string(action)}, {"window", window}, {"gen", int64_t(generation)}};
}

nlohmann::ordered_json WorkspaceModel::missionControlExitMessage() {
    return nlohmann::ordered_json{{"type", "windowAction"}, {"action", "missionControl"}, {"exit", true}};
}

nlohmann::ordered_json WorkspaceModel::stageManagerMessage(bool on) {
    return nlohmann::ordered_json{{"type", "windowAction"}, {"action", "stageManager"}, {"on", on}};
}

// The pointer leads into remote_->tiles: use it at once and don't hold it across anything that may
// replace remote_. Null means either no remote state yet or no record for this tile.
const RemoteTileItem* WorkspaceModel::remoteTileRecord(const std::string& tile) const {
    if (!remote_) return nullptr;
    auto found = std::find_if(remote_->tiles.begin(), remote_->tiles.end(), [&](const RemoteTileItem& t) { return t.id == tile; });
    return found == remote_->tiles.end() ? nullptr : &*found;
}

// The shared path of the stage, close and minimize actions. It stays silent when the tile is gone,
// shows nothing or has no sendable generation, so callers get no sign that nothing was sent.
void WorkspaceModel::sendTileWindowAction(const std::string& tile, std::string_view action, bool windowsOnly) {
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source) return;
    const WorkspaceSource& source = *found->second.source;
    if (windowsOnly && !isSenderWindowID(source.windowID)) return;
    // The generation goes along with the id so that the action names one particular window;
    // without it nothing is sent.
    auto generation = windowGeneration(source);
    if (!generation || !sendableGeneration(*generation)) return;
    send(windowActionMessage(source.windowID, *generation, action));
}

void WorkspaceModel::addToStage(const std::string& tile) { sendTileWindowAction(tile, "addToStage", true); }

void WorkspaceModel::closeWindow(const std::string& tile) { sendTileWindowAction(tile, "close", false); }

void WorkspaceModel::minimizeWindow(const std::string& tile) {
    if (!inputAllowed()) return;
    sendTileWindowAction(tile, "minimize", false);
}

// Gives a text only for a failed reply about the window the tile shows now. Results not named here
// get the general text at the end, so a new result string from the sender still produces a
// message.
std::optional<std::string> WorkspaceModel::stageAddFailureMessage(const std::string& tile) const {
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source) return std::nullopt;
    if (!remote_ || !remote_->stageAdd) return std::nullopt;
    const StageAddReply& reply = *remote_->stageAdd;
    // The reply names a window, not a tile, so once the pane shows something else an old failure
    // no longer appears on it.
    if (reply.window != found->second.source->windowID || reply.result == "added") return std::nullopt;
    if (reply.result == "accessibility")
        return "The other computer can't do that: it does not let Velkora control its windows.";
    if (reply.result == "notInStrip") return "That window isn't in the side strip any more.";
    if (reply.result == "ambiguous") return "The side strip lists that window twice; add it on the other computer.";
    return "The other computer didn't add it to the stage. Try again, or add it on the other computer.";
}

// ---- Showing a minimized window ----

std::string WorkspaceModel::showOnSenderButtonTitle(bool requestFirst) {
    return requestFirst ? "Request Control & Show" : "Show on the Other Computer";
}

// The answer has three states: nothing means no offer, false means the window can be shown right
// away, and true means control must be requested first. Test the optional before its value, as an
// offer of false is still an offer.
std::optional<bool> WorkspaceModel::showOnSenderOffer(const CatalogWindowItem& window) const {
    if (!host_) return std::nullopt;
    // The trial has no pane, so the pane check in canShowWindowOnSender is passed over, and its
    // time limit never runs out. It asks only whether this window could be shown at all.
    const PendingWindowShow trial{*host_, window.id, std::nullopt, std::numeric_limits<double>::infinity(), false, window};
    if (!canShowWindowOnSender(trial)) return std::nullopt;
    switch (controlState()) {
        case SessionInputWireState::allowed: return false;
        case SessionInputWireState::off:
        case SessionInputWireState::notAllowed:
            // Asking for control first needs a sender that supports the offscreen restore, and
            // only one such request may wait at a time.
            if (supportsOffscreenRestore_ && !windowShowPending_) return true;
            return std::nullopt;
        // While a request for control is open, or when requests are disabled, another one would
        // lead nowhere, so there is no offer.
        case SessionInputWireState::requesting:
        case SessionInputWireState::requestsDisabled: return std::nullopt;
    }
    return std::nullopt;
}

// The conditions may change between the offer, the request for control and the message, so this is
// checked for the trial, again with the real pane, and once more in requestShowWindow just before
// sending.
bool WorkspaceModel::canShowWindowOnSender(const PendingWindowShow& pending) const {
    if (!available_) return false;
    if (!windowMode_ && !supportsOffscreenRestore_) return false;
    // inputAllowed() must hold even when control still has to be requested; whether control is
    // held is a separate question that callers put to controlState().
    if (!inputAllowed() || senderLocked_) return false;
    if (remote_ && remote_->missionControlOpen) return false;
    if (!host_ || *host_ != pending.host) return false;
    if (!catalog() || catalog()->unavailable || !pending.window.minimized || pending.window.generation == 0) return false;
    // The window passed in may be an older copy. The current catalog has to list the same window,
    // still minimized, so one that was closed or shown in the meantime is refused.
    const bool listed = std::any_of(catalog()->windows.begin(), catalog()->windows.end(), [&](const CatalogWindowItem& w) {
        return sameCatalogWindow(w, pending.window) && w.minimized;
    });
    if (!listed) return false;
    // With a pane given, that pane must still show this window of this host; picking another
    // source for it in the meantime cancels the showing.
    if (!pending.pane) return true;
    auto tile = layout_.tiles.find(*pending.pane);
    return tile != layout_.tiles.end() && tile->second.source && tile->second.source->windowID == pending.window.id &&
           tile->second.source->host == pending.host;
}

// With useTileSource the tile's current source is looked up and tab is ignored, which is why
// callers pass 0 for it. Otherwise tab is an index into the tile's tabs, and one past the end
// gives nothing.
std::optional<CatalogWindowItem> WorkspaceModel::minimizedWindowItem(const std::string& tile, size_t tab,
                                                                     bool useTileSource) const {
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end()) return std::nullopt;
    std::optional<WorkspaceSource> source;
    if (useTileSource) source = found->second.source;
    else if (tab < found->second.tabs.size()) source = found->second.tabs[tab];
    if (!source || !host_ || source->host != *host_ || !isSenderWindowID(source->windowID)) return std::nullopt;
    auto item = sourceItem(*source);
    if (!item || !item->minimized) return std::nullopt;
    return item;
}

// No title means there is nothing to offer. It uses the same lookup as showTileWindowOnSender, so
// the title speaks of the window that call would show.
std::optional<std::string> WorkspaceModel::showOnSenderTitle(const std::string& tile) const {
    if (remote_ && remote_->missionControlOpen) return std::nullopt;
    auto item = minimizedWindowItem(tile, 0, true);
    if (!item) return std::nullopt;
    auto offer = showOnSenderOffer(*item);
    if (!offer) return std::nullopt;
    return showOnSenderButtonTitle(*offer);
}

void WorkspaceModel::showTileWindowOnSender(const std::string& tile) {
    if (remote_ && remote_->missionControlOpen) return;
    // A minimized window is settled here even if showWindowOnSender then declines; it does not
    // fall through to the side strip case.
    if (auto item = minimizedWindowItem(tile, 0, true)) {
        showWindowOnSender(*item, tile);
        return;
    }
    // Not minimized: the window may wait in the side strip, which brings it onto the stage.
    if (!inputAllowed() || controlState() != SessionInputWireState::allowed) return;
    const RemoteTileItem* remote = remoteTileRecord(tile);
    // Only the sender's own record tells whether the window waits in the strip, so without one
    // nothing is sent.
    if (!remote || !remote->inStageStrip) return;
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source || !isSenderWindowID(found->second.source->windowID))
        return;
    auto generation = windowGeneration(*found->second.source);
    if (!generation || !sendableGeneration(*generation)) return;
    send(windowActionMessage(found->second.source->windowID, *generation, "activate"));
}

// Shows a minimized window that sits in one of the pane's tabs, by bringing that tab forward
// before asking the sender.
void WorkspaceModel::showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab) {
    auto current = minimizedWindowItem(tile, tab, false);
    // The whole item is compared, not just the id: if the tabs or the catalog changed since the
    // caller took its copy, the index may mean another window, and nothing happens.
    if (!current || !(*current == window)) return;
    // This has to come before showWindowOnSender, which refuses a pane whose current source is not
    // the window to be shown.
    editLayout([&](const WorkspaceLayout& layout) { return layout.showingTab(tile, tab); });
    focusTile(tile, false);
    showWindowOnSender(window, tile);
}

// Takes one of two paths. With control in hand the message goes out at once and nothing is stored;
// otherwise the window is remembered as pending while control is requested.
void WorkspaceModel::showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) {
    if (!host_) return;
    auto offer = showOnSenderOffer(window);
    if (!offer) return;
    PendingWindowShow pending{*host_, window.id, std::move(pane), now() + 60, false, window};
    // The offer was worked out without a pane, so the check is repeated now that the pane is
    // known.
    if (!canShowWindowOnSender(pending)) return;
    windowShowNotice_.reset();
    if (!*offer) {
        requestShowWindow(pending);
        announceChange();
        return;
    }
    pendingWindowShow_ = pending;
    // While this is set, showOnSenderOffer makes no further offer that needs control, so a second
    // request can't replace the one waiting.
    windowShowPending_ = true;
    if (windowShowTimeout_) windowShowTimeout_->cancel();
    // The timer may fire after the model is gone. It therefore holds only a weak pointer to self_,
    // and does nothing once that can't be locked. The other timers in this file follow the same
    // pattern.
    windowShowTimeout_ = main_.schedule(kWindowShowLimit, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->windowShowTimeout_.reset();
        (*self)->endWindowShow("The request to show the window expired.", true);
        (*self)->announceChange();
    });
    // If the request for control can't even be made, the pending window is ended here instead of
    // waiting for the timeout.
    if (!requestControlForWindowShow()) endWindowShow("Can’t request control right now. Try again shortly.", false);
    announceChange();
}

// Checks everything again, because the pending window may have waited for control since it was
// accepted. A failed check sends nothing and leaves no notice; only a failed send sets one, and
// announcing it is left to the caller.
void WorkspaceModel::requestShowWindow(const PendingWindowShow& pending) {
    if (!inputAllowed() || controlState() != SessionInputWireState::allowed || !canShowWindowOnSender(pending)) return;
    if (!sendableGeneration(pending.window.generation)) return;
    auto message = windowActionMessage(pending.window.id, pending.window.generation, "activate");
    // The extra key is added only for a sender that supports the offscreen restore.
    if (supportsOffscreenRestore_) message["ifOffscreen"] = true;
    if (!send(message)) windowShowNotice_ = "Couldn’t send the request to show the window.";
}

// ---- Window frames ----

bool WorkspaceModel::canResizeWindow(const std::string& tile) const {
    if (!canResizeWindows_ || !windowMode_) return false;
    auto found = layout_.tiles.find(tile);
    return found != layout_.tiles.end() && found->second.source && isSenderWindowID(found->second.source->windowID);
}

bool WorkspaceModel::canRestoreWindow(const std::string& tile) const {
    if (!canResizeWindow(tile)) return false;
    const RemoteTileItem* remote = remoteTileRecord(tile);
    // at() and the source can be read without a test because canResizeWindow has just found both.
    // The ids are compared so that a record about another window does not offer its restore for
    // this one.
    return remote && remote->restorable && remote->windowID == layout_.tiles.at(tile).source->windowID;
}

// The entry for a pane's own command: it checks the window, the control state and that no request
// is open, then hands over to sendWindowFrame.
void WorkspaceModel::requestWindowFrame(WindowFrameOp op, const std::string& tile) {
    if (!canResizeWindow(tile)) return;
    const WorkspaceSource& source = *layout_.tiles.at(tile).source;
    auto generation = windowGeneration(source);
    // When the generation can't be looked up, the sender's record of the tile supplies it,
    // provided that record is about the same window.
    if (!generation) {
        const RemoteTileItem* remote = remoteTileRecord(tile);
        if (!remote || remote->windowID != source.windowID) return;
        generation = remote->generation;
    }
    if (!inputAllowed() || controlState() != SessionInputWireState::allowed) {
        // Without control nothing is sent; the notice is made here with the same result value a
        // sender's reply could carry.
        showWindowFrameNotice(tile, source.windowID, op, WindowFrameResult::control);
        announceChange();
        return;
    }
    // One frame request per tile at a time. The mark is removed by the answer or by the time
    // limit, whichever comes first.
    if (windowFramePending_.count(tile)) return;
    sendWindowFrame(tile, source.windowID, generation, op);
}

// Takes the window id from the caller instead of the layout, and goes straight to sending without
// the checks of the overload above. The temporary source serves only to look up the generation.
void WorkspaceModel::requestWindowFrame(const std::string& tile, uint32_t windowID, WindowFrameOp op) {
    WorkspaceSource source;
    if (host_) source.host = *host_;
    source.windowID = windowID;
    sendWindowFrame(tile, windowID, windowGeneration(source), op);
}

void WorkspaceModel::sendWindowFrame(const std::string& tile, uint32_t windowID, std::optional<uint64_t> generation,
                                     WindowFrameOp op) {
    // The number goes up even if sending fails, so it is not used twice and a late answer can't be
    // taken for one to a newer request.
    const int64_t number = ++windowFrameRequest_;
    nlohmann::ordered_json request{{"type", "windowFrame"}, {"op", std::string(rawValue(op))}, {"window", windowID}};
    // A generation too large for the signed number is left out instead of being sent as a
    // different value.
    if (generation && sendableGeneration(*generation)) request["gen"] = int64_t(*generation);
    request["req"] = number;
    if (!send(request)) {
        showWindowFrameNotice(tile, windowID, op, std::nullopt);
        announceChange();
        return;
    }
    // Recorded only after a successful send; a failed one leaves the tile free to ask again at
    // once.
    windowFrameAsked_[number] = {tile, windowID, op};
    windowFramePending_.insert(tile);
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNoticeClear_.reset();
    windowFrameNotice_.reset();
    // This timer is not kept or cancelled. It looks for its own number when it fires, and an
    // answer that came earlier has already removed it, so nothing more happens.
    main_.schedule(kFrameAnswerLimit, [weak = std::weak_ptr<WorkspaceModel*>(self_), number] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceModel& model = **self;
        auto asked = model.windowFrameAsked_.find(number);
        if (asked == model.windowFrameAsked_.end()) return;
        const FrameAsk ask = asked->second;
        model.windowFrameAsked_.erase(asked);
        model.windowFramePending_.erase(ask.tile);
        model.showWindowFrameNotice(ask.tile, ask.windowID, ask.op, std::nullopt);
        model.announceChange();
    });
    announceChange();
}

// Closes the matching request and sets the notice, but does not announce the change; that is up to
// the caller.
void WorkspaceModel::handleFrameResult(const WindowFrameReply& reply) {
    auto asked = windowFrameAsked_.end();
    if (reply.req) asked = windowFrameAsked_.find(*reply.req);
    // A reply without a number, or with one not found, is matched by window and operation instead.
    // If that fails too, for instance because the time limit has passed, the reply is dropped.
    if (asked == windowFrameAsked_.end())
        asked = std::find_if(windowFrameAsked_.begin(), windowFrameAsked_.end(), [&](const auto& entry) {
            return entry.second.windowID == reply.windowID && entry.second.op == reply.op;
        });
    if (asked == windowFrameAsked_.end()) return;
    // Copied because erasing the entry on the next line would leave a reference to it dangling.
    const FrameAsk ask = asked->second;
    windowFrameAsked_.erase(asked);
    // The request is answered either way, so its pane may ask again; an answer about another window
    // than the one asked for shows nothing.
    windowFramePending_.erase(ask.tile);
    if (ask.windowID != reply.windowID) return;
    showWindowFrameNotice(ask.tile, reply.windowID, reply.op, reply.result);
}

// An empty result stands for no confirmation, used both for a failed send and for an answer that
// never came. A new notice replaces the old one and starts its own time on screen.
void WorkspaceModel::showWindowFrameNotice(const std::string& tile, uint32_t windowID, WindowFrameOp op,
                                           std::optional<WindowFrameResult> result) {
    windowFrameNotice_ = WindowFrameNotice{tile, windowID, op, result};
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    const WindowFrameNotice shown = *windowFrameNotice_;
    windowFrameNoticeClear_ = main_.schedule(kFrameNoticeDuration, [weak = std::weak_ptr<WorkspaceModel*>(self_), shown] {
        auto self = weak.lock();
        // The timer clears only the notice it was started for; a different one shown since then
        // stays for its full time.
        if (!self || (*self)->windowFrameNotice_ != shown) return;
        (*self)->windowFrameNotice_.reset();
        (*self)->announceChange();
    });
}

std::string WorkspaceModel::windowActionResultText(WindowFrameOp op, std::optional<WindowFrameResult> result) {
    if (!result) return "The other computer didn’t confirm resizing the window.";
    switch (*result) {
        case WindowFrameResult::filled: return "The window now fills its screen on the other computer.";
        case WindowFrameResult::limited: return "Resized on the other computer as far as the app allows.";
        case WindowFrameResult::alreadyFilled: return "The window already fills its screen on the other computer.";
        case WindowFrameResult::restored: return "The window is back to its previous size on the other computer.";
        case WindowFrameResult::nothingToRestore: return "There’s no previous size to restore on the other computer.";
        case WindowFrameResult::changed:
            return "The window was moved or resized on the other computer since, so its previous size wasn’t restored.";
        case WindowFrameResult::displayChanged:
            return "The display the window was on isn’t connected now, so nothing was moved.";
        case WindowFrameResult::stale: return "That window isn’t available on the other computer any more.";
        case WindowFrameResult::ambiguous: return "The other computer couldn’t tell which window this is, so nothing was moved.";
        case WindowFrameResult::notResizable: return "This window can’t be resized on the other computer.";
        case WindowFrameResult::fullScreen:
            return "The window is in full screen on the other computer. Exit full screen there first.";
        case WindowFrameResult::offscreen: return "The window is minimized, hidden or on another workspace on the other computer.";
        case WindowFrameResult::stageStrip:
            return "The window is in the side strip. Show it on the other computer first.";
        case WindowFrameResult::missionControl:
            return "The window overview is open on the other computer. Close it and try again.";
        case WindowFrameResult::privacyShield:
            return "The other computer is asking for its password to remove the Privacy Shield. Try again after that.";
        case WindowFrameResult::control:
            return "Resizing windows of the other computer needs control of it. Use Request Control first.";
        case WindowFrameResult::accessibility:
            return "The other computer does not let Velkora resize its windows.";
        case WindowFrameResult::failed:
            // This is the one result whose text depends on the operation, since the sender reports
            // the same failure for filling and restoring.
            return op == WindowFrameOp::fill ? "The other computer couldn’t resize the window."
                                             : "The other computer couldn’t restore the window’s previous size.";
    }
    // Reached only if the value matches none of the cases; the switch has no default.
    return "The other computer didn’t confirm resizing the window.";
}

// ---- Locking the sender ----

void WorkspaceModel::requestLockSender() {
    // A second call while an answer is awaited does nothing, so there is at most one open lock
    // request.
    if (!canLockSender_ || lockingSender_) return;
    if (!inputAllowed() || controlState() != SessionInputWireState::allowed) {
        lockResult_ = LockHostResult::control;
        announceChange();
        return;
    }
    const int64_t number = ++lockRequest_;
    // The previous result is cleared before sending so that it can't be read as the outcome of
    // this request.
    lockResult_.reset();
    if (!send(nlohmann::ordered_json{{"type", "lockMac"}, {"req", number}})) {
        lockResult_ = LockHostResult::failed;
        announceChange();
        return;
    }
    lockingSender_ = true;
    main_.schedule(kLockAnswerLimit, [weak = std::weak_ptr<WorkspaceModel*>(self_), number] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceModel& model = **self;
        // The number ties the timer to its request. If request 1 is answered and request 2 goes
        // out before the first timer fires, that timer finds lockRequest_ at 2 and leaves the
        // second one waiting.
        if (model.lockRequest_ != number || !model.lockingSender_) return;
        model.lockingSender_ = false;
        model.lockResult_ = LockHostResult::failed;
        model.announceChange();
    });
    announceChange();
}

// ---- One pane alone on this computer ----

void WorkspaceModel::enterLocalFullscreen(const std::string& tile) {
    if (!layout_.tiles.count(tile)) return;
    // Only this field changes, not the arrangement itself, so leaving needs no undoing of layout
    // edits.
    localFullscreen_ = tile;
    refreshLayout();
    scheduleSend(true);
    focusTile(tile, false);
    announceChange();
}

void WorkspaceModel::exitLocalFullscreen() {
    if (!localFullscreen_) return;
    // Leaving an app-first session's pane leaves the session.
    if (appFirst() && !appFirst()->ended && appFirst()->tile == *localFullscreen_) {
        // Ending the session is left to flow_, and this path returns without clearing
        // localFullscreen_ itself.
        flow_.endAppFirst();
        return;
    }
    localFullscreen_.reset();
    refreshLayout();
    scheduleSend(true);
    announceChange();
}

// ---- A pane's own view ----

bool WorkspaceModel::tileFillsPane(const std::string& tile) const {
    // A tile that isn't in the layout counts as not filling.
    auto found = layout_.tiles.find(tile);
    return found != layout_.tiles.end() && found->second.fit == WorkspaceFit::fill;
}

// Changes a copy of the layout and hands it back to editLayout. If the tile is gone by then, the
// copy comes back as it was. The two functions below work the same way.
void WorkspaceModel::setTileFill(const std::string& tile, bool fill) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.fit = fill ? WorkspaceFit::fill : WorkspaceFit::fit;
        return out;
    });
}

// Resets rotation, fit and zoom in a single edit; the source and the tabs stay as they are.
void WorkspaceModel::resetTileView(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end()) {
            found->second.rotation = WorkspaceRotation{};
            found->second.fit = WorkspaceFit::fit;
            found->second.zoom.reset();
        }
        return out;
    });
}

// Each call turns the tile by one quarter: 90 gives (1 + 1) * 90 = 180. From 270 the sum reaches
// 360, and normalizing is relied on to bring that back into range.
void WorkspaceModel::rotateTile(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.rotation = WorkspaceRotation::normalizing(double((found->second.rotation.rawValue / 90 + 1) * 90));
        return out;
    });
}

}  // namespace velkora
