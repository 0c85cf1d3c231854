#include "workspace/client/WorkspaceModel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/Paths.h"
#include "wire/ControlMessageParse.h"
#include "workspace/client/WorkspaceListRules.h"
#include "workspace/client/WorkspaceRequest.h"

namespace velkora {

namespace {

const nlohmann::ordered_json& windowCatalogRequest() {
    static const nlohmann::ordered_json request{{"type", "windowCatalogRequest"}};
    return request;
}

std::string quotedTileList(const std::set<std::string>& ids) {
    // Plain text order: "w10" before "w2".
    std::string out = "[";
    for (const auto& id : ids) {
        if (out.size() > 1) out += ", ";
        out += "\"" + id + "\"";
    }
    return out + "]";
}

}  // namespace

WorkspaceModel::WorkspaceModel(Scheduler& main)
    : main_(main),
      files_(main, (paths::runtimeDir() / "RemoteFinder").string()),
      menus_(main),
      pictures_(main),
      feed_(main, WorkspaceCatalogFeed::Link{
                      .send = [this](const nlohmann::ordered_json& message) { return send(message); },
                      .announceChange = [this] { announceChange(); },
                      .now = [this] { return now(); },
                      .log = [this](std::string_view line) { if (log) log(line); },
                      .saved = [this]() -> const WorkspaceLayout& { return saved_; },
                      .arranged = [this]() -> const WorkspaceLayout& { return arranged_; },
                      .editLayout = [this](const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) { editLayout(edit); },
                      .mirroring = [this] { return mirroring(); },
                      .mirrorChoice = [this] { return mirrorChoice(); },
                      .displayActions = [this] { return canUseDisplayActions_; },
                  }),
      flow_(main, WorkspaceAppOpeningFlow::Link{
                      .send = [this](const nlohmann::ordered_json& message) { return send(message); },
                      .announceChange = [this] { announceChange(); },
                      .now = [this] { return now(); },
                      .log = [this](std::string_view line) { if (log) log(line); },
                      .inputAllowed = [this] { return inputAllowed(); },
                      .controlState = [this] { return controlState(); },
                      .requestControl = [this] { requestControl(); },
                      .catalog = [this]() -> const std::optional<WorkspaceCatalogMessage>& { return catalog(); },
                      .host = [this]() -> const std::optional<std::string>& { return host_; },
                      .windowMode = [this] { return windowMode_; },
                      .extending = [this] { return extending(); },
                      .mirroring = [this] { return mirroring(); },
                      .requestWindowMode = [this] { return requestWindowMode(); },
                      .requestDisplayMode = [this](ReceiverDisplayMode mode) { return requestDisplayMode(mode); },
                      .askToLeaveExtend = [this](std::function<void()> perform) { return askToLeaveExtend(std::move(perform)); },
                      .overviewOpen = [this] { return feed_.overviewOpen(); },
                      .replacingTile = [this]() -> const std::optional<std::string>& { return replacingTile_; },
                      .closePicker =
                          [this] {
                              feed_.closeOverview();
                              replacingTile_.reset();
                          },
                      .placeOpenedWindow =
                          [this](const CatalogWindowItem& window, const std::optional<std::string>& tile) {
                              replacingTile_ = tile;
                              pickWindow(window, false);
                          },
                      .saved = [this]() -> const WorkspaceLayout& { return saved_; },
                      .arranged = [this]() -> const WorkspaceLayout& { return arranged_; },
                      .localFullscreen = [this]() -> const std::optional<std::string>& { return localFullscreen_; },
                      .sourceFor = [this](const CatalogWindowItem& window) { return sourceFor(window); },
                      .setWindowGeneration =
                          [this](const WorkspaceSource& source, uint64_t generation) {
                              feed_.setWindowGeneration(source, generation);
                          },
                      .newTile = [this](const WorkspaceSource& source) { return newTile(source); },
                      .showAlone =
                          [this](const WorkspaceTile& tile) {
                              history_.record(saved_);
                              saved_ = workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile}).droppingEmptyTiles();
                              localFullscreen_.reset();
                              feed_.updateMissingWindows();
                              saveLayout();
                              refreshLayout();
                          },
                      .restore =
                          [this](const WorkspaceAppFirst::Previous& previous) {
                              // One undo step takes the restore back.
                              history_.record(saved_);
                              WorkspaceLayout restored = previous.layout;
                              if (!closedOnSender().empty()) restored = feed_.withoutClosedWindows(restored).layout;
                              saved_ = restored.droppingEmptyTiles();
                              localFullscreen_ = previous.fullscreen;
                              feed_.updateMissingWindows();
                              saveLayout();
                              refreshLayout();
                              scheduleSend(true);
                          },
                      .enterLocalFullscreen = [this](const std::string& tile) { enterLocalFullscreen(tile); },
                      .defaults = [this] { return defaults_; },
                  }) {
    clock = [&main] { return main.uptimeSeconds(); };
    pictures_.send = [this](const nlohmann::ordered_json& message) { return send && send(message); };
    pictures_.wallClock = [this] {
        return wallClock ? wallClock()
                         : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    files_.send = [this](const nlohmann::ordered_json& message) { return send && send(message); };
    files_.changed = [this] { announceChange(); };
    files_.macKey = [this] { return host_; };
    menus_.send = [this](const nlohmann::ordered_json& message) { return send && send(message); };
    menus_.changed = [this] { announceChange(); };
}

WorkspaceModel::~WorkspaceModel() {
    if (privacyNoticeClear_) privacyNoticeClear_->cancel();
    if (sendTimer_) sendTimer_->cancel();
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    if (lockFlowTimeout_) lockFlowTimeout_->cancel();
    if (ringFade_) ringFade_->cancel();
    if (windowShowTimeout_) windowShowTimeout_->cancel();
}

double WorkspaceModel::now() const { return clock ? clock() : main_.uptimeSeconds(); }

void WorkspaceModel::handleWorkspaceEvent(const WorkspaceEvent& event) {
    std::visit(Overloaded{
                   [this](const WorkspaceEvent::Features& features) { applyFeatures(features.names); },
                   [this](const WorkspaceEvent::SenderLock& lock) { setSenderLocked(lock.locked); },
                   [this](const WorkspaceEvent::PrivacyShield& shield) { showPrivacyNotice(shield.on); },
                   [this](const WorkspaceEvent::Mode& mode) { applyMode(mode.window); },
                   [this](const WorkspaceEvent::Connected& connected) {
                       applyConnected(connected.peerID);
                       if (clipboard_) clipboard_->connectionReady();
                   },
                   [this](const WorkspaceEvent::Disconnected&) {
                       applyDisconnected();
                       if (clipboard_) clipboard_->resetForSender(false);
                   },
                   [this](const WorkspaceEvent::Catalog& catalog) {
                       applyCatalog(catalog.catalog);
                       handleAppOpeningWindows();
                   },
                   [this](const WorkspaceEvent::State& state) {
                       applyState(state.state);
                       handleAppOpeningWindows();
                   },
                   [this](const WorkspaceEvent::LaunchResult& result) {
                       flow_.applyLaunchResult(result.bundleID, result.ok, result.window);
                   },
                   [this](const WorkspaceEvent::CursorMoved& moved) { feed_.cursorMoved(moved.cursor); },
                   [this](const WorkspaceEvent::Thumbnail& still) {
                       pictures_.applyThumbnail(still.windowID, still.jpeg, still.stale);
                   },
                   [this](const WorkspaceEvent::Icon& icon) { pictures_.applyIcon(icon.bundleID, icon.png, layoutBundleIDs()); },
                   [this](const WorkspaceEvent::DisplayThumbnail& still) {
                       pictures_.applyDisplayThumbnail(still.displayID, still.jpeg,
                                                       catalog() ? catalog()->displays : std::vector<CatalogDisplayItem>{});
                   },
                   // This receiver asks for no sharper display stills.
                   [](const WorkspaceEvent::DisplayDetail&) {},
                   [this](const WorkspaceEvent::CloseResult& close) { handleCloseResult(close.windowID, close.result); },
                   [this](const WorkspaceEvent::FrameResult& frame) { handleFrameResult(frame.reply); },
                   [this](const WorkspaceEvent::LockResult& lock) {
                       // An answer naming an older request than the last one asked is late: it changes nothing.
                       if (lock.req && *lock.req != lockRequest_) return;
                       lockResult_ = lock.result;
                       lockingSender_ = false;
                   },
                   // This receiver starts no display arrangement, so the sender's arrangement state changes nothing.
                   [](const WorkspaceEvent::DisplayArrange&) {},
                   [this](const WorkspaceEvent::Files& files) { files_.handleReply(files.reply); },
                   [this](const WorkspaceEvent::Menu& menu) { menus_.handleReply(menu.reply); },
                   [this](const WorkspaceEvent::MenuResult& result) { menus_.handlePressResult(result.ok, result.error); },
                   [this](const WorkspaceEvent::Clipboard& clip) {
                       auto message = wire::parseControlMessage(std::string_view(clip.message));
                       if (clipboard_ && message) clipboard_->handleMessage(*message);
                   },
                   [this](const WorkspaceEvent::AppCatalog& apps) { feed_.applyAppCatalog(apps.revision, apps.apps); },
                   [this](const WorkspaceEvent::View& view) { applyViewReport(view.epochs); },
                   [this](const WorkspaceEvent::Backdrop& backdrop) { applyBackdrop(backdrop); },
                   // What the sender reports of its windows and workspace reaches no part of the model yet.
                   [](const auto&) {},
               },
               event.value);
    announceChange();
}

void WorkspaceModel::enableClipboard(UserDefaults& defaults, std::optional<std::string> origin) {
    clipboard_ = std::make_unique<ClipboardModel>(defaults, main_, std::move(origin));
    // Answers go through the session's send of the moment.
    clipboard_->send = [this](const nlohmann::ordered_json& message) { return send(message); };
    clipboard_->changed = [this] {
        if (clipboardChanged) clipboardChanged();
    };
}

void WorkspaceModel::applyFeatures(const std::set<std::string>& names) {
    auto has = [&names](const char* name) { return names.count(name) > 0; };
    files_.setAvailable(has("files"));
    if (!has("files")) files_.handleDisconnect();
    menus_.setAvailable(has("menus"));
    if (clipboard_) clipboard_->resetForSender(has("clipboard"));
    available_ = has("window");
    canCloseWindows_ = has("windowClose");
    canUseDisplayActions_ = has("displayArrange");
    canResizeWindows_ = has("windowFrame");
    // Floats are drawn into the picture by the sender, so its "windowFloat" is all this computer needs;
    // a float is lifted out of that picture only where the sender also offers "floatLift".
    canFloat_ = has("windowFloat");
    canLiftFloats_ = canFloat_ && has("floatLift");
    canShowOverviewPane_ = has("overviewPane");
    supportsOffscreenRestore_ = has("restoreOffscreenWindow");
    refreshLayout();
    canLockSender_ = has("lockMac");
    canArrangeDisplays_ = has("displayArrange");
    trackpadPeekSupported_ = has("trackpadPeekText");
    workspaceTrackpadSupported_ = has("workspaceTrackpad");
    extendedDisplaySupported_ = has("workspaceExtendedDisplay");
    // The display overview opened before the sender said it offers display actions watches its pointer now.
    feed_.featuresChanged();
}

void WorkspaceModel::setSenderLocked(bool locked) {
    // A locked sender ends a pending show request first, even when it was known to be locked.
    if (locked) endWindowShow("The other computer locked.", false);
    if (senderLocked_ == locked) return;
    senderLocked_ = locked;
    if (locked) {
        abandonDrag("macLocked");
        flow_.endAppOpeningWith(WorkspaceAppOpening::Failure::macLocked);
        // The picker closes: nothing of the sender's windows may be chosen while it is locked.
        if (feed_.closeOverview()) replacingTile_.reset();
        // What the sender listed is asked for again once it is unlocked; the layout stays.
        feed_.lockedOut();
        pictures_.forgetStills();
        backdrops_.clear();
        refreshLayout();
        return;
    }
    if (windowMode_) send(windowCatalogRequest());
}

void WorkspaceModel::showPrivacyNotice(bool on) {
    privacyShieldNotice_ = on;
    if (privacyNoticeClear_) privacyNoticeClear_->cancel();
    privacyNoticeClear_ = main_.schedule(kPrivacyNoticeDuration, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->privacyShieldNotice_.reset();
        (*self)->announceChange();
    });
}

