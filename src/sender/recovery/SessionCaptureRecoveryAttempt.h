#pragma once
// One attempt of a session's capture recovery. The path follows the capture mode and whether the old
// target can still be captured: the mirrored display is captured again once the capture listing shows it
// (else the mirrored display is chosen anew), the Extend display is captured again once listed (else its
// display pipeline is rebuilt for the last hello), and Window mode restarts its carrier. A failed path is
// logged and followed by exactly one fallback for the mode; the verdict settles the recovery. A
// cancellation, or a capture that was paused or stopped meanwhile, ends the attempt without a verdict.
// Starts on the session's queue; every step comes back to it, and reaches the session only through its
// reach and `Host`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Result.h"
#include "sender/capture/CaptureLifecycle.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class CaptureRestartPaths;
class DisplayConfiguration;
class Scheduler;
class VirtualDisplay;

class SessionCaptureRecoveryAttempt {
public:
    // Error codes of the recovery paths.
    static constexpr int kCapturedDisplayUnavailable = 8;
    static constexpr int kVirtualDisplayUnavailable = 9;
    static constexpr int kVirtualDisplayStale = 10;

    using Done = std::function<void(Status)>;

    // What an attempt asks of its session (queue). The restarts run through the session's restart paths;
    // `done` runs once, on any thread.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isStopped() const = 0;
        virtual CaptureLifecyclePhase capturePhase() const = 0;
        // The display the capture shows (0: none chosen yet).
        virtual uint32_t capturedDisplayID() const = 0;
        virtual std::shared_ptr<VirtualDisplay> extendDisplay() const = 0;
        virtual const CaptureRecoveryBudget& recoveryBudget() const = 0;
        virtual CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const = 0;
        virtual void log(std::string_view line) = 0;
        virtual void restartMirror(std::optional<uint32_t> preferred, Done done) = 0;
        virtual void reattachWindowCarrier(Done done) = 0;
        // The capture of `displayID` at `size` for the current admitted connection.
        virtual void startDisplayCapture(uint32_t displayID, CaptureSize size, Done done) = 0;
        // Rebuilds the Extend display for `hello`; `then` runs once that rebuild ended.
        virtual void reconfigureExtendDisplay(DeviceHello hello, std::function<void()> then) = 0;
        // The attempt's verdict: the recovery settles.
        virtual void settleRecovery() = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionCaptureRecoveryAttempt>()>;

    struct Collaborators {
        std::shared_ptr<Scheduler> queue;
        std::shared_ptr<CaptureRestartPaths> paths;        // none: no attempt runs
        std::shared_ptr<DisplayConfiguration> displays;    // none: every display counts as usable
    };

    SessionCaptureRecoveryAttempt(const SenderSessionFacts& facts, Host& host, Reach reach, Collaborators with);

    // The attempt numbered `attempt` falls due: the replacement runs when one was set, else the path for the
    // mode (nothing without restart paths).
    void runAttempt(int attempt);
    // Runs `attempt` in place of the recovery paths from now on (tests script the recovery this way).
    void replaceAttempt(std::function<void(int attempt)> attempt) { replacement_ = std::move(attempt); }

private:
    void run(int attempt);
    // The session's captured display while the desktop still gives it an area: what a Mirror rebuild
    // prefers.
    std::optional<uint32_t> preferredMirrorDisplay() const;
    // Whether `id` can be captured as the desktop reports it now (without a desktop to ask, any display can).
    bool usable(uint32_t id) const;
    void reattachMirror(int attempt);
    void reattachExtend(int attempt);
    void rebuildExtend(int attempt, bool fallback);
    // What follows a path's outcome: the attempt's end, or its failure step (queue).
    Done afterPath(int attempt);
    void finish(int attempt);
    void failed(int attempt, const Error& error);
    void finishFallback(int attempt, const Status& outcome);

    const SenderSessionFacts& facts_;
    Host& host_;
    Reach reach_;
    Collaborators with_;
    std::function<void(int)> replacement_;
};

}  // namespace velkora
