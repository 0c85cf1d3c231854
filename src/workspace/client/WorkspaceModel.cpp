/*
 * Joins the receiver's workspace parts into one object: the layout core, catalog feed, app-opening
 * flow, sender actions, drag controller, pictures, menus, pane zoom and display requests keep
 * their own state and reach each other through links that call back into the model. Events of the
 * receiver session enter at handleWorkspaceEvent, set shared flags such as windowMode_, available_
 * and senderLocked_, go on to the parts concerned, and end in announceChange, which tells the
 * observers. Messages to the sender leave through the injected send function. Order matters in the
 * handlers: the links read the flags live, so a flag is set before the part that reads it is
 * refreshed.
 */
#include "workspace/client/WorkspaceModel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/catalog/WorkspaceListRules.h"
#include "workspace/client/messages/WorkspaceRequest.h"
#include "workspace/layout/TileContentTransform.h"

namespace velkora {

namespace {

// The message is the same for every request, so it is built once, on first use, and handed out by
// reference. Callers must take it as read-only: applyMode, setSenderLocked and the launch and
// display answers share this one object.
const nlohmann::ordered_json& windowCatalogRequest() {
    static const nlohmann::ordered_json request{{"type", "windowCatalogRequest"}};
    return request;
}

// Writes ids for the log of handleGoneWindows: {"w10", "w2"} becomes ["w10", "w2"], and an empty
// set becomes []. The ids are not escaped, so the text is meant for reading and not for parsing.
std::string quotedTileList(const std::set<std::string>& ids) {
    // Plain text order: "w10" before "w2".
    std::string out = "[";
    for (const auto& id : ids) {
        // Once an id is written, the text is longer than its opening bracket, so the comma goes
        // before every id but the first.
        if (out.size() > 1) out += ", ";
        out += "\"" + id + "\"";
    }
    return out + "]";
}

}  // namespace

// The layout core's view of the model: the sender and what it offers, the settings, the catalog feed's
// listings, the drag controller's floats, and what follows a change of the layout.
struct WorkspaceModel::CoreLink final : WorkspaceLayoutCore::Link {
    // The link is made while the model is still being built, so it may keep the reference but must
    // read nothing from the model here.
    explicit CoreLink(WorkspaceModel& model) : model(model) {}
    const std::optional<std::string>& host() const override { return model.host_; }
    bool windowMode() const override { return model.windowMode_; }
    bool canFloat() const override { return model.canFloat_; }
    bool floatsAllowedHere() const override { return model.floatsAllowedHere_; }
    bool canLiftFloats() const override { return model.canLiftFloats_; }
    std::optional<std::string> activeTile() const override {
        return model.remote_ ? model.remote_->active : std::nullopt;
    }
    UserDefaults* defaults() const override { return model.defaults_; }
    // While an app-first session of the current sender exists, this gives the layout from before
    // that session; otherwise it gives null. The pointer leads into the session's own record, so
    // it must not be kept past the call that asked for it.
    const WorkspaceLayout* storedInstead() const override {
        const auto& session = model.appFirst();
        return session && model.host_ && session->host == *model.host_ ? &session->previous.layout : nullptr;
    }
    const std::optional<WorkspaceCatalogMessage>& catalog() const override { return model.feed_.catalog(); }
    const std::set<std::string>& missing() const override { return model.feed_.missing(); }
    std::optional<CatalogDisplayItem> catalogDisplay(const WorkspaceSource& source) const override {
        return model.feed_.catalogDisplay(source);
    }
    std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const override {
        return model.feed_.windowGeneration(source);
    }
    void setWindowGeneration(const WorkspaceSource& source, uint64_t generation) override {
        model.feed_.setWindowGeneration(source, generation);
    }
    bool listedThisConnection(const std::string& windowKey) const override {
        return model.feed_.listedThisConnection(windowKey);
    }
    // With no window known to be closed the layout goes back as it came, without running the
    // filter. The filter also names the floats removed and the panes emptied; here these are
    // dropped, while handleGoneWindows uses them.
    WorkspaceLayout withoutClosedWindows(const WorkspaceLayout& layout) const override {
        return model.feed_.closedOnSender().empty() ? layout : model.feed_.withoutClosedWindows(layout).layout;
    }
    bool floatGestureUnderWay() const override { return model.dragController_->floatGesture().has_value(); }
    std::set<std::string> liftedFloats() const override { return model.dragController_->liftedFloats(); }
    bool isLifted(const std::string& tile) const override { return model.dragController_->isLifted(tile); }
    void floatsDocking() override { model.dragController_->forgetFloatMove(); }
    // A change of the tiles can leave listed windows without a tile and tiles without a listed
    // window, so the feed counts its missing windows again. It can also take away the last pane
    // showing this receiver's own display, which is then given up.
    void tilesChanged() override {
        model.feed_.updateMissingWindows();
        model.removeOwnDisplayNoLongerShown();
    }
    // Icons are asked for only between a connection and its end, and only from a sender that
    // offers windows. Both flags are needed, since the layout is also refreshed with no session,
    // for example when the setting for floating windows changes.
    void refreshed() override {
        if (model.iconsConnected_ && model.available_) model.requestLayoutIcons();
    }
    // An edit can take away the pane or tab that a pending show was asked for, so the request is
    // tested against the layout again. One that no longer holds ends at once, and its request for
    // control is withdrawn with it.
    void edited() override {
        const auto& pending = model.pendingWindowShow();
        if (pending && !model.canShowWindowOnSender(*pending))
            model.endWindowShow("The window is no longer available to show.", true);
    }
    bool send(const nlohmann::ordered_json& message) override { return model.send(message); }
    void announceChange() override { model.announceChange(); }

    WorkspaceModel& model;
};

// The sender actions' view of the model: the layout as drawn and its edits, what the sender reported and
// offers, and the receiver session's injected functions of the moment.
struct WorkspaceModel::SenderActionsLink final : WorkspaceSenderActions::Link {
    explicit SenderActionsLink(WorkspaceModel& model) : model(model) {}
    const WorkspaceLayout& layout() const override { return model.core_.layout(); }
    void editLayout(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) override { model.core_.edit(edit); }
    void focusTile(const std::string& tile, bool raise) override { model.core_.focusTile(tile, raise); }
    // The values fill SenderState by position, and all six are booleans: two of them swapped would
    // still compile and quietly give the sender actions wrong answers. A new field has to be added
    // at the same place in both lists.
    WorkspaceSenderActions::SenderState sender() const override {
        return {model.available_,       model.windowMode_,    model.senderLocked_,
                model.canResizeWindows_, model.canLockSender_, model.supportsOffscreenRestore_};
    }
    const std::optional<std::string>& host() const override { return model.host_; }
    const std::optional<WorkspaceCatalogMessage>& catalog() const override { return model.catalog(); }
    const std::optional<WorkspaceStateMessage>& remote() const override { return model.remote_; }
    std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const override {
        return model.sourceItem(source);
    }
    std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const override {
        return model.windowGeneration(source);
    }
    double now() const override { return model.now(); }
    void announceChange() override { model.announceChange(); }
    bool send(const nlohmann::ordered_json& message) override { return model.send(message); }
    bool inputAllowed() const override { return model.inputAllowed(); }
    bool extending() const override { return model.extending(); }
    SessionInputWireState controlState() const override { return model.controlState(); }
    void requestControl() override { model.requestControl(); }
    bool requestControlForWindowShow() override { return model.requestControlForWindowShow(); }
    void withdrawControlForWindowShow() override { model.withdrawControlForWindowShow(); }

    WorkspaceModel& model;
};

// What the drag controller reaches of the layout and of the placing of windows.
class WorkspaceModel::DragLink final : public WorkspaceDragController::Link {
public:
    explicit DragLink(WorkspaceModel& model) : model_(model) {}