void WorkspaceModel::applyMode(bool window) {
    if (window != windowMode_) endWindowShow("The display mode changed.", true);
    const bool started = window && !windowMode_;
    windowMode_ = window;
    leaveExtendRequest_.reset();
    if (started) flow_.windowViewStarted();
    if (window) {
        awaitingCatalogToSend_ = true;
        send(windowCatalogRequest());
    } else {
        setRemote(std::nullopt);
    }
}

void WorkspaceModel::applyConnected(const std::string& peer) {
    endWindowShow("The session with the other computer changed.", false);
    iconsConnected_ = true;
    pictures_.resetIconPlanner();
    if (host_ != peer) {
        // Another sender: what was asked of the last one no longer counts, and its own layout is loaded.
        feed_.forgetApps();
        cancelAppOpening();
        // An app-first session's earlier layout belongs to the last sender.
        flow_.forgetSender();
        switchHost(peer);
    }
    if (available_) requestLayoutIcons();
}

void WorkspaceModel::applyDisconnected() {
    files_.setAvailable(false);
    files_.handleDisconnect();
    menus_.setAvailable(false);
    extendedDisplaySupported_ = false;
    trackpadPeekSupported_ = false;
    endWindowShow("The other computer disconnected.", false);
    leaveExtendRequest_.reset();
    flow_.endAppOpeningWith(WorkspaceAppOpening::Failure::disconnected);
    windowMode_ = false;
    available_ = false;
    windowsNeedX11Session_ = false;
    arranging_ = false;
    feed_.resetInventory();
    canCloseWindows_ = false;
    canShowOverviewPane_ = false;
    workspaceTrackpadSupported_ = false;
    supportsOffscreenRestore_ = false;
    canLockSender_ = false;
    canResizeWindows_ = false;
    canArrangeDisplays_ = false;
    senderLocked_ = false;
    canFloat_ = false;
    canLiftFloats_ = false;
    floatGesture_.reset();
    floatGestureStart_.reset();
    floatMove_.reset();
    dockingFloat_.reset();
    liftedFloats_.clear();
    landingFloats_.clear();
    liftWanted_.clear();
    backdrops_.clear();
    localTrackpadFocus_.reset();
    requestedFocus_.reset();
    closeNotice_.reset();
    lockResult_.reset();
    lockingSender_ = false;
    windowFramePending_.clear();
    windowFrameAsked_.clear();
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    windowFrameNotice_.reset();
    // Locking needs the session: a flow under way ends with the notice that it went away.
    updateLockFlow();
    pictures_.endSession();
    iconsConnected_ = false;
    // The layout stops going out; what was stamped and listed belonged to that connection. The catalog
    // stays until the next one replaces it.
    if (sendTimer_) sendTimer_->cancel();
    setRemote(std::nullopt);
    feed_.connectionEnded();
    viewEpochs_.clear();
    viewSignatures_.clear();
    composedViewEpochs_.clear();
    // `canUseDisplayActions` keeps its value until the next features; `host` stays, so a reconnection to
    // the same sender is the same workspace.
}

