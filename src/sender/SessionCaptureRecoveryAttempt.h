#pragma once
// One attempt of a session's capture recovery. The path follows the capture mode and whether the old
// target can still be captured: the mirrored display is captured again once the capture listing shows it
// (else the mirrored display is chosen anew), the Extend display is captured again once listed (else its
// display pipeline is rebuilt for the last hello), and Window mode restarts its carrier. A failed path is
// logged and followed by exactly one fallback for the mode; the verdict settles the recovery. A
// cancellation, or a capture that was paused or stopped meanwhile, ends the attempt without a verdict.
// Starts on the session's queue; every step comes back to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Result.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;

class SessionCaptureRecoveryAttempt {
public:
    // Error codes of the recovery paths.
    static constexpr int kCapturedDisplayUnavailable = 8;
    static constexpr int kVirtualDisplayUnavailable = 9;
    static constexpr int kVirtualDisplayStale = 10;

    static void run(SenderSession& session, int attempt);

private:
    using Box = std::shared_ptr<SenderSessionSelfBox>;
    // The session's captured display while the desktop still gives it an area: what a Mirror rebuild
    // prefers.
    static std::optional<uint32_t> preferredMirrorDisplay(SenderSession& s);
    // Whether `id` can be captured as the desktop reports it now (without a desktop to ask, any display can).
    static bool usable(SenderSession& s, uint32_t id);
    static void reattachMirror(SenderSession& s, int attempt);
    static void reattachExtend(SenderSession& s, int attempt);
    static void rebuildExtend(SenderSession& s, int attempt, bool fallback);
    // What follows a path's outcome: the attempt's end, or its failure step (queue).
    static std::function<void(Status)> afterPath(SenderSession& s, int attempt);
    static void finish(const Box& box, int attempt);
    static void failed(const Box& box, int attempt, const Error& error);
    static void finishFallback(const Box& box, int attempt, const Status& outcome);
};

}  // namespace velkora
