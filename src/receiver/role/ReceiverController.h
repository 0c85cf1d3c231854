#pragma once
// The receiver role's controller (main actor): starts the role under the ownership lock, waits while
// another receiver owns this computer's receiver ports, shows why it cannot start, and stops the role.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "receiver/clipboard/ClipboardModel.h"
#include "receiver/files/RemoteFilesModel.h"
#include "receiver/role/ReceiverWorkspaceBindings.h"
#include "receiver/wake/WakeConnectAttempt.h"
#include "wire/WireEnumerations.h"
#include "shell/ReceiverOwnershipLock.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

class ReceiverInputController;
class StreamReceiver;

// The running receiver session of the role. Stopping it ends its listeners and connections; `finished`
// runs once when it has stopped.
class ReceiverSession {
public:
    virtual ~ReceiverSession() = default;
    virtual void stop(std::function<void()> finished) = 0;
    // The name the receiver advertises itself under.
    virtual std::string advertisedName() const { return {}; }
    // The user's settings while the session runs: a new name is announced, a new audio wish told to a
    // connected sender.
    virtual void useAdvertisedName(const std::string& name) {}
    virtual void useAudioPreferred(bool preferred) {}
    // The screens changed: their size and rate are read and announced again.
    virtual void screenParametersChanged() {}
    // The user's answers to "Mirror isn't available yet": extend instead, or wait for the mirror display.
    virtual void useExtendInstead() {}
    virtual void waitForMirrorDisplay() {}
    // The user's Disconnect from that offer: both mirror flags cleared, the session ended.
    virtual void userDisconnect() {}
    // The session's input forwarding; none when it has none.
    virtual ReceiverInputController* inputController() { return nullptr; }
    // The receiver the settings pages read and ask; none when this session has none.
    virtual StreamReceiver* streamReceiver() { return nullptr; }
    // Frames shown in the last measured second while a sender is connected; none until measured.
    virtual std::optional<int64_t> shownFramesPerSecond() const { return std::nullopt; }
};

// The wake-and-connect flow of one running receiver: made with the receiver, cancelled when the role stops
// (which ends a running attempt and withdraws its connect request). Main actor.
class WakeConnecting {
public:
    virtual ~WakeConnecting() = default;
    // Wakes the paired sender `peer` and has it connect, asking for `mode`.
    virtual void begin(const std::string& peer, std::optional<ReceiverDisplayMode> mode) = 0;
    virtual void cancel() = 0;
    virtual const WakeConnectAttempt& attempt() const = 0;
    // The peer of the latest begin, kept after its attempt ended.
    virtual const std::optional<std::string>& activePeerID() const = 0;
    // The attempt's status line; empty when idle or failed.
    virtual std::string statusText() const = 0;
    // Runs after every change of the attempt.
    std::function<void()> onAttemptChange;
};

struct ReceiverStatusTitle {
    enum class Tint { normal, orange, red, green };
    std::string text;
    Tint tint = Tint::normal;
    bool operator==(const ReceiverStatusTitle&) const = default;
};

class ReceiverController {
public:
    using SessionFactory = std::function<std::shared_ptr<ReceiverSession>()>;

    ReceiverController(Scheduler& main, std::unique_ptr<ReceiverOwnershipLock> lock);
    ~ReceiverController();

    // Makes the receiver session once the role holds the lock.
    void setSessionFactory(SessionFactory factory) { sessionFactory_ = std::move(factory); }
    // Makes the wake-and-connect flow for each new receiver session; none: the role has none.
    std::function<std::shared_ptr<WakeConnecting>(const std::shared_ptr<ReceiverSession>&)> makeWakeConnect;

    void start();
    void stop(std::function<void()> completion);

    // Present exactly while the receiver role runs.
    const std::shared_ptr<ReceiverSession>& receiver() const { return receiver_; }
    bool roleRunning() const { return running_; }
    bool waitingForOtherReceiver() const { return waiting_; }
    const std::optional<ReceiverLockProblem>& lockProblem() const { return lockProblem_; }
    const std::optional<ReceiverStatusTitle>& statusTitle() const { return statusTitle_; }
    // The running session's status line, and whether a port it needs is unavailable.
    void setSessionStatus(ReceiverStatusTitle title, bool portsUnavailable);
    bool portsUnavailable() const { return portsUnavailable_; }
    const ReceiverOwnershipLock& ownershipLock() const { return *lock_; }