    const WorkspaceLayout& saved() const override { return core().saved(); }
    const WorkspaceLayout& arranged() const override { return core().arranged(); }
    const WorkspaceLayout& layout() const override { return core().layout(); }
    WorkspaceArrangement arrangement() const override { return core().arrangement(); }
    WorkspaceSize size() const override { return core().size(); }
    int capacity() const override { return core().capacity(); }
    bool windowMode() const override { return model_.windowMode_; }
    bool zooming(const std::string& tile) const override { return model_.zoom_ && model_.zoom_->tile() == tile; }
    bool floatsAllowedHere() const override { return model_.floatsAllowedHere_; }
    bool floatsAvailable() const override { return model_.floatsAvailable(); }
    bool canLiftFloats() const override { return model_.canLiftFloats_; }
    UserDefaults* defaults() const override { return model_.defaults_; }
    bool commit(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) override {
        return core().commit(edit);
    }
    void replaceSaved(WorkspaceLayout layout) override { core().replaceSaved(std::move(layout)); }
    void endGesture(WorkspaceLayout result, const std::optional<WorkspaceLayout>& before) override {
        core().endFloatMove(std::move(result), before);
    }
    void dropUndoStepIfUnchanged() override { core().dropUndoStepIfUnchanged(); }
    void scheduleSend(bool immediate) override { core().scheduleSend(immediate); }
    void sendLayoutNow() override { core().sendNow(); }
    bool send(const nlohmann::ordered_json& message) override { return model_.send(message); }
    void focus(const std::string& tile, bool raise) override { core().focusTile(tile, raise); }
    void moveFocusOffFloat(const std::string& tile) override { core().moveFocusOffFloat(tile); }
    void leaveLocalFullscreen(const std::string& tile) override { core().leaveLocalFullscreen(tile); }
    std::optional<int64_t> viewEpoch(const std::string& tile) const override { return core().viewEpoch(tile); }
    bool canFloatPane(const std::string& tile, std::optional<int> tab) const override {
        return model_.canFloatPane(tile, tab);
    }
    void floatPane(const std::string& tile, std::optional<int> tab, std::optional<WorkspacePoint> at) override {
        model_.floatPane(tile, tab, at);
    }
    void floatWindow(const CatalogWindowItem& window, std::optional<WorkspacePoint> at) override {
        model_.floatWindow(window, at);
    }
    bool placeWindowAtTarget(const CatalogWindowItem& item, const WorkspaceWindowDrop& target) override {
        return model_.placeWindowAtTarget(item, target);
    }
    void movePaneContent(const std::string& tile, std::optional<int> tab, bool wholePane,
                         const WorkspaceWindowDrop& target) override {
        model_.movePaneContent(tile, tab, wholePane, target);
    }
    bool canPlaceWindow(const CatalogWindowItem& window) const override { return model_.canPlaceWindow(window); }
    std::optional<WorkspaceLayout> singleDisplayLayout() const override { return model_.singleDisplayLayout(); }
    // A dragged display arrives as a window item, while the rule for the mirror needs the display
    // as listed. The item is therefore turned into a source and looked up in the catalog; with no
    // sender, or once the display is no longer listed, the answer is no.
    bool displayMayJoinMirror(const CatalogWindowItem& display) const override {
        if (!model_.host_) return false;
        auto listed = model_.feed_.catalogDisplay(model_.sourceFor(display));
        return listed && model_.canDropDisplayOnMirror(*listed);
    }
    std::vector<CatalogWindowItem> appWindows(const SenderAppItem& app) const override { return model_.appWindows(app); }
    std::optional<double> itemAspect(const WorkspaceDrag::Item& item) const override { return model_.dragItemAspect(item); }
    double now() const override { return model_.now(); }
    double mediaNow() const override { return model_.mediaNow(); }
    void log(const std::string& line) override {
        if (model_.log) model_.log(line);
    }
    void announceChange() override { model_.announceChange(); }

private:
    WorkspaceLayoutCore& core() const { return model_.core_; }

