#include "workspace/client/WorkspaceModel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/Paths.h"
#include "workspace/client/WorkspaceListRules.h"
#include "workspace/client/WorkspaceRequest.h"

namespace velkora {

namespace {

const nlohmann::ordered_json& windowCatalogRequest() {
    static const nlohmann::ordered_json request{{"type", "windowCatalogRequest"}};
    return request;
}

}  // namespace

WorkspaceModel::WorkspaceModel(Scheduler& main)
    : main_(main), files_(main, (paths::runtimeDir() / "RemoteFinder").string()), menus_(main), pictures_(main) {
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
    if (refreshTimer_) refreshTimer_->cancel();
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
    if (sendTimer_) sendTimer_->cancel();
    if (windowFrameNoticeClear_) windowFrameNoticeClear_->cancel();
    if (lockFlowTimeout_) lockFlowTimeout_->cancel();
    if (ringFade_) ringFade_->cancel();
    if (windowShowTimeout_) windowShowTimeout_->cancel();
    if (appOpeningTask_) appOpeningTask_->cancel();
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
                   },
                   [this](const WorkspaceEvent::Disconnected&) {
                       applyDisconnected();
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
                       applyLaunchResult(result.bundleID, result.ok, result.window);
                   },
                   [this](const WorkspaceEvent::CursorMoved& moved) {
                       if (displayOverviewOpen_) overviewCursor_ = moved.cursor;
                   },
                   [this](const WorkspaceEvent::Thumbnail& still) {
                       pictures_.applyThumbnail(still.windowID, still.jpeg, still.stale);
                   },
                   [this](const WorkspaceEvent::Icon& icon) { pictures_.applyIcon(icon.bundleID, icon.png, layoutBundleIDs()); },
                   [this](const WorkspaceEvent::DisplayThumbnail& still) {
                       pictures_.applyDisplayThumbnail(still.displayID, still.jpeg,
                                                       catalog_ ? catalog_->displays : std::vector<CatalogDisplayItem>{});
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
                   [this](const WorkspaceEvent::AppCatalog& apps) { applyAppCatalog(apps.revision, apps.apps); },
                   [this](const WorkspaceEvent::View& view) { applyViewReport(view.epochs); },
                   [this](const WorkspaceEvent::Backdrop& backdrop) { applyBackdrop(backdrop); },
                   // What the sender reports of its windows and workspace reaches no part of the model yet.
                   [](const auto&) {},
               },
               event.value);
    announceChange();
}

void WorkspaceModel::applyFeatures(const std::set<std::string>& names) {
    auto has = [&names](const char* name) { return names.count(name) > 0; };
    files_.setAvailable(has("files"));
    if (!has("files")) files_.handleDisconnect();
    menus_.setAvailable(has("menus"));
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
    if (displayOverviewOpen_ && !overviewCursorRenewal_) updateOverviewCursorWatch();
}

