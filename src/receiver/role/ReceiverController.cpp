/*
 * Drives the role through a small state machine on the main scheduler: start either gets the lock
 * and makes a session, arms a retry timer, or shows a lock problem. stop takes the session out of
 * view at once but holds the lock until that session reports its end, and a start that arrives in
 * between is remembered and carried out afterwards. The running session reaches back through the
 * functions of sessionLink, which set the state shown here, and changed tells the observers.
 * Callbacks that may outlive the controller hold a weak reference to lifetime_ and do nothing once
 * it is gone.
 */
#include "receiver/role/ReceiverController.h"

#include "foundation/Log.h"
#include "foundation/Paths.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velkora {

namespace {
// The pause between two attempts while another receiver holds the role.
constexpr Duration kRetryInterval = 2s;
}

ReceiverController::ReceiverController(Scheduler& main, std::unique_ptr<ReceiverOwnershipLock> lock)
    : main_(main),
      lock_(std::move(lock)),
      workspace_(std::make_shared<WorkspaceModel>(main)),
      files_(std::make_shared<RemoteFilesModel>(main, (paths::runtimeDir() / "RemoteFinder").string())) {
    // The models' callbacks capture the workspace weakly, so the files model, which sessions share
    // through sessionLink, does not keep the workspace model alive.
    files_->log = [](std::string_view line) { velkora::log(line); };
    // The views of the workspace show the sender's files, and its favourites are kept per sender.
    const std::weak_ptr<WorkspaceModel> workspace = workspace_;
    files_->changed = [workspace] {
        if (auto model = workspace.lock()) model->announceChange();
    };
    files_->hostKey = [workspace]() -> std::optional<std::string> {
        auto model = workspace.lock();
        return model ? model->host() : std::nullopt;
    };
    workspace_->log = [](std::string_view line) { velkora::log(line); };
}

// Callbacks already posted or held elsewhere are not cancelled here; they find lifetime_ expired
// and return before touching this object.
ReceiverController::~ReceiverController() {
    if (retryTimer_) retryTimer_->cancel();
}

// Safe to repeat: a running role is left as it is, and a waiting one simply tries again. The cheap
// question whether another receiver runs comes before the lock, so the lock is not taken while the
// answer is yes.
void ReceiverController::start() {
    if (retiringInProgress_) {
        // The old session still holds the lock, so finishRetirement makes this start once the lock
        // is free.
        startWanted_ = true;
        return;
    }
    if (running_) return;
    if (otherReceiverRunning && otherReceiverRunning()) return beginWaiting();
    auto acquisition = lock_->acquireReceiverOwnershipLock();
    switch (acquisition.kind) {
        case ReceiverLockAcquisition::Kind::heldElsewhere: return beginWaiting();
        case ReceiverLockAcquisition::Kind::problem:
            // An unusable lock is not retried by timer; the problem stays on show until start is
            // called again. The log line is written when the problem differs from the last one, so
            // repeated attempts with the same problem log once.
            if (retryTimer_) retryTimer_->cancel();
            retryTimer_.reset();
            waiting_ = false;
            if (lockProblem_ != acquisition.problem) log("receiver mode not started: ownership lock unusable");
            lockProblem_ = acquisition.problem;
            statusTitle_ = ReceiverStatusTitle{receiverLockProblemText(*acquisition.problem), ReceiverStatusTitle::Tint::red};
            return changed();
        case ReceiverLockAcquisition::Kind::acquired: break;
    }
    if (retryTimer_) retryTimer_->cancel();
    retryTimer_.reset();
    waiting_ = false;
    lockProblem_.reset();
    statusTitle_.reset();
    // Set before the factory runs, because setSessionStatus and the link's senderNameChanged drop
    // what they are told while the role is not running.
    running_ = true;
    if (sessionFactory_) receiver_ = sessionFactory_();
    if (receiver_ && makeWakeConnect) wakeConnect_ = makeWakeConnect(receiver_);
    if (wakeConnect_) {
        std::weak_ptr<int> alive = lifetime_;
        wakeConnect_->onAttemptChange = [this, alive] {
            if (alive.lock()) changed();
        };
    }
    if (receiver_) log("receiver mode started (advertising \"" + receiver_->advertisedName() + "\")");
    changed();
}

