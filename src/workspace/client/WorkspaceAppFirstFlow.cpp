// The workspace model's app-first sessions: opening one of the sender's apps straight into a single pane
// shown full screen here, the one-time note on where input goes, and leaving the session back to the
// layout, full-screen pane and display mode from before it.
#include <algorithm>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

constexpr double kWindowRequestLifetime = 15;

const char* flagText(bool value) { return value ? "true" : "false"; }

}  // namespace

const char* WorkspaceAppFirst::endName(std::optional<End> end) {
    if (!end) return "none";
    return *end == End::windowClosed ? "windowClosed" : "appQuit";
}

const char* WorkspaceAppFirst::modeName(std::optional<ReceiverDisplayMode> mode) {
    if (!mode) return "window";
    return *mode == ReceiverDisplayMode::extend ? "extend" : "mirror";
}

void WorkspaceModel::logAppFirst(const std::string& line) const {
    if (log) log("appFirst: " + line);
}

void WorkspaceModel::requestAppFirst(const std::string& bundleID, const std::string& name, bool reveal) {
    using Control = WorkspaceAppOpening::Control;
    cancelAppOpening();
    const Control control = appOpeningControl(false);
    const std::vector<CatalogWindowItem> windows = catalog() ? catalog()->windows : std::vector<CatalogWindowItem>{};
    const double time = now();

    WorkspaceAppOpening opening;
    opening.bundleID = bundleID;
    opening.name = name;
    opening.startedAt = opening.phaseSince = time;
    opening.reveal = reveal;
    opening.fullscreenOnPlace = true;
    // Nothing is known yet, so every listed window of the app counts.
    const std::vector<CatalogWindowItem> listed = opening.newWindows(windows);
    WorkspaceAppOpening::Step step;
    if (listed.size() == 1) {
        opening.phase = WorkspaceAppOpening::Placed{listed.front()};
        step = WorkspaceAppOpening::Step::place(listed.front());
    } else if (listed.size() > 1) {
        opening.attached = true;
        opening.phase = WorkspaceAppOpening::Choosing{listed};
        step = WorkspaceAppOpening::Step::choose(listed);
    } else if (control == Control::allowed) {
        opening.beginLaunch(windows, time);
        step = WorkspaceAppOpening::Step::launch();
    } else {
        // Without a window to show, opening the app needs control, which is not asked for here.
        opening.phase = WorkspaceAppOpening::Failed{WorkspaceAppOpening::Failure::controlDenied};
        step = WorkspaceAppOpening::Step::fail(WorkspaceAppOpening::Failure::controlDenied);
    }
    logAppFirst("requested bundle=" + bundleID + " control=" + WorkspaceAppOpening::controlName(control) +
                " reveal=" + flagText(reveal));
    appOpening_ = std::move(opening);
    appOpeningSlow_ = false;
    ++appOpeningRound_;
    performAppOpeningAction(step);
    if (appOpening_ && appOpening_->active()) startAppOpeningWatcher();
    announceChange();
}

void WorkspaceModel::placeAppFirst(const CatalogWindowItem& window, const std::string& bundleID, const std::string& name) {
    if (!host_) return;
    const WorkspaceSource source = sourceFor(window);
    if (WorkspaceSource::kindOf(window.id) == WorkspaceSource::Kind::window) setWindowGeneration(source, window.generation);
    // Window view ends an extended display: the person says so first, and the placement runs again then.
    if (askToLeaveExtend([weak = std::weak_ptr<WorkspaceModel*>(self_), window, bundleID, name] {
            if (auto self = weak.lock()) (*self)->placeAppFirst(window, bundleID, name);
        }))
        return;

    WorkspaceAppFirst::Previous previous{saved_, windowMode_ ? localFullscreen_ : std::nullopt, std::nullopt};
    if (!windowMode_) {
        if (extending()) previous.mode = ReceiverDisplayMode::extend;
        else if (mirroring()) previous.mode = ReceiverDisplayMode::mirror;
    }
    WorkspaceTile tile;
    tile.id = "w" + std::to_string(nextTile_++);
    tile.source = source;
    // A session that follows another one's full-screen pane (or one whose window went) leaves the state
    // from before the first of them for Exit to bring back.
    if (appFirst_ && appFirst_->host == *host_ && (appFirst_->ended || appFirst_->tile == localFullscreen_))
        previous = appFirst_->previous;
    if (overviewOpen()) {
        cancelAppOpening();
        feed_.closeOverview();
        replacingTile_.reset();
    }
    history_.record(saved_);
    saved_ = workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile}).droppingEmptyTiles();
    localFullscreen_.reset();
    appFirst_ = WorkspaceAppFirst{*host_, bundleID, name, tile.id, std::move(previous), std::nullopt};
    feed_.updateMissingWindows();
    saveLayout();
    refreshLayout();
    if (!windowMode_) {
        appFirstWindowRequest_ = requestWindowMode() ? WorkspaceAppFirstWindowRequest{host_, now(), std::nullopt}
                                                     : WorkspaceAppFirstWindowRequest{};
    }
    logAppFirst("fullscreen bundle=" + bundleID + " window=" + std::to_string(window.id) + " tile=" + tile.id +
                " previousMode=" + WorkspaceAppFirst::modeName(appFirst_->previous.mode));
    enterLocalFullscreen(tile.id);
    showAppFirstInputNote();
    announceChange();
}