    WorkspaceModel& model_;
};

// The parts receive links that hold the address of this model, so the model has to stay where it
// was built for as long as they live. Their functions read the members when called and not now,
// which lets parts refer to one another although they are built one after the other.
WorkspaceModel::WorkspaceModel(Scheduler& main)
    : main_(main),
      menus_(main),
      pictures_(main),
      core_(main, std::make_unique<CoreLink>(*this)),
      feed_(main, WorkspaceCatalogFeed::Link{
                      .send = [this](const nlohmann::ordered_json& message) { return send(message); },
                      .announceChange = [this] { announceChange(); },
                      .now = [this] { return now(); },
                      .log = [this](std::string_view line) { if (log) log(line); },
                      .saved = [this]() -> const WorkspaceLayout& { return core_.saved(); },
                      .arranged = [this]() -> const WorkspaceLayout& { return core_.arranged(); },
                      .editLayout = [this](const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) { core_.edit(edit); },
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
                      .launching = [this](const std::string& bundleID) { feed_.noteLaunch(bundleID); },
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
                              // Closing the picker also forgets the pane it was opened for. A pane
                              // left in replacingTile_ would still stand as the one to replace
                              // when the next window is picked.
                              feed_.closeOverview();
                              replacingTile_.reset();
                          },
                      .placeOpenedWindow =
                          [this](const CatalogWindowItem& window, const std::optional<std::string>& tile) {
                              // pickWindow takes no pane as an argument, so the pane is left in
                              // replacingTile_ before the call. An empty `tile` is assigned as
                              // well, which clears a pane remembered from an earlier pick.
                              replacingTile_ = tile;
                              pickWindow(window, false);
                          },
                      .floatOpenedWindow = [this](const CatalogWindowItem& window,
                                                  WorkspacePoint at) { floatWindow(window, at); },
                      .dropOpenedWindow = [this](const CatalogWindowItem& window,
                                                 const WorkspaceWindowDrop& target) { placeWindowAtTarget(window, target); },
                      .saved = [this]() -> const WorkspaceLayout& { return core_.saved(); },
                      .arranged = [this]() -> const WorkspaceLayout& { return core_.arranged(); },
                      .localFullscreen = [this]() -> const std::optional<std::string>& { return core_.localFullscreen(); },
                      .sourceFor = [this](const CatalogWindowItem& window) { return sourceFor(window); },
                      .setWindowGeneration =
                          [this](const WorkspaceSource& source, uint64_t generation) {
                              feed_.setWindowGeneration(source, generation);
                          },
                      .newTile = [this](const WorkspaceSource& source) { return core_.newTile(source); },
                      .showAlone = [this](const WorkspaceTile& tile) { core_.showAlone(tile); },
                      .restore =
                          [this](const WorkspaceAppFirst::Previous& previous) {
                              core_.restore(previous.layout, previous.fullscreen);
                          },
                      .enterLocalFullscreen = [this](const std::string& tile) { core_.enterLocalFullscreen(tile); },
                      .defaults = [this] { return defaults_; },
                  }),
      actions_(main, std::make_unique<SenderActionsLink>(*this)) {
    // The scheduler is captured by reference and has to outlive the model. now() falls back to the
    // same uptime when clock is empty, so times taken before and after clock is emptied stay
    // comparable.
    clock = [&main] { return main.uptimeSeconds(); };
    // An unset send counts as a message that did not go out: pictures_, and menus_ below, get
    // false instead of calling an empty function.
    pictures_.send = [this](const nlohmann::ordered_json& message) { return send && send(message); };
    // This clock counts seconds since the system clock's epoch, whereas now() counts uptime. A
    // time from one must not be compared with a time from the other. A wallClock set later is used
    // from then on, since the function looks for it at every call.
    pictures_.wallClock = [this] {
        return wallClock ? wallClock()
                         : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    menus_.send = [this](const nlohmann::ordered_json& message) { return send && send(message); };
    menus_.changed = [this] { announceChange(); };
    // The drag controller, the own-display request, the arrangement request and the zoom are made
    // here in this order, after the members above. Until then their pointers are null, which is
    // why removeOwnDisplayNoLongerShown and DragLink::zooming test them before use.
    dragController_ = std::make_unique<WorkspaceDragController>(main, std::make_unique<DragLink>(*this));
    extended_ = std::make_unique<ExtendedDisplayRequest>(
        main, ExtendedDisplayRequest::Link{.send = [this](const nlohmann::ordered_json& message) { return send(message); },
                                           .announceChange = [this] { announceChange(); }});
    arrangement_ = std::make_unique<DisplayArrangementRequest>(
        main, DisplayArrangementRequest::Link{.send = [this](const nlohmann::ordered_json& message) { return send(message); },
                                              .announceChange = [this] { announceChange(); },
                                              .now = [this] { return now(); }});
    zoom_ = std::make_unique<PaneZoomGesture>(
        main, PaneZoomGesture::Link{
                  .ended = [this](const std::string& tile, const WorkspacePaneZoom& zoom) -> std::optional<int64_t> {
                      // The whole gesture becomes one commit, however many wheel steps it had. The
                      // view number returned is the one whose drawing the preview waits for; when
                      // the commit changed nothing there is no new picture to wait for, so none is
                      // returned.
                      const bool changed =
                          core_.commit([&](const WorkspaceLayout& current) { return current.settingZoom(tile, zoom); });
                      announceChange();
                      if (!changed) return std::nullopt;
                      // Sent now, so that the view number the sender reports once it drew the zoom is known.
                      core_.sendNow();
                      return core_.viewEpoch(tile);
                  },
                  .gone =
                      [this](const std::string& tile, std::optional<int64_t> view) {
                          if (log)
                              log(view ? "workspace: pane zoom " + tile + " drawn by the sender (view " + std::to_string(*view) + ")"
                                       : "workspace: pane zoom " + tile + " not reported drawn; shown as it comes");
                          announceChange();
                      },
              });
}

void WorkspaceModel::removeTile(const std::string& tile) { core_.removeTile(tile); }

// Gives up this receiver's own display once no saved tile shows it. It does nothing while a
// request is busy, because a display just created sits in no pane yet and would be removed before
// it could be placed.
void WorkspaceModel::removeOwnDisplayNoLongerShown() {
    // Edits made while the model is being built come before the request does.
    if (!extended_ || extended_->busy()) return;
    const auto& own = extended_->source();
    if (!own) return;
    const auto shows = [&](const WorkspaceSource& source) { return WorkspaceSource::isSameContent(source, *own); };
    // A tile can show its content through `source` alone, with no tabs, or hold it in a tab that
    // is not in front. Both places are searched, so switching to another tab does not remove the
    // display. The saved tiles include those of the floats.
    for (const auto& [id, tile] : core_.saved().tiles)
        if ((tile.source && shows(*tile.source)) || std::any_of(tile.tabs.begin(), tile.tabs.end(), shows)) return;
    extended_->remove();
}

// There is room for one own display at a time: a request under way and a display already listed
// both refuse another. The other conditions are those under which the sender takes part in Window
// view at all.
bool WorkspaceModel::canShowOwnDisplay() const {
    return extendedDisplaySupported_ && windowMode_ && available_ && !senderLocked_ && !extended_->busy() &&
           !extended_->source();
}

// The pane is only noted with the request; the display reaches it later, in placeExtendedDisplay.
// The canvas size is cut to whole numbers, not rounded, so a canvas of 1194.5 by 834 asks for 1194
// by 834.
bool WorkspaceModel::showOwnDisplayIn(const std::string& pane) {
    if (!canShowOwnDisplay()) return false;
    const WorkspaceSize screen = core_.size();
    return extended_->create(pane, int(screen.width), int(screen.height));
}

// Takes the sender's answer, lets the request match it with what was asked, and acts on the
// outcome. The log line comes before the test for Window view so that an answer dropped there
// still leaves a trace.
void WorkspaceModel::applyExtendedDisplay(const WorkspaceEvent::ExtendedDisplay& answer) {
    if (log)
        log("workspace: own display " + answer.status +
            (answer.display ? " display=" + std::to_string(*answer.display) : std::string()) +
            (windowMode_ ? "" : " (not in Window view: dropped)"));
    if (!windowMode_) return;
    switch (extended_->apply(answer.request, answer.status, answer.display, answer.uuid, host_)) {
        case ExtendedDisplayRequest::Outcome::nothing: return;
        case ExtendedDisplayRequest::Outcome::place:
            // The catalog may have listed the display before this answer came, so the listing held
            // is tried first. Placing ends the request; a request that is still busy afterwards
            // therefore means that the display was not found there.
            if (const auto& listed = feed_.catalog()) placeExtendedDisplay(*listed);
            // Not listed yet: the next catalog places it.
            if (extended_->busy()) send(windowCatalogRequest());
            return;
        case ExtendedDisplayRequest::Outcome::removed: {
            // The display leaves the pane holding it: its tab, or the pane when it showed only the display.
            if (const auto& source = extended_->source(); source && core_.saved().tileHolding(*source))
                core_.dropClosed(core_.saved().removingWindow(*source));
            // The request is forgotten only after the layout edit, because the source that finds
            // the pane is read from the request itself.
            extended_->forget();
            send(windowCatalogRequest());
            return;
        }
    }
}

// Runs for the sender's answer and again for every catalog taken, since either can come first; the
// later of the two does the placing. Without an answered placement or a sender it returns at once,
// so ordinary catalogs pass through unchanged.
void WorkspaceModel::placeExtendedDisplay(const WorkspaceCatalogMessage& listed) {
    const auto& placement = extended_->placement();
    if (!placement || !host_) return;
    // The catalog names a monitor by the UUID the desktop gives it, which for a display made here is not
    // the one the answer named it by: this session's own display with that number is the one.
    auto display = std::find_if(listed.displays.begin(), listed.displays.end(), [&](const CatalogDisplayItem& d) {
        return d.id == placement->display && d.overview && d.overview->isOwn;
    });
    if (display == listed.displays.end()) return;
    const WorkspaceSource source = WorkspaceCatalogFeed::displaySource(*host_, *display);
    // Copied before the layout is edited, since `placement` refers to state kept inside the
    // request.
    const std::optional<std::string> pane = placement->pane;
    // A display the layout already holds is brought to the front instead of being added a second
    // time. The holder comes from the saved layout, so at() on the saved tiles finds it even when
    // the arranged layout leaves that pane out.
    if (auto holder = core_.saved().tileHolding(source)) {
        const WorkspaceTile& tile = core_.arranged().tiles.count(*holder) ? core_.arranged().tiles.at(*holder)
                                                                         : core_.saved().tiles.at(*holder);
        auto tab = std::find_if(tile.tabs.begin(), tile.tabs.end(),
                                [&](const auto& t) { return WorkspaceSource::isSameContent(t, source); });
        // A tile without tabs already shows the display as its single content, so focusing it is
        // enough.
        if (tab != tile.tabs.end()) {
            const size_t index = size_t(tab - tile.tabs.begin());
            core_.commit([&](const WorkspaceLayout& layout) { return layout.showingTab(*holder, index); });
        }
        core_.focusTile(*holder, false);
    } else {
        // Only panes of the tree can take the display, not floats. If the pane asked for has gone
        // meanwhile, the first pane takes its place: with panes w1 and w3 left and w2 asked for,
        // the display goes to w1. With no pane at all it is picked as a window would be.
        const auto tree = core_.arranged().root.tileIDs();
        if (tree.empty()) {
            pickWindow(CatalogWindowItem::forDisplay(*display), false);
        } else {
            const std::string target = pane && std::find(tree.begin(), tree.end(), *pane) != tree.end() ? *pane : tree.front();
            // A pane that shows nothing takes the display as its own; one that shows a window gains it as a tab.
            core_.commit([&](const WorkspaceLayout& layout) { return layout.addingTab(target, source); });
            core_.focusTile(target, false);
        }
    }
    // The request ends after the edits above. While it is still busy,
    // removeOwnDisplayNoLongerShown leaves the display alone, so a change of the tiles half way
    // through the placing cannot take it down.
    extended_->listedAs(source);
    extended_->end(false);
}

// Zooms the pane under the pointer by `factor` and returns true when the pane used up the wheel
// step. False means that no zoomable pane was hit, or that the sender cannot be used now, and
// leaves the step to the caller. `point` is in fractions of the canvas.
bool WorkspaceModel::zoomPaneAt(WorkspacePoint point, double factor) {
    if (!windowMode_ || !available_ || senderLocked_) return false;
    const WorkspaceArrangement arranged = core_.arrangement();
    const auto id = arranged.tileAt(point);
    if (!id) return false;
    const WorkspaceLayout& layout = core_.arranged();
    auto tile = layout.tiles.find(*id);
    auto frame = arranged.frames.find(*id);
    if (tile == layout.tiles.end() || frame == arranged.frames.end() || !tile->second.source) return false;
    const WorkspaceSource& source = *tile->second.source;
    const auto kind = WorkspaceSource::kindOf(source.windowID);
    // The overview pane keeps its own camera, the trackpad pane shows no picture.
    if (kind != WorkspaceSource::Kind::window && kind != WorkspaceSource::Kind::display) return false;
    // The picture's own size gives the proportions for fitting it into the pane. A window not
    // listed, or one listed with no width or height, cannot be fitted, so its zoom is refused.
    const auto item = feed_.sourceItem(source);
    if (!item || item->width <= 0 || item->height <= 0) return false;
    // In points, so the pane's and the picture's proportions are the screen's.
    const WorkspaceSize canvas = core_.size();
    const WorkspaceRect& unit = frame->second;
    const WorkspacePaneZoom layoutZoom = tile->second.zoom.value_or(WorkspacePaneZoom{});
    // The frame is turned from fractions into points: {0.5, 0, 0.5, 1} on a canvas of 1200 by 800
    // becomes {600, 0, 600, 800}. A new gesture begins with the layout's zoom in all three places;
    // one that goes on replaces the drawn transform and the zoom reached just below.
    PaneZoomGesture::Pane pane{*id,
                               source,
                               unit,
                               canvas,
                               {{unit.x * canvas.width, unit.y * canvas.height, unit.width * canvas.width,
                                 unit.height * canvas.height},
                                {double(item->width), double(item->height)},
                                tile->second.rotation,
                                tile->second.fit,
                                layoutZoom},
                               layoutZoom,
                               layoutZoom};
    // The gesture under way goes on from where it got to; a zoom of this pane still waiting for the
    // sender's frame is previewed from the picture shown, which is still the one drawn before it.
    if (const auto& shown = zoom_->shown(); shown && shown->tile == *id && shown->layoutZoom == layoutZoom &&
                                            shown->frame == unit && shown->canvas == canvas &&
                                            WorkspaceSource::isSameContent(shown->source, source)) {
        // `drawn` stays the transform of the picture now on screen, while `zoom` is how far the
        // gesture has come. Taking `drawn` from the layout instead would make the preview jump
        // once a zoom is committed but not yet drawn by the sender.
        pane.drawn = shown->drawn;
        pane.zoom = shown->zoom;
    } else if (zoom_->tile() == *id) {
        // The pane changed under the gesture: it begins again from the pane as it is.
        zoom_->abandon();
    }
    // The step is worked out on the picture as the person sees it, with the gesture's own zoom, so
    // that successive factors build on each other. The pointer is scaled to points too: (0.75,
    // 0.5) on 1200 by 800 is (900, 400).
    TileContentTransform now = pane.drawn;
    now.zoom = pane.zoom;
    const auto zoomed = now.zoomedAbout({point.x * canvas.width, point.y * canvas.height}, factor);
    // Over a pane the wheel zooms it, even when the zoom is at its bound already.
    if (!zoomed) return true;
    pane.zoom = *zoomed;
    zoom_->step(std::move(pane));
    announceChange();
    return true;
}

// Gives the preview only while the pane is exactly as the gesture recorded it: same content, same
// layout zoom, same canvas and same frame. If one of them has changed, the recorded transform
// would be laid over the wrong picture or place, so nothing is returned.
std::optional<WorkspaceZoomPreview> WorkspaceModel::zoomPreview() const {
    const auto& shown = zoom_->shown();
    if (!shown) return std::nullopt;
    const WorkspaceLayout& layout = core_.arranged();
    const auto tile = layout.tiles.find(shown->tile);
    if (tile == layout.tiles.end() || !tile->second.source || !WorkspaceSource::isSameContent(*tile->second.source, shown->source) ||
        tile->second.zoom.value_or(WorkspacePaneZoom{}) != shown->layoutZoom || core_.size() != shown->canvas)
        return std::nullopt;
    const WorkspaceArrangement arranged = core_.arrangement();
    const auto frame = arranged.frames.find(shown->tile);
    if (frame == arranged.frames.end() || frame->second != shown->frame) return std::nullopt;
    auto preview = zoom_->preview();
    if (!preview) return preview;
    // A float the sender draws over the pane is no part of its picture: it stays as it is.
    const auto& order = arranged.floatOrder;
    // floatOrder runs from the lowest float to the highest. For a float, those after it are above
    // it; a pane of the tree is not in the list, so every float is above it. With the order w4,
    // w5, w6, zooming w5 looks at w6 alone, and zooming pane w1 looks at all three. Floats that do
    // not overlap the pane are left out.
    const auto own = std::find(order.begin(), order.end(), shown->tile);
    for (auto above = own == order.end() ? order.begin() : own + 1; above != order.end(); ++above)
        if (const auto cover = arranged.frames.find(*above); cover != arranged.frames.end() && WorkspaceRect::intersection(cover->second, frame->second))
            preview->covered.push_back(cover->second);
    return preview;
}

// The timer's callback holds a weak pointer and would do nothing once the model is gone;
// cancelling spares the scheduler that empty call.
WorkspaceModel::~WorkspaceModel() {
    if (privacyNoticeClear_) privacyNoticeClear_->cancel();
}

double WorkspaceModel::now() const { return clock ? clock() : main_.uptimeSeconds(); }

// The settings are kept by pointer and handed to the menus the same way, so they have to outlive
// the model. Floating windows count as allowed when the setting was never stored.
void WorkspaceModel::useSettings(UserDefaults& defaults) {
    defaults_ = &defaults;
    menus_.setDefaults(&defaults);
    floatsAllowedHere_ = defaults.boolean(kFloatingWindowsKey, true);
    // A setting can change away from the main scheduler, so the work is posted there when needed.
    // The model is locked inside `apply`, on the main scheduler, and the scheduler is captured on
    // its own so that nothing of the model is touched before that. The name of the changed key is
    // ignored.
    floatSettingListener_ = defaults.listenForChanges([weak = std::weak_ptr<WorkspaceModel*>(self_), &main = main_](
                                                          const std::string&) {
        auto apply = [weak] {
            if (auto self = weak.lock()) (*self)->applyFloatingWindowsSetting();
        };
        if (main.isCurrent()) apply();
        else main.post(apply);
    });
}

void WorkspaceModel::applyFloatingWindowsSetting() {
    if (!defaults_) return;
    const bool allowed = defaults_->boolean(kFloatingWindowsKey, true);
    // The listener calls for every changed key, so most calls may have nothing to do with floats.
    // Without this comparison, an unrelated setting would refresh the layout and schedule a
    // message to the sender.
    if (allowed == floatsAllowedHere_) return;
    floatsAllowedHere_ = allowed;
    // A drag that would have floated lands as a pane now.
    if (!allowed) dragController_->keepDragInPanes();
    // The new value is stored before the refresh, because the core reads it through its link while
    // it arranges the layout again.
    core_.refresh();
    core_.scheduleSend(false);
    announceChange();
}


void WorkspaceModel::switchHost(const std::string& host) {
    // The name is set first: the core asks for the current sender through its link when it loads
    // the layout. The old listings go before that load, so the new sender's layout is not matched
    // against the last one's windows.
    host_ = host;
    // What the last sender listed names none of this one's windows.
    feed_.forgetSender();
    pictures_.forgetSender();
    core_.loadFor(host);
}

void WorkspaceModel::exitLocalFullscreen() {
    const auto& shown = core_.localFullscreen();
    // Leaving an app-first session's pane leaves the session.
    if (shown && appFirst() && !appFirst()->ended && appFirst()->tile == *shown) {
        flow_.endAppFirst();
        return;
    }
    core_.exitLocalFullscreen();
}

// Entry point for everything the receiver session reports. A handler may announce changes itself,
// so observers can be told more than once for one event; the announcement at the end covers
// handlers that do not. Only a pointer move that changed nothing suppresses it.
void WorkspaceModel::handleWorkspaceEvent(const WorkspaceEvent& event) {
    bool changed = true;
    // A lambda for an exact event type is preferred over the generic one at the end. That one also
    // accepts types nobody handles, so a new kind of event compiles without a handler and is
    // silently ignored until a line is added here.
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
                       // The catalog is taken over before the app opening is looked at, since the
                       // flow reads the catalog through its link and would otherwise search the
                       // previous listing for the new window.
                       applyCatalog(catalog.catalog);
                       handleAppOpeningWindows();
                   },
                   [this](const WorkspaceEvent::State& state) {
                       applyState(state.state);
                       handleAppOpeningWindows();
                   },
                   [this](const WorkspaceEvent::LaunchResult& result) {
                       feed_.noteLaunchAnswer(result.bundleID, result.ok);
                       flow_.applyLaunchResult(result.bundleID, result.ok, result.window);
                       // The launched app's windows, or their absence, show in the next catalog.
                       send(windowCatalogRequest());
                   },
                   // The pointer where it was already is no news for the views.
                   [&](const WorkspaceEvent::CursorMoved& moved) { changed = feed_.cursorMoved(moved.cursor); },
                   [this](const WorkspaceEvent::Thumbnail& still) {
                       pictures_.applyThumbnail(still.windowID, still.jpeg, still.stale);
                   },
                   [this](const WorkspaceEvent::Icon& icon) {
                       const auto shown = layoutBundleIDs();
                       pictures_.applyIcon(icon.bundleID, icon.png, {shown.begin(), shown.end()});
                   },
                   [this](const WorkspaceEvent::DisplayThumbnail& still) {
                       pictures_.applyDisplayThumbnail(still.displayID, still.jpeg,
                                                       catalog() ? catalog()->displays : std::vector<CatalogDisplayItem>{});
                   },
                   // This receiver asks for no sharper display stills.
                   [](const WorkspaceEvent::DisplayDetail&) {},
                   [this](const WorkspaceEvent::CloseResult& close) { handleCloseResult(close.windowID, close.result); },
                   [this](const WorkspaceEvent::FrameResult& frame) { actions_.handleFrameResult(frame.reply); },
                   [this](const WorkspaceEvent::LockResult& lock) { actions_.applyLockResult(lock.req, lock.result); },
                   [this](const WorkspaceEvent::DisplayArrange& arrange) { arrangement_->apply(arrange.state); },
                   [this](const WorkspaceEvent::Menu& menu) { menus_.handleReply(menu.reply); },
                   [this](const WorkspaceEvent::MenuResult& result) { menus_.handlePressResult(result.ok, result.error); },
                   [this](const WorkspaceEvent::AppCatalog& apps) {
                       feed_.applyAppCatalog(apps.revision, apps.apps);
                       requestAppIcons();
                   },
                   [this](const WorkspaceEvent::View& view) {
                       // One report ends two kinds of waiting: a float that was put down lands
                       // once its view is composed, and a committed zoom drops its preview once
                       // its view is drawn.
                       dragController_->applyViewReport(view.epochs);
                       zoom_->viewsDrawn(view.epochs);
                   },
                   [this](const WorkspaceEvent::Backdrop& backdrop) { dragController_->applyBackdrop(backdrop); },
                   [this](const WorkspaceEvent::ExtendedDisplay& answer) { applyExtendedDisplay(answer); },
                   // What the sender reports of its windows and workspace reaches no part of the model yet.
                   [](const auto&) {},
               },
               event.value);
    if (changed) announceChange();
}