    // Where the user's receiver settings live; reads the A/V sync offset.
    void useDefaults(UserDefaults& defaults);
    // What the views show, announced to `observeChange` observers after every change (main actor).
    bool connected() const { return connected_; }
    bool streaming() const { return streaming_; }
    bool mirrorUnavailableOffer() const { return mirrorUnavailableOffer_; }
    int avSyncOffsetMs() const { return avSyncOffsetMs_; }
    ReceiverInputController* input() const { return receiver_ ? receiver_->inputController() : nullptr; }
    const std::shared_ptr<WakeConnecting>& wakeConnect() const { return wakeConnect_; }
    bool hasStartProblem() const { return waiting_ || lockProblem_ || portsUnavailable_; }
    bool isRunning() const { return receiver_ && !waiting_ && !lockProblem_; }
    void setConnected(bool connected);
    void setStreaming(bool streaming);
    // The name of the computer whose session is shown, while one is connected and known.
    const std::optional<std::string>& senderName() const { return senderName_; }
    void setSenderName(std::optional<std::string> name);
    // Brings the video window back (or opens it) while the role runs; the window itself is the program's.
    void showVideoWindow();
    // The "Open in Full Screen" setting changed: an open video window follows it.
    void openInFullScreenChanged(bool on) {
        if (onOpenInFullScreenChanged) onOpenInFullScreenChanged(on);
    }
    // The video window entered or left full screen, which it stores as the user's choice: the views that
    // show that setting are told.
    void videoWindowFullScreenChanged() { changed(); }
    void setMirrorUnavailableOffer(bool offered);
    // The running session's input-control state, as the sender last announced it (off once it ends).
    SessionInputWireState sessionInputState() const { return sessionInputState_; }
    void setSessionInputState(SessionInputWireState state);
    // The one workspace model; it lives as long as this controller, across receiver sessions.
    const std::shared_ptr<WorkspaceModel>& workspace() const { return workspace_; }
    // The connected sender's shared files; its changes are told to the workspace model's observers.
    RemoteFilesModel& files() { return *files_; }
    const RemoteFilesModel& files() const { return *files_; }
    // Makes the clipboard client, which the sessions' features, "clip" messages and connections reach from
    // then on; `origin` is this side's identity in clipboard events. Made before the role starts: each
    // receiver session gives it its send as it begins.
    void enableClipboard(UserDefaults& defaults, std::optional<std::string> origin);
    // The clipboard client; none until enabled.
    ClipboardModel* clipboard() const { return clipboard_.get(); }
    // What each receiver session is lent of this controller: its models and the state above.
    // Its functions reach nothing once this controller is gone.
    ReceiverControllerLink sessionLink();
    using ObserverID = uint64_t;
    ObserverID observeChange(std::function<void()> observer);
    void unobserveChange(ObserverID id);

    // The settings pages: stored, and handed to a running receiver.
    void setReceiverName(const std::string& name);
    void setAudioPreferred(bool preferred);
    // Kept in steps of 25 ms within -1000...1000.
    void setAVSyncOffset(int64_t milliseconds);
    // The screens' size or rate changed.
    void screenParametersChanged();
    // The answers of the mirror-unavailable offer, for a running receiver.
    void useExtendInstead();
    void waitForMirrorDisplay();
    void userDisconnect();

    std::optional<std::string> coexistenceNotice;
    std::string otherReceiverMessage;
    std::function<void()> onNeedsAttention;
    std::function<void(bool)> onVideoWindowVisibilityChanged;
    std::function<void()> onShowVideoWindow;
    std::function<void(bool)> onOpenInFullScreenChanged;
    std::function<bool()> otherReceiverRunning;

    static std::optional<std::string> portProblemText(const std::vector<ReceiverPortFailure>& failures) {
        return receiverPortProblemText(failures);
    }

private:
    void beginWaiting();
    void changed();
    void finishRetirement(const std::function<void()>& completion);

    Scheduler& main_;
    std::unique_ptr<ReceiverOwnershipLock> lock_;
    SessionFactory sessionFactory_;
    std::shared_ptr<ReceiverSession> receiver_;
    std::shared_ptr<ReceiverSession> retiring_;
    bool running_ = false;
    bool retiringInProgress_ = false;
    bool startWanted_ = false;
    bool waiting_ = false;
    Timer retryTimer_;
    std::optional<ReceiverLockProblem> lockProblem_;
    std::optional<ReceiverStatusTitle> statusTitle_;
    bool portsUnavailable_ = false;
    std::shared_ptr<WakeConnecting> wakeConnect_;
    bool connected_ = false;
    bool streaming_ = false;
    std::optional<std::string> senderName_;
    bool mirrorUnavailableOffer_ = false;
    SessionInputWireState sessionInputState_ = SessionInputWireState::off;
    std::shared_ptr<WorkspaceModel> workspace_;
    std::shared_ptr<RemoteFilesModel> files_;
    std::unique_ptr<ClipboardModel> clipboard_;
    int avSyncOffsetMs_ = 0;
    UserDefaults* defaults_ = nullptr;
    std::map<ObserverID, std::function<void()>> observers_;
    ObserverID nextObserver_ = 1;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
