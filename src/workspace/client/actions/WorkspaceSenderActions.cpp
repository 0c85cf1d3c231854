/*
 * Turns what the user asks of the sender's windows and screen into JSON messages, and keeps the
 * state of requests that are still waiting for an answer. Layout, catalog, control state and
 * remote tiles are read afresh through `link_` at each step, because they can change between
 * asking and being answered. Showing a window, changing its frame and locking each pair a pending
 * record with a timer on `main_`, and whichever comes first, answer or timer, clears the record.
 * Timer callbacks reach the object through a weak pointer to `self_`, so one that fires late does
 * nothing. State is changed first and `link_->announceChange()` called afterwards; a few methods
 * leave that call to their caller.
 */
#include "workspace/client/actions/WorkspaceSenderActions.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/text/UUIDText.h"

namespace velkora {

namespace {

// The minimized flag is not compared, so callers test it themselves. The same ID with another
// generation counts as a different window.
bool sameCatalogWindow(const CatalogWindowItem& a, const CatalogWindowItem& b) {
    return a.id == b.id && a.generation == b.generation && a.bundleID == b.bundleID;
}

// Generations go out as signed 64-bit JSON integers; one past that range cannot be sent as it is.
bool sendableGeneration(uint64_t generation) {
    // 9223372036854775807 still passes; 9223372036854775808 does not, since the cast to `int64_t`
    // would turn it into a negative number.
    return generation <= uint64_t(std::numeric_limits<int64_t>::max());
}

}  // namespace

WorkspaceSenderActions::WorkspaceSenderActions(Scheduler& main, std::unique_ptr<Link> link)
    : main_(main), link_(std::move(link)) {}

// The timers for frame answers and lock answers have no stored handle to cancel. They rely on
// their weak pointer no longer locking once `self_` is gone.
WorkspaceSenderActions::~WorkspaceSenderActions() {
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    if (lockFlowTimeout_) lockFlowTimeout_->cancel();
    if (windowShowTimeout_) windowShowTimeout_->cancel();
}

// The cast to `int64_t` is unchecked here, so callers test `sendableGeneration` first.
nlohmann::ordered_json WorkspaceSenderActions::windowActionMessage(uint32_t window, uint64_t generation, std::string_view action) {
    return nlohmann::ordered_json{
        {"type", "windowAction"}, {"action", std::string(action)}, {"window", window}, {"gen", int64_t(generation)}};
}

// Carries neither window nor generation, because it addresses the overview as a whole and not one
// window.
nlohmann::ordered_json WorkspaceSenderActions::missionControlExitMessage() {
    return nlohmann::ordered_json{{"type", "windowAction"}, {"action", "missionControl"}, {"exit", true}};
}

nlohmann::ordered_json WorkspaceSenderActions::stageManagerMessage(bool on) {
    return nlohmann::ordered_json{{"type", "windowAction"}, {"action", "stageManager"}, {"on", on}};
}

// The result points into the remote tile list and is not a copy, so use it at once and do not keep
// it across anything that may replace the remote state. Null means no remote state or no such
// tile.
const RemoteTileItem* WorkspaceSenderActions::remoteTileRecord(const std::string& tile) const {
    const auto& remote = link_->remote();
    if (!remote) return nullptr;
    auto found = std::find_if(remote->tiles.begin(), remote->tiles.end(), [&](const RemoteTileItem& t) { return t.id == tile; });
    return found == remote->tiles.end() ? nullptr : &*found;
}

// Does nothing, without a notice, when the pane is gone, has no source, or its window has no
// generation that can be sent. With `windowsOnly` a source that is not a sender window is skipped
// too. The result of the send is not looked at.
void WorkspaceSenderActions::sendTileWindowAction(const std::string& tile, std::string_view action, bool windowsOnly) {
    auto found = link_->layout().tiles.find(tile);
    if (found == link_->layout().tiles.end() || !found->second.source) return;
    const WorkspaceSource& source = *found->second.source;
    if (windowsOnly && !isSenderWindowID(source.windowID)) return;
    auto generation = link_->windowGeneration(source);
    if (!generation || !sendableGeneration(*generation)) return;
    link_->send(windowActionMessage(source.windowID, *generation, action));
}

// The outcome is read later from the remote state's `stageAdd` reply, by `stageAddFailureMessage`.
void WorkspaceSenderActions::addToStage(const std::string& tile) { sendTileWindowAction(tile, "addToStage", true); }

void WorkspaceSenderActions::closeWindow(const std::string& tile) { sendTileWindowAction(tile, "close", false); }

void WorkspaceSenderActions::minimizeWindow(const std::string& tile) {
    if (!link_->inputAllowed()) return;
    sendTileWindowAction(tile, "minimize", false);
}

// Gives no text while there is no reply, when the reply is about another window, or when the
// window was added. The reply is matched by window ID and not by pane, so two panes showing the
// same window both get the message. A result not listed below ends in the general text.
std::optional<std::string> WorkspaceSenderActions::stageAddFailureMessage(const std::string& tile) const {
    auto found = link_->layout().tiles.find(tile);
    if (found == link_->layout().tiles.end() || !found->second.source) return std::nullopt;
    if (!link_->remote() || !link_->remote()->stageAdd) return std::nullopt;
    const StageAddReply& reply = *link_->remote()->stageAdd;
    if (reply.window != found->second.source->windowID || reply.result == "added") return std::nullopt;
    if (reply.result == "accessibility")
        return "The other computer can't do that: it does not let Velkora control its windows.";
    if (reply.result == "notInStrip") return "That window isn't in the side strip any more.";
    if (reply.result == "ambiguous") return "The side strip lists that window twice; add it on the other computer.";
    return "The other computer didn't add it to the stage. Try again, or add it on the other computer.";
}

// ---- Showing a minimized window ----

std::string WorkspaceSenderActions::showOnSenderButtonTitle(bool requestFirst) {
    return requestFirst ? "Request Control & Show" : "Show on the Other Computer";
}

// Three answers in one: empty means no offer, false means the window can be shown at once, true
// means control has to be requested first. `showOnSenderButtonTitle` takes the same bool.
std::optional<bool> WorkspaceSenderActions::showOnSenderOffer(const CatalogWindowItem& window) const {
    if (!link_->host()) return std::nullopt;
    // A trial request without a pane, so `canShowWindowOnSender` skips its pane test. The deadline
    // is not read there; infinity just fills the field.
    const PendingWindowShow trial{*link_->host(), window.id, std::nullopt, std::numeric_limits<double>::infinity(), false, window};
    if (!canShowWindowOnSender(trial)) return std::nullopt;
    switch (link_->controlState()) {
        case SessionInputWireState::allowed: return false;
        case SessionInputWireState::off:
        case SessionInputWireState::notAllowed:
            // Asking first needs offscreen restore, because `failWindowShow` sends the follow-up
            // after approval only to a sender that supports it. While one show is pending no
            // second one is offered.
            if (link_->sender().supportsOffscreenRestore && !windowShowPending_) return true;
            return std::nullopt;
        case SessionInputWireState::requesting:
        case SessionInputWireState::requestsDisabled: return std::nullopt;
    }
    return std::nullopt;
}

// Changes nothing, so it can be repeated: for the offer, before a request is stored, and again
// once control is granted, since anything tested here may have changed during the wait.
bool WorkspaceSenderActions::canShowWindowOnSender(const PendingWindowShow& pending) const {
    const SenderState sender = link_->sender();
    if (!sender.available) return false;
    if (!sender.windowMode && !sender.supportsOffscreenRestore) return false;
    if (!link_->inputAllowed() || sender.senderLocked) return false;
    if (link_->remote() && link_->remote()->missionControlOpen) return false;
    if (!link_->host() || *link_->host() != pending.host) return false;
    const auto& catalog = link_->catalog();
    if (!catalog || catalog->unavailable || !pending.window.minimized || pending.window.generation == 0) return false;
    // `pending.window` is a copy taken when the user asked, so it is held against the current
    // catalog. If the copy has generation 4 and the catalog now lists 5, or the window has been
    // restored meanwhile, the request no longer applies.
    const bool listed = std::any_of(catalog->windows.begin(), catalog->windows.end(), [&](const CatalogWindowItem& w) {
        return sameCatalogWindow(w, pending.window) && w.minimized;
    });
    if (!listed) return false;
    // A request made from a pane holds only while that pane still shows the same window of the
    // same host; one made without a pane has nothing more to meet.
    if (!pending.pane) return true;
    const WorkspaceLayout& layout = link_->layout();
    auto tile = layout.tiles.find(*pending.pane);
    return tile != layout.tiles.end() && tile->second.source && tile->second.source->windowID == pending.window.id &&
           tile->second.source->host == pending.host;
}

// With `useTileSource` the pane's shown source is used and `tab` is ignored. Otherwise `tab` is
// checked against the tab count: index 3 of three tabs finds nothing. The source must belong to
// the connected host, as a window ID from another host could match an unrelated window here.
std::optional<CatalogWindowItem> WorkspaceSenderActions::minimizedWindowItem(const std::string& tile, size_t tab,
                                                                     bool useTileSource) const {
    auto found = link_->layout().tiles.find(tile);
    if (found == link_->layout().tiles.end()) return std::nullopt;
    std::optional<WorkspaceSource> source;
    if (useTileSource) source = found->second.source;
    else if (tab < found->second.tabs.size()) source = found->second.tabs[tab];
    if (!source || !link_->host() || source->host != *link_->host() || !isSenderWindowID(source->windowID)) return std::nullopt;
    auto item = link_->sourceItem(*source);
    if (!item || !item->minimized) return std::nullopt;
    return item;
}

std::optional<std::string> WorkspaceSenderActions::showOnSenderTitle(const std::string& tile) const {
    if (link_->remote() && link_->remote()->missionControlOpen) return std::nullopt;
    auto item = minimizedWindowItem(tile, 0, true);
    if (!item) return std::nullopt;
    auto offer = showOnSenderOffer(*item);
    if (!offer) return std::nullopt;
    return showOnSenderButtonTitle(*offer);
}

void WorkspaceSenderActions::showTileWindowOnSender(const std::string& tile) {
    if (link_->remote() && link_->remote()->missionControlOpen) return;
    // Returns whether or not the show went ahead, so a minimized window is not also tried as one
    // in the side strip.
    if (auto item = minimizedWindowItem(tile, 0, true)) {
        showWindowOnSender(*item, tile);
        return;
    }
    // Not minimized: the window may wait in the side strip, which brings it onto the stage.
    if (!link_->inputAllowed() || link_->controlState() != SessionInputWireState::allowed) return;
    const RemoteTileItem* remote = remoteTileRecord(tile);
    if (!remote || !remote->inStageStrip) return;
    auto found = link_->layout().tiles.find(tile);
    if (found == link_->layout().tiles.end() || !found->second.source || !isSenderWindowID(found->second.source->windowID))
        return;
    auto generation = link_->windowGeneration(*found->second.source);
    if (!generation || !sendableGeneration(*generation)) return;
    link_->send(windowActionMessage(found->second.source->windowID, *generation, "activate"));
}

void WorkspaceSenderActions::showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab) {
    auto current = minimizedWindowItem(tile, tab, false);
    // The caller's item may come from a list drawn earlier. If the whole item no longer equals the
    // current one, nothing happens, not even the tab switch.
    if (!current || !(*current == window)) return;
    // The tab has to be in front before the show is requested: `canShowWindowOnSender` compares
    // the window with the pane's shown source, and would refuse it while another tab is showing.
    link_->editLayout([&](const WorkspaceLayout& layout) { return layout.showingTab(tile, tab); });
    link_->focusTile(tile, false);
    showWindowOnSender(window, tile);
}

