/*
 * Runs the application's launch steps in order and decides whether a quit happens now or later. A
 * later answer leaves terminationPending_ set until the privacy lock, the receiver's stop or the
 * closed-lid gate leads to replyToApplicationShouldTerminate; that and an immediate answer both
 * end in terminate, which takes effect once. A termination signal goes its own way and exits the
 * process without that reply. Callbacks that use the delegate hold a weak pointer to lifetime_ and
 * do nothing once it is gone.
 */
#include "app/AppDelegate.h"

#include "devices/controller/SenderController.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "power/PrivacyShield.h"
#include "receiver/role/ReceiverController.h"
#include "shell/AppPresentation.h"

namespace velkora {

namespace {
constexpr double kLockTimeLimitSeconds = 2.0;
// How long a termination signal waits for the receiver role to announce its closing.
constexpr Duration kReceiverStopLimit = std::chrono::seconds(2);
constexpr Duration kWhatsNewDelay = 2s;
constexpr double kEncoderWarmUpDelaySeconds = 2.0;
}  // namespace

QuitRequest quitRequestForSessionEnd(const platform::SessionEndEvent& event) {
    QuitRequest request;
    request.reason = event.kind == platform::SessionEndEvent::Kind::logOut ? quitReason::logOut : quitReason::shutDown;
    // Any other sender is left out, so the request then carries the reason alone.
    if (event.sender == kSystemLoginManager) request.sender = event.sender;
    return request;
}

AppDelegate::AppDelegate(Environment environment) : env_(std::move(environment)) {
    // Writes "presentation" on a first start; nothing else is registered or written here.
    resolveStoredPresentation(*env_.defaults);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    installTerminationSignalHandler();
    log("appDebug: launch: termination signal handler installed");

    SenderController& controller = env_.senderController();
    AppPresentation presentation = controller.presentation();
    log("appDebug: launch: sender controller ready, presentation " + std::string(rawValue(presentation)));

    ActivationPolicy policy = activationPolicyFor(presentation, false);
    env_.host->setActivationPolicy(policy);
    log("appDebug: launch: activation policy " + std::string(rawValue(policy)));

    env_.host->updateMenuBarPresence(presentation);
    log("appDebug: launch: menu-bar item updated");

    bool loginItemLaunch = env_.isLoginItemLaunch && env_.isLoginItemLaunch();
    // Without a tray the menu-bar item cannot be seen: the launch goes on as for a presentation without it.
    const bool menuBarItemSeen = showsMenuBarIcon(presentation) && (!env_.systemTrayAvailable || env_.systemTrayAvailable());
    // After a start by hand with no visible menu-bar item the user would have nothing to click, so
    // the settings window opens. A login-item launch opens none.
    if (!loginItemLaunch && !menuBarItemSeen) {
        controller.openSettingsWindow(false);
        log("appDebug: launch: settings window opened");
    }

    if (!loginItemLaunch && env_.whatsNewPending && env_.whatsNewPending() && env_.presentWhatsNewIfPending) {
        // The callback is copied, so the delayed call does not touch the delegate.
        auto present = env_.presentWhatsNewIfPending;
        env_.main->schedule(kWhatsNewDelay, [present] { present(true); });
        log("appDebug: launch: What's New scheduled");
    }

    controller.applyRoleEffects(controller.roleState().launchEffects());
    log(std::string("appDebug: launch: role effects applied for the ") + (controller.roleState().receiverEnabled ? "receiver" : "sender") + " role");
    // The sender's first pass of automatic connection: the devices it served when it last stopped, and
    // those at a stored address, are dialled without waiting for the local link to show anything.
    if (!controller.roleState().receiverEnabled) controller.scheduleAutoConnect();

    if (env_.warmUpVideoEncoder) env_.warmUpVideoEncoder(kEncoderWarmUpDelaySeconds);
    log("appDebug: launch: video encoder warm-up requested");

    if (env_.checkPerformanceLabStart) env_.checkPerformanceLabStart();
    log("appDebug: launch: performance-lab start checked");
}

void AppDelegate::installTerminationSignalHandler() {
    if (!env_.openTerminationSignal) return;
    auto opened = env_.openTerminationSignal();
    if (!opened) {
        log("ERROR: termination signal handler not installed: " + opened.error().message);
        return;
    }
    terminationSignal_ = std::move(opened).value();
    std::weak_ptr<int> alive = lifetime_;
    env_.host->watchReadable(terminationSignal_->fd(), [this, alive] {
        // The lifetime test comes first because terminationSignal_ is a member. A wake-up for
        // which consume returns false is ignored.
        if (alive.lock() && terminationSignal_->consume()) handleTerminationSignal();
    });
}

// While the shield covers the screen, the lock comes before the exit; otherwise a running receiver
// role is stopped first, and without one the process exits at once.
void AppDelegate::handleTerminationSignal() {
    if (!env_.privacyShield->showing()) {
        if (!env_.receiver->roleRunning()) return env_.host->exitProcess(0);
        // The receiver role tells its sender it is closing before the process ends, so the sender does not
        // dial it again; a stop that does not finish in time does not hold the exit back.
        ApplicationHost* host = env_.host;
        // The time limit and the finished stop share this flag, so whichever comes first exits: a
        // stop done after 0.3 s exits then, and the timer would find the flag set. Capturing the
        // host instead of the delegate keeps both independent of the delegate's lifetime.
        auto exited = std::make_shared<bool>(false);
        auto exitOnce = [host, exited] {
            if (!std::exchange(*exited, true)) host->exitProcess(0);
        };
        // Armed before the stop begins so that the limit covers all of it. Without a main
        // scheduler there is no limit, and the exit waits for the stop alone.
        if (env_.main) receiverStopLimit_ = env_.main->schedule(kReceiverStopLimit, exitOnce);
        env_.receiver->stop(exitOnce);
        return;
    }
    log("privacy shield: SIGTERM while covering; locking this computer's screen first");
    ApplicationHost* host = env_.host;
    // The lock's result is ignored: the process exits whether or not the lock succeeded.
    env_.privacyShield->lockThisHost(kLockTimeLimitSeconds, [host](bool) { host->exitProcess(0); });
}

TerminateReply AppDelegate::applicationShouldTerminate(const QuitRequest& request) {
    ClosedLidActionGate& gate = env_.senderController().closedLidActionGate();
    // A system quit does not wait for the closed-lid gate. The deferred quit is cleared first so
    // that it cannot resume a second decision later.
    if (isSystemQuitRequest(request)) {
        gate.clearDeferredQuit();
        return decideTermination(true);
    }
    if (gate.pending()) {
        // Repeated quit requests while the gate is pending share one deferred quit, so the
        // decision resumes once.
        if (!gate.hasDeferredQuit()) {
            std::weak_ptr<int> alive = lifetime_;
            gate.setDeferredQuit([this, alive] {
                if (alive.lock()) resumeShouldTerminate();
            });
        }
        return TerminateReply::later;
    }
    return decideTermination(false);
}

// The request was already answered with later, so a decision of now has to be delivered as a
// reply. If the decision is later again, the callbacks started by decideTermination send the
// reply.
void AppDelegate::resumeShouldTerminate() {
    if (decideTermination(false) == TerminateReply::now) replyToApplicationShouldTerminate(true);
}

TerminateReply AppDelegate::decideTermination(bool systemQuit) {
    SenderController& controller = env_.senderController();
    TerminationPlan plan = planTermination(systemQuit, env_.privacyShield->showing(), env_.receiver->roleRunning());
    if (plan.askSleepQuestion) controller.askToRestoreSleepBeforeQuit();
    std::weak_ptr<int> alive = lifetime_;
    // The lock takes precedence over stopping the receiver. When the plan asks for both, this
    // branch returns early and finishTerminationAfterLock does the stop once the lock has called
    // back.
    if (plan.lockFirst) {
        log("privacy shield: quitting while covering; locking this computer's screen first");
        bool receiverRunning = plan.stopReceiver;
        env_.privacyShield->lockThisHost(kLockTimeLimitSeconds, [this, alive, receiverRunning](bool) {
            if (alive.lock()) finishTerminationAfterLock(receiverRunning);
        });
        return TerminateReply::later;
    }
    if (plan.stopReceiver) {
        env_.receiver->stop([this, alive] {
            if (alive.lock()) replyTerminateNowLater();
        });
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

void AppDelegate::finishTerminationAfterLock(bool receiverRunning) {
    if (!receiverRunning) return replyToApplicationShouldTerminate(true);
    std::weak_ptr<int> alive = lifetime_;
    env_.receiver->stop([this, alive] {
        if (alive.lock()) replyTerminateNowLater();
    });
}

// Posted instead of called directly because requestTermination sets terminationPending_ only after
// applicationShouldTerminate has returned. If the receiver's stop called back before that, a
// direct reply would find nothing pending and be dropped, and the quit would never finish.
void AppDelegate::replyTerminateNowLater() {
    std::weak_ptr<int> alive = lifetime_;
    env_.main->post([this, alive] {
        if (alive.lock()) replyToApplicationShouldTerminate(true);
    });
}

void AppDelegate::applicationWillTerminate() {
    SenderController& controller = env_.senderController();
    if (controller.keepAvailableAssertion().assertionID()) controller.keepAvailableAssertion().release();
    controller.setKeepHostAvailableActive(false);
}

// The argument is ignored, so every reopen asks for the settings window.
bool AppDelegate::applicationShouldHandleReopen(bool) {
    env_.senderController().openSettingsWindow(true);
    return false;
}

void AppDelegate::requestTermination(const QuitRequest& request) {
    if (terminated_) return;
    if (applicationShouldTerminate(request) == TerminateReply::now) return terminate();
    // From here the quit depends on a callback reaching replyToApplicationShouldTerminate.
    terminationPending_ = true;
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
    // A reply with no pending request does nothing, so when two requests each produce a callback,
    // the second reply is harmless. A reply of false drops the request and lets a later one start
    // afresh.
    if (!terminationPending_) return;
    terminationPending_ = false;
    if (shouldTerminate) terminate();
}

void AppDelegate::terminate() {
    if (terminated_) return;
    // Set before the clean-up so that a quit request arriving from within it returns at once
    // instead of running it again.
    terminated_ = true;
    applicationWillTerminate();
    env_.host->quitEventLoop();
}

}  // namespace velkora
