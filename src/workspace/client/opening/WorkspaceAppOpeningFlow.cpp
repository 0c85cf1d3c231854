// Opening one of the sender's apps from the picker: starting, the one-second watcher, carrying out each
// step of the opening, the person's choice, retry and cancel. And app-first sessions: opening an app
// straight into a single pane shown full screen here, the one-time note on where input goes, and leaving
// the session back to the layout, full-screen pane and display mode from before it.
#include "workspace/client/opening/WorkspaceAppOpeningFlow.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

// This period also bounds how late a time limit is noticed when no new catalog arrives: the 15
// second answer limit is acted on within about a second.
constexpr Duration kOpeningWatchPeriod = std::chrono::seconds(1);

const char* openingFlag(bool value) { return value ? "true" : "false"; }

// Gives "[3, 8]" for two windows and "[]" for none.
std::string openingIDList(const std::vector<CatalogWindowItem>& windows) {
    std::string text = "[";
    for (size_t k = 0; k < windows.size(); ++k) text += (k ? ", " : "") + std::to_string(windows[k].id);
    return text + "]";
}

// Seconds a request for Window view is still expected to take effect after it was sent;
// endAppFirst measures against it.
constexpr double kWindowRequestLifetime = 15;

const char* flagText(bool value) { return value ? "true" : "false"; }

}  // namespace