// Either sends the request at once or stores it and asks for control; in the second case
// `failWindowShow` finishes it when the control state changes.
void WorkspaceSenderActions::showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) {
    if (!link_->host()) return;
    auto offer = showOnSenderOffer(window);
    if (!offer) return;
    // The deadline is kept beside the timer so that `failWindowShow` can refuse an answer that
    // arrives late but before the timer has run.
    PendingWindowShow pending{*link_->host(), window.id, std::move(pane), link_->now() + 60, false, window};
    // The offer above was worked out without a pane; this second test includes it.
    if (!canShowWindowOnSender(pending)) return;
    windowShowNotice_.reset();
    if (!*offer) {
        requestShowWindow(pending);
        link_->announceChange();
        return;
    }
    // Stored before control is requested, so a state change reported during that call finds it.
    // `endWindowShow` also needs it, as it does nothing when no request is stored.
    pendingWindowShow_ = pending;
    windowShowPending_ = true;
    if (windowShowTimeout_) windowShowTimeout_->cancel();
    // The callback drops its own handle first, so that `endWindowShow` does not cancel the timer
    // that is just running.
    windowShowTimeout_ = main_.schedule(kWindowShowLimit, [weak = std::weak_ptr<WorkspaceSenderActions*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->windowShowTimeout_.reset();
        (*self)->endWindowShow("The request to show the window expired.", true);
        (*self)->link_->announceChange();
    });
    // There is no control request to withdraw when asking failed, hence false.
    if (!link_->requestControlForWindowShow()) endWindowShow("Can’t request control right now. Try again shortly.", false);
    link_->announceChange();
}