void WorkspaceModel::handleCloseResult(uint32_t windowID, WindowCloseResult result) {
    // A window the sender reports gone leaves the catalog now rather than at the next listing.
    std::string name =
        feed_.takeClosedWindow(windowID, result == WindowCloseResult::closed || result == WindowCloseResult::stale);
    closeNotice_ = WindowCloseNotice{windowID, std::move(name), result, false};
}

void WorkspaceModel::updateLockFlow() {
    const LockSenderFlowFacts facts{canLockSender_, inputAllowed(), controlState()};
    const auto effects = lockFlow_.update(facts);
    const bool waiting = std::holds_alternative<LockSenderFlow::AwaitingControl>(lockFlow_.phase);
    if (!waiting && lockFlowTimeout_) {
        lockFlowTimeout_->cancel();
        lockFlowTimeout_.reset();
    } else if (waiting && !lockFlowTimeout_) {
        lockFlowTimeout_ = main_.schedule(kLockFlowLimit, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
            auto self = weak.lock();
            if (!self) return;
            WorkspaceModel& model = **self;
            model.lockFlowTimeout_.reset();
            if (!std::holds_alternative<LockSenderFlow::AwaitingControl>(model.lockFlow_.phase)) return;
            model.lockFlow_.phase = LockSenderFlow::Notice(LockSenderFlow::NoticeKind::timedOut);
            model.announceChange();
        });
    }
    for (auto effect : effects) {
        if (effect == LockSenderFlow::Effect::lock) requestLockSender();
        else requestControl();
    }
}

