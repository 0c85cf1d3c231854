#pragma once
// What the receiver asks of the sender's windows and of the sender itself, with what each ask keeps until
// it is answered: a pane's window brought forward, onto the stage, closed or minimized; a window the
// sender has minimized shown (asking for input control first when needed) and the notice of how that
// went; a window's frame filled or restored, one request per pane at a time, with the notice of its
// outcome; the notice of a window's close; the sender's screen locked, with the flow of its confirmation;
// the sender's window overview left, and the pane notices folded while it is open; and an action that
// needs Window view parked until the user agrees to leave Extend.
//
// Runs on the main queue (the workspace model's); holds no lock. It reads the layout, the sender's last
// reports and the session only through its `Link`, edits the layout only through it, and tells the
// model's observers through it; its timers end with it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "wire/InputGestureMessages.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/actions/LockSenderFlow.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

class WorkspaceSenderActions {
public:
    static constexpr Duration kFrameNoticeDuration = std::chrono::milliseconds(8000);
    static constexpr Duration kLockFlowLimit = std::chrono::seconds(50);
    static constexpr Duration kWindowShowLimit = std::chrono::seconds(60);
    static constexpr Duration kFrameAnswerLimit = std::chrono::seconds(8);
    static constexpr Duration kLockAnswerLimit = std::chrono::seconds(8);

    // A request to bring one of the sender's windows forward, waiting for input control.
    struct PendingWindowShow {
        std::string host;       // the sender the request was made for
        uint32_t windowID = 0;  // the window to bring forward
        std::optional<std::string> pane;
        double deadline = 0;    // on `clock`: the request expires then
        bool sawPrompt = false;  // the control request was seen pending
        CatalogWindowItem window;  // the window's catalog entry when the show was asked for
        bool operator==(const PendingWindowShow&) const = default;
    };
    // The outcome of closing one of the sender's windows, named from the catalog.
    struct WindowCloseNotice {
        uint32_t windowID = 0;
        std::string name;
        std::optional<WindowCloseResult> result;
        bool unsupported = false;
        bool operator==(const WindowCloseNotice&) const = default;
    };
    // The outcome of filling or restoring a pane's window on the sender.
    struct WindowFrameNotice {
        std::string tile;
        uint32_t windowID = 0;
        WindowFrameOp op = WindowFrameOp::fill;
        std::optional<WindowFrameResult> result;
        bool operator==(const WindowFrameNotice&) const = default;
    };
    // An action that needs Window view while the session extends the other computer, parked until the
    // user confirms, since leaving Extend ends the extended display.
    struct LeaveExtendRequest {
        std::string id;                // new for each request
        std::function<void()> perform;  // the action that needs Window view
    };
    enum class MissionControlPause { notPaused, shown, folded };
    enum class MissionControlOffer { none, exit, requestControl, awaitingApproval, pressEsc };

    // What the sender offers and where the session stands, as the model last heard.
    struct SenderState {
        bool available = false;  // the sender offers Window mode
        bool windowMode = false;
        bool senderLocked = false;
        bool canResizeWindows = false;
        bool canLockSender = false;
        bool supportsOffscreenRestore = false;
    };

    // What the actions need of the model: the layout as drawn and its edits, the sender's last reports,
    // and the session of the moment.
    struct Link {
        virtual ~Link() = default;
        virtual const WorkspaceLayout& layout() const = 0;
        // One committed layout edit, as the model's own `editLayout`.
        virtual void editLayout(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) = 0;
        virtual void focusTile(const std::string& tile, bool raise) = 0;
        virtual SenderState sender() const = 0;
        // The sender met last, its last window catalog and its last workspace state.
        virtual const std::optional<std::string>& host() const = 0;
        virtual const std::optional<WorkspaceCatalogMessage>& catalog() const = 0;
        virtual const std::optional<WorkspaceStateMessage>& remote() const = 0;
        virtual std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const = 0;
        virtual std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const = 0;
        // Seconds on the model's clock.
        virtual double now() const = 0;
        // Tells the model's observers to read it again.
        virtual void announceChange() = 0;
        // The receiver session's functions of the moment.
        virtual bool send(const nlohmann::ordered_json& message) = 0;
        virtual bool inputAllowed() const = 0;
        virtual bool extending() const = 0;
        virtual SessionInputWireState controlState() const = 0;
        virtual void requestControl() = 0;
        virtual bool requestControlForWindowShow() = 0;
        virtual void withdrawControlForWindowShow() = 0;
    };