// Tests everything again because it also runs after a wait for approval. A refused test sends
// nothing and sets no notice; a failed send does set one.
void WorkspaceSenderActions::requestShowWindow(const PendingWindowShow& pending) {
    if (!link_->inputAllowed() || link_->controlState() != SessionInputWireState::allowed || !canShowWindowOnSender(pending)) return;
    if (!sendableGeneration(pending.window.generation)) return;
    auto message = windowActionMessage(pending.window.id, pending.window.generation, "activate");
    // The key is added only for a sender that reports support for it.
    if (link_->sender().supportsOffscreenRestore) message["ifOffscreen"] = true;
    if (!link_->send(message)) windowShowNotice_ = "Couldn’t send the request to show the window.";
}

// Stores the request as given: it neither asks for control nor starts a timer. The deadline in the
// request still counts, as `failWindowShow` tests it.
void WorkspaceSenderActions::beginWindowShow(PendingWindowShow request) {
    pendingWindowShow_ = std::move(request);
    windowShowPending_ = true;
    windowShowNotice_.reset();
    link_->announceChange();
}

// Takes each control state reported while a show is pending, and so handles approval as well as
// refusal. Without a pending show it does nothing.
void WorkspaceSenderActions::failWindowShow(SessionInputWireState state) {
    if (!pendingWindowShow_) return;
    // Tested before the state, so a late approval restores nothing. A deadline of 160 has already
    // passed when `now()` is 160.
    if (pendingWindowShow_->deadline <= link_->now()) {
        endWindowShow("The request to show the window expired.", true);
        link_->announceChange();
        return;
    }
    switch (state) {
        case SessionInputWireState::requesting:
            // Records that the request was really pending. Without it a later `allowed` is not
            // taken as the answer to this request, and the user is told to choose Show instead.
            pendingWindowShow_->sawPrompt = true;
            break;
        case SessionInputWireState::allowed: {
            // Copied because `endWindowShow` clears the stored request. Ending comes before
            // sending, as it also overwrites the notice and would wipe out one set by a failed
            // send. Control is not withdrawn, since the send needs it.
            const PendingWindowShow request = *pendingWindowShow_;
            endWindowShow(std::nullopt, false);
            if (request.sawPrompt && link_->sender().supportsOffscreenRestore && canShowWindowOnSender(request))
                requestShowWindow(request);
            else windowShowNotice_ = "Choose Show on the other computer to restore the window.";
            break;
        }
        // These end the show even if no pending request was seen before, unlike in the lock flow,
        // which compares with a baseline. Passing an unchanged `off` right after asking would
        // therefore count as a refusal.
        case SessionInputWireState::off:
        case SessionInputWireState::notAllowed:
        case SessionInputWireState::requestsDisabled:
            endWindowShow("The window stayed minimized. Control was not approved.", false);
            break;
    }
    link_->announceChange();
}