WorkspaceAppOpeningFlow::WorkspaceAppOpeningFlow(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

// The scheduled callbacks hold only a weak pointer to self_ and do nothing once it is gone;
// cancelling also takes them out of the schedule.
WorkspaceAppOpeningFlow::~WorkspaceAppOpeningFlow() {
    if (appOpeningTask_) appOpeningTask_->cancel();
    if (appFirstInputNoteClear_) appFirstInputNoteClear_->cancel();
}

std::vector<CatalogWindowItem> WorkspaceAppOpeningFlow::catalogWindows() const {
    const auto& catalog = link_.catalog();
    // A missing catalog reads as an empty window list, so the callers need no case of their own
    // for it.
    return catalog ? catalog->windows : std::vector<CatalogWindowItem>{};
}

void WorkspaceAppOpeningFlow::logAppOpening(const std::string& line) const {
    link_.log("pickerOpen: " + line);
}

// Translates the session's input state into what an opening can act on. Input not being allowed
// here outranks the state, so a granted control still reads as off then.
WorkspaceAppOpening::Control WorkspaceAppOpeningFlow::appOpeningControl(bool withRequest) const {
    using Control = WorkspaceAppOpening::Control;
    if (!link_.inputAllowed()) return Control::off;
    switch (link_.controlState()) {
        case SessionInputWireState::off: return Control::off;
        case SessionInputWireState::requesting: return Control::requesting;
        // Asking for control again although it is granted waits for the new answer.
        case SessionInputWireState::allowed: return withRequest ? Control::off : Control::allowed;
        case SessionInputWireState::notAllowed: return Control::denied;
        case SessionInputWireState::requestsDisabled: return Control::refused;
    }
    return Control::off;
}

// A missing pane and an empty pane both give no source. WorkspaceAppOpening::tileUnchanged tells
// them apart later, because it is handed the pane itself.
std::optional<WorkspaceSource> WorkspaceAppOpeningFlow::tileSource(const std::string& tile) const {
    auto found = link_.arranged().tiles.find(tile);
    if (found == link_.arranged().tiles.end()) return std::nullopt;
    return found->second.source;
}

// Checks that the place chosen at the start still exists, first by the pane's content and then by
// the kind of drop. Every step and every pick asks this, so a window is not put into a pane that
// has since been given to something else.
bool WorkspaceAppOpeningFlow::appOpeningStillValid(const WorkspaceAppOpening& opening) const {
    const WorkspaceTile* current = nullptr;
    if (opening.tile) {
        auto found = link_.arranged().tiles.find(*opening.tile);
        if (found != link_.arranged().tiles.end()) current = &found->second;
    }
    // Without a tile this passes, and current stays null; a tile that has gone from the layout
    // also leaves it null and fails here.
    if (!opening.tileUnchanged(current)) return false;
    if (!opening.drop || opening.drop->floatAt) return true;
    // A split or an empty slot is a place in the arrangement, which holds only while its panes stay.
    const auto& target = opening.drop->target.value;
    if (std::holds_alternative<WorkspaceWindowDrop::Replace>(target) || std::holds_alternative<WorkspaceWindowDrop::Tab>(target))
        return true;
    // The comparison includes the order of the panes, so adding, removing or moving one ends an
    // opening that was dropped on a split or an empty slot.
    return link_.arranged().root.tileIDs() == opening.drop->panes;
}

// Returns false both when input is not allowed and when the message could not be sent.
// performAppOpeningAction treats either as a launch that got no answer.
bool WorkspaceAppOpeningFlow::launchApp(const std::string& bundleID, bool reveal) {
    if (!link_.inputAllowed()) return false;
    link_.launching(bundleID);
    nlohmann::ordered_json request{{"type", "appLaunch"}, {"bundle", bundleID}};
    // The key is left out rather than sent as false, so a plain launch carries only type and
    // bundle.
    if (reveal) request["reveal"] = true;
    return link_.send(request);
}

void WorkspaceAppOpeningFlow::confirmAppFromPicker(const SenderAppItem& app, bool requestControl) {
    if (!link_.overviewOpen() || app.bundleID.empty()) return;
    openAppFromPicker(app.bundleID, app.name, link_.replacingTile(), std::nullopt, requestControl, false);
}

// Replaces any opening under way with a new one. The starting control situation decides the first
// step: launch now, wait for control, or fail at once. The opening is stored before that step is
// carried out, because performAppOpeningAction reads it from appOpening_.
void WorkspaceAppOpeningFlow::openAppFromPicker(const std::string& bundleID, const std::string& name, std::optional<std::string> tile,
                                                std::optional<WorkspaceAppOpening::Drop> drop, bool withRequest, bool reveal) {
    using Control = WorkspaceAppOpening::Control;
    cancelAppOpening();
    const Control control = appOpeningControl(withRequest);
    // Read from the session directly, since it decides whether a request is already on its way and
    // a second one must not be sent.
    const bool requesting = link_.inputAllowed() && link_.controlState() == SessionInputWireState::requesting;
    const double time = link_.now();

    WorkspaceAppOpening opening;
    opening.bundleID = bundleID;
    opening.name = name;
    opening.tile = tile;
    // Remembering what the pane shows now lets later steps notice that it was given other content.
    if (tile) opening.tileSource = tileSource(*tile);
    const bool dropped = drop.has_value();
    opening.drop = std::move(drop);
    opening.startedAt = opening.phaseSince = time;
    opening.reveal = reveal;
    WorkspaceAppOpening::Step step;
    switch (control) {
        case Control::allowed:
            opening.beginLaunch(catalogWindows(), time);
            step = WorkspaceAppOpening::Step::launch();
            break;
        case Control::requesting:
            // The pending request is the one this opening waits on, so a denial that follows
            // counts as its answer.
            opening.sawRequesting = true;
            break;
        case Control::refused:
            // The failed opening is still stored below, so that its reason can be shown and
            // retryAppOpening has something to start from.
            opening.phase = WorkspaceAppOpening::Failed{WorkspaceAppOpening::Failure::controlDenied};
            step = WorkspaceAppOpening::Step::fail(WorkspaceAppOpening::Failure::controlDenied);
            break;
        case Control::denied:
        // Both keep the default phase AwaitingControl and have control requested below. An old
        // denial does not end the opening, because sawRequesting is still false.
        case Control::off:
            break;
    }
    logAppOpening("requested bundle=" + bundleID + " tile=" + tile.value_or("-") + " drop=" + openingFlag(dropped) + " control=" +
                  WorkspaceAppOpening::controlName(appOpeningControl(false)) + " request=" + openingFlag(withRequest));
    const bool awaiting = std::holds_alternative<WorkspaceAppOpening::AwaitingControl>(opening.phase);
    appOpening_ = std::move(opening);
    appOpeningSlow_ = false;
    ++appOpeningRound_;
    if (awaiting && !requesting) {
        logAppOpening("control requested bundle=" + bundleID);
        link_.requestControl();
    }
    performAppOpeningAction(step);
    // The launch may already have failed while being sent, and a finished opening needs no
    // watcher.
    if (appOpening_ && appOpening_->active()) startAppOpeningWatcher();
    link_.announceChange();
}

void WorkspaceAppOpeningFlow::stopAppOpeningWatcher() {
    if (appOpeningTask_) appOpeningTask_->cancel();
    appOpeningTask_.reset();
}

// Schedules a single turn; each turn schedules the next while the opening is active. Any turn
// already scheduled is cancelled first, so there is at most one.
void WorkspaceAppOpeningFlow::startAppOpeningWatcher() {
    stopAppOpeningWatcher();
    appOpeningTask_ = main_.schedule(kOpeningWatchPeriod, [weak = std::weak_ptr<WorkspaceAppOpeningFlow*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceAppOpeningFlow& model = **self;
        // The running turn lets go of its own handle, so that startAppOpeningWatcher below does
        // not cancel the task it is called from.
        model.appOpeningTask_.reset();
        if (!model.appOpening_ || !model.appOpening_->active()) return;
        const auto& phase = model.appOpening_->phase;
        // The next catalog shows the new window; while waiting for control or for the person, nothing is asked.
        if (std::holds_alternative<WorkspaceAppOpening::Launching>(phase) ||
            std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(phase))
            model.link_.send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}});
        // The next turn is scheduled first: a step that ends the opening stops it again.
        model.startAppOpeningWatcher();
        model.handleAppOpeningWindows();
        model.link_.announceChange();
    });
}