// The set replaces what was known before: a name that is absent switches its feature off, even if
// an earlier message had offered it. Lifting needs two names, so a sender with "floatLift" but
// without "windowFloat" gets no lifted floats.
void WorkspaceModel::applyFeatures(const std::set<std::string>& names) {
    auto has = [&names](const char* name) { return names.count(name) > 0; };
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
    // A show waiting for control that the sender can no longer make ends now, not at its own time limit.
    if (const auto& pending = pendingWindowShow(); pending && !canShowWindowOnSender(*pending))
        endWindowShow("The window is no longer available to show.", true);
    // The refresh comes after the flags for floats are set, because the core reads them through
    // its link when it arranges the layout.
    core_.refresh();
    canLockSender_ = has("lockMac");
    canArrangeDisplays_ = has("displayArrange");
    trackpadPeekSupported_ = has("trackpadPeekText");
    workspaceTrackpadSupported_ = has("workspaceTrackpad");
    extendedDisplaySupported_ = has("workspaceExtendedDisplay");
    if (!extendedDisplaySupported_) extended_->forget();
    // The display overview opened before the sender said it offers display actions watches its pointer now.
    feed_.featuresChanged();
}

void WorkspaceModel::setSenderLocked(bool locked) {
    // A locked sender ends a pending show request first, even when it was known to be locked.
    if (locked) endWindowShow("The other computer locked.", false);
    // The sender may report the same state again. Stopping here keeps a repeated lock from
    // clearing the stills twice, and a repeated unlock from asking for another catalog.
    if (senderLocked_ == locked) return;
    senderLocked_ = locked;
    if (locked) {
        abandonDrag("macLocked");
        zoom_->abandon();
        flow_.endAppOpeningWith(WorkspaceAppOpening::Failure::hostLocked);
        dragController_->forgetAppDrop();
        // The picker closes: nothing of the sender's windows may be chosen while it is locked.
        if (feed_.closeOverview()) replacingTile_.reset();
        // What the sender listed is asked for again once it is unlocked; the layout stays.
        feed_.lockedOut();
        pictures_.forgetStills();
        dragController_->forgetBackdrops();
        // The refresh comes last, when the listings and stills are already gone, so the layout is
        // arranged without anything the locked sender had listed.
        core_.refresh();
        return;
    }
    // The lock dropped the listings, so they are asked for again. Outside Window view no request
    // is needed now: applyMode sends one when Window view is reported.
    if (windowMode_) send(windowCatalogRequest());
}