void WorkspaceModel::showAppFirstInputNote() {
    if (defaults_ && defaults_->boolean(kAppFirstInputNoteShownKey, false)) return;
    if (defaults_) defaults_->setBool(kAppFirstInputNoteShownKey, true);
    appFirstInputNote_ = true;
    if (appFirstInputNoteClear_) appFirstInputNoteClear_->cancel();
    appFirstInputNoteClear_ = main_.schedule(kAppFirstInputNoteDuration, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->appFirstInputNoteClear_.reset();
        (*self)->appFirstInputNote_ = false;
        (*self)->announceChange();
    });
}

bool WorkspaceModel::appFirstAppListed(const WorkspaceAppFirst& session) const {
    if (!catalog()) return false;
    return std::any_of(catalog()->apps.begin(), catalog()->apps.end(), [&](const CatalogAppItem& app) {
        return WorkspaceAppOpening::sameApp(app.bundleID, session.bundleID);
    });
}

void WorkspaceModel::endAppFirst() {
    if (!appFirst_) return;
    const WorkspaceAppFirst session = std::move(*appFirst_);
    appFirst_.reset();
    appFirstInputNote_ = false;
    if (appFirstInputNoteClear_) appFirstInputNoteClear_->cancel();
    appFirstInputNoteClear_.reset();
    if (appOpening_ && appOpening_->fullscreenOnPlace) cancelAppOpening();

    // Outside Window view the switch asked for may still come: it then brings the earlier mode back,
    // unless it was asked for too long ago to be coming at all.
    if (windowMode_) {
        appFirstWindowRequest_ = {};
    } else if (!appFirstWindowRequest_.sentAt || now() - *appFirstWindowRequest_.sentAt >= kWindowRequestLifetime ||
               !session.previous.mode) {
        appFirstWindowRequest_.host.reset();
        appFirstWindowRequest_.sentAt.reset();
        appFirstWindowRequest_.returnMode.reset();
    } else {
        appFirstWindowRequest_.returnMode = session.previous.mode;
    }
    const std::string mode = WorkspaceAppFirst::modeName(session.previous.mode);
    logAppFirst("exit bundle=" + session.bundleID + " ended=" + WorkspaceAppFirst::endName(session.ended) + " mode=" + mode);

    // One undo step takes the restore back.
    history_.record(saved_);
    WorkspaceLayout restored = session.previous.layout;
    if (!closedOnSender().empty()) restored = feed_.withoutClosedWindows(restored).layout;
    saved_ = restored.droppingEmptyTiles();
    localFullscreen_ = session.previous.fullscreen;
    feed_.updateMissingWindows();
    saveLayout();
    refreshLayout();
    scheduleSend(true);
    announceChange();

    if (!session.previous.mode) return;
    if (!windowMode_) {
        logAppFirst("exit outside Window view; " + mode + " asked for only if Window view still starts");
        return;
    }
    if (!requestDisplayMode(*session.previous.mode)) logAppFirst("exit could not ask for " + mode + "; staying in Window view");
}

void WorkspaceModel::appFirstWindowViewStarted() {
    const std::optional<ReceiverDisplayMode> mode = appFirstWindowRequest_.returnMode;
    const bool forThisSender = appFirstWindowRequest_.host && appFirstWindowRequest_.host == host_;
    appFirstWindowRequest_ = {};
    if (!mode || !forThisSender) return;
    logAppFirst(std::string("Window view started after Exit; asking for ") + WorkspaceAppFirst::modeName(mode));
    main_.post([weak = std::weak_ptr<WorkspaceModel*>(self_), mode = *mode] {
        if (auto self = weak.lock()) (*self)->returnToPreviousMode(mode);
    });
}

void WorkspaceModel::returnToPreviousMode(ReceiverDisplayMode mode) {
    // A session started meanwhile keeps this computer in Window view.
    if (!windowMode_ || appFirst_) return;
    if (!requestDisplayMode(mode))
        logAppFirst(std::string("could not ask for ") + WorkspaceAppFirst::modeName(mode) + " after Exit; staying in Window view");
}

void WorkspaceModel::appFirstPanesEmptied(const std::set<std::string>& tiles) {
    if (!appFirst_ || appFirst_->ended || !tiles.count(appFirst_->tile)) return;
    appFirst_->ended = appFirstAppListed(*appFirst_) ? WorkspaceAppFirst::End::windowClosed : WorkspaceAppFirst::End::appQuit;
    logAppFirst("window closed bundle=" + appFirst_->bundleID + " ended=" + WorkspaceAppFirst::endName(appFirst_->ended));
}

}  // namespace velkora
