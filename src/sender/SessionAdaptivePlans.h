#pragma once
// What a session does with adaptive streaming's decisions: a new frame rate at once, an encoder rebuild,
// or a raster restart that stops the capture and starts it again at another size. While the lock screen
// is shown nothing is applied; the most expensive path asked for meanwhile waits for the view to end.
// Raster restarts and geometry rebuilds (the Extend display rebuilt for a new device size) never run at
// the same time: the session's rebuild arbiter gives the capture to one of them and starts the refused
// one when the running one finishes. Everything here runs on the session's queue.
#include <memory>

#include "sender/AdaptiveApplyPath.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class Scheduler;
struct Error;

class SessionAdaptivePlans {
public:
    static void apply(SenderSession& session, AdaptiveApplyPath path);
    static void applyDeferred(SenderSession& session);
    // The geometry rebuild's claim of the capture; false once the session stopped.
    static bool claimGeometryRebuild(SenderSession& session);
    // The running rebuild ended: the capture goes to the refused one, which starts now.
    static void finishCaptureRebuild(SenderSession& session);

private:
    // Posts the raster restart; it first claims the capture.
    static void startRasterRestart(SenderSession& session);
    static void restartForAdaptiveRaster(SenderSession& session);
    static bool claimAdaptiveRasterRestart(SenderSession& session);
    static bool captureNeedsRestart(SenderSession& session);
    static void rasterRestartFailed(SenderSession& session, const Error& error);
    // Posts the hand-over of the arbiter at the end of a raster restart.
    static void release(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue);
};

}  // namespace velkora