// Runs one decision on a copy of the opening, so that the result can be compared with the stored
// one. The copy is stored before the step is carried out, and listeners hear of it only if
// something changed or there is a step.
void WorkspaceAppOpeningFlow::handleAppOpeningWindows() {
    if (!appOpening_ || !appOpening_->active()) return;
    const double time = link_.now();
    const std::vector<CatalogWindowItem> windows = catalogWindows();
    WorkspaceAppOpening copy = *appOpening_;
    const bool seenBefore = copy.firstSeenAt.has_value();
    const WorkspaceAppOpening::Step step =
        copy.stepAppOpening(windows, appOpeningControl(false), appOpeningStillValid(copy), time);
    // Logged when a wait for settling begins, so a window that vanishes and returns is logged
    // again. Reusing windows listed before goes past settling and is not logged here.
    if (!seenBefore && copy.firstSeenAt)
        logAppOpening("window seen bundle=" + copy.bundleID + " new=" + openingIDList(copy.newWindows(windows)));
    const bool waiting = std::holds_alternative<WorkspaceAppOpening::Launching>(copy.phase) ||
                         std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(copy.phase);
    // Measured from startedAt, which beginLaunch resets: control granted after 30 seconds and a
    // launch at 30 means slow from 35 on, not at once.
    const bool slow = waiting && time - copy.startedAt >= WorkspaceAppOpening::kSlowAfter;
    const bool changed = copy != *appOpening_ || slow != appOpeningSlow_;
    if (copy != *appOpening_) appOpening_ = std::move(copy);
    // Set before the step is carried out, because a choice, failure or placement clears it again.
    appOpeningSlow_ = slow;
    performAppOpeningAction(step);
    if (changed || step.kind != WorkspaceAppOpening::Step::Kind::none) link_.announceChange();
}

