#pragma once
// The receiver's workspace model (Window view): what the connected sender offers (its feature flags, its
// display mode, its lock and privacy-shield state, the sender it is), the window picker and arranging
// switches of the receiver window, a pending request to show one of the sender's windows, and the
// catalog requests while the picker is open, and this computer's own layout of panes and floats for each
// sender it meets: edited with undo, stored in the user defaults under "workspace.layout." + the sender,
// fitted to the video window and sent as one "workspaceRequest" 60 ms after the last change. One model
// lives as long as the receiver controller; each receiver session rewires its injected functions. Main
// actor only; holds no lock.
//
// Each concern of the views reads the model through a narrow face of its own (faces/), which the model
// implements. The model is the views' one way in to components that own their state: the layout core
// (the layout and the focus, which every other component edits through it), the sender actions, the
// drags, the catalog feed and the app-opening flow. It keeps what the sender offers, the observers and the injected
// functions, routes each event to the components it concerns, and places picked and dropped windows
// (WorkspacePlacement.cpp), which takes the catalog, the drag and the core together.
//
// Observers are told after every change of what the views read.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/feed/AppInventoryRequestPlanner.h"
#include "workspace/client/menus/AppMenuModel.h"
#include "workspace/client/opening/WorkspaceAppFirst.h"
#include "workspace/client/opening/WorkspaceAppOpening.h"
#include "workspace/client/actions/WorkspaceSenderActions.h"
#include "workspace/client/events/WorkspaceEvent.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/pictures/WorkspacePictures.h"
#include "workspace/client/arrange/DisplayArrangementRequest.h"
#include "workspace/client/extend/ExtendedDisplayRequest.h"
#include "workspace/client/faces/LeaveExtendSource.h"
#include "workspace/client/faces/WorkspaceChromeSource.h"
#include "workspace/client/faces/LockSenderSource.h"
#include "workspace/client/faces/PaneLabelsSource.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"
#include "workspace/client/faces/WindowPickerSource.h"
#include "workspace/client/faces/WorkspaceDropSource.h"
#include "workspace/client/faces/WorkspaceStatusSource.h"
#include "workspace/client/faces/WorkspaceTitlebarSource.h"
#include "workspace/client/zoom/PaneZoomGesture.h"
#include "workspace/client/core/WorkspaceSavedLayouts.h"
#include "workspace/client/core/WorkspaceLayoutCore.h"
#include "workspace/client/drag/WorkspaceDragController.h"
#include "workspace/client/feed/WorkspaceCatalogFeed.h"
#include "workspace/client/opening/WorkspaceAppOpeningFlow.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceCircleGesture.h"
#include "workspace/layout/WorkspaceHistory.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {

class WorkspaceModel : public PaneLabelsSource,
                       public WindowPickerSource,
                       public WorkspaceArrangeSource,
                       public WorkspaceDropSource,
                       public WorkspaceChromeSource,
                       public WorkspaceTitlebarSource,
                       public WorkspaceStatusSource,
                       public LockSenderSource,
                       public LeaveExtendSource {
public:
    static constexpr Duration kPrivacyNoticeDuration = std::chrono::milliseconds(4000);
    static constexpr Duration kSendDelay = WorkspaceLayoutCore::kSendDelay;
    // How often a float being moved is told to the sender.
    static constexpr Duration kFloatMoveSendInterval = WorkspaceDragController::kFloatMoveSendInterval;
    static constexpr Duration kFrameNoticeDuration = WorkspaceSenderActions::kFrameNoticeDuration;
    static constexpr Duration kLockFlowLimit = WorkspaceSenderActions::kLockFlowLimit;
    static constexpr const char* kLayoutKeyPrefix = WorkspaceLayoutCore::kLayoutKeyPrefix;
    static constexpr const char* kFloatingWindowsKey = "workspace.floatingWindowsEnabled";
    static constexpr const char* kBringStripWindowsForwardKey = "workspace.bringStripWindowsForward";

    // A request to bring one of the sender's windows forward, waiting for input control.
    using PendingWindowShow = WorkspaceSenderActions::PendingWindowShow;

    // The outcome of closing one of the sender's windows, named from the catalog.
    using WindowCloseNotice = WorkspaceSenderActions::WindowCloseNotice;
    // The outcome of filling or restoring a pane's window on the sender.
    using WindowFrameNotice = WorkspaceSenderActions::WindowFrameNotice;

    explicit WorkspaceModel(Scheduler& main);
    ~WorkspaceModel() override;
    WorkspaceModel(const WorkspaceModel&) = delete;
    WorkspaceModel& operator=(const WorkspaceModel&) = delete;

    // Injected by the receiver controller for each receiver session; the defaults reach nothing.
    std::function<bool(const nlohmann::ordered_json&)> send = [](const nlohmann::ordered_json&) { return false; };
    std::function<bool()> requestWindowMode = [] { return false; };
    std::function<bool()> inputAllowed = [] { return false; };
    std::function<bool()> mirroring = [] { return false; };
    std::function<bool()> extending = [] { return false; };
    std::function<std::optional<MirrorDisplayEntry>()> mirrorChoice = [] { return std::nullopt; };
    std::function<SessionInputWireState()> controlState = [] { return SessionInputWireState::allowed; };
    std::function<void()> requestControl = [] {};
    std::function<bool()> requestControlForWindowShow = [] { return false; };
    std::function<void()> withdrawControlForWindowShow = [] {};
    // The injected input state and control request as the views' faces reach them.
    bool sessionInputAllowed() const override { return inputAllowed(); }
    SessionInputWireState sessionControlState() const override { return controlState(); }
    void requestInputControl() override { requestControl(); }
    bool sendToSender(const nlohmann::ordered_json& message) override { return send(message); }
    // Seconds; the model's deadlines are read against it.
    std::function<double()> clock;
    // Seconds of the wall clock, which the paces of picture requests are measured on; none: the system's.
    std::function<double()> wallClock;

    // The settings store: saved layouts live there, and the floating-windows setting is followed from
    // then on (a change on another thread is applied on the main queue).
    void useSettings(UserDefaults& defaults);

    // Commits one edit of the layout as the canvas shows it (`arranged`): an edit that changes nothing
    // is dropped; otherwise the user's layout before it is kept for undo, the result is stored for the
    // sender, published and sent 60 ms later.
    void editLayout(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) override { core_.edit(edit); }
    // A continuous gesture (a divider drag): its commits between these two leave one undo step, and the
    // layout is stored once, at its end.
    // This device's own display in a pane: the sender offers it in Window view and none is shown or asked
    // for; asking sends the request, and the answer places the display in `pane` (an empty pane takes it,
    // one that shows a window gains it as a tab). False when it could not be asked for.
    bool canShowOwnDisplay() const override;
    bool showOwnDisplayIn(const std::string& pane) override;
    bool ownDisplayBusy() const override { return extended_->busy(); }
    const std::optional<std::string>& ownDisplayNotice() const override { return extended_->notice(); }
    void dismissOwnDisplayNotice() override { extended_->dismissNotice(); }
    // A zoom step `factor` times the pane's present zoom about `point` (unit canvas coordinates) in Window
    // view: the steps that follow each other on a pane are one gesture, previewed here as they come, whose
    // zoom becomes the pane's through the edit commit once it ends (one undo step). False when no window or
    // display pane is there: the wheel or pinch is then the sender's.
    bool zoomPaneAt(WorkspacePoint point, double factor);
    // The gesture's end as the platform tells it (a pinch let go): its zoom becomes the pane's now.
    void endPaneZoom() { zoom_->end(); }
    // The pane whose zoom gesture runs; none between gestures.
    const std::optional<std::string>& zoomingTile() const { return zoom_->tile(); }
    // How the picture's pane is to be drawn while a zoom from here is not yet in the sender's picture;
    // none otherwise, or once the pane no longer is where and what the zoom began on.
    std::optional<WorkspaceZoomPreview> zoomPreview() const;
    void beginLayoutGesture() override { core_.beginGesture(); }
    void endLayoutGesture() override { core_.endGesture(); }
    // The video view's picture size in points and its hinge; a change refits the floats, refreshes the
    // published layout and schedules a send.
    void updateScreenGeometry(double width, double height, std::optional<WorkspaceHinge> hinge) override {
        core_.updateScreenGeometry(width, height, std::move(hinge));
    }
    // The layout goes to the sender 60 ms after the last schedule, or on the next turn when immediate.
    void scheduleSend(bool immediate) { core_.scheduleSend(immediate); }
    // The tile with input focus: the local trackpad focus, else the sender's active tile, else the
    // first trackpad pane on the canvas by ID.
    std::optional<std::string> focusTileID() const override { return core_.focusTileID(); }
    // The pointer over the picture (unit coordinates), or none outside it.
    void updateHoveredTile(std::optional<WorkspacePoint> point) { core_.updateHoveredTile(std::move(point)); }
    // Ends every gesture the sender's change made impossible, with one "drag: abandoned" line naming
    // `reason`; nothing without a gesture under way.
    void abandonDrag(const std::string& reason);
    // A floating window's move: its layout when it began, then its end (with the final frame, or none
    // when the move was given up), which stores, publishes and sends the layout; a move that changed the
    // layout is one undo step.
    void beginFloatMove(const std::string& tile);
    void endFloatMove(const std::string& tile, std::optional<WorkspaceRect> frame);
    // A person moving a float by its label, with points in window coordinates (the drag's space) and
    // media-clock times: grabbed at a point, the float follows the pointer over the picture by as much as
    // the pointer went, the sender told at most every 33 ms. A circle drawn while it moves turns the move
    // into docking, a drag of the float dropped as a tile drag is (its targets, its zones), and another
    // circle turns it back. Let go (`finishFloatMove`), a moving float lands where it is; a docking one
    // goes back where it was grabbed and docks at the target under the pointer, staying there without
    // one. True when the layout changed.
    void grabFloat(const std::string& tile, WorkspacePoint at, double time) override;
    void moveFloat(WorkspacePoint to, double time) override;
    bool finishFloatMove() override;
    // Ends the docking of the float `tile` as if it had not been moved: it goes back where it was grabbed,
    // and the move ends there.
    void cancelFloatDocking(const std::string& tile);
    const std::optional<WorkspaceFloatMove>& floatMove() const { return dragController_->floatMove(); }
    const std::optional<std::string>& dockingFloat() const { return dragController_->dockingFloat(); }
    // Asks the sender to fill or restore the frame of `windowID`, shown in `tile`; the reply is matched
    // by the request's number.
    void requestWindowFrame(const std::string& tile, uint32_t windowID, WindowFrameOp op);
    // The lock flow's user steps (its owner's buttons) move it on; facts are re-read each time.
    void updateLockFlow();
    void beginLockFlow() override { actions_.beginLockFlow(); }
    void confirmLockFlow() override { actions_.confirmLockFlow(); }
    void endLockFlow() override { actions_.endLockFlow(); }
    // Where the model's log lines go.
    std::function<void(std::string_view)> log;

    // Applies one event of the receiver session (in the order they were posted).
    void handleWorkspaceEvent(const WorkspaceEvent& event);
    // Every change of the session's input-control state: a pending show request goes on, waits or ends.
    void failWindowShow(SessionInputWireState state);
    // Asks the sender for its window and app catalogs now, and again while a panel shows them: every 3 s,
    // or every 5 s while the rail is the only one.
    void refreshCatalog() override { feed_.refreshCatalog(); }
    // The panels that show the catalog. The rail asks again on every opening; the stage peek and the
    // launcher only when they open; the display overview also watches the sender's pointer while open.
    void setRailExpanded(bool expanded) { feed_.setRailExpanded(expanded); }
    void setStagePeekOpen(bool open) { feed_.setStagePeekOpen(open); }
    void setLaunchpadOpen(bool open) { feed_.setLaunchpadOpen(open); }
    void setDisplayOverviewOpen(bool open) { feed_.setDisplayOverviewOpen(open); }
    // Starts or stops the sender's pointer reports for the display overview (renewed every 60 s).
    void updateOverviewCursorWatch() { feed_.updateOverviewCursorWatch(); }
    // Puts a window or display picked in the picker into a pane: the pane being replaced, the pane that
    // already shows it (swapping with the replaced one), a tab holding it, or a new pane.
    void pickWindow(const CatalogWindowItem& item, bool newPane) override;
    // Gives a pane the input focus and tells the sender (with "raise": false when `raise` is false).
    void focusTile(const std::string& tile, bool raise) override { core_.focusTile(tile, raise); }
    // The catalog entry a tile's source shows.
    std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const override { return feed_.sourceItem(source); }
    // The generation last known for the source's window.
    std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const { return feed_.windowGeneration(source); }
    void setWindowGeneration(const WorkspaceSource& source, uint64_t generation) {
        feed_.setWindowGeneration(source, generation);
    }
    // Opens the window picker to add windows (not to replace one): what the title bar's "Windows" button
    // and the window shortcut do.
    void openWindowOverview() override;
    // A request to show a window waits for input control (the window-action layer starts it).
    void beginWindowShow(PendingWindowShow request);

    // ---- Actions on the sender's windows and on the sender itself ----
    static constexpr Duration kWindowShowLimit = WorkspaceSenderActions::kWindowShowLimit;
    static constexpr Duration kFrameAnswerLimit = WorkspaceSenderActions::kFrameAnswerLimit;
    static constexpr Duration kLockAnswerLimit = WorkspaceSenderActions::kLockAnswerLimit;
    // {"type":"windowAction","action":action,"window":window,"gen":generation}.
    static nlohmann::ordered_json windowActionMessage(uint32_t window, uint64_t generation, std::string_view action);
    // The sender leaves its window overview; the sender switches its stage strip on or off.
    static nlohmann::ordered_json missionControlExitMessage();
    static nlohmann::ordered_json stageManagerMessage(bool on);
    // The pane's window on the sender: brought onto the stage, closed, minimized (only while input is
    // allowed). Nothing is sent for a missing pane or a window whose generation was never seen.
    void addToStage(const std::string& tile) override;
    void closeWindow(const std::string& tile) override;
    void minimizeWindow(const std::string& tile) override;
    // Why the sender did not bring the pane's window onto the stage, or none.
    std::optional<std::string> stageAddFailureMessage(const std::string& tile) const override;
    // Showing a window the sender has minimized: "Request Control & Show" or "Show on the Other Computer".
    static std::string showOnSenderButtonTitle(bool requestFirst);
    // None: nothing is offered; false: it is shown at once; true: input control is asked for first.
    std::optional<bool> showOnSenderOffer(const CatalogWindowItem& window) const override;
    bool canShowWindowOnSender(const PendingWindowShow& pending) const;
    // The catalog entry of the pane's window (or of its tab `tab`) while the sender has it minimized.
    std::optional<CatalogWindowItem> minimizedWindowItem(const std::string& tile, size_t tab, bool useTileSource) const override;
    // The pane's show button, or none.
    std::optional<std::string> showOnSenderTitle(const std::string& tile) const override;
    void showTileWindowOnSender(const std::string& tile) override;
    // Only while the tab still lists `window` as it was: the pane shows that tab and the window is shown.
    void showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab) override;
    // Starts a show: at once with control, else after asking for control (for at most 60 s).
    void showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) override;
    // Sends the show request now, when control is held and the show may still go ahead.
    void requestShowWindow(const PendingWindowShow& pending);
    // Whether "Fill Window" and "Restore Previous Size" apply to the pane.
    bool canResizeWindow(const std::string& tile) const override;
    bool canRestoreWindow(const std::string& tile) const override;
    // Asks the sender to fill or restore the pane's window; one request per pane at a time, with its
    // notice when it cannot go out, when the sender answers or after 8 s without an answer.
    void requestWindowFrame(WindowFrameOp op, const std::string& tile) override;
    void showWindowFrameNotice(const std::string& tile, uint32_t windowID, WindowFrameOp op,
                               std::optional<WindowFrameResult> result);
    static std::string windowActionResultText(WindowFrameOp op, std::optional<WindowFrameResult> result);
    // Asks the sender to lock its screen: one request at a time, "control" without input control, failed
    // without an answer within 8 s.
    void requestLockSender() override;
    // The last lock request waits for the sender's answer (`lockResult` is then none).
    bool lockingSender() const override { return actions_.lockingSender(); }
    // One pane shown alone on this computer (the sender learns it from the next workspace request).
    void enterLocalFullscreen(const std::string& tile) override { core_.enterLocalFullscreen(tile); }
    void exitLocalFullscreen() override;
    const std::optional<std::string>& localFullscreen() const override { return core_.localFullscreen(); }
    // Where the sender's keyboard goes, by its last workspace state; none before one came.
    std::optional<RemoteHostFocus> senderHostFocus() const override {
        return remote_ ? std::optional(remote_->hostFocus) : std::nullopt;
    }
    // A pane's own view on this computer: filling the pane or fitted into it, turned, zoomed; each change
    // is one layout edit.
    bool tileFillsPane(const std::string& tile) const override { return core_.tileFillsPane(tile); }
    void setTileFill(const std::string& tile, bool fill) override { core_.setTileFill(tile, fill); }
    void resetTileView(const std::string& tile) override { core_.resetTileView(tile); }
    void rotateTile(const std::string& tile) override { core_.rotateTile(tile); }
    // Opening one of the sender's apps from the picker: at most one at a time, which asks for input
    // control when it must, has the sender launch the app, waits for the app's new window and places it in
    // the pane the picker was opened for, or asks which of several to take, or ends with a reason.
    const std::optional<WorkspaceAppOpening>& appOpening() const override { return flow_.appOpening(); }
    // The opening has been launching or waiting for its window for 5 s or more.
    bool appOpeningSlow() const override { return flow_.appOpeningSlow(); }
    // Goes up each time an opening starts, asks to choose or fails.
    int appOpeningRound() const override { return flow_.appOpeningRound(); }
    // The sender's app list from its last app catalog.
    // The picker's confirmation of `app`: only while the picker is open, for the pane it was opened for.
    void confirmAppFromPicker(const SenderAppItem& app, bool requestControl) override { flow_.confirmAppFromPicker(app, requestControl); }
    void openAppFromPicker(const std::string& bundleID, const std::string& name, std::optional<std::string> tile,
                           std::optional<WorkspaceAppOpening::Drop> drop, bool requestControl, bool reveal) {
        flow_.openAppFromPicker(bundleID, name, std::move(tile), std::move(drop), requestControl, reveal);
    }
    // The app handed on by the last drop is opened, its window going where it was dropped (the panes
    // it was dropped among recorded); or it is given up. Nothing without one.
    void openDroppedApp(bool requestControl) override;
    void dismissAppDrop() override { dragController_->forgetAppDrop(); }
    // The person's choice among several new windows.
    void pickOpenedWindow(uint32_t windowID, uint64_t generation) override { flow_.pickOpenedWindow(windowID, generation); }
    void retryAppOpening(bool reveal) override { flow_.retryAppOpening(reveal); }
    void handleAppOpeningWindows() { flow_.handleAppOpeningWindows(); }
    void performAppOpeningAction(const WorkspaceAppOpening::Step& step) { flow_.performAppOpeningAction(step); }
    void cancelAppOpening() override { flow_.cancelAppOpening(); }
    // Asks the sender to launch (or bring forward) the app; false when input may not be sent or the send failed.
    bool launchApp(const std::string& bundleID, bool reveal) override { return flow_.launchApp(bundleID, reveal); }
    // ---- App-first sessions: one app alone, full screen on this computer.
    static constexpr const char* kAppFirstInputNoteShownKey = WorkspaceAppOpeningFlow::kAppFirstInputNoteShownKey;
    static constexpr Duration kAppFirstInputNoteDuration = WorkspaceAppOpeningFlow::kAppFirstInputNoteDuration;
    // Injected: asks the receiver session for Mirror or Extend; false when the request could not go out.
    std::function<bool(ReceiverDisplayMode)> requestDisplayMode = [](ReceiverDisplayMode) { return false; };
    // Opens the app full screen: one of its listed windows at once (the person chooses among several),
    // else it is launched when control is held; without control and without a window it fails at once.
    void requestAppFirst(const std::string& bundleID, const std::string& name, bool reveal) override {
        flow_.requestAppFirst(bundleID, name, reveal);
    }
    // The session's window alone in one pane, full screen, in Window view; what was there is kept.
    void placeAppFirst(const CatalogWindowItem& window, const std::string& bundleID, const std::string& name) {
        flow_.placeAppFirst(window, bundleID, name);
    }
    // Whether the sender's running apps still list the session's app.
    bool appFirstAppListed(const WorkspaceAppFirst& session) const { return flow_.appFirstAppListed(session); }
    const std::optional<WorkspaceAppFirst>& appFirst() const override { return flow_.appFirst(); }
    // The one-time note on where input goes, up for 8 s after the first session started.
    bool appFirstInputNote() const override { return flow_.appFirstInputNote(); }
    const WorkspaceAppFirstWindowRequest& appFirstWindowRequest() const { return flow_.appFirstWindowRequest(); }
    // Asks for the icons of these apps (the picker's first offered apps); the pictures pace the asks.
    void requestIcons(const std::vector<std::string>& bundles) override { pictures_.requestIcons(bundles); }
    // Injected: the picker's "Mirror" and "Extend" ask the receiver to show the sender's whole desktop.
    std::function<bool()> requestMirrorMode = [] { return false; };
    std::function<bool()> requestExtendMode = [] { return false; };

    // What the views read.
    bool available() const override { return available_; }
    bool windowMode() const override { return windowMode_; }
    // The sender's last window catalog said its desktop cannot show windows one by one (Window mode needs
    // an X11 session there); forgotten when the session ends.
    bool windowsNeedX11Session() const override { return windowsNeedX11Session_; }
    // Asks the sender's owner to share more windows with this computer, where its catalog lists only those
    // shared; false when it lists every window or the send failed. The question stands until the next
    // catalog comes.
    bool askForMoreWindows() override;
    bool askingForMoreWindows() const override { return askingForMoreWindows_; }
    bool senderLocked() const { return senderLocked_; }
    const std::optional<bool>& privacyShieldNotice() const { return privacyShieldNotice_; }
    bool canCloseWindows() const { return canCloseWindows_; }
    bool canUseDisplayActions() const { return canUseDisplayActions_; }
    bool canResizeWindows() const { return canResizeWindows_; }
    bool canShowOverviewPane() const { return canShowOverviewPane_; }
    bool canLockSender() const override { return canLockSender_; }
    bool canArrangeDisplays() const { return canArrangeDisplays_; }
    // A request of this device to move the sender's displays and what the sender answered so far.
    DisplayArrangementRequest& displayArrangement() { return *arrangement_; }
    const std::optional<DisplayArrangeStatus>& displayArrangeStatus() const { return arrangement_->status(); }
    bool trackpadPeekSupported() const { return trackpadPeekSupported_; }
    bool workspaceTrackpadSupported() const { return workspaceTrackpadSupported_; }
    bool extendedDisplaySupported() const { return extendedDisplaySupported_; }
    bool supportsOffscreenRestore() const { return supportsOffscreenRestore_; }
    const std::optional<std::string>& host() const { return host_; }
    bool overviewOpen() const override { return feed_.overviewOpen(); }
    bool railExpanded() const { return feed_.railExpanded(); }
    bool stagePeekOpen() const { return feed_.stagePeekOpen(); }
    bool launchpadOpen() const { return feed_.launchpadOpen(); }
    bool displayOverviewOpen() const { return feed_.displayOverviewOpen(); }
    const std::optional<OverviewCursor>& overviewCursor() const { return feed_.overviewCursor(); }
    // Windows the sender reported closed, by window key, with the generation they had then.
    const std::map<std::string, uint64_t>& closedOnSender() const { return feed_.closedOnSender(); }
    const std::optional<std::string>& replacingTile() const override { return replacingTile_; }
    bool arranging() const override { return arranging_; }
    bool windowShowPending() const override { return actions_.windowShowPending(); }
    const std::optional<std::string>& windowShowNotice() const override { return actions_.windowShowNotice(); }
    const std::optional<PendingWindowShow>& pendingWindowShow() const { return actions_.pendingWindowShow(); }
    const AppInventoryRequestPlanner& inventory() const { return feed_.inventory(); }
    // A layout send waits for the sender's first window catalog.
    bool awaitingCatalogToSend() const { return core_.awaitingCatalogToSend(); }

    // The layouts: the user's own, fitted to the canvas, and the one drawn (with the local full screen).
    const WorkspaceLayout& saved() const { return core_.saved(); }
    const WorkspaceLayout& arranged() const { return core_.arranged(); }
    const WorkspaceLayout& layout() const override { return core_.layout(); }
    const std::vector<std::string>& stacked() const override { return core_.stacked(); }
    int capacity() const override { return core_.capacity(); }
    bool canUndo() const override { return core_.canUndo(); }
    bool canRedo() const override { return core_.canRedo(); }
    const WorkspaceHistory& history() const { return core_.history(); }
    int64_t nextTile() const { return core_.nextTile(); }
    int64_t nextViewEpoch() const { return core_.nextViewEpoch(); }
    WorkspaceSize size() const override { return core_.size(); }
    const std::optional<WorkspaceHinge>& hinge() const override { return core_.hinge(); }
    bool floatsAllowedHere() const { return floatsAllowedHere_; }
    bool canFloat() const { return canFloat_; }
    const std::optional<WorkspaceCatalogMessage>& catalog() const override { return feed_.catalog(); }
    const std::set<std::string>& missing() const override { return feed_.missing(); }
    const std::optional<std::string>& hovered() const override { return core_.hovered(); }
    const std::optional<std::string>& localTrackpadFocus() const { return core_.localTrackpadFocus(); }
    const std::optional<std::string>& floatGesture() const override { return dragController_->floatGesture(); }
    const std::optional<WindowCloseNotice>& closeNotice() const { return actions_.closeNotice(); }
    const std::optional<WindowFrameNotice>& windowFrameNotice() const override { return actions_.windowFrameNotice(); }
    const std::set<std::string>& windowFramePending() const override { return actions_.windowFramePending(); }
    const std::optional<LockHostResult>& lockResult() const override { return actions_.lockResult(); }
    LockSenderFlow& lockFlow() { return actions_.lockFlow(); }
    const LockSenderFlow& lockFlow() const override { return actions_.lockFlow(); }

    // The sender's app list, in the app list's order, and the revision it was sent at; the newest view
    // epoch the sender reported composing for each tile.
    const std::vector<SenderAppItem>& apps() const override { return feed_.apps(); }
    // Apps launched from here whose first window is not listed yet; the last app whose launch failed.
    const std::set<std::string>& launching() const { return feed_.launching(); }
    const std::optional<std::string>& launchFailed() const { return feed_.launchFailed(); }
    const std::optional<int64_t>& appRevision() const { return feed_.appRevision(); }
    const std::map<std::string, int64_t>& composedViewEpochs() const { return dragController_->composedViewEpochs(); }

    // The stills and icons of the sender's windows, displays and apps.
    const WorkspacePictures& pictures() const override { return pictures_; }
    // The windows the picker shows first, whose stills are kept before any other.
    void setThumbnailPriority(std::vector<uint32_t> windows) override { pictures_.setThumbnailPriority(std::move(windows)); }

    // The menu bar of the focused tile's app.
    AppMenuModel& appMenus() override { return menus_; }
    const AppMenuModel& appMenus() const { return menus_; }

    // The views' switches.
    void setOverviewOpen(bool open) override;
    void setReplacingTile(std::optional<std::string> tile) override;
    void setArranging(bool arranging) override;

    // Leaving Extend for Window view. An action that needs Window view while the session extends the
    // other computer is parked until the user confirms, since leaving Extend ends the extended display.
    using LeaveExtendRequest = WorkspaceSenderActions::LeaveExtendRequest;
    const std::optional<LeaveExtendRequest>& leaveExtendRequest() const override { return actions_.leaveExtendRequest(); }
    bool leavingExtendConfirmed() const { return actions_.leavingExtendConfirmed(); }
    // True: `perform` is parked as the pending request (replacing an older one) and the caller must not go
    // on. False (nothing parked) in Window view, when the session does not extend, and while a confirmed
    // request runs.
    bool askToLeaveExtend(std::function<void()> perform);
    // Runs the pending request once, without parking it again; nothing when none is pending.
    void confirmLeaveExtend() override;
    // Drops the pending request: its action never runs.
    void declineLeaveExtend() override;

    // The status banners' own buttons: a waiting show request is cancelled (its control request
    // withdrawn), a show outcome is put away, a frame result is put away before its own clearing.
    void cancelWindowShow() override;
    void dismissWindowShowNotice() override;
    void dismissWindowFrameNotice() override;
    // ---- Placing, moving and floating windows, and dragging them over the picture.
    static constexpr const char* kDefaultPlacementKey = WorkspaceDragController::kDefaultPlacementKey;
    static constexpr const char* kCircleTipShownKey = WorkspaceDragController::kCircleTipShownKey;
    // The tile ID that stands for the sender's whole desktop as a drop target outside Window view.
    static inline const std::string kDesktopTile = WorkspaceDragController::kDesktopTile;
    // The tab row band every caller resolves drops with, in points.
    static constexpr double kDropRowUnit = WorkspaceDragController::kDropRowUnit;

    // Seconds of a monotonic clock that gesture times are read on (the drag's circle, the ring's fade).
    std::function<double()> mediaClock;
    // Now on that clock (the system's monotonic clock when none is set).
    double mediaNow() const override;

    // A picked or dropped window or display lands at the target (outside Window view the switch to it is
    // asked for); true when it was placed.
    bool placeWindowAtTarget(const CatalogWindowItem& item, const WorkspaceWindowDrop& target);
    // A window picked without a target: a float comes forward, a window floats when that is the default,
    // otherwise it replaces the pane `replaceableTile` names.
    void placePickedWindow(const CatalogWindowItem& item) override;
    // The focused pane, else the first pane that lost its window, else the last.
    std::optional<std::string> replaceableTile() const;
    bool floatsAvailable() const;
    bool defaultPlacementIsFloat() const;
    // A pane (or its tab `tab`, unless `wholePane`) moves to the target: one undo step.
    void movePaneContent(const std::string& tile, std::optional<int> tab, bool wholePane, const WorkspaceWindowDrop& target);
    // One of the sender's windows floats, centred on `at` (unit picture coordinates) when given.
    void floatWindow(const CatalogWindowItem& window, std::optional<WorkspacePoint> at);
    bool canFloatPane(const std::string& tile, std::optional<int> tab) const;
    void floatPane(const std::string& tile, std::optional<int> tab, std::optional<WorkspacePoint> at);
    WorkspaceRect newFloatFrame(std::optional<double> aspect, std::optional<WorkspacePoint> at,
                                std::optional<WorkspaceSize> screen) const;
    // Where the drag would float when dropped at `point` (window coordinates); none unless it floats there.
    std::optional<WorkspaceRect> floatDropFrame(const WorkspaceDrag& drag, WorkspacePoint point) const override;
    std::optional<WorkspaceRect> floatDropPreview(WorkspacePoint point) const;
    // Focus leaves a float just closed: to the topmost other untucked float, else the last focused pane.
    void moveFocusOffFloat(const std::string& tile) { core_.moveFocusOffFloat(tile); }

    // ---- Backdrops of the tiles and floats lifted over them (kept by the drag controller). A lifted float
    // is left out of the sender's picture while this computer draws its backdrop where the float is; once
    // put down it lands until the sender reports its picture with the float back in it.
    static constexpr Duration kLandingSettle = WorkspaceDragController::kLandingSettle;
    // Asks the sender for a still of a tile's window (not the overview's), at most once a second per tile.
    void askForBackdrop(const std::string& tile);
    // The stored backdrop while it still shows the window the tile shows; none otherwise.
    const TileBackdrop* backdrop(const std::string& tile) const override;
    // The tile's backdrop came less than 6 s ago.
    bool hasFreshBackdrop(const std::string& tile) const;
    // A float (not the overview's) is wanted lifted, and is lifted when the sender can lift floats and its
    // backdrop is fresh; lifting ends its landing and sends the layout at once.
    void liftFloat(const std::string& tile);
    // The sender has composed the tile's latest view (true for a tile never given one).
    bool isViewComposed(const std::string& tile) const;
    bool canLiftFloats() const { return canLiftFloats_; }
    std::set<std::string> liftedFloats() const override { return dragController_->liftedFloats(); }
    // By tile, when its landing began (on `clock`).
    std::map<std::string, double> landingFloats() const override { return dragController_->landingFloats(); }
    const TileBackdrops& backdrops() const { return dragController_->backdrops(); }

    // The drag: begun by the label and the picker, moved with every pointer move (`time` on
    // `mediaClock`), finished on release (true when the drop changed something or was handed on).
    void beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement, WorkspacePoint location) override;
    void moveDrag(WorkspacePoint to, double time) override;
    bool switchPlacement();
    bool finishDrag() override;
    WorkspacePlacement defaultPlacement(const WorkspaceDrag::Item& item) const;
    bool allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const override;
    bool canFloatDrag() const override;
    bool canRemoveDrag() const override;
    bool canRemoveTile(const std::string& tile) const override;
    bool isOverRemoveZone(WorkspacePoint point) const override;
    bool isOverFloatZone(WorkspacePoint point) const override;
    bool isOverCancelZone(WorkspacePoint point) const override;
    std::optional<WorkspaceWindowDrop> resolveDropTarget(WorkspacePoint point, double rowUnit) const override;
    std::optional<WorkspaceWindowDrop> paneDropTarget(WorkspacePoint point, double unit) const;
    void removeFloat(const std::string& tile);
    bool canPlaceWindow(const CatalogWindowItem& window) const;
    bool reorderTab(const std::string& tile, int tab, double x);
    void dockFloat(const std::string& tile, WorkspaceWindowDrop target);

    const std::optional<WorkspaceDrag>& drag() const override { return dragController_->drag(); }
    bool placementTipVisible() const override { return dragController_->placementTipVisible(); }
    double placementSwitchProgress() const override { return dragController_->placementSwitchProgress(); }
    const std::optional<WorkspaceAppDrop>& appDrop() const override { return dragController_->appDrop(); }
    const WorkspaceCircleGesture& circling() const { return dragController_->circling(); }
    // What the views report in window coordinates (a zone of zero width is not shown); storing them
    // tells no observer.
    void setPictureGlobal(const WorkspaceRect& rect) override { dragController_->setPictureGlobal(rect); }
    void setDesktopPictureGlobal(const WorkspaceRect& rect) override { dragController_->setDesktopPictureGlobal(rect); }
    void setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone, const WorkspaceRect& remove) override;
    const WorkspaceRect& pictureGlobal() const override { return dragController_->pictureGlobal(); }
    const WorkspaceRect& cancelZoneGlobal() const { return dragController_->cancelZoneGlobal(); }
    const WorkspaceRect& floatZoneGlobal() const { return dragController_->floatZoneGlobal(); }
    const WorkspaceRect& removeZoneGlobal() const { return dragController_->removeZoneGlobal(); }
    void setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames) override;
    void setTabRowOffset(const std::string& tile, std::optional<double> offset) override;
    std::optional<double> tabRowOffset(const std::string& tile) const { return dragController_->tabRowOffset(tile); }
    // What the panes of the chrome read of the sender's last workspace state, and the edits they make.
    using MissionControlPause = WorkspaceSenderActions::MissionControlPause;
    using MissionControlOffer = WorkspaceSenderActions::MissionControlOffer;
    const std::optional<WorkspaceStateMessage>& remote() const override { return remote_; }
    // The sender's record of the tile, none when its last state has none.
    std::optional<RemoteTileItem> remoteTile(const std::string& tile) const override;
    // One committed edit without the tile (its slot, its record and a float of that ID); a tile no longer
    // in the layout changes nothing.
    // The pane leaves the layout; when it showed this device's own display, the sender is asked to remove it.
    void removeTile(const std::string& tile) override;
    // The sender has its window overview open and so stops drawing the tile's window: a window pane the
    // sender reports waiting, offscreen, paused or retrying.
    bool isPausedForMissionControl(const std::string& tile) const override;
    MissionControlPause missionControlPauseState(const std::string& tile) const override;
    MissionControlOffer missionControlAction() const override;
    const std::set<std::string>& missionControlFolded() const { return actions_.missionControlFolded(); }
    // Folding is refused for a tile that is not paused at that moment.
    void foldMissionControlNotice(const std::string& tile) override;
    void unfoldMissionControlNotice(const std::string& tile) override;
    // Asks the sender to leave its window overview, only while input is allowed, control is granted and
    // its last state reports the overview open.
    void exitMissionControl() override;
    // Arranging: presets, divider moves, undo and redo, layouts saved for the sender, and swaps (the
    // layout core's).
    static constexpr const char* kSavedLayoutsKeyPrefix = WorkspaceLayoutCore::kSavedLayoutsKeyPrefix;
    // The layout with the preset's shape: its tree panes in order, then catalog windows no pane shows
    // (minimized ones skipped) until the preset is full, the others left out; floats stay. New tiles
    // take numbers from `nextTile`.
    WorkspaceLayout presetLayout(const WorkspaceLayout& layout, WorkspacePreset preset) {
        return core_.presetLayout(layout, preset);
    }
    void applyPreset(WorkspacePreset preset) override { core_.applyPreset(preset); }
    // Moves a divider of the arrangement by `shift` of the picture (positive: right or down), no further
    // than keeps room for every pane's title strip inside `safeArea` and clear of `obstacles` (both
    // normalised to the picture) where the pane had that room before.
    void moveDivider(const WorkspaceDivider& divider, double shift, const std::optional<WorkspaceRect>& safeArea = std::nullopt,
                     const std::vector<WorkspaceRect>& obstacles = {}) override {
        core_.moveDivider(divider, shift, safeArea, obstacles);
    }
    void undoLayout() override { core_.undo(); }
    void redoLayout() override { core_.redo(); }
    // Saves the user's layout under the name for the connected sender (nothing without one).
    void saveLayoutAs(const std::string& name) override { core_.saveLayoutAs(name); }
    void applySavedLayout(const std::string& id) override { core_.applySavedLayout(id); }
    void deleteSavedLayout(const std::string& id) override { core_.deleteSavedLayout(id); }
    // The pane trades places with the focused pane, else with the tree's last pane.
    void swapTiles(const std::string& tile) override { core_.swapTiles(tile); }
    const std::vector<WorkspaceSavedLayout>& savedLayouts() const override { return core_.savedLayouts(); }

    // The sender's displays and the overview of all of them as pane contents (which displays: the catalog
    // feed's; placing them: WorkspacePlacement.cpp).
    // Every refusal is silent.
    //
    // The display a new workspace starts from: the main real display, else the first real one, else the
    // first listed; none without a catalog.
    std::optional<CatalogDisplayItem> defaultDisplayItem() const { return feed_.defaultDisplayItem(); }
    // The display this computer looks at: the mirrored one while mirroring, else the default one.
    std::optional<CatalogDisplayItem> currentDisplayItem() const { return feed_.currentDisplayItem(); }
    // The displays that get a place of their own in the overview, in its order.
    std::vector<CatalogDisplayItem> tileDisplays() const override { return feed_.tileDisplays(); }
    // The sender feeds an overview pane and it would show more than one display.
    bool showsOverviewDisplayChoices() const override;
    // A real display other than the mirrored one may be dropped beside the mirrored desktop (never in
    // Window view).
    bool canDropDisplayOnMirror(const CatalogDisplayItem& display) const;
    // One pane showing the current display, under the tile ID `nextTile` will give next (not taken here).
    std::optional<WorkspaceLayout> singleDisplayLayout() const;
    // One more pane fits the screen and the layout.
    bool canAddPane() const { return core_.canAddPane(); }
    // The display goes into a pane: the pane already showing it takes the focus; else a new pane while
    // one fits, else it replaces what `tile` (or the focused pane) shows.
    void pickDisplay(const CatalogDisplayItem& display, std::optional<std::string> tile) override;
    void showOverviewHere(const std::string& tile) override;
    // The overview joins the pane as a tab, taken from the pane that showed it alone, or shown where it
    // is a tab already; nothing for a pane that shows nothing or only the overview.
    void addOverviewAsTab(const std::string& tile) override;
    // What the picker shows for the overview.
    static CatalogWindowItem overviewItem() { return WorkspaceCatalogFeed::overviewItem(); }

    using ObserverID = uint64_t;
    ObserverID observe(std::function<void()> observer) override;
    void unobserve(ObserverID id) override;
    // Tells the observers to read the model again.
    void announceChange();

