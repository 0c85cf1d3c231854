#pragma once
// The application delegate: the start-up order, the answer to a request to quit, the termination
// signal and the settings window's reopen. Everything runs on the main actor.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/session/SessionEndMonitor.h"
#include "platform/session/TerminationSignal.h"
#include "shell/ApplicationHost.h"
#include "shell/QuitDecision.h"

namespace velkora {

class PrivacyShield;
class ReceiverController;
class SenderController;
class UserDefaults;

class AppDelegate {
public:
    struct Environment {
        UserDefaults* defaults = nullptr;
        ApplicationHost* host = nullptr;
        Scheduler* main = nullptr;
        // The one sender controller, made on first use.
        std::function<SenderController&()> senderController;
        ReceiverController* receiver = nullptr;
        PrivacyShield* privacyShield = nullptr;
        std::function<Result<std::unique_ptr<platform::TerminationSignal>>()> openTerminationSignal;
        std::function<void(double delaySeconds)> warmUpVideoEncoder;
        std::function<void()> checkPerformanceLabStart;
        // Services that are plugged in once they exist; absent ones are skipped.
        std::function<bool()> isLoginItemLaunch;
        // Whether the desktop has a tray for the menu-bar item; absent: it has.
        std::function<bool()> systemTrayAvailable;
        std::function<bool()> whatsNewPending;
        std::function<void(bool fromLaunch)> presentWhatsNewIfPending;
    };

    explicit AppDelegate(Environment environment);
    ~AppDelegate();

    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate(const QuitRequest& request);
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void handleTerminationSignal();

    // A request to quit: asks `applicationShouldTerminate` and ends the main loop now, or once the one
    // "yes" reply comes.
    void requestTermination(const QuitRequest& request);
    void replyToApplicationShouldTerminate(bool terminate);
    bool terminationPending() const { return terminationPending_; }

private:
    void installTerminationSignalHandler();
    TerminateReply decideTermination(bool systemQuit);
    void resumeShouldTerminate();
    void finishTerminationAfterLock(bool receiverRunning);
    void replyTerminateNowLater();
    void terminate();

    Environment env_;
    std::unique_ptr<platform::TerminationSignal> terminationSignal_;
    bool terminationPending_ = false;
    bool terminated_ = false;
    Timer receiverStopLimit_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// The one place where the platform's notice of a session end becomes a quit request: a system quit when
// logind itself announced it, otherwise a user quit.
QuitRequest quitRequestForSessionEnd(const platform::SessionEndEvent& event);

}  // namespace velkora