// Takes down request, timer and pending flag together, so that they stay in step. An empty notice
// clears the previous one. It does not announce the change; callers do that after their own last
// edit.
void WorkspaceSenderActions::endWindowShow(std::optional<std::string> notice, bool withdrawControl) {
    if (!pendingWindowShow_) return;
    pendingWindowShow_.reset();
    if (windowShowTimeout_) windowShowTimeout_->cancel();
    windowShowTimeout_.reset();
    windowShowPending_ = false;
    windowShowNotice_ = std::move(notice);
    if (withdrawControl && link_->inputAllowed()) link_->withdrawControlForWindowShow();
}

void WorkspaceSenderActions::cancelWindowShow() {
    if (!pendingWindowShow_) return;
    endWindowShow("Showing the window was cancelled.", true);
    link_->announceChange();
}

void WorkspaceSenderActions::dismissWindowShowNotice() {
    if (!windowShowNotice_) return;
    windowShowNotice_.reset();
    link_->announceChange();
}

// ---- Window frames ----

bool WorkspaceSenderActions::canResizeWindow(const std::string& tile) const {
    // True also guarantees that the pane exists and has a source, which callers rely on when they
    // use `tiles.at(tile).source` unchecked. Missing control is not tested here, so that
    // `requestWindowFrame` can explain it with a notice.
    const SenderState sender = link_->sender();
    if (!sender.canResizeWindows || !sender.windowMode) return false;
    const WorkspaceLayout& layout = link_->layout();
    auto found = layout.tiles.find(tile);
    return found != layout.tiles.end() && found->second.source && isSenderWindowID(found->second.source->windowID);
}

bool WorkspaceSenderActions::canRestoreWindow(const std::string& tile) const {
    if (!canResizeWindow(tile)) return false;
    const RemoteTileItem* remote = remoteTileRecord(tile);
    // The remote record can lag behind the layout: if the pane went from window 7 to window 9, a
    // record still about 7 must not offer a restore for 9.
    return remote && remote->restorable && remote->windowID == link_->layout().tiles.at(tile).source->windowID;
}