private:
    void applyFeatures(const std::set<std::string>& names);
    void setSenderLocked(bool locked);
    void showPrivacyNotice(bool on);
    void applyMode(bool window);
    void applyConnected(const std::string& peer);
    void applyDisconnected();
    void applyCatalog(const WorkspaceCatalogMessage& catalog);
    void handleCloseResult(uint32_t windowID, WindowCloseResult result);
    // Another sender: what was listed for the last one is forgotten and this one's layout is loaded.
    void switchHost(const std::string& host);
    void applyFloatingWindowsSetting();
    void endWindowShow(std::optional<std::string> notice, bool withdrawControl);
    void applyState(const WorkspaceStateMessage& state);
    // Keeps the sender's last state; once none is kept or it reports the overview closed, no pane's notice
    // stays folded.
    void setRemote(std::optional<WorkspaceStateMessage> state);
    void handleGoneWindows(const std::vector<WorkspaceHeldWindow>& gone);
    void placePickedWindow(const std::optional<std::string>& target, bool newPane, const WorkspaceSource& source);
    // The bundles of the windows the user's layout shows.
    // The apps of the windows the layout shows, by tile ID, duplicates kept.
    std::vector<std::string> layoutBundleIDs() const;
    void requestAppIcons();
    // Asks for the icons of the apps whose windows the layout shows.
    void requestLayoutIcons();
    // This device's display on the sender goes once no pane or tab of the user's layout shows it.
    void removeOwnDisplayNoLongerShown();
    double now() const;

    Scheduler& main_;
    AppMenuModel menus_;
    WorkspacePictures pictures_;
    bool iconsConnected_ = false;  // icons may be asked for in this connection
    bool available_ = false;
    bool windowsNeedX11Session_ = false;
    bool askingForMoreWindows_ = false;
    bool windowMode_ = false;
    bool senderLocked_ = false;
    std::optional<bool> privacyShieldNotice_;
    Timer privacyNoticeClear_;
    bool canCloseWindows_ = false;
    bool canUseDisplayActions_ = false;
    bool canResizeWindows_ = false;
    bool canShowOverviewPane_ = false;
    bool canLockSender_ = false;
    bool canArrangeDisplays_ = false;
    bool trackpadPeekSupported_ = false;
    bool workspaceTrackpadSupported_ = false;
    bool extendedDisplaySupported_ = false;
    bool supportsOffscreenRestore_ = false;
    std::optional<std::string> host_;
    std::optional<std::string> replacingTile_;
    bool arranging_ = false;
    std::map<ObserverID, std::function<void()>> observers_;
    ObserverID nextObserver_ = 1;
    std::shared_ptr<WorkspaceModel*> self_ = std::make_shared<WorkspaceModel*>(this);

    UserDefaults* defaults_ = nullptr;
    std::shared_ptr<void> floatSettingListener_;
    bool floatsAllowedHere_ = true;
    bool canFloat_ = false;
    bool canLiftFloats_ = false;
    std::optional<WorkspaceStateMessage> remote_;

    // The user's layout and the focus: their one writer, which every component edits them through.
    struct CoreLink;
    WorkspaceLayoutCore core_;

    // ---- Placing, moving and floating windows, and dragging them.
    WorkspaceSource sourceFor(const CatalogWindowItem& item) const;
    struct Placed {
        WorkspaceLayout layout;
        std::optional<std::string> tile;
    };
    Placed placingSource(const WorkspaceSource& source, const WorkspaceWindowDrop& target, const WorkspaceLayout& layout,
                         int paneLimit, bool useCapacity);
    void placeInWorkspace(const CatalogWindowItem& item, const WorkspaceWindowDrop& target);
    // The size of the mirrored desktop's picture on screen, none while it is not shown.
    std::optional<WorkspaceSize> desktopCanvas() const;
    WorkspaceLayout movingPaneContent(const WorkspaceLayout& layout, const WorkspaceWindowDrop& target,
                                      const std::string& tile, const std::vector<WorkspaceSource>& dragged,
                                      std::optional<int> tab, bool wholePane);
    std::optional<double> tileWindowAspect(const std::string& tile) const;
    std::optional<double> paneFloatAspect(std::optional<int> tab, const std::string& tile) const;
    std::optional<double> dragItemAspect(const WorkspaceDrag::Item& item) const;
    std::vector<CatalogWindowItem> appWindows(const SenderAppItem& app) const;
    // What the sender lists (catalogs, generations, closed windows, apps) and the panels that show it.
    WorkspaceCatalogFeed feed_;
    // Opening the sender's apps from the picker, and app-first sessions.
    WorkspaceAppOpeningFlow flow_;

    // The actions on the sender's windows and on the sender, with their requests and notices.
    struct SenderActionsLink;
    WorkspaceSenderActions actions_;

    // The drags and float moves over the picture, with their panes' state; reaches the layout through DragLink.
    class DragLink;
    std::unique_ptr<WorkspaceDragController> dragController_;
    // A pane zoomed from here: its steps one undo step.
    std::unique_ptr<PaneZoomGesture> zoom_;
    // This device's own display on the sender.
    std::unique_ptr<ExtendedDisplayRequest> extended_;
    std::unique_ptr<DisplayArrangementRequest> arrangement_;
    void applyExtendedDisplay(const WorkspaceEvent::ExtendedDisplay& answer);
    // The display the sender made goes into its pane once a catalog lists it as this device's.
    void placeExtendedDisplay(const WorkspaceCatalogMessage& listed);
};

}  // namespace velkora