void WorkspaceModel::showPrivacyNotice(bool on) {
    // The notice holds the shield's state, so "off" is a notice of its own. Only an empty value
    // means that there is none, which is what the timer below restores.
    privacyShieldNotice_ = on;
    // A second notice gets its full time. If the first timer kept running, a notice that came half
    // way through it would be cleared after half its duration.
    if (privacyNoticeClear_) privacyNoticeClear_->cancel();
    privacyNoticeClear_ = main_.schedule(kPrivacyNoticeDuration, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->privacyShieldNotice_.reset();
        (*self)->announceChange();
    });
}

// Handles every report of the display mode, including repeated ones. Only a change of mode ends a
// pending show and the own display, while each report of Window view asks for a fresh catalog.
void WorkspaceModel::applyMode(bool window) {
    if (window != windowMode_) {
        endWindowShow("The display mode changed.", true);
        extended_->forget();
    }
    // Taken before windowMode_ is overwritten, as afterwards the two could no longer be told
    // apart. The flow is told only once the flag is set, because it reads the mode through its
    // link.
    const bool started = window && !windowMode_;
    windowMode_ = window;
    actions_.dropLeaveExtend();
    if (started) flow_.windowViewStarted();
    if (window) {
        // Marks the next catalog as the one to send the layout after. applyCatalog looks for this
        // mark and then sends at once, even if the listing itself brought no change.
        core_.awaitCatalog();
        send(windowCatalogRequest());
    } else {
        // The workspace state belongs to Window view. Clearing it through setRemote also tells the
        // sender actions that the sender's window overview is no longer open.
        setRemote(std::nullopt);
    }
}

// A reconnection to the same sender keeps its layout and listings and only starts the icon
// requests afresh. For another sender, the app opening is cancelled and the flow's session
// forgotten while host_ still names the sender they belong to; switchHost changes the name after
// that.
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