void WorkspaceSenderActions::requestWindowFrame(WindowFrameOp op, const std::string& tile) {
    if (!canResizeWindow(tile)) return;
    const WorkspaceSource& source = *link_->layout().tiles.at(tile).source;
    auto generation = link_->windowGeneration(source);
    // The remote tile record serves as a second source for the generation, provided it is about
    // the same window. With neither, the request is dropped.
    if (!generation) {
        const RemoteTileItem* remote = remoteTileRecord(tile);
        if (!remote || remote->windowID != source.windowID) return;
        generation = remote->generation;
    }
    if (!link_->inputAllowed() || link_->controlState() != SessionInputWireState::allowed) {
        showWindowFrameNotice(tile, source.windowID, op, WindowFrameResult::control);
        link_->announceChange();
        return;
    }
    // One request per pane at a time; further presses are ignored until the answer or the timeout
    // clears the mark.
    if (windowFramePending_.count(tile)) return;
    sendWindowFrame(tile, source.windowID, generation, op);
}

// Goes straight to sending, without the tests for resizing, control or a request already pending
// that the other overload makes. If no generation is known, the message goes out without one.
void WorkspaceSenderActions::requestWindowFrame(const std::string& tile, uint32_t windowID, WindowFrameOp op) {
    WorkspaceSource source;
    if (link_->host()) source.host = *link_->host();
    source.windowID = windowID;
    sendWindowFrame(tile, windowID, link_->windowGeneration(source), op);
}

void WorkspaceSenderActions::sendWindowFrame(const std::string& tile, uint32_t windowID, std::optional<uint64_t> generation,
                                     WindowFrameOp op) {
    // The number ties an answer and the timeout to this one request. It is used up even if the
    // send fails, so it is not given out twice.
    const int64_t number = ++windowFrameRequest_;
    nlohmann::ordered_json request{{"type", "windowFrame"}, {"op", std::string(rawValue(op))}, {"window", windowID}};
    // Unlike a window action, a frame request is still sent when the generation is unknown or too
    // large, just without `gen`.
    if (generation && sendableGeneration(*generation)) request["gen"] = int64_t(*generation);
    request["req"] = number;
    if (!link_->send(request)) {
        showWindowFrameNotice(tile, windowID, op, std::nullopt);
        link_->announceChange();
        return;
    }
    // Recorded only after a successful send, so a failed one leaves the pane free to ask again.
    // The two records belong together: one finds the request by number, the other blocks its pane.
    windowFrameAsked_[number] = {tile, windowID, op};
    windowFramePending_.insert(tile);
    // The notice of an earlier request goes away now, so that it is not taken for the result of
    // this one.
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNoticeClear_.reset();
    windowFrameNotice_.reset();
    // No handle is kept: an answered request is recognised by its missing number. If request 5 was
    // answered and 6 is waiting for the same pane, the timer of 5 finds nothing and leaves the
    // mark of 6 in place.
    main_.schedule(kFrameAnswerLimit, [weak = std::weak_ptr<WorkspaceSenderActions*>(self_), number] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceSenderActions& actions = **self;
        auto asked = actions.windowFrameAsked_.find(number);
        if (asked == actions.windowFrameAsked_.end()) return;
        // Copied first, because erasing the entry invalidates the iterator.
        const FrameAsk ask = asked->second;
        actions.windowFrameAsked_.erase(asked);
        actions.windowFramePending_.erase(ask.tile);
        actions.showWindowFrameNotice(ask.tile, ask.windowID, ask.op, std::nullopt);
        actions.link_->announceChange();
    });
    link_->announceChange();
}

// Looks for the request by number, then, if the reply has none or an unknown one, by window and
// operation. A reply that fits no request is dropped. The change is not announced here.
void WorkspaceSenderActions::handleFrameResult(const WindowFrameReply& reply) {
    auto asked = windowFrameAsked_.end();
    if (reply.req) asked = windowFrameAsked_.find(*reply.req);
    if (asked == windowFrameAsked_.end())
        asked = std::find_if(windowFrameAsked_.begin(), windowFrameAsked_.end(), [&](const auto& entry) {
            return entry.second.windowID == reply.windowID && entry.second.op == reply.op;
        });
    if (asked == windowFrameAsked_.end()) return;
    const FrameAsk ask = asked->second;
    windowFrameAsked_.erase(asked);
    // The request is answered either way, so its pane may ask again; an answer about another window
    // than the one asked for shows nothing.
    windowFramePending_.erase(ask.tile);
    if (ask.windowID != reply.windowID) return;
    showWindowFrameNotice(ask.tile, reply.windowID, reply.op, reply.result);
}