    WorkspaceSenderActions(Scheduler& main, std::unique_ptr<Link> link);
    ~WorkspaceSenderActions();
    WorkspaceSenderActions(const WorkspaceSenderActions&) = delete;
    WorkspaceSenderActions& operator=(const WorkspaceSenderActions&) = delete;

    // {"type":"windowAction","action":action,"window":window,"gen":generation}.
    static nlohmann::ordered_json windowActionMessage(uint32_t window, uint64_t generation, std::string_view action);
    // The sender leaves its window overview; the sender switches its stage strip on or off.
    static nlohmann::ordered_json missionControlExitMessage();
    static nlohmann::ordered_json stageManagerMessage(bool on);

    // The pane's window on the sender: brought onto the stage, closed, minimized (only while input is
    // allowed). Nothing is sent for a missing pane or a window whose generation was never seen.
    void addToStage(const std::string& tile);
    void closeWindow(const std::string& tile);
    void minimizeWindow(const std::string& tile);
    // Why the sender did not bring the pane's window onto the stage, or none.
    std::optional<std::string> stageAddFailureMessage(const std::string& tile) const;

    // Showing a window the sender has minimized: "Request Control & Show" or "Show on the Other Computer".
    static std::string showOnSenderButtonTitle(bool requestFirst);
    // None: nothing is offered; false: it is shown at once; true: input control is asked for first.
    std::optional<bool> showOnSenderOffer(const CatalogWindowItem& window) const;
    bool canShowWindowOnSender(const PendingWindowShow& pending) const;
    // The catalog entry of the pane's window (or of its tab `tab`) while the sender has it minimized.
    std::optional<CatalogWindowItem> minimizedWindowItem(const std::string& tile, size_t tab, bool useTileSource) const;
    // The pane's show button, or none.
    std::optional<std::string> showOnSenderTitle(const std::string& tile) const;
    void showTileWindowOnSender(const std::string& tile);
    // Only while the tab still lists `window` as it was: the pane shows that tab and the window is shown.
    void showTabWindowOnSender(const CatalogWindowItem& window, const std::string& tile, size_t tab);
    // Starts a show: at once with control, else after asking for control (for at most 60 s).
    void showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane);
    // Sends the show request now, when control is held and the show may still go ahead.
    void requestShowWindow(const PendingWindowShow& pending);
    // A request to show a window waits for input control.
    void beginWindowShow(PendingWindowShow request);
    // Every change of the session's input-control state: a pending show request goes on, waits or ends.
    void failWindowShow(SessionInputWireState state);
    // A pending show request ends with `notice` (none: no notice), withdrawing its control request when
    // asked to and input is allowed; nothing without one.
    void endWindowShow(std::optional<std::string> notice, bool withdrawControl);
    // The status banner's buttons: a waiting show request is cancelled (its control request withdrawn),
    // a show outcome is put away.
    void cancelWindowShow();
    void dismissWindowShowNotice();
    const std::optional<PendingWindowShow>& pendingWindowShow() const { return pendingWindowShow_; }
    bool windowShowPending() const { return windowShowPending_; }
    const std::optional<std::string>& windowShowNotice() const { return windowShowNotice_; }

    // Whether "Fill Window" and "Restore Previous Size" apply to the pane.
    bool canResizeWindow(const std::string& tile) const;
    bool canRestoreWindow(const std::string& tile) const;
    // Asks the sender to fill or restore the pane's window; one request per pane at a time, with its
    // notice when it cannot go out, when the sender answers or after 8 s without an answer.
    void requestWindowFrame(WindowFrameOp op, const std::string& tile);
    // Asks the sender to fill or restore the frame of `windowID`, shown in `tile`; the reply is matched
    // by the request's number.
    void requestWindowFrame(const std::string& tile, uint32_t windowID, WindowFrameOp op);
    // The sender's answer to a frame request.
    void handleFrameResult(const WindowFrameReply& reply);
    void showWindowFrameNotice(const std::string& tile, uint32_t windowID, WindowFrameOp op,
                               std::optional<WindowFrameResult> result);
    // A frame result is put away before its own clearing.
    void dismissWindowFrameNotice();
    static std::string windowActionResultText(WindowFrameOp op, std::optional<WindowFrameResult> result);
    const std::optional<WindowFrameNotice>& windowFrameNotice() const { return windowFrameNotice_; }
    const std::set<std::string>& windowFramePending() const { return windowFramePending_; }

    // The sender's answer to closing a window.
    void showCloseNotice(WindowCloseNotice notice) { closeNotice_ = std::move(notice); }
    const std::optional<WindowCloseNotice>& closeNotice() const { return closeNotice_; }

    // Asks the sender to lock its screen: one request at a time, "control" without input control, failed
    // without an answer within 8 s.
    void requestLockSender();
    // The sender's answer to a lock request; one naming an older request than the last is late and
    // changes nothing.
    void applyLockResult(std::optional<int64_t> req, LockHostResult result);
    // The lock flow's user steps (its owner's buttons) move it on; facts are re-read each time.
    void updateLockFlow();
    // The person asks to lock the sender without holding control: they are asked to confirm what that
    // takes. Confirming locks at once, or asks for control first and locks once it comes; cancelling, or
    // dismissing the notice the flow ended with, leaves it idle.
    void beginLockFlow();
    void confirmLockFlow();
    void endLockFlow();
    // The last lock request waits for the sender's answer (`lockResult` is then none).
    bool lockingSender() const { return lockingSender_; }
    const std::optional<LockHostResult>& lockResult() const { return lockResult_; }
    LockSenderFlow& lockFlow() { return lockFlow_; }
    const LockSenderFlow& lockFlow() const { return lockFlow_; }

    // The connection ended: the close and lock outcomes and the frame requests are forgotten.
    void forgetSession();

    // The sender's window overview. A pane is paused for it while the sender has it open and reports the
    // pane's window waiting, offscreen, paused or retrying; folding is refused for a tile that is not
    // paused at that moment, and no fold outlives the overview.
    bool isPausedForMissionControl(const std::string& tile) const;
    MissionControlPause missionControlPauseState(const std::string& tile) const;
    MissionControlOffer missionControlAction() const;
    void foldMissionControlNotice(const std::string& tile);
    void unfoldMissionControlNotice(const std::string& tile);
    // The sender's last state (none: no state) has its overview open or not.
    void followMissionControl(bool open);
    // Asks the sender to leave its window overview, only while input is allowed, control is granted and
    // its last state reports the overview open.
    void exitMissionControl();
    const std::set<std::string>& missionControlFolded() const { return missionControlFolded_; }

    // Leaving Extend for Window view. True: `perform` is parked as the pending request (replacing an
    // older one) and the caller must not go on. False (nothing parked) in Window view, when the session
    // does not extend, and while a confirmed request runs.
    bool askToLeaveExtend(std::function<void()> perform);
    // Runs the pending request once, without parking it again; nothing when none is pending.
    void confirmLeaveExtend();
    // Drops the pending request: its action never runs.
    void declineLeaveExtend();
    // The pending request is forgotten without a word (the mode changed, the session ended).
    void dropLeaveExtend() { leaveExtendRequest_.reset(); }
    const std::optional<LeaveExtendRequest>& leaveExtendRequest() const { return leaveExtendRequest_; }
    bool leavingExtendConfirmed() const { return leavingExtendConfirmed_; }

