// The workspace model's side of opening one of the sender's apps from the picker: starting, the one-second
// watcher, carrying out each step of the opening, the person's choice, retry and cancel.
#include <nlohmann/json.hpp>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

constexpr Duration kOpeningWatchPeriod = std::chrono::seconds(1);

const char* openingFlag(bool value) { return value ? "true" : "false"; }

std::string openingIDList(const std::vector<CatalogWindowItem>& windows) {
    std::string text = "[";
    for (size_t k = 0; k < windows.size(); ++k) text += (k ? ", " : "") + std::to_string(windows[k].id);
    return text + "]";
}

}  // namespace

void WorkspaceModel::logAppOpening(const std::string& line) const {
    if (log) log("pickerOpen: " + line);
}

WorkspaceAppOpening::Control WorkspaceModel::appOpeningControl(bool withRequest) const {
    using Control = WorkspaceAppOpening::Control;
    if (!inputAllowed()) return Control::off;
    switch (controlState()) {
        case SessionInputWireState::off: return Control::off;
        case SessionInputWireState::requesting: return Control::requesting;
        // Asking for control again although it is granted waits for the new answer.
        case SessionInputWireState::allowed: return withRequest ? Control::off : Control::allowed;
        case SessionInputWireState::notAllowed: return Control::denied;
        case SessionInputWireState::requestsDisabled: return Control::refused;
    }
    return Control::off;
}

std::optional<WorkspaceSource> WorkspaceModel::tileSource(const std::string& tile) const {
    auto found = arranged_.tiles.find(tile);
    if (found == arranged_.tiles.end()) return std::nullopt;
    return found->second.source;
}

bool WorkspaceModel::appOpeningStillValid(const WorkspaceAppOpening& opening) const {
    const WorkspaceTile* current = nullptr;
    if (opening.tile) {
        auto found = arranged_.tiles.find(*opening.tile);
        if (found != arranged_.tiles.end()) current = &found->second;
    }
    return opening.tileUnchanged(current);
}

bool WorkspaceModel::launchApp(const std::string& bundleID, bool reveal) {
    if (!inputAllowed()) return false;
    nlohmann::ordered_json request{{"type", "appLaunch"}, {"bundle", bundleID}};
    if (reveal) request["reveal"] = true;
    return send(request);
}

void WorkspaceModel::confirmAppFromPicker(const SenderAppItem& app, bool requestControl) {
    if (!overviewOpen() || app.bundleID.empty()) return;
    openAppFromPicker(app.bundleID, app.name, replacingTile_, requestControl, false);
}

void WorkspaceModel::openAppFromPicker(const std::string& bundleID, const std::string& name, std::optional<std::string> tile,
                                       bool withRequest, bool reveal) {
    using Control = WorkspaceAppOpening::Control;
    cancelAppOpening();
    const Control control = appOpeningControl(withRequest);
    const bool requesting = inputAllowed() && controlState() == SessionInputWireState::requesting;
    const double time = now();

    WorkspaceAppOpening opening;
    opening.bundleID = bundleID;
    opening.name = name;
    opening.tile = tile;
    if (tile) opening.tileSource = tileSource(*tile);
    opening.startedAt = opening.phaseSince = time;
    opening.reveal = reveal;
    WorkspaceAppOpening::Step step;
    switch (control) {
        case Control::allowed:
            opening.beginLaunch(catalog() ? catalog()->windows : std::vector<CatalogWindowItem>{}, time);
            step = WorkspaceAppOpening::Step::launch();
            break;
        case Control::requesting:
            opening.sawRequesting = true;
            break;
        case Control::refused:
            opening.phase = WorkspaceAppOpening::Failed{WorkspaceAppOpening::Failure::controlDenied};
            step = WorkspaceAppOpening::Step::fail(WorkspaceAppOpening::Failure::controlDenied);
            break;
        case Control::denied:
        case Control::off:
            break;
    }
    logAppOpening("requested bundle=" + bundleID + " tile=" + tile.value_or("-") + " drop=false control=" +
                  WorkspaceAppOpening::controlName(appOpeningControl(false)) + " request=" + openingFlag(withRequest));
    const bool awaiting = std::holds_alternative<WorkspaceAppOpening::AwaitingControl>(opening.phase);
    appOpening_ = std::move(opening);
    appOpeningSlow_ = false;
    ++appOpeningRound_;
    if (awaiting && !requesting) {
        logAppOpening("control requested bundle=" + bundleID);
        requestControl();
    }
    performAppOpeningAction(step);
    if (appOpening_ && appOpening_->active()) startAppOpeningWatcher();
    announceChange();
}