// An empty result means that no confirmation came: the send failed or the time ran out. Callers
// announce the change; only the later removal by the timer announces itself.
void WorkspaceSenderActions::showWindowFrameNotice(const std::string& tile, uint32_t windowID, WindowFrameOp op,
                                           std::optional<WindowFrameResult> result) {
    windowFrameNotice_ = WindowFrameNotice{tile, windowID, op, result};
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    // The callback compares with this copy and removes the notice only if it is still the one the
    // timer was started for.
    const WindowFrameNotice shown = *windowFrameNotice_;
    windowFrameNoticeClear_ = main_.schedule(kFrameNoticeDuration, [weak = std::weak_ptr<WorkspaceSenderActions*>(self_), shown] {
        auto self = weak.lock();
        if (!self || (*self)->windowFrameNotice_ != shown) return;
        (*self)->windowFrameNotice_.reset();
        (*self)->link_->announceChange();
    });
}

void WorkspaceSenderActions::dismissWindowFrameNotice() {
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNoticeClear_.reset();
    if (!windowFrameNotice_) return;
    windowFrameNotice_.reset();
    link_->announceChange();
}

// The operation matters for `failed` alone; the other texts depend on the result only.
std::string WorkspaceSenderActions::windowActionResultText(WindowFrameOp op, std::optional<WindowFrameResult> result) {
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
            return op == WindowFrameOp::fill ? "The other computer couldn’t resize the window."
                                             : "The other computer couldn’t restore the window’s previous size.";
    }
    return "The other computer didn’t confirm resizing the window.";
}

// ---- Locking the sender ----

void WorkspaceSenderActions::requestLockSender() {
    // One lock request at a time: a second press while the first is unanswered does nothing and
    // leaves its result alone.
    if (!link_->sender().canLockSender || lockingSender_) return;
    if (!link_->inputAllowed() || link_->controlState() != SessionInputWireState::allowed) {
        lockResult_ = LockHostResult::control;
        link_->announceChange();
        return;
    }
    const int64_t number = ++lockRequest_;
    lockResult_.reset();
    if (!link_->send(nlohmann::ordered_json{{"type", "lockMac"}, {"req", number}})) {
        lockResult_ = LockHostResult::failed;
        link_->announceChange();
        return;
    }
    // Set only once the message is out, so a failed send does not block the next attempt.
    lockingSender_ = true;
    main_.schedule(kLockAnswerLimit, [weak = std::weak_ptr<WorkspaceSenderActions*>(self_), number] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceSenderActions& actions = **self;
        // If request 1 was answered and request 2 is running when the timer of 1 fires, the
        // numbers differ and 2 stays pending. If 1 was answered and nothing followed, the flag is
        // already false and its result stands.
        if (actions.lockRequest_ != number || !actions.lockingSender_) return;
        actions.lockingSender_ = false;
        actions.lockResult_ = LockHostResult::failed;
        actions.link_->announceChange();
    });
    link_->announceChange();
}

// A reply without a number counts for the latest request; one with an older number is dropped.
// After a timeout the number is still the latest, so a late reply replaces the `failed` result.
// The change is not announced here.
void WorkspaceSenderActions::applyLockResult(std::optional<int64_t> req, LockHostResult result) {
    if (req && *req != lockRequest_) return;
    lockResult_ = result;
    lockingSender_ = false;
}

// The one place where the lock flow meets the current facts. It moves the phase on, brings the
// timer in line with it and then carries out the effects. It must run after every change of phase
// or facts, or the timer would no longer match the phase.
void WorkspaceSenderActions::updateLockFlow() {
    // Filled by position: two neighbouring members are bools, so swapping them would still
    // compile.
    const LockSenderFlowFacts facts{link_->sender().canLockSender, link_->inputAllowed(), link_->controlState()};
    const auto effects = lockFlow_.update(facts);
    const bool waiting = std::holds_alternative<LockSenderFlow::AwaitingControl>(lockFlow_.phase);
    // The timer exists only while control is awaited. Repeated updates in that phase do not
    // restart it, so the limit counts from the start of the wait.
    if (!waiting && lockFlowTimeout_) {
        lockFlowTimeout_->cancel();
        lockFlowTimeout_.reset();
    } else if (waiting && !lockFlowTimeout_) {
        lockFlowTimeout_ = main_.schedule(kLockFlowLimit, [weak = std::weak_ptr<WorkspaceSenderActions*>(self_)] {
            auto self = weak.lock();
            if (!self) return;
            WorkspaceSenderActions& actions = **self;
            // The handle is dropped before anything else, so a later wait sees no timer and starts
            // a new one.
            actions.lockFlowTimeout_.reset();
            if (!std::holds_alternative<LockSenderFlow::AwaitingControl>(actions.lockFlow_.phase)) return;
            actions.lockFlow_.phase = LockSenderFlow::Notice(LockSenderFlow::NoticeKind::timedOut);
            actions.link_->announceChange();
        });
    }
    // Effects come last because `requestLockSender` announces changes, and whoever reacts should
    // find phase and timer already settled.
    for (auto effect : effects) {
        if (effect == LockSenderFlow::Effect::lock) requestLockSender();
        else link_->requestControl();
    }
}