// Carries out what the decision asked for. The phase in appOpening_ must already match the step,
// as this method reads the bundle, tile and drop from there and, apart from a launch that could
// not be sent, does not set the phase itself.
void WorkspaceAppOpeningFlow::performAppOpeningAction(const WorkspaceAppOpening::Step& step) {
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
            // The watcher keeps running during a choice, so the list follows the catalog and the
            // opening fails if the windows or the pane go away.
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
            // The opening is looked at again after the calls into link_, and only one that is
            // still launching is turned into a failure.
            if (!appOpening_) return;
            if (std::holds_alternative<WorkspaceAppOpening::Launching>(appOpening_->phase)) {
                appOpening_->phase = WorkspaceAppOpening::Failed{WorkspaceAppOpening::Failure::noAnswer};
                // Going through the fail step gives this case the same logging and the same stop
                // of the watcher as any other failure.
                performAppOpeningAction(WorkspaceAppOpening::Step::fail(WorkspaceAppOpening::Failure::noAnswer));
            }
            return;
        }
        case Kind::place: {
            if (step.windows.empty()) return;
            const CatalogWindowItem window = step.windows.front();
            // Everything needed later is copied out here, because appOpening_ is reset before the
            // window is placed.
            const std::optional<std::string> tile = appOpening_->tile;
            logAppOpening("placed bundle=" + bundle + " window=" + std::to_string(window.id) + " tile=" + tile.value_or("-"));
            const bool fullscreen = appOpening_->fullscreenOnPlace;
            const std::string name = appOpening_->name;
            const std::optional<WorkspaceAppOpening::Drop> drop = appOpening_->drop;
            stopAppOpeningWatcher();
            // With the opening gone first, code that runs during the placement finds none active
            // and cannot step it or place the window a second time.
            appOpening_.reset();
            appOpeningSlow_ = false;
            if (fullscreen) {
                placeAppFirst(window, bundle, name);
                return;
            }
            // A floating position wins over the drop target, and a drop wins over the pane.
            if (drop && drop->floatAt) link_.floatOpenedWindow(window, *drop->floatAt);
            else if (drop) link_.dropOpenedWindow(window, drop->target);
            else link_.placeOpenedWindow(window, tile);
            return;
        }
    }
}

// Also clears an opening that has already failed, so nothing of it stays on show; only an active
// one is logged as cancelled. With no opening at all no change is announced.
void WorkspaceAppOpeningFlow::cancelAppOpening() {
    stopAppOpeningWatcher();
    if (!appOpening_) return;
    if (appOpening_->active()) logAppOpening("cancelled bundle=" + appOpening_->bundleID);
    appOpening_.reset();
    appOpeningSlow_ = false;
    link_.announceChange();
}

// Stores first and acts second, as performAppOpeningAction needs. The watcher is not started here:
// it is already running for an active opening, and a step that ends the opening stops it.
void WorkspaceAppOpeningFlow::publishAppOpening(WorkspaceAppOpening opening, const WorkspaceAppOpening::Step& step) {
    appOpening_ = std::move(opening);
    performAppOpeningAction(step);
    link_.announceChange();
}