void WorkspaceModel::stopAppOpeningWatcher() {
    if (appOpeningTask_) appOpeningTask_->cancel();
    appOpeningTask_.reset();
}

void WorkspaceModel::startAppOpeningWatcher() {
    stopAppOpeningWatcher();
    appOpeningTask_ = main_.schedule(kOpeningWatchPeriod, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceModel& model = **self;
        model.appOpeningTask_.reset();
        if (!model.appOpening_ || !model.appOpening_->active()) return;
        const auto& phase = model.appOpening_->phase;
        // The next catalog shows the new window; while waiting for control or for the person, nothing is asked.
        if (std::holds_alternative<WorkspaceAppOpening::Launching>(phase) ||
            std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(phase))
            model.send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}});
        // The next turn is scheduled first: a step that ends the opening stops it again.
        model.startAppOpeningWatcher();
        model.handleAppOpeningWindows();
        model.announceChange();
    });
}

void WorkspaceModel::handleAppOpeningWindows() {
    if (!appOpening_ || !appOpening_->active()) return;
    const double time = now();
    const std::vector<CatalogWindowItem> windows = catalog() ? catalog()->windows : std::vector<CatalogWindowItem>{};
    WorkspaceAppOpening copy = *appOpening_;
    const bool seenBefore = copy.firstSeenAt.has_value();
    const WorkspaceAppOpening::Step step =
        copy.stepAppOpening(windows, appOpeningControl(false), appOpeningStillValid(copy), time);
    if (!seenBefore && copy.firstSeenAt)
        logAppOpening("window seen bundle=" + copy.bundleID + " new=" + openingIDList(copy.newWindows(windows)));
    const bool waiting = std::holds_alternative<WorkspaceAppOpening::Launching>(copy.phase) ||
                         std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(copy.phase);
    const bool slow = waiting && time - copy.startedAt >= WorkspaceAppOpening::kSlowAfter;
    const bool changed = copy != *appOpening_ || slow != appOpeningSlow_;
    if (copy != *appOpening_) appOpening_ = std::move(copy);
    appOpeningSlow_ = slow;
    performAppOpeningAction(step);
    if (changed || step.kind != WorkspaceAppOpening::Step::Kind::none) announceChange();
}

void WorkspaceModel::performAppOpeningAction(const WorkspaceAppOpening::Step& step) {
    using Kind = WorkspaceAppOpening::Step::Kind;
    if (!appOpening_) return;
    const std::string bundle = appOpening_->bundleID;
    switch (step.kind) {
        case Kind::none:
            return;
        case Kind::choose:
            logAppOpening("several windows bundle=" + bundle + " windows=" + openingIDList(step.windows) +
                          " stale=" + openingFlag(appOpening_->pickWasStale));
            ++appOpeningRound_;
            appOpeningSlow_ = false;
            return;
        case Kind::fail:
            logAppOpening("failed bundle=" + bundle + " reason=" + WorkspaceAppOpening::rawValue(step.failure));
            stopAppOpeningWatcher();
            appOpeningSlow_ = false;
            ++appOpeningRound_;
            return;
        case Kind::launch: {
            logAppOpening("launch sent bundle=" + bundle + " tile=" + appOpening_->tile.value_or("-") +
                          " known=" + std::to_string(appOpening_->known.size()));
            if (launchApp(bundle, appOpening_->reveal)) return;
            if (!appOpening_) return;
            if (std::holds_alternative<WorkspaceAppOpening::Launching>(appOpening_->phase)) {
                appOpening_->phase = WorkspaceAppOpening::Failed{WorkspaceAppOpening::Failure::noAnswer};
                performAppOpeningAction(WorkspaceAppOpening::Step::fail(WorkspaceAppOpening::Failure::noAnswer));
            }
            return;
        }
        case Kind::place: {
            if (step.windows.empty()) return;
            const CatalogWindowItem window = step.windows.front();
            const std::optional<std::string> tile = appOpening_->tile;
            logAppOpening("placed bundle=" + bundle + " window=" + std::to_string(window.id) + " tile=" + tile.value_or("-"));
            const bool fullscreen = appOpening_->fullscreenOnPlace;
            const std::string name = appOpening_->name;
            stopAppOpeningWatcher();
            appOpening_.reset();
            appOpeningSlow_ = false;
            if (fullscreen) {
                placeAppFirst(window, bundle, name);
                return;
            }
            replacingTile_ = tile;
            pickWindow(window, false);
            return;
        }
    }
}