// Ends the session but keeps host_, the layout and the last catalog, so the workspace can go on
// being shown. The features are switched off one by one: a new flag in applyFeatures needs its own
// line here too, or it would still count as offered after the session.
void WorkspaceModel::applyDisconnected() {
    menus_.setAvailable(false);
    extendedDisplaySupported_ = false;
    trackpadPeekSupported_ = false;
    endWindowShow("The other computer disconnected.", false);
    actions_.dropLeaveExtend();
    flow_.endAppOpeningWith(WorkspaceAppOpening::Failure::disconnected);
    windowMode_ = false;
    available_ = false;
    windowsNeedX11Session_ = false;
    askingForMoreWindows_ = false;
    arranging_ = false;
    feed_.resetInventory();
    canCloseWindows_ = false;
    canShowOverviewPane_ = false;
    workspaceTrackpadSupported_ = false;
    supportsOffscreenRestore_ = false;
    canLockSender_ = false;
    canResizeWindows_ = false;
    canArrangeDisplays_ = false;
    arrangement_->connectionEnded();
    // A lock belongs to the session that reported it. Left set, it would make the next session
    // look locked until the sender said otherwise.
    senderLocked_ = false;
    canFloat_ = false;
    canLiftFloats_ = false;
    dragController_->endSession();
    zoom_->abandon();
    extended_->forget();
    core_.forgetSessionFocus();
    actions_.forgetSession();
    // Locking needs the session: a flow under way ends with the notice that it went away.
    updateLockFlow();
    pictures_.endSession();
    iconsConnected_ = false;
    // The layout stops going out; what was stamped and listed belonged to that connection. The catalog
    // stays until the next one replaces it.
    core_.stopSending();
    setRemote(std::nullopt);
    feed_.connectionEnded();
    core_.forgetViews();
    dragController_->forgetComposedViews();
    // `canUseDisplayActions` keeps its value until the next features; `host` stays, so a reconnection to
    // the same sender is the same workspace.
}

// A window reported as stale was gone before the request reached it, so it leaves the catalog just
// like a closed one; with any other result it stays listed. The name is fetched in the same call,
// because after the removal the catalog could no longer supply it for the notice.
void WorkspaceModel::handleCloseResult(uint32_t windowID, WindowCloseResult result) {
    // A window the sender reports gone leaves the catalog now rather than at the next listing.
    std::string name =
        feed_.takeClosedWindow(windowID, result == WindowCloseResult::closed || result == WindowCloseResult::stale);
    actions_.showCloseNotice(WindowCloseNotice{windowID, std::move(name), result, false});
}

// ---- The drag and the float moves, kept by the drag controller.
void WorkspaceModel::abandonDrag(const std::string& reason) { dragController_->abandonDrag(reason); }
void WorkspaceModel::beginFloatMove(const std::string& tile) { dragController_->beginFloatMove(tile); }
void WorkspaceModel::endFloatMove(const std::string& tile, std::optional<WorkspaceRect> frame) {
    dragController_->endFloatMove(tile, frame);
}
void WorkspaceModel::grabFloat(const std::string& tile, WorkspacePoint at, double time) {
    dragController_->grabFloat(tile, at, time);
}
void WorkspaceModel::moveFloat(WorkspacePoint to, double time) { dragController_->moveFloat(to, time); }
bool WorkspaceModel::finishFloatMove() { return dragController_->finishFloatMove(); }
void WorkspaceModel::cancelFloatDocking(const std::string& tile) { dragController_->cancelFloatDocking(tile); }
void WorkspaceModel::askForBackdrop(const std::string& tile) { dragController_->askForBackdrop(tile); }
const TileBackdrop* WorkspaceModel::backdrop(const std::string& tile) const { return dragController_->backdrop(tile); }
bool WorkspaceModel::hasFreshBackdrop(const std::string& tile) const { return dragController_->hasFreshBackdrop(tile); }
void WorkspaceModel::liftFloat(const std::string& tile) { dragController_->liftFloat(tile); }
bool WorkspaceModel::isViewComposed(const std::string& tile) const { return dragController_->isViewComposed(tile); }
void WorkspaceModel::beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement,
                               WorkspacePoint location) {
    dragController_->beginDrag(item, placement, location);
}
void WorkspaceModel::moveDrag(WorkspacePoint to, double time) { dragController_->moveDrag(to, time); }
bool WorkspaceModel::switchPlacement() { return dragController_->switchPlacement(); }
bool WorkspaceModel::finishDrag() { return dragController_->finishDrag(); }
WorkspacePlacement WorkspaceModel::defaultPlacement(const WorkspaceDrag::Item& item) const {
    return dragController_->defaultPlacement(item);
}
bool WorkspaceModel::allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const {
    return dragController_->allowsPlacement(item, placement);
}
bool WorkspaceModel::canFloatDrag() const { return dragController_->canFloatDrag(); }
bool WorkspaceModel::canRemoveDrag() const { return dragController_->canRemoveDrag(); }
bool WorkspaceModel::canRemoveTile(const std::string& tile) const { return dragController_->canRemoveTile(tile); }
bool WorkspaceModel::isOverRemoveZone(WorkspacePoint point) const { return dragController_->isOverRemoveZone(point); }
bool WorkspaceModel::isOverFloatZone(WorkspacePoint point) const { return dragController_->isOverFloatZone(point); }
bool WorkspaceModel::isOverCancelZone(WorkspacePoint point) const { return dragController_->isOverCancelZone(point); }
std::optional<WorkspaceWindowDrop> WorkspaceModel::resolveDropTarget(WorkspacePoint point, double rowUnit) const {
    return dragController_->resolveDropTarget(point, rowUnit);
}
std::optional<WorkspaceWindowDrop> WorkspaceModel::paneDropTarget(WorkspacePoint point, double unit) const {
    return dragController_->paneDropTarget(point, unit);
}
std::optional<WorkspaceRect> WorkspaceModel::floatDropFrame(const WorkspaceDrag& drag, WorkspacePoint point) const {
    return dragController_->floatDropFrame(drag, point);
}
std::optional<WorkspaceRect> WorkspaceModel::floatDropPreview(WorkspacePoint point) const {
    return dragController_->floatDropPreview(point);
}
void WorkspaceModel::removeFloat(const std::string& tile) { dragController_->removeFloat(tile); }
bool WorkspaceModel::reorderTab(const std::string& tile, int tab, double x) { return dragController_->reorderTab(tile, tab, x); }
void WorkspaceModel::dockFloat(const std::string& tile, WorkspaceWindowDrop target) {
    dragController_->dockFloat(tile, std::move(target));
}
void WorkspaceModel::setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone, const WorkspaceRect& remove) {
    dragController_->setDropZones(cancel, floatZone, remove);
}
void WorkspaceModel::setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames) {
    dragController_->setTabLabelFrames(tile, std::move(frames));
}
void WorkspaceModel::setTabRowOffset(const std::string& tile, std::optional<double> offset) {
    dragController_->setTabRowOffset(tile, offset);
}

void WorkspaceModel::openWindowOverview() {
    // An app opening under way ends: the window it waits for would otherwise land in a pane behind the picker.
    cancelAppOpening();
    // Opened this way, the picker stands for no particular pane, so a pane remembered from an
    // earlier opening must not receive the choice.
    replacingTile_.reset();
    feed_.openOverview();
}

void WorkspaceModel::setOverviewOpen(bool open) { feed_.setOverviewOpen(open); }

void WorkspaceModel::openDroppedApp(bool requestControl) {
    // Copied, not referred to, since the drop is cleared from the drag controller just below and
    // its app and target are still needed after that.
    const std::optional<WorkspaceAppDrop> dropped = appDrop();
    if (!dropped) return;
    // Forgotten before the opening starts: a second call then finds no drop and does not open the
    // app again.
    dragController_->forgetAppDrop();
    // The panes of the tree are noted as they are at this moment, because the layout can change
    // before the app's window appears.
    WorkspaceAppOpening::Drop drop{dropped->target, dropped->floatAt, core_.arranged().root.tileIDs()};
    flow_.openAppFromPicker(dropped->app.bundleID, dropped->app.name, std::nullopt, std::move(drop), requestControl, false);
}

// Asks only a sender whose catalog says that its windows are shared one by one, and not again
// while a request is open. The next catalog taken, or the end of the session, opens the way for
// another.
bool WorkspaceModel::askForMoreWindows() {
    const auto& listed = feed_.catalog();
    if (!listed || !listed->sharedWindows || askingForMoreWindows_) return false;
    // The flag is set only after the message went out. Set earlier, a failed send would block
    // further requests until a catalog came that nobody had asked for.
    if (!send(nlohmann::ordered_json{{"type", "windowShareRequest"}})) return false;
    askingForMoreWindows_ = true;
    announceChange();
    return true;
}