// Entered again by each retry that still finds the role taken: the log line is written on the
// first entry alone, while the title is set and announced each time.
void ReceiverController::beginWaiting() {
    if (!waiting_) log("receiver mode waiting: another receiver owns this Mac's receiver ports");
    waiting_ = true;
    statusTitle_ = ReceiverStatusTitle{otherReceiverMessage, ReceiverStatusTitle::Tint::orange};
    changed();
    // Keeps a single timer pending when start is called by hand during the wait.
    if (retryTimer_) return;
    std::weak_ptr<int> alive = lifetime_;
    // A repeating retry: each attempt that is still waiting arms the next one.
    std::function<void()> retry;
    retry = [this, alive] {
        if (!alive.lock()) return;
        // Cleared before start, since beginWaiting returns early while a timer is set and would
        // otherwise never arm the next attempt.
        retryTimer_.reset();
        start();
    };
    retryTimer_ = main_.schedule(kRetryInterval, retry);
}

// Without a running role the completion runs before stop returns; with a session it runs later,
// from the main queue, after the session has ended.
void ReceiverController::stop(std::function<void()> completion) {
    if (retryTimer_) retryTimer_->cancel();
    retryTimer_.reset();
    if (std::exchange(waiting_, false)) statusTitle_.reset();
    // A stop during retirement also withdraws a start that was waiting for it.
    startWanted_ = false;
    if (!running_) {
        changed();
        if (completion) completion();
        return;
    }
    running_ = false;
    // Taken out of the member before the cancel, so observers told of the attempt's end already
    // see no wake flow.
    if (auto wake = std::exchange(wakeConnect_, nullptr)) {
        wake->cancel();
        wake->onAttemptChange = nullptr;
    }
    statusTitle_.reset();
    portsUnavailable_ = false;
    connected_ = false;
    streaming_ = false;
    senderName_.reset();
    mirrorUnavailableOffer_ = false;
    sessionInputState_ = SessionInputWireState::off;
    // receiver() is empty from here on, while retiring_ keeps the session alive until it has
    // finished stopping.
    retiring_ = std::move(receiver_);
    log("receiver mode stopped");
    changed();
    if (!retiring_) return finishRetirement(completion);
    retiringInProgress_ = true;
    std::weak_ptr<int> alive = lifetime_;
    retiring_->stop([this, alive, completion] {
        // Posting brings the completion to the main scheduler and keeps the session from being
        // released inside its own stop callback.
        main_.post([this, alive, completion] {
            if (alive.lock()) finishRetirement(completion);
        });
    });
}

void ReceiverController::setSessionStatus(ReceiverStatusTitle title, bool portsUnavailable) {
    // A stopped session's late word is not shown.
    if (!running_) return;
    statusTitle_ = std::move(title);
    portsUnavailable_ = portsUnavailable;
    changed();
}

// The order matters: the session goes first, then the lock, then the caller is told. A remembered
// start comes last, when retiringInProgress_ is false and the lock can be taken again; earlier it
// would merely be remembered once more.
void ReceiverController::finishRetirement(const std::function<void()>& completion) {
    retiring_.reset();
    retiringInProgress_ = false;
    lock_->release();
    if (completion) completion();
    if (std::exchange(startWanted_, false)) start();
}

void ReceiverController::useDefaults(UserDefaults& defaults) {
    defaults_ = &defaults;
    // Clamped as 64 bits before the cast, so a stored value too large for int cannot wrap:
    // 5000000000 becomes 1000. The settings object is kept by address and must outlive this
    // controller.
    avSyncOffsetMs_ = int(std::clamp<int64_t>(defaults.integer("avSyncOffsetMs", 0), -1000, 1000));
    files_->useSettings(defaults);
    workspace_->useSettings(defaults);
    changed();
}

void ReceiverController::enableClipboard(UserDefaults& defaults, std::optional<std::string> origin) {
    clipboard_ = std::make_unique<ClipboardModel>(defaults, main_, std::move(origin));
    // The pages show the clipboard client's state.
    clipboard_->changed = [this] { changed(); };
}

void ReceiverController::setConnected(bool connected) {
    // The new value is stored before observers hear of it, and setting the same value again
    // announces nothing; the setters below work alike.
    if (std::exchange(connected_, connected) != connected) changed();
}