// An open confirmation or a running wait is left as it is; a flow can start only from `Idle` or
// over an old notice.
void WorkspaceSenderActions::beginLockFlow() {
    if (!std::holds_alternative<LockSenderFlow::Idle>(lockFlow_.phase) &&
        !std::holds_alternative<LockSenderFlow::Notice>(lockFlow_.phase))
        return;
    // The path is worked out from the facts by the update.
    lockFlow_.phase = LockSenderFlow::Confirming{LockSenderFlow::Path(LockSenderFlow::PathKind::lockNow)};
    // The preset path also decides what happens when locking is unavailable: for a sender that
    // does not offer it, `lockNow` differs from the new path, so the phase goes straight to a
    // notice with `notSupported` and no confirmation stays up.
    updateLockFlow();
    link_->announceChange();
}

void WorkspaceSenderActions::confirmLockFlow() {
    // Brings the path up to date first, so that what is carried out fits the control state of this
    // moment and not that of the last update.
    updateLockFlow();
    const auto* confirming = std::get_if<LockSenderFlow::Confirming>(&lockFlow_.phase);
    if (!confirming) return;
    const SessionInputWireState control = link_->controlState();
    switch (confirming->path.kind) {
        case LockSenderFlow::PathKind::lockNow:
            // Left before the request goes out, since `requestLockSender` announces changes and
            // the confirmation should be gone by then.
            lockFlow_.phase = LockSenderFlow::Idle{};
            requestLockSender();
            break;
        case LockSenderFlow::PathKind::requestThenLock:
            // The control state read before asking becomes the baseline. With baseline `off`, a
            // further `off` means keep waiting, while `notAllowed` counts as declined. The phase
            // is set before the request, so an answer during the call finds it.
            lockFlow_.phase = LockSenderFlow::AwaitingControl{control, false};
            link_->requestControl();
            break;
        // Starting with `sawRequesting` true makes the next `off` or `notAllowed` a refusal at
        // once, without the allowance for an unchanged state.
        case LockSenderFlow::PathKind::waitForRequest:
            // A request is already with the sender's owner: its answer decides.
            lockFlow_.phase = LockSenderFlow::AwaitingControl{control, true};
            break;
        case LockSenderFlow::PathKind::unavailable:
            // The reason is read from `confirming` while the notice is built; after the assignment
            // that pointer is no longer valid.
            lockFlow_.phase = LockSenderFlow::Notice(LockSenderFlow::NoticeKind::unavailable, confirming->path.reason);
            break;
    }
    // This second update starts the timeout for a wait that has just begun, and takes in a control
    // state that has already changed.
    updateLockFlow();
    link_->announceChange();
}

// In `Idle` the update moves no phase and merely cancels the timer. A control request already made
// is not withdrawn, but a later grant no longer locks the screen.
void WorkspaceSenderActions::endLockFlow() {
    if (std::holds_alternative<LockSenderFlow::Idle>(lockFlow_.phase)) return;
    lockFlow_.phase = LockSenderFlow::Idle{};
    updateLockFlow();
    link_->announceChange();
}

// ---- The end of a connection ----

void WorkspaceSenderActions::forgetSession() {
    // Clears what was waiting for answers from this connection. The request counters run on, so a
    // timer left over from it cannot match a request of the next one. The lock flow is not reset
    // here: its own update ends it once input is no longer allowed. The change is not announced.
    closeNotice_.reset();
    lockResult_.reset();
    lockingSender_ = false;
    windowFramePending_.clear();
    windowFrameAsked_.clear();
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNotice_.reset();
}

// ---- The sender's window overview ----