void WorkspaceModel::abandonDrag(const std::string& reason) {
    if (!floatGesture_ && !drag_ && !dockingFloat_) return;
    if (log) {
        const std::string item = drag_ ? WorkspaceDrag::describe(drag_->item).substr(0, 40) : "-";
        log("drag: abandoned (" + reason + ") item=" + item + " docking=" + dockingFloat_.value_or("-") +
            " float=" + floatGesture_.value_or("-"));
    }
    if (dockingFloat_) cancelFloatDocking(*dockingFloat_);
    if (drag_) endDrag();
    if (!floatGesture_) return;
    const std::string tile = *floatGesture_;
    endFloatMove(tile, std::nullopt);
}

void WorkspaceModel::endWindowShow(std::optional<std::string> notice, bool withdrawControl) {
    if (!pendingWindowShow_) return;
    pendingWindowShow_.reset();
    if (windowShowTimeout_) windowShowTimeout_->cancel();
    windowShowTimeout_.reset();
    windowShowPending_ = false;
    windowShowNotice_ = std::move(notice);
    if (withdrawControl && inputAllowed()) withdrawControlForWindowShow();
}

void WorkspaceModel::beginWindowShow(PendingWindowShow request) {
    pendingWindowShow_ = std::move(request);
    windowShowPending_ = true;
    windowShowNotice_.reset();
    announceChange();
}