void ReceiverController::setStreaming(bool streaming) {
    if (std::exchange(streaming_, streaming) != streaming) changed();
}

void ReceiverController::setSenderName(std::optional<std::string> name) {
    if (std::exchange(senderName_, name) != name) changed();
}

void ReceiverController::showVideoWindow() {
    if (!receiver_) return;
    if (onShowVideoWindow) onShowVideoWindow();
}

void ReceiverController::setMirrorUnavailableOffer(bool offered) {
    if (std::exchange(mirrorUnavailableOffer_, offered) != offered) changed();
}

void ReceiverController::setSessionInputState(SessionInputWireState state) {
    if (std::exchange(sessionInputState_, state) != state) changed();
}

ReceiverControllerLink ReceiverController::sessionLink() {
    const std::weak_ptr<int> alive = lifetime_;
    ReceiverControllerLink link;
    link.workspace = workspace_;
    link.files = files_;
    // Looks the client up at the time of the call, so a session sees the current one. The returned
    // pointer is borrowed from the controller.
    link.clipboard = [this, alive]() -> ClipboardModel* { return alive.expired() ? nullptr : clipboard_.get(); };
    link.sessionInputState = [this, alive] {
        return alive.expired() ? SessionInputWireState::off : sessionInputState_;
    };
    link.setSessionInputState = [this, alive](SessionInputWireState state) {
        if (!alive.expired()) setSessionInputState(state);
    };
    link.connectedChanged = [this, alive](bool connected) {
        if (!alive.expired()) setConnected(connected);
    };
    link.streamingChanged = [this, alive](bool streaming) {
        if (!alive.expired()) setStreaming(streaming);
    };
    link.senderNameChanged = [this, alive](std::optional<std::string> name) {
        // stop has already cleared the name while the session may still be ending, so a late
        // report must not bring it back.
        if (!alive.expired() && running_) setSenderName(std::move(name));
    };
    link.sessionPublished = [this, alive] {
        if (!alive.expired()) changed();
    };
    return link;
}

ReceiverController::ObserverID ReceiverController::observeChange(std::function<void()> observer) {
    const ObserverID id = nextObserver_++;
    // Ids count upwards and are not handed out again after removal, so an old id cannot remove a
    // newer observer.
    observers_.emplace(id, std::move(observer));
    return id;
}

void ReceiverController::unobserveChange(ObserverID id) { observers_.erase(id); }

void ReceiverController::changed() {
    // An observer may remove itself (or another) while it runs.
    for (const auto& [id, observer] : std::map(observers_))
        if (observers_.count(id)) observer();
}

void ReceiverController::setReceiverName(const std::string& name) {
    if (defaults_) defaults_->setString("receiverName", name);
    if (receiver_) receiver_->useAdvertisedName(name);
}

void ReceiverController::setAudioPreferred(bool preferred) {
    if (defaults_) defaults_->setBool("audioPreferred", preferred);
    if (receiver_) receiver_->useAudioPreferred(preferred);
    changed();
}

void ReceiverController::setAVSyncOffset(int64_t milliseconds) {
    // Steps of 25 ms, halves away from zero.
    const int64_t stepped = std::llround(double(milliseconds) / 25.0) * 25;
    // Clamping after the rounding keeps the result on a step, as both limits are multiples of 25:
    // 37 gives 25, 38 gives 50, and 1030 rounds to 1025 and ends at 1000.
    const int offset = int(std::clamp<int64_t>(stepped, -1000, 1000));
    // Compared after rounding, so 30 after 25 stores and announces nothing.
    if (offset == avSyncOffsetMs_) return;
    avSyncOffsetMs_ = offset;
    // The running receiver reads the stored value for every picture and sound it schedules.
    if (defaults_) defaults_->setInteger("avSyncOffsetMs", offset);
    changed();
}

void ReceiverController::screenParametersChanged() {
    if (receiver_) receiver_->screenParametersChanged();
}

void ReceiverController::useExtendInstead() {
    if (receiver_) receiver_->useExtendInstead();
}

void ReceiverController::waitForMirrorDisplay() {
    if (receiver_) receiver_->waitForMirrorDisplay();
}

void ReceiverController::userDisconnect() {
    if (receiver_) receiver_->userDisconnect();
}

}  // namespace velkora