private:
    struct FrameAsk {
        std::string tile;
        uint32_t windowID = 0;
        WindowFrameOp op = WindowFrameOp::fill;
    };
    void sendWindowFrame(const std::string& tile, uint32_t windowID, std::optional<uint64_t> generation, WindowFrameOp op);
    void sendTileWindowAction(const std::string& tile, std::string_view action, bool windowsOnly);
    const RemoteTileItem* remoteTileRecord(const std::string& tile) const;

    Scheduler& main_;
    std::unique_ptr<Link> link_;
    std::optional<PendingWindowShow> pendingWindowShow_;
    bool windowShowPending_ = false;
    std::optional<std::string> windowShowNotice_;
    Timer windowShowTimeout_;
    std::optional<WindowCloseNotice> closeNotice_;
    int64_t windowFrameRequest_ = 0;
    std::map<int64_t, FrameAsk> windowFrameAsked_;
    std::set<std::string> windowFramePending_;
    std::optional<WindowFrameNotice> windowFrameNotice_;
    Timer windowFrameNoticeClear_;
    bool lockingSender_ = false;
    LockSenderFlow lockFlow_;
    Timer lockFlowTimeout_;
    int64_t lockRequest_ = 0;
    std::optional<LockHostResult> lockResult_;
    std::optional<LeaveExtendRequest> leaveExtendRequest_;
    bool leavingExtendConfirmed_ = false;
    std::set<std::string> missionControlFolded_;
    // Timers hold it weakly: one that fires after the actions ended does nothing.
    std::shared_ptr<WorkspaceSenderActions*> self_ = std::make_shared<WorkspaceSenderActions*>(this);
};

}  // namespace velkora