void WorkspaceModel::failWindowShow(SessionInputWireState state) {
    if (!pendingWindowShow_) return;
    if (pendingWindowShow_->deadline <= now()) {
        endWindowShow("The request to show the window expired.", true);
        announceChange();
        return;
    }
    switch (state) {
        case SessionInputWireState::requesting:
            pendingWindowShow_->sawPrompt = true;
            break;
        case SessionInputWireState::allowed: {
            const PendingWindowShow request = *pendingWindowShow_;
            endWindowShow(std::nullopt, false);
            if (request.sawPrompt && supportsOffscreenRestore_ && canShowWindowOnSender(request)) requestShowWindow(request);
            else windowShowNotice_ = "Choose Show on the other computer to restore the window.";
            break;
        }
        case SessionInputWireState::off:
        case SessionInputWireState::notAllowed:
        case SessionInputWireState::requestsDisabled:
            endWindowShow("The window stayed minimized. Control was not approved.", false);
            break;
    }
    announceChange();
}

void WorkspaceModel::openWindowOverview() {
    replacingTile_.reset();
    feed_.openOverview();
}

void WorkspaceModel::setOverviewOpen(bool open) { feed_.setOverviewOpen(open); }

void WorkspaceModel::applyCatalog(const WorkspaceCatalogMessage& message) {
    auto taken = feed_.takeCatalog(message, host_);
    if (!taken) return;
    windowsNeedX11Session_ = message.needsX11Session;
    if (pendingWindowShow_) {
        const uint32_t asked = pendingWindowShow_->windowID;
        if (std::none_of(message.windows.begin(), message.windows.end(), [&](const auto& w) { return w.id == asked; }))
            endWindowShow("The window is no longer available to show.", true);
    }
    if (!(taken->named == saved_)) {
        saved_ = std::move(taken->named);
        saveLayout();
    }
    feed_.updateMissingWindows();
    refreshLayout();
    if (std::exchange(awaitingCatalogToSend_, false)) scheduleSend(true);
    else if (windowMode_ && taken->displaysChanged) scheduleSend(true);
    pictures_.keepDisplayStillsOf(message.displays);
    pictures_.requestThumbnails(message, feed_.openPanels());
}