// Takes a new listing in a fixed order: the feed first, then a pending show, the names in the
// layout, the message to the sender, the own display, and last the stills. If the feed does not
// take the catalog, nothing else changes.
void WorkspaceModel::applyCatalog(const WorkspaceCatalogMessage& message) {
    // A copy, because takeCatalog changes the set that missing() refers to, and the two are
    // compared below.
    const std::set<std::string> missingBefore = feed_.missing();
    auto taken = feed_.takeCatalog(message, host_);
    if (!taken) return;
    windowsNeedX11Session_ = message.needsX11Session;
    askingForMoreWindows_ = false;
    if (pendingWindowShow()) {
        const uint32_t asked = pendingWindowShow()->windowID;
        if (std::none_of(message.windows.begin(), message.windows.end(), [&](const auto& w) { return w.id == asked; }))
            endWindowShow("The window is no longer available to show.", true);
    }
    core_.takeNamed(std::move(taken->named));
    // The request names each window by the generation the sender listed it under: one the sender lists
    // anew, or lists again after it was missing, is asked for again now rather than at the next edit.
    const bool listedAgain = std::any_of(missingBefore.begin(), missingBefore.end(),
                                         [&](const std::string& id) { return !feed_.missing().contains(id); });
    const bool windowsMoved = taken->generationsChanged || listedAgain;
    // The first catalog of Window view sends the layout in any case. Later ones send it only when
    // the displays or the window generations moved, so a listing that changes nothing the layout
    // refers to causes no message.
    if (core_.takeAwaitingCatalog()) core_.scheduleSend(true);
    else if (windowMode_ && (taken->displaysChanged || windowsMoved)) core_.scheduleSend(true);
    pictures_.keepDisplayStillsOf(message.displays);
    placeExtendedDisplay(message);
    if (windowMode_) {
        // A float tucked against an edge shows its window's still until the sender's picture of it comes.
        std::vector<uint32_t> tucked;
        const WorkspaceLayout& saved = core_.saved();
        for (const auto& f : saved.floats) {
            // Only floats parked at an edge need a still here, and only those for which no
            // backdrop is held; the rest are skipped, so the sender is not asked twice for the
            // same picture.
            if (!f.tuck || backdrop(f.tile)) continue;
            if (auto tile = saved.tiles.find(f.tile); tile != saved.tiles.end() && tile->second.source)
                tucked.push_back(tile->second.source->windowID);
        }
        pictures_.requestTuckedFloatStills(message, tucked);
    }
    pictures_.requestThumbnails(message, feed_.openPanels());
}

void WorkspaceModel::requestAppIcons() {
    // The app list's first screenfuls.
    constexpr size_t kFirstApps = 64;
    std::vector<std::string> bundles;
    for (const auto& app : feed_.apps()) {
        // Stops at the cap in the order the feed lists the apps: of 200 apps the first 64 are
        // asked for, and a shorter list is taken whole.
        if (bundles.size() >= kFirstApps) break;
        bundles.push_back(app.bundleID);
    }
    pictures_.requestIcons(bundles);
}

void WorkspaceModel::requestLayoutIcons() { pictures_.requestIcons(layoutBundleIDs()); }

// Collects the app of each window in the saved layout. A tile's tabs stand for its content, and
// its own source counts only when it has none. Displays and other panes without a window are
// skipped. Two windows of one app give its name twice, so the result is not a set.
std::vector<std::string> WorkspaceModel::layoutBundleIDs() const {
    std::vector<std::string> bundles;
    for (const auto& [id, tile] : core_.saved().tiles) {
        std::vector<WorkspaceSource> shown = tile.tabs;
        if (shown.empty() && tile.source) shown.push_back(*tile.source);
        for (const auto& source : shown) {
            if (WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window) continue;
            // A source stored before its window was listed takes its app from the catalog.
            if (source.bundleID && !source.bundleID->empty()) bundles.push_back(*source.bundleID);
            else if (auto item = feed_.sourceItem(source); item && !item->bundleID.empty()) bundles.push_back(item->bundleID);
        }
    }
    return bundles;
}

void WorkspaceModel::applyState(const WorkspaceStateMessage& state) {
    // Stored before the refresh, because the core asks for the sender's active tile through its
    // link and would otherwise see the previous state.
    setRemote(state);
    core_.refresh();
    // A still is fetched ahead for each live tile that has none, so one is at hand when a float is
    // grabbed or a pane needs it. During a zoom gesture this waits, and the next state message
    // tries again.
    for (const auto& tile : state.tiles)
        if (tile.status == RemoteTileStatus::live && !backdrop(tile.id) && !zoom_->tile()) askForBackdrop(tile.id);
    // Closed windows leave the layout first, so the search for duplicates works on the tiles that
    // remain.
    if (!state.gone.empty()) handleGoneWindows(state.gone);
    feed_.emptyDuplicateWindowTiles(state.rejected);
}

// Removes closed windows from the layout, but first ends whatever still depends on them: a float
// being moved or docked, a drag, a zoom and an app opening. It stops early when the feed has noted
// nothing new or when no tile showed the closed windows.
void WorkspaceModel::handleGoneWindows(const std::vector<WorkspaceHeldWindow>& gone) {
    if (!feed_.noteGoneWindows(host_, gone)) return;
    // Worked out now but applied only at the end, so that the layouts before and after can be
    // compared in between.
    WorkspaceCatalogFeed::WithoutClosed filtered = feed_.withoutClosedWindows(core_.saved());
    if (filtered.layout == core_.saved()) return;
    if (log)
        log("workspace: windows closed on the Mac: floats removed=" + quotedTileList(filtered.floatsRemoved) +
            " panes emptied=" + quotedTileList(filtered.panesEmptied));
    // Joins the two lists, so {w4} removed as a float and {w1} emptied as a pane give {w1, w4}. A
    // pane that lost one of several tabs is in neither list and is found by comparing its tabs
    // below.
    std::set<std::string> affected = filtered.floatsRemoved;
    affected.insert(filtered.panesEmptied.begin(), filtered.panesEmptied.end());
    static const std::string kClosed = "window closed on the Mac";
    const auto& moving = dragController_->floatGesture();
    const auto& docking = dragController_->dockingFloat();
    if ((moving && affected.contains(*moving)) || (docking && affected.contains(*docking))) abandonDrag(kClosed);
    // A drag still under way that holds a pane whose window went, or whose tabs changed, has nothing left
    // to drop; a dragged window or app does not depend on the layout.
    if (const auto& drag = dragController_->drag()) {
        // Lists what a pane holds, to compare it before and after. A pane with windows A and B of
        // which A closes gives [A, B] against [B], so a drag of it is abandoned. No value means
        // the pane is gone, and an empty list means it is there but shows nothing.
        auto windowList = [](const WorkspaceLayout& layout, const std::string& tile) -> std::optional<std::vector<WorkspaceSource>> {
            auto found = layout.tiles.find(tile);
            if (found == layout.tiles.end()) return std::nullopt;
            if (!found->second.tabs.empty()) return found->second.tabs;
            if (found->second.source) return std::vector{*found->second.source};
            return std::vector<WorkspaceSource>{};
        };
        if (auto* f = std::get_if<WorkspaceDrag::Float>(&drag->item); f && affected.contains(f->tile)) abandonDrag(kClosed);
        else if (auto* p = std::get_if<WorkspaceDrag::Pane>(&drag->item);
                 p && (affected.contains(p->tile) || windowList(filtered.layout, p->tile) != windowList(core_.saved(), p->tile)))
            abandonDrag(kClosed);
    }
    if (const auto& zooming = zoom_->shown(); zooming && affected.contains(zooming->tile)) zoom_->abandon();
    flow_.panesEmptied(affected);
    for (const auto& id : filtered.floatsRemoved) dragController_->forgetFloat(id);
    // Applied last: the comparisons above read the saved layout as it was, and by now no gesture
    // holds on to a tile that is about to go.
    core_.dropClosed(std::move(filtered.layout));
}

// ---- The sender's displays as pane contents, listed by the catalog feed ----

bool WorkspaceModel::showsOverviewDisplayChoices() const { return canShowOverviewPane_ && tileDisplays().size() > 1; }