bool WorkspaceSenderActions::isPausedForMissionControl(const std::string& tile) const {
    // The overview being open is not enough: the pane must show a real window, and its remote
    // status must be one of the four below. A window in any other status is not reported as
    // paused.
    const auto& remote = link_->remote();
    if (!remote || !remote->missionControlOpen) return false;
    const WorkspaceLayout& layout = link_->layout();
    auto found = layout.tiles.find(tile);
    if (found == layout.tiles.end() || !found->second.source) return false;
    if (WorkspaceSource::kindOf(found->second.source->windowID) != WorkspaceSource::Kind::window) return false;
    const RemoteTileItem* item = remoteTileRecord(tile);
    if (!item) return false;
    switch (item->status) {
    case RemoteTileStatus::waiting:
    case RemoteTileStatus::offscreen:
    case RemoteTileStatus::paused:
    case RemoteTileStatus::retrying: return true;
    default: return false;
    }
}

WorkspaceSenderActions::MissionControlPause WorkspaceSenderActions::missionControlPauseState(const std::string& tile) const {
    if (!isPausedForMissionControl(tile)) return MissionControlPause::notPaused;
    // A fold outlasts a short change of status, since the set is emptied only when the overview
    // closes or the user unfolds the notice.
    return missionControlFolded_.contains(tile) ? MissionControlPause::folded : MissionControlPause::shown;
}

WorkspaceSenderActions::MissionControlOffer WorkspaceSenderActions::missionControlAction() const {
    const auto& remote = link_->remote();
    if (!remote || !remote->missionControlOpen) return MissionControlOffer::none;
    const SessionInputWireState state = link_->controlState();
    // `allowed` counts only together with a session that allows input. Without that it falls
    // through to the default below and is offered as `requestControl`.
    if (link_->inputAllowed() && state == SessionInputWireState::allowed) return MissionControlOffer::exit;
    switch (state) {
    case SessionInputWireState::requesting: return MissionControlOffer::awaitingApproval;
    case SessionInputWireState::requestsDisabled: return MissionControlOffer::pressEsc;
    default: return MissionControlOffer::requestControl;
    }
}

void WorkspaceSenderActions::foldMissionControlNotice(const std::string& tile) {
    // `insert` reports whether the pane was new to the set, so folding twice announces nothing the
    // second time.
    if (!isPausedForMissionControl(tile) || !missionControlFolded_.insert(tile).second) return;
    link_->announceChange();
}

void WorkspaceSenderActions::unfoldMissionControlNotice(const std::string& tile) {
    if (missionControlFolded_.erase(tile) == 0) return;
    link_->announceChange();
}

void WorkspaceSenderActions::followMissionControl(bool open) {
    // Folding lasts for one opening of the overview; the next time, notices start unfolded.
    if (!open) missionControlFolded_.clear();
}

void WorkspaceSenderActions::exitMissionControl() {
    // Control may have gone since the button was drawn, so it is tested again. Nothing is changed
    // locally: the overview counts as open until the remote state says otherwise.
    if (!link_->inputAllowed() || link_->controlState() != SessionInputWireState::allowed) return;
    const auto& remote = link_->remote();
    if (!remote || !remote->missionControlOpen) return;
    link_->send(missionControlExitMessage());
}

// ---- Leaving Extend for Window view only after the user agreed ----

bool WorkspaceSenderActions::askToLeaveExtend(std::function<void()> perform) {
    // True means that the question is now up and the caller must stop; `perform` will run if the
    // user agrees. False means go on at once: Window view is already on, nothing is being
    // extended, or the user has just agreed.
    if (link_->sender().windowMode || !link_->extending() || leavingExtendConfirmed_) return false;
    // Replaces a question still unanswered, whose action is then dropped. The random ID tells one
    // question from the next.
    leaveExtendRequest_ = LeaveExtendRequest{randomUUIDText(), std::move(perform)};
    link_->announceChange();
    return true;
}

void WorkspaceSenderActions::confirmLeaveExtend() {
    if (!leaveExtendRequest_) return;
    // Moved out and cleared before the action runs, so a new question raised by the action is not
    // wiped out afterwards.
    const LeaveExtendRequest request = std::move(*leaveExtendRequest_);
    leaveExtendRequest_.reset();
    link_->announceChange();
    // The action asks again on its way, and goes on this time.
    leavingExtendConfirmed_ = true;
    // The consent covers just this call. Work that `perform` puts off until later finds the flag
    // false again and has to ask anew.
    if (request.perform) request.perform();
    leavingExtendConfirmed_ = false;
}

// The stored action is discarded without being run.
void WorkspaceSenderActions::declineLeaveExtend() {
    if (!leaveExtendRequest_) return;
    leaveExtendRequest_.reset();
    link_->announceChange();
}

}  // namespace velkora