void WorkspaceModel::requestLayoutIcons() {
    const auto bundles = layoutBundleIDs();
    pictures_.requestIcons({bundles.begin(), bundles.end()});
}

std::set<std::string> WorkspaceModel::layoutBundleIDs() const {
    std::set<std::string> bundles;
    for (const auto& [id, tile] : saved_.tiles)
        if (tile.source && tile.source->bundleID && !tile.source->bundleID->empty() &&
            WorkspaceSource::kindOf(tile.source->windowID) == WorkspaceSource::Kind::window)
            bundles.insert(*tile.source->bundleID);
    return bundles;
}

void WorkspaceModel::applyState(const WorkspaceStateMessage& state) {
    setRemote(state);
    refreshLayout();
    for (const auto& tile : state.tiles)
        if (tile.status == RemoteTileStatus::live && !backdrop(tile.id)) askForBackdrop(tile.id);
    if (!state.gone.empty()) handleGoneWindows(state.gone);
    feed_.emptyDuplicateWindowTiles(state.rejected);
}

void WorkspaceModel::handleGoneWindows(const std::vector<WorkspaceHeldWindow>& gone) {
    if (!feed_.noteGoneWindows(host_, gone)) return;
    WorkspaceCatalogFeed::WithoutClosed filtered = feed_.withoutClosedWindows(saved_);
    if (filtered.layout == saved_) return;
    if (log)
        log("workspace: windows closed on the Mac: floats removed=" + quotedTileList(filtered.floatsRemoved) +
            " panes emptied=" + quotedTileList(filtered.panesEmptied));
    std::set<std::string> affected = filtered.floatsRemoved;
    affected.insert(filtered.panesEmptied.begin(), filtered.panesEmptied.end());
    if (floatGesture_ && affected.contains(*floatGesture_)) abandonDrag("window closed on the Mac");
    flow_.panesEmptied(affected);
    for (const auto& id : filtered.floatsRemoved) {
        backdrops_.forget(id);
        liftedFloats_.erase(id);
        liftWanted_.erase(id);
    }
    saved_ = std::move(filtered.layout);
    feed_.updateMissingWindows();
    saveLayout();
    refreshLayout();
    scheduleSend(true);
}
void WorkspaceModel::setReplacingTile(std::optional<std::string> tile) {
    if (replacingTile_ == tile) return;
    replacingTile_ = std::move(tile);
    announceChange();
}

void WorkspaceModel::setArranging(bool arranging) {
    if (arranging_ == arranging) return;
    arranging_ = arranging;
    announceChange();
}

WorkspaceModel::ObserverID WorkspaceModel::observe(std::function<void()> observer) {
    const ObserverID id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void WorkspaceModel::unobserve(ObserverID id) { observers_.erase(id); }

void WorkspaceModel::announceChange() {
    // An observer may add or remove observers while it is told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers)
        if (observers_.count(id)) observer();
}

}  // namespace velkora