// The mirror exists only outside Window view, so here windowMode_ has to be off, the opposite of
// what zooming or showing the own display asks for.
bool WorkspaceModel::canDropDisplayOnMirror(const CatalogDisplayItem& display) const {
    return available_ && !senderLocked_ && !windowMode_ && feed_.canDropDisplayOnMirror(display);
}

std::optional<WorkspaceLayout> WorkspaceModel::singleDisplayLayout() const {
    // Builds the id for the layout's tile from the core's next number, so 7 gives "w7". The number
    // is only read, so asking twice without an edit gives the same id.
    return feed_.singleDisplayLayout(host_, "w" + std::to_string(core_.nextTile()));
}
void WorkspaceModel::setReplacingTile(std::optional<std::string> tile) {
    // Setting the same pane again tells nobody, so views that set it while being told of a change
    // do not start another round.
    if (replacingTile_ == tile) return;
    replacingTile_ = std::move(tile);
    announceChange();
}

void WorkspaceModel::setArranging(bool arranging) {
    if (arranging_ == arranging) return;
    arranging_ = arranging;
    announceChange();
}

// ---- Actions on the sender's windows and on the sender itself, which the sender actions keep ----

nlohmann::ordered_json WorkspaceModel::windowActionMessage(uint32_t window, uint64_t generation, std::string_view action) {
    return WorkspaceSenderActions::windowActionMessage(window, generation, action);
}

nlohmann::ordered_json WorkspaceModel::missionControlExitMessage() { return WorkspaceSenderActions::missionControlExitMessage(); }

nlohmann::ordered_json WorkspaceModel::stageManagerMessage(bool on) { return WorkspaceSenderActions::stageManagerMessage(on); }

void WorkspaceModel::addToStage(const std::string& tile) { actions_.addToStage(tile); }

void WorkspaceModel::closeWindow(const std::string& tile) { actions_.closeWindow(tile); }

void WorkspaceModel::minimizeWindow(const std::string& tile) { actions_.minimizeWindow(tile); }

std::optional<std::string> WorkspaceModel::stageAddFailureMessage(const std::string& tile) const {
    return actions_.stageAddFailureMessage(tile);
}

std::string WorkspaceModel::showOnSenderButtonTitle(bool requestFirst) {
    return WorkspaceSenderActions::showOnSenderButtonTitle(requestFirst);
}

std::optional<bool> WorkspaceModel::showOnSenderOffer(const CatalogWindowItem& window) const {
    return actions_.showOnSenderOffer(window);
}

bool WorkspaceModel::canShowWindowOnSender(const PendingWindowShow& pending) const {
    return actions_.canShowWindowOnSender(pending);
}

std::optional<CatalogWindowItem> WorkspaceModel::minimizedWindowItem(const std::string& tile, size_t tab,
                                                                     bool useTileSource) const {
    return actions_.minimizedWindowItem(tile, tab, useTileSource);
}

std::optional<std::string> WorkspaceModel::showOnSenderTitle(const std::string& tile) const {
    return actions_.showOnSenderTitle(tile);
}

void WorkspaceModel::showTileWindowOnSender(const std::string& tile) { actions_.showTileWindowOnSender(tile); }

void WorkspaceModel::showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab) {
    actions_.showTabWindowOnSender(window, tile, tab);
}

void WorkspaceModel::showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) {
    actions_.showWindowOnSender(window, std::move(pane));
}

void WorkspaceModel::requestShowWindow(const PendingWindowShow& pending) { actions_.requestShowWindow(pending); }

void WorkspaceModel::beginWindowShow(PendingWindowShow request) { actions_.beginWindowShow(std::move(request)); }

void WorkspaceModel::failWindowShow(SessionInputWireState state) { actions_.failWindowShow(state); }

// `withdrawControl` says whether the request for control is taken back as well. Callers here pass
// true while the session goes on, as when the mode changes or the window is gone, and false when
// the sender locked, disconnected or was replaced.
void WorkspaceModel::endWindowShow(std::optional<std::string> notice, bool withdrawControl) {
    actions_.endWindowShow(std::move(notice), withdrawControl);
}

void WorkspaceModel::cancelWindowShow() { actions_.cancelWindowShow(); }

void WorkspaceModel::dismissWindowShowNotice() { actions_.dismissWindowShowNotice(); }

bool WorkspaceModel::canResizeWindow(const std::string& tile) const { return actions_.canResizeWindow(tile); }

bool WorkspaceModel::canRestoreWindow(const std::string& tile) const { return actions_.canRestoreWindow(tile); }

void WorkspaceModel::requestWindowFrame(WindowFrameOp op, const std::string& tile) { actions_.requestWindowFrame(op, tile); }

void WorkspaceModel::requestWindowFrame(const std::string& tile, uint32_t windowID, WindowFrameOp op) {
    actions_.requestWindowFrame(tile, windowID, op);
}

void WorkspaceModel::showWindowFrameNotice(const std::string& tile, uint32_t windowID, WindowFrameOp op,
                                           std::optional<WindowFrameResult> result) {
    actions_.showWindowFrameNotice(tile, windowID, op, result);
}

void WorkspaceModel::dismissWindowFrameNotice() { actions_.dismissWindowFrameNotice(); }

std::string WorkspaceModel::windowActionResultText(WindowFrameOp op, std::optional<WindowFrameResult> result) {
    return WorkspaceSenderActions::windowActionResultText(op, result);
}

void WorkspaceModel::requestLockSender() { actions_.requestLockSender(); }

void WorkspaceModel::updateLockFlow() { actions_.updateLockFlow(); }

bool WorkspaceModel::isPausedForMissionControl(const std::string& tile) const {
    return actions_.isPausedForMissionControl(tile);
}

WorkspaceModel::MissionControlPause WorkspaceModel::missionControlPauseState(const std::string& tile) const {
    return actions_.missionControlPauseState(tile);
}

WorkspaceModel::MissionControlOffer WorkspaceModel::missionControlAction() const { return actions_.missionControlAction(); }

void WorkspaceModel::foldMissionControlNotice(const std::string& tile) { actions_.foldMissionControlNotice(tile); }

void WorkspaceModel::unfoldMissionControlNotice(const std::string& tile) { actions_.unfoldMissionControlNotice(tile); }

void WorkspaceModel::exitMissionControl() { actions_.exitMissionControl(); }

bool WorkspaceModel::askToLeaveExtend(std::function<void()> perform) { return actions_.askToLeaveExtend(std::move(perform)); }

void WorkspaceModel::confirmLeaveExtend() { actions_.confirmLeaveExtend(); }

void WorkspaceModel::declineLeaveExtend() { actions_.declineLeaveExtend(); }

// ---- The sender's last workspace state ----

void WorkspaceModel::setRemote(std::optional<WorkspaceStateMessage> state) {
    remote_ = std::move(state);
    // No state counts as a closed overview, so leaving Window view or losing the session has the
    // same effect here as the sender closing it.
    actions_.followMissionControl(remote_ && remote_->missionControlOpen);
}

// Finds what the sender last reported about a tile. It is empty before the first state and for a
// tile the sender does not know yet, so callers have to allow for a tile of the layout without a
// report. The result is a copy and stays valid when the next state replaces remote_.
std::optional<RemoteTileItem> WorkspaceModel::remoteTile(const std::string& tile) const {
    if (!remote_) return std::nullopt;
    auto found = std::find_if(remote_->tiles.begin(), remote_->tiles.end(), [&](const auto& item) { return item.id == tile; });
    if (found == remote_->tiles.end()) return std::nullopt;
    return *found;
}

WorkspaceModel::ObserverID WorkspaceModel::observe(std::function<void()> observer) {
    // Numbers only go up, so an id that was removed does not come to mean a later observer. The
    // function is not called on being added, and whoever adds it has to remove it before anything
    // it captures goes away.
    const ObserverID id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void WorkspaceModel::unobserve(ObserverID id) { observers_.erase(id); }

void WorkspaceModel::announceChange() {
    // An observer may add or remove observers while it is told.
    const auto observers = observers_;
    // The copy keeps each function alive while it runs, even if it removes itself. The lookup in
    // the live map skips an observer that an earlier one removed in this round; one added during
    // the round is first told at the next change.
    for (const auto& [id, observer] : observers)
        if (observers_.count(id)) observer();
}

}  // namespace velkora