// Checks the pick against the current catalog, not the list that was on show. A changed pane is
// reported before missing windows, and a pick that no longer exists leads to a new choice instead
// of a failure.
void WorkspaceAppOpeningFlow::pickOpenedWindow(uint32_t windowID, uint64_t generation) {
    using Failure = WorkspaceAppOpening::Failure;
    if (!appOpening_ || !std::holds_alternative<WorkspaceAppOpening::Choosing>(appOpening_->phase)) return;
    WorkspaceAppOpening opening = *appOpening_;
    WorkspaceAppOpening::Step step;
    const std::vector<CatalogWindowItem> fresh = opening.candidates(catalogWindows());
    auto chosen = std::find_if(fresh.begin(), fresh.end(), [&](const CatalogWindowItem& window) {
        // Both must match: window 7 of generation 2 is not found once the catalog lists 7 with
        // generation 3, and the pick counts as stale.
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

// Starts a new opening from a failed one, reusing its bundle and name. Other phases are ignored,
// and so are failures that another try cannot mend, such as a changed pane.
void WorkspaceAppOpeningFlow::retryAppOpening(bool reveal) {
    const auto* failed = appOpening_ ? std::get_if<WorkspaceAppOpening::Failed>(&appOpening_->phase) : nullptr;
    if (!failed || !WorkspaceAppOpening::isRetryable(failed->failure)) return;
    logAppOpening("retry bundle=" + appOpening_->bundleID + " after=" + WorkspaceAppOpening::rawValue(failed->failure) +
                  " reveal=" + openingFlag(reveal));
    // Copied because the new opening begins by cancelling this one, which would leave references
    // into appOpening_ dangling.
    const std::string bundle = appOpening_->bundleID, name = appOpening_->name;
    if (appOpening_->fullscreenOnPlace) {
        // Control the person refused or lost is not asked for again behind their back.
        if (appOpening_->canRetry()) requestAppFirst(bundle, name, reveal);
        return;
    }
    // A dropped app goes to the same place again; one picked for a pane, to the pane the picker is open for.
    if (appOpening_->drop) {
        const std::optional<std::string> tile = appOpening_->tile;
        const std::optional<WorkspaceAppOpening::Drop> drop = appOpening_->drop;
        openAppFromPicker(bundle, name, tile, drop, false, reveal);
        return;
    }
    // With the picker closed there is no pane to open for, so the failed opening stays as it is.
    if (!link_.overviewOpen()) return;
    openAppFromPicker(bundle, name, link_.replacingTile(), std::nullopt, false, reveal);
}

void WorkspaceAppOpeningFlow::applyLaunchResult(const std::string& bundleID, bool ok, std::optional<bool> window) {
    // The answer must carry the bundle of the current opening exactly as launchApp sent it; an
    // answer for an app opened earlier is dropped.
    if (!appOpening_ || appOpening_->bundleID != bundleID) return;
    WorkspaceAppOpening opening = *appOpening_;
    const WorkspaceAppOpening::Step step = opening.applyLaunchResult(ok, window, link_.now());
    link_.log("pickerOpen: launch answered bundle=" + bundleID + " ok=" + (ok ? "true" : "false") +
              " window=" + (window ? (*window ? "true" : "false") : "-"));
    publishAppOpening(std::move(opening), step);
}

// Lets a cause outside the catalog end the opening. One that is finished keeps its own failure and
// is not overwritten.
void WorkspaceAppOpeningFlow::endAppOpeningWith(WorkspaceAppOpening::Failure failure) {
    if (!appOpening_ || !appOpening_->active()) return;
    WorkspaceAppOpening opening = *appOpening_;
    opening.phase = WorkspaceAppOpening::Failed{failure};
    publishAppOpening(std::move(opening), WorkspaceAppOpening::Step::fail(failure));
}

void WorkspaceAppOpeningFlow::logAppFirst(const std::string& line) const {
    link_.log("appFirst: " + line);
}

// Opens an app for showing alone in full screen. A window already listed is taken without a
// launch: one is placed, several are offered, and only with none does control matter.
void WorkspaceAppOpeningFlow::requestAppFirst(const std::string& bundleID, const std::string& name, bool reveal) {
    using Control = WorkspaceAppOpening::Control;
    cancelAppOpening();
    const Control control = appOpeningControl(false);
    const std::vector<CatalogWindowItem> windows = catalogWindows();
    const double time = link_.now();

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
        // The known set stays empty in this case, so later steps and picks go on counting all
        // listed windows of the app as candidates.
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
    link_.announceChange();
}

// Puts the window into a pane of its own in full screen and remembers what Exit has to bring back.
// That state is read before the layout is touched, since showAlone replaces it.
void WorkspaceAppOpeningFlow::placeAppFirst(const CatalogWindowItem& window, const std::string& bundleID,
                                            const std::string& name) {
    const std::optional<std::string> host = link_.host();
    if (!host) return;
    const WorkspaceSource source = link_.sourceFor(window);
    if (WorkspaceSource::kindOf(window.id) == WorkspaceSource::Kind::window)
        link_.setWindowGeneration(source, window.generation);
    // Window view ends an extended display: the person says so first, and the placement runs again then.
    if (link_.askToLeaveExtend([weak = std::weak_ptr<WorkspaceAppOpeningFlow*>(self_), window, bundleID, name] {
            // The arguments are captured by value, as the answer comes after this call has
            // returned; the second run then reads host, layout and mode anew.
            if (auto self = weak.lock()) (*self)->placeAppFirst(window, bundleID, name);
        }))
        return;

    const bool windowMode = link_.windowMode();
    // The full-screen pane is kept only from Window view. Outside it the display mode is kept
    // instead, and with neither extending nor mirroring no mode is set, so Exit asks for none.
    WorkspaceAppFirst::Previous previous{link_.saved(), windowMode ? link_.localFullscreen() : std::nullopt, std::nullopt};
    if (!windowMode) {
        if (link_.extending()) previous.mode = ReceiverDisplayMode::extend;
        else if (link_.mirroring()) previous.mode = ReceiverDisplayMode::mirror;
    }
    const WorkspaceTile tile = link_.newTile(source);
    // A session that follows another one's full-screen pane (or one whose window went) leaves the state
    // from before the first of them for Exit to bring back.
    if (appFirst_ && appFirst_->host == *host && (appFirst_->ended || appFirst_->tile == link_.localFullscreen()))
        previous = appFirst_->previous;
    if (link_.overviewOpen()) {
        cancelAppOpening();
        link_.closePicker();
    }
    // The session is known before the layout is stored, so that the layout it replaced is the one kept.
    appFirst_ = WorkspaceAppFirst{*host, bundleID, name, tile.id, std::move(previous), std::nullopt};
    link_.showAlone(tile);
    if (!link_.windowMode()) {
        // The time and host are noted so that Exit can tell whether this request may still take
        // effect. A request that could not be sent leaves an empty record, and returnMode is
        // filled in only by endAppFirst.
        appFirstWindowRequest_ = link_.requestWindowMode()
                                     ? WorkspaceAppFirstWindowRequest{link_.host(), link_.now(), std::nullopt}
                                     : WorkspaceAppFirstWindowRequest{};
    }
    logAppFirst("fullscreen bundle=" + bundleID + " window=" + std::to_string(window.id) + " tile=" + tile.id +
                " previousMode=" + WorkspaceAppFirst::modeName(appFirst_->previous.mode));
    // Comes after showAlone, which puts the pane in the layout.
    link_.enterLocalFullscreen(tile.id);
    showAppFirstInputNote();
    link_.announceChange();
}

void WorkspaceAppOpeningFlow::showAppFirstInputNote() {
    UserDefaults* defaults = link_.defaults();
    // Without defaults there is nowhere to remember it, so the note then appears at every session.
    if (defaults && defaults->boolean(kAppFirstInputNoteShownKey, false)) return;
    if (defaults) defaults->setBool(kAppFirstInputNoteShownKey, true);
    appFirstInputNote_ = true;
    // An earlier timer would otherwise hide the new note too soon.
    if (appFirstInputNoteClear_) appFirstInputNoteClear_->cancel();
    appFirstInputNoteClear_ = main_.schedule(kAppFirstInputNoteDuration, [weak = std::weak_ptr<WorkspaceAppOpeningFlow*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->appFirstInputNoteClear_.reset();
        (*self)->appFirstInputNote_ = false;
        (*self)->link_.announceChange();
    });
}

// Looks at the listed apps, not the windows, so an app that runs without a window still counts.
// With no catalog the answer is no.
bool WorkspaceAppOpeningFlow::appFirstAppListed(const WorkspaceAppFirst& session) const {
    const auto& catalog = link_.catalog();
    if (!catalog) return false;
    return std::any_of(catalog->apps.begin(), catalog->apps.end(), [&](const CatalogAppItem& app) {
        return WorkspaceAppOpening::sameApp(app.bundleID, session.bundleID);
    });
}

// Leaves the session: clears its state, settles what becomes of a pending switch to Window view,
// restores the layout, and only then asks for the earlier display mode.
void WorkspaceAppOpeningFlow::endAppFirst() {
    if (!appFirst_) return;
    // Moved out and reset first, so that nothing called below still finds a session running.
    const WorkspaceAppFirst session = std::move(*appFirst_);
    appFirst_.reset();
    appFirstInputNote_ = false;
    if (appFirstInputNoteClear_) appFirstInputNoteClear_->cancel();
    appFirstInputNoteClear_.reset();
    if (appOpening_ && appOpening_->fullscreenOnPlace) cancelAppOpening();

    // Outside Window view the switch asked for may still come: it then brings the earlier mode back,
    // unless it was asked for too long ago to be coming at all.
    if (link_.windowMode()) {
        appFirstWindowRequest_ = {};
    } else if (!appFirstWindowRequest_.sentAt || link_.now() - *appFirstWindowRequest_.sentAt >= kWindowRequestLifetime ||
               !session.previous.mode) {
        appFirstWindowRequest_.host.reset();
        appFirstWindowRequest_.sentAt.reset();
        appFirstWindowRequest_.returnMode.reset();
    } else {
        appFirstWindowRequest_.returnMode = session.previous.mode;
    }
    const std::string mode = WorkspaceAppFirst::modeName(session.previous.mode);
    logAppFirst("exit bundle=" + session.bundleID + " ended=" + WorkspaceAppFirst::endName(session.ended) + " mode=" + mode);

    link_.restore(session.previous);
    link_.announceChange();

    // The session began in Window view or in no known mode, so there is nothing to switch back to.
    if (!session.previous.mode) return;
    if (!link_.windowMode()) {
        logAppFirst("exit outside Window view; " + mode + " asked for only if Window view still starts");
        return;
    }
    if (!link_.requestDisplayMode(*session.previous.mode)) logAppFirst("exit could not ask for " + mode + "; staying in Window view");
}

// Finishes an Exit that came before Window view had started. The record is emptied before it is
// acted on, so it works once, and a start for another sender discards it.
void WorkspaceAppOpeningFlow::windowViewStarted() {
    const std::optional<ReceiverDisplayMode> mode = appFirstWindowRequest_.returnMode;
    const bool forThisSender = appFirstWindowRequest_.host && appFirstWindowRequest_.host == link_.host();
    appFirstWindowRequest_ = {};
    if (!mode || !forThisSender) return;
    logAppFirst(std::string("Window view started after Exit; asking for ") + WorkspaceAppFirst::modeName(mode));
    // Posted, not called, so the request for the other mode goes out after the caller has finished
    // starting Window view.
    main_.post([weak = std::weak_ptr<WorkspaceAppOpeningFlow*>(self_), mode = *mode] {
        if (auto self = weak.lock()) (*self)->returnToPreviousMode(mode);
    });
}

void WorkspaceAppOpeningFlow::returnToPreviousMode(ReceiverDisplayMode mode) {
    // A session started meanwhile keeps this computer in Window view.
    if (!link_.windowMode() || appFirst_) return;
    if (!link_.requestDisplayMode(mode))
        logAppFirst(std::string("could not ask for ") + WorkspaceAppFirst::modeName(mode) + " after Exit; staying in Window view");
}

// Marks the session as ended but keeps it, so Exit can still restore the earlier state. The first
// reason stands; whether the app is still listed decides between a closed window and an app that
// quit.
void WorkspaceAppOpeningFlow::panesEmptied(const std::set<std::string>& tiles) {
    if (!appFirst_ || appFirst_->ended || !tiles.count(appFirst_->tile)) return;
    appFirst_->ended = appFirstAppListed(*appFirst_) ? WorkspaceAppFirst::End::windowClosed : WorkspaceAppFirst::End::appQuit;
    logAppFirst("window closed bundle=" + appFirst_->bundleID + " ended=" + WorkspaceAppFirst::endName(appFirst_->ended));
}

// Drops the session without restoring anything or asking for a mode; an opening in progress is not
// touched here.
void WorkspaceAppOpeningFlow::forgetSender() {
    appFirst_.reset();
    appFirstWindowRequest_ = {};
}

}  // namespace velkora