void WorkspaceModel::cancelAppOpening() {
    stopAppOpeningWatcher();
    if (!appOpening_) return;
    if (appOpening_->active()) logAppOpening("cancelled bundle=" + appOpening_->bundleID);
    appOpening_.reset();
    appOpeningSlow_ = false;
    announceChange();
}

void WorkspaceModel::publishAppOpening(WorkspaceAppOpening opening, const WorkspaceAppOpening::Step& step) {
    appOpening_ = std::move(opening);
    performAppOpeningAction(step);
    announceChange();
}

void WorkspaceModel::pickOpenedWindow(uint32_t windowID, uint64_t generation) {
    using Failure = WorkspaceAppOpening::Failure;
    if (!appOpening_ || !std::holds_alternative<WorkspaceAppOpening::Choosing>(appOpening_->phase)) return;
    WorkspaceAppOpening opening = *appOpening_;
    WorkspaceAppOpening::Step step;
    const std::vector<CatalogWindowItem> fresh =
        opening.newWindows(catalog() ? catalog()->windows : std::vector<CatalogWindowItem>{});
    auto chosen = std::find_if(fresh.begin(), fresh.end(), [&](const CatalogWindowItem& window) {
        return window.id == windowID && window.generation == generation;
    });
    if (!appOpeningStillValid(opening)) {
        opening.phase = WorkspaceAppOpening::Failed{Failure::tileChanged};
        step = WorkspaceAppOpening::Step::fail(Failure::tileChanged);
    } else if (fresh.empty()) {
        opening.phase = WorkspaceAppOpening::Failed{Failure::noWindow};
        step = WorkspaceAppOpening::Step::fail(Failure::noWindow);
    } else if (chosen != fresh.end()) {
        opening.phase = WorkspaceAppOpening::Placed{*chosen};
        step = WorkspaceAppOpening::Step::place(*chosen);
    } else {
        // The list the person chose from is gone: the current one is shown again.
        opening.pickWasStale = true;
        opening.phase = WorkspaceAppOpening::Choosing{fresh};
        step = WorkspaceAppOpening::Step::choose(fresh);
    }
    publishAppOpening(std::move(opening), step);
}

void WorkspaceModel::retryAppOpening(bool reveal) {
    const auto* failed = appOpening_ ? std::get_if<WorkspaceAppOpening::Failed>(&appOpening_->phase) : nullptr;
    if (!failed || !WorkspaceAppOpening::isRetryable(failed->failure)) return;
    logAppOpening("retry bundle=" + appOpening_->bundleID + " after=" + WorkspaceAppOpening::rawValue(failed->failure) +
                  " reveal=" + openingFlag(reveal));
    const std::string bundle = appOpening_->bundleID, name = appOpening_->name;
    if (appOpening_->fullscreenOnPlace) {
        // Control the person refused or lost is not asked for again behind their back.
        if (appOpening_->canRetry()) requestAppFirst(bundle, name, reveal);
        return;
    }
    if (!overviewOpen()) return;
    openAppFromPicker(bundle, name, replacingTile_, false, reveal);
}

void WorkspaceModel::applyLaunchResult(const std::string& bundleID, bool ok, std::optional<bool> window) {
    if (!appOpening_ || appOpening_->bundleID != bundleID) return;
    WorkspaceAppOpening opening = *appOpening_;
    const WorkspaceAppOpening::Step step = opening.applyLaunchResult(ok, window, now());
    publishAppOpening(std::move(opening), step);
}

void WorkspaceModel::endAppOpeningWith(WorkspaceAppOpening::Failure failure) {
    if (!appOpening_ || !appOpening_->active()) return;
    WorkspaceAppOpening opening = *appOpening_;
    opening.phase = WorkspaceAppOpening::Failed{failure};
    publishAppOpening(std::move(opening), WorkspaceAppOpening::Step::fail(failure));
}

}  // namespace velkora