void WorkspaceModel::setSenderLocked(bool locked) {
    // A locked sender ends a pending show request first, even when it was known to be locked.
    if (locked) endWindowShow("The other computer locked.", false);
    if (senderLocked_ == locked) return;
    senderLocked_ = locked;
    if (locked) {
        abandonDrag("macLocked");
        endAppOpeningWith(WorkspaceAppOpening::Failure::macLocked);
        // The picker closes: nothing of the sender's windows may be chosen while it is locked.
        if (overviewOpen_) {
            overviewOpen_ = false;
            replacingTile_.reset();
        }
        stagePeekOpen_ = false;
        launchpadOpen_ = false;
        setDisplayOverviewOpen(false);
        // What the sender listed is asked for again once it is unlocked; the layout stays.
        catalog_.reset();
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
    if (started) appFirstWindowViewStarted();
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
        inventory_ = {};
        apps_.clear();
        appRevision_.reset();
        cancelAppOpening();
        // An app-first session's earlier layout belongs to the last sender.
        appFirst_.reset();
        appFirstWindowRequest_ = {};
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
    endAppOpeningWith(WorkspaceAppOpening::Failure::disconnected);
    windowMode_ = false;
    available_ = false;
    windowsNeedX11Session_ = false;
    arranging_ = false;
    inventory_ = {};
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
    listedThisConnection_.clear();
    closedOnMac_.clear();
    stagePeekOpen_ = false;
    launchpadOpen_ = false;
    // The pointer reports end with the session; the renewal must not ask the next one for them.
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
    overviewCursorRenewal_.reset();
    overviewCursor_.reset();
    setDisplayOverviewOpen(false);
    viewEpochs_.clear();
    viewSignatures_.clear();
    composedViewEpochs_.clear();
    duplicateRefusals_.clear();
    // `canUseDisplayActions` keeps its value until the next features; `host` stays, so a reconnection to
    // the same sender is the same workspace.
}

void WorkspaceModel::handleCloseResult(uint32_t windowID, WindowCloseResult result) {
    std::string name;
    if (catalog_) {
        auto listed = std::find_if(catalog_->windows.begin(), catalog_->windows.end(),
                                   [&](const CatalogWindowItem& w) { return w.id == windowID; });
        if (listed != catalog_->windows.end()) name = listed->title.empty() ? listed->app : listed->title;
        // A window the sender reports gone leaves the catalog now rather than at the next listing.
        if (result == WindowCloseResult::closed || result == WindowCloseResult::stale)
            std::erase_if(catalog_->windows, [&](const CatalogWindowItem& w) { return w.id == windowID; });
    }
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
    overviewOpen_ = true;
    announceChange();
    refreshCatalog();
}

void WorkspaceModel::refreshCatalog() {
    if (refreshTimer_) refreshTimer_->cancel();
    refreshTimer_.reset();
    send(windowCatalogRequest());
    requestAppCatalog(true);
    scheduleCatalogRefresh();
}

Duration WorkspaceModel::catalogRefreshPeriod() const {
    // The rail alone is glanced at; any other panel is looked at.
    const bool looked = overviewOpen_ || stagePeekOpen_ || launchpadOpen_ || displayOverviewOpen_;
    return looked ? kCatalogRefreshPeriod : kRailRefreshPeriod;
}

void WorkspaceModel::scheduleCatalogRefresh() {
    if (!catalogPanelOpen()) return;
    refreshTimer_ = main_.schedule(catalogRefreshPeriod(), [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceModel& model = **self;
        // The refresh ends by itself once no panel shows the catalog.
        if (!model.catalogPanelOpen()) return;
        model.send(windowCatalogRequest());
        model.requestAppCatalog(false);
        model.scheduleCatalogRefresh();
    });
}

void WorkspaceModel::setRailExpanded(bool expanded) {
    railExpanded_ = expanded;
    if (railExpanded_) refreshCatalog();
    announceChange();
}

void WorkspaceModel::setCatalogPanelOpen(bool open, bool WorkspaceModel::*flag) {
    const bool was = this->*flag;
    this->*flag = open;
    if (!was && this->*flag) refreshCatalog();
    if (was != open) announceChange();
}

void WorkspaceModel::setStagePeekOpen(bool open) { setCatalogPanelOpen(open, &WorkspaceModel::stagePeekOpen_); }

void WorkspaceModel::setLaunchpadOpen(bool open) { setCatalogPanelOpen(open, &WorkspaceModel::launchpadOpen_); }

void WorkspaceModel::setDisplayOverviewOpen(bool open) {
    const bool was = displayOverviewOpen_;
    displayOverviewOpen_ = open;
    if (was == open) return;
    if (open) refreshCatalog();
    updateOverviewCursorWatch();
    announceChange();
}

void WorkspaceModel::updateOverviewCursorWatch() {
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
    overviewCursorRenewal_.reset();
    if (displayOverviewOpen_) {
        watchOverviewCursor();
        return;
    }
    overviewCursor_.reset();
    if (canUseDisplayActions_) send(nlohmann::ordered_json{{"type", "overviewCursorWatch"}, {"on", false}});
}

void WorkspaceModel::watchOverviewCursor() {
    if (!displayOverviewOpen_ || !canUseDisplayActions_) return;
    send(nlohmann::ordered_json{{"type", "overviewCursorWatch"}, {"on", true}});
    // The sender stops reporting after a while unless the watch is renewed.
    overviewCursorRenewal_ = main_.schedule(kOverviewCursorRenewal, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->overviewCursorRenewal_.reset();
        (*self)->watchOverviewCursor();
    });
}

void WorkspaceModel::requestAppCatalog(bool forced) {
    const double time = now();
    if (!(forced ? inventory_.askForced(time) : inventory_.askAgain(time))) return;
    // The revision of a list held spares the sender sending it again unchanged.
    send(makeAppCatalogRequest(apps_.empty() ? std::nullopt : appRevision_));
}

void WorkspaceModel::setOverviewOpen(bool open) {
    if (overviewOpen_ == open) return;
    overviewOpen_ = open;
    // The picker opened any other way than to add windows asks for the catalogs just the same.
    if (open) refreshCatalog();
    announceChange();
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
