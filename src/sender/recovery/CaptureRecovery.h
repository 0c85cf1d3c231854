#pragma once
// Bringing a lost capture back while the connection stays up: one attempt 3 s after each request and
// after each failed attempt, held back quietly while the screen is locked or the session is not on the
// console, and a budget of five counted failures. Failures while locked do not count. When the budget is
// spent a resume gives up into paused ("Resume failed — try again") and a running session ends
// ("Capture could not be restarted"). The attempt itself (which path restarts the capture) is the
// session's; its verdict comes back through `settle`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "sender/capture/CaptureLifecycle.h"

namespace velkora {

class CaptureRecoveryHost {
public:
    virtual ~CaptureRecoveryHost() = default;
    virtual bool wantsCapture() const = 0;    // video on or audio wanted
    virtual bool stopped() const = 0;         // the owner stopped the session
    virtual bool hasStream() const = 0;       // a capture stream is installed
    virtual bool hasLiveStream() const = 0;   // installed and no start in flight
    virtual bool windowStartAwaitingDisplay() const = 0;
    virtual CaptureLifecyclePhase phase() const = 0;
    // Moves the phase from `from` to `to` when it is still `from`, reporting the change; true when moved.
    virtual bool movePhase(CaptureLifecyclePhase from, CaptureLifecyclePhase to) = 0;
    // The session is unlocked on the console (or, for a captured display, a lock-screen session is live).
    virtual bool consoleUsable() const = 0;
    // The session is unlocked on the console: a failure then uses up the budget.
    virtual bool unlockedOnConsole() const = 0;
    virtual std::string modeName() const = 0;
    virtual void runAttempt(int attempt) = 0;
    virtual void log(std::string_view line) = 0;
    virtual void postStatus(std::string text) = 0;
    virtual void reportGone(std::string reason) = 0;
};

class CaptureRecovery : public std::enable_shared_from_this<CaptureRecovery> {
public:
    static constexpr Duration kDelay = std::chrono::seconds(3);

    CaptureRecovery(Scheduler& queue, CaptureRecoveryHost& host) : queue_(queue), host_(host) {}

    // Plans one attempt 3 s ahead, unless one is planned, nothing is wanted, or the capture is neither
    // resuming nor recovering (queue).
    void schedule();
    // The planned attempt falls due: runs it when the console is usable, else waits for it (queue).
    void checkConsole(int attempt);
    // An attempt's verdict (queue). Without a flag it counts when the session is unlocked on the console.
    void settle(std::optional<bool> countsAsFailure = std::nullopt);
    // A capture stream committed: the budget is whole again and nothing waits (queue).
    void noteCommitted();
    void resetBudget() { budget_.reset(); }
    void stopWaiting() { waitingForConsole_ = false; }

    bool scheduled() const { return scheduled_; }
    bool waitingForConsole() const { return waitingForConsole_; }
    const CaptureRecoveryBudget& budget() const { return budget_; }

private:
    void giveUp();

    Scheduler& queue_;
    CaptureRecoveryHost& host_;
    CaptureRecoveryBudget budget_;
    bool scheduled_ = false;
    bool waitingForConsole_ = false;
};

}  // namespace velkora
